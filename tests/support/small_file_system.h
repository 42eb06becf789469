// A small tmpfs mounted on a folder of a test's own: a file system that really fills up, and that
// can be made read-only, for the cases where a write must fail the way it does on a user's disk.
// Mounting needs root (the test machines and CI run the suites as root); where it is refused, or
// on the Windows build, mounted() is false and skip_reason() says why.
#ifndef CORVANE_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H
#define CORVANE_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace test_support {

class SmallFileSystem {
public:
    // Mounts a tmpfs of size_kib KiB on folder, which must exist.
    SmallFileSystem(const std::filesystem::path& folder, int size_kib);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skip_reason() const { return skip_reason_; }

    // Writes a file of zeros until the file system has no room left; the bytes written.
    std::size_t fill(const std::string& name);
    // Deletes what fill wrote, so that writes succeed again.
    void unfill(const std::string& name);
    bool remount_read_only();
    bool remount_writable();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string skip_reason_;
};

}  // namespace test_support

#endif
