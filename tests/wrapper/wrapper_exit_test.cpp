// A game's process ending while the library still works, run again and again in a child process:
// the exit must neither hang nor touch what the exit has already destroyed (under the sanitizers,
// any such touch fails the child).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "exit_game_protocol.h"
#include "platform/process.h"
#include "session/content_script.h"
#include "session/script_package.h"
#include "support/case_name.h"
#include "support/game_folder.h"

namespace session_test {
namespace {

// Far beyond any exit that does not hang, even under the sanitizers on a loaded machine.
constexpr uint32_t kExitPatienceMs = 60000;

struct ExitCase {
    const char* name;
    const char* how;
    // The game runs in a folder without a cache, where the session cannot start.
    bool without_cache;
    int exit_code;
    int runs;
    // The game executable: the one that loads the library unless told.
    const char* game = CORVANE_TEST_EXIT_GAME;
};

class WrapperExit : public testing::TestWithParam<ExitCase> {
protected:
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void SetUp() override { folder_.install_package(debug_script_package(kContentScript)); }

    const test_support::GameFolder folder_{test_support::GameFolder::WorkingDirectory::kKeep};
};

TEST_P(WrapperExit, TheProcessEndsCleanly) {
    const ExitCase& c = GetParam();
    // Its "../Download/" does not exist.
    const std::filesystem::path without_cache = folder_.game() / "elsewhere";
    std::filesystem::create_directories(without_cache);
    const std::filesystem::path folder = c.without_cache ? without_cache : folder_.game();
    for (int run = 1; run <= c.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::filesystem::path output = folder_.root() / ("run" + std::to_string(run) + ".txt");
        const int exit_code =
            platform::run_process({c.game, CORVANE_WRAPPER_LIBRARY, c.how, folder.string()},
                                  output.string(), kExitPatienceMs);
        ASSERT_NE(exit_code, platform::kProcessTimedOut) << "the exit hung\n" << read(output);
        ASSERT_EQ(exit_code, c.exit_code) << read(output);
        // A sanitizer's report on a game thread may lose the race against the exit's own code.
        const std::string said = read(output);
        ASSERT_EQ(said.find("runtime error"), std::string::npos) << said;
        ASSERT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Game, WrapperExit,
    testing::Values(ExitCase{"ReturnsFromMainWithLoadsPending", exit_game::kLoadsPending, false, 0, 10},
                    ExitCase{"ExitsFromACallbackOfAFailedStart", exit_game::kFromCallback, true,
                             exit_game::kExitedWithoutContent, 3},
                    ExitCase{"ExitsFromACallbackOfARunningSession", exit_game::kFromCallback, false,
                             exit_game::kExitedWithContent, 3},
                    ExitCase{"ReturnsFromMainWhileThreadsTrack", exit_game::kWhileTracking, true, 0, 50}
#ifdef CORVANE_TEST_EXIT_GAME_LINKED
                    ,
                    ExitCase{"LinkedReturnsFromMainWhileThreadsTrack", exit_game::kWhileTracking, true, 0,
                             50, CORVANE_TEST_EXIT_GAME_LINKED}
#endif
                    ),
    test_support::ByCaseName());

}  // namespace
}  // namespace session_test
