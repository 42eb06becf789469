#include "support/game_folder.h"

#include <fstream>
#include <random>
#include <string>

namespace test_support {

GameFolder::GameFolder() : previous_directory_(std::filesystem::current_path()) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("corvane-game-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(root_ / "game");
    std::filesystem::create_directories(cache_directory());
    std::filesystem::current_path(root_ / "game");
}

GameFolder::~GameFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_directory_, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void GameFolder::install_package(const std::vector<uint8_t>& package) const {
    std::ofstream(cache_directory() / "orvel.sdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
}

}  // namespace test_support
