// Running a program to its end, or until its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.h"
#include "scratch_directory.h"

namespace {

class RunProcess : public ScratchDirectory {
protected:
    int run(const char* seconds, const char* exit_code, uint32_t timeout_ms) {
        return platform::run_process({CORVANE_TEST_LINGERING_PROGRAM, seconds, exit_code},
                                     (root_ / "output.txt").string(), timeout_ms);
    }
};

TEST_F(RunProcess, GivesTheExitCodeOfAProgramThatEndsInTime) {
    EXPECT_EQ(run("0", "5", 60000), 5);
    EXPECT_EQ(run("0", "0", platform::kInfinite), 0);
}

// The program would sleep for ten minutes; the generous bound only shows that it was not waited for.
TEST_F(RunProcess, EndsAProgramThatOutlivesItsTimeOut) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("600", "0", 200), platform::kProcessTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

}  // namespace
