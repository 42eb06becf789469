#include "run_folder.h"

std::filesystem::path enter_run_folder(const std::filesystem::path& root) {
    const std::filesystem::path game = root / "game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(root / "Download");
    std::filesystem::current_path(game);
    return game;
}
