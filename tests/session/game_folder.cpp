#include "game_folder.h"

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content_script.h"
#include "package/test_packages.h"
#include "support/lua_chunks.h"

namespace session_test {

GameFolder::GameFolder() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("corvane-game-" + std::to_string(random()));
    std::filesystem::create_directories(game());
    std::filesystem::create_directories(cache());
    const std::vector<uint8_t> package = test_packages::standard_package(
        {.id = 1, .timestamp = 1000000000, .is_debug = 1},
        test_support::compile_lua(kContentScript, "=clientscript"));
    std::ofstream(cache() / "orvel.sdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
}

GameFolder::~GameFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace session_test
