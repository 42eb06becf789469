// Waiting for what another thread or process makes true, where nothing signals it: the condition
// is polled until it holds or a bound passes, which callers choose generously so that a loaded
// machine only makes the wait longer.
#ifndef CORVANE_TESTS_SUPPORT_POLLING_H
#define CORVANE_TESTS_SUPPORT_POLLING_H

#include <chrono>
#include <functional>

namespace test_support {

// True once the condition holds; false when the patience ran out first.
bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds patience);

}  // namespace test_support

#endif
