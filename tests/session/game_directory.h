// The folders of a game as the library's session defaults expect them: the working directory
// "game" with the cache directory "../Download" beside it, in a fresh folder that is removed with
// its content afterwards.
#ifndef CORVANE_TESTS_SESSION_GAME_DIRECTORY_H
#define CORVANE_TESTS_SESSION_GAME_DIRECTORY_H

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace session_test {

template <typename Base = testing::Test>
class GameDirectory : public Base {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("corvane-game-" + std::to_string(random()));
        std::filesystem::create_directories(root_ / "game");
        std::filesystem::create_directories(root_ / "Download");
        previous_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "game");
    }
    void TearDown() override {
        std::filesystem::current_path(previous_directory_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;

private:
    std::filesystem::path previous_directory_;
};

}  // namespace session_test

#endif
