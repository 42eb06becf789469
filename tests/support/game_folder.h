// A game's folder under the system's temporary directory, laid out as the library's session
// defaults expect it: <root>/game, where the game runs, and <root>/Download beside it, the cache
// directory that the defaults name ("../Download/"). Unless told to stay, the folder makes game/
// the working directory; the previous one comes back and the folder goes on destruction.
#ifndef CORVANE_TESTS_SUPPORT_GAME_FOLDER_H
#define CORVANE_TESTS_SUPPORT_GAME_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

class GameFolder {
public:
    // A game that runs in a child process of its own leaves the test's working directory alone.
    enum class WorkingDirectory { kEnterGame, kKeep };

    explicit GameFolder(WorkingDirectory working_directory = WorkingDirectory::kEnterGame);
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path game() const { return root_ / "game"; }
    std::filesystem::path cache() const { return root_ / "Download"; }
    // Installs the bytes as the cache's client script package.
    void install_package(const std::vector<uint8_t>& package) const;

private:
    std::filesystem::path root_;
    // Empty when the working directory was kept.
    std::filesystem::path previous_directory_;
};

}  // namespace test_support

#endif
