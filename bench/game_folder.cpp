#include "game_folder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "dev_package.h"
#include "run_folder.h"

GameFolder::GameFolder() : previous_directory_(std::filesystem::current_path()) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("corvane-bench-" + std::to_string(random()) + std::to_string(random()));
    enter_run_folder(root_);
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

void GameFolder::install_development_package() const {
    // Without the package every figure would measure a session that has no script.
    if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, cache_directory())) std::abort();
}
