// A game's folder under the system's temporary directory, for runs of the built library as a
// game loads it: the library's session keeps its cache in "../Download/" beside the working
// directory, so the folder holds game/ (made the working directory) and Download/. The previous
// working directory comes back and the folder goes on destruction.
#ifndef CORVANE_TESTS_SUPPORT_GAME_FOLDER_H
#define CORVANE_TESTS_SUPPORT_GAME_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    std::filesystem::path cache_directory() const { return root_ / "Download"; }
    // Installs the bytes as the cache's client script package.
    void install_package(const std::vector<uint8_t>& package) const;

private:
    std::filesystem::path root_;
    std::filesystem::path previous_directory_;
};

}  // namespace test_support

#endif
