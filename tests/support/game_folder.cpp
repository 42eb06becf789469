#include "support/game_folder.h"

#include <fstream>
#include <random>
#include <string>

namespace test_support {

GameFolder::GameFolder(WorkingDirectory working_directory) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("corvane-game-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(game());
    std::filesystem::create_directories(cache());
    if (working_directory == WorkingDirectory::kEnterGame) {
        previous_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(game());
    }
}

GameFolder::~GameFolder() {
    std::error_code ignored;
    if (!previous_directory_.empty()) std::filesystem::current_path(previous_directory_, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void GameFolder::install_package(const std::vector<uint8_t>& package) const {
    std::ofstream(cache() / "orvel.sdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
}

}  // namespace test_support
