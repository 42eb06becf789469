// What tests may expect of the system they run on. The Windows build runs its tests under Wine,
// which differs from Windows in a few observable ways.
#ifndef CORVANE_TESTS_SUPPORT_HOST_ENVIRONMENT_H
#define CORVANE_TESTS_SUPPORT_HOST_ENVIRONMENT_H

namespace test_support {

// Wine reports a reset that arrives as an orderly end (a receive of 0) where Windows and POSIX
// fail the receive with the connection-reset error.
inline constexpr bool kResetMayReadAsEnd = CORVANE_TEST_WINDOWS_BUILD != 0;

// Open descriptors of this process, or -1 where they cannot be counted (on the Windows build,
// handles are no descriptors and the emulator opens descriptors of its own).
int open_descriptor_count();

}  // namespace test_support

#endif
