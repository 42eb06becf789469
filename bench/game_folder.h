// A game's folder under the system's temporary directory for the benchmarks that run whole
// sessions: the library's session keeps its cache in "../Download/" beside the working directory,
// so the folder holds game/ (made the working directory) and Download/. Removed on destruction.
#ifndef CORVANE_BENCH_GAME_FOLDER_H
#define CORVANE_BENCH_GAME_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <vector>

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    std::filesystem::path cache_directory() const { return root_ / "Download"; }
    // Installs the bytes as the cache's client script package.
    void install_package(const std::vector<uint8_t>& package) const;
    // Installs the development client script package that the build places beside the library.
    void install_development_package() const;

private:
    std::filesystem::path root_;
    std::filesystem::path previous_directory_;
};

#endif
