// A folder laid out as an installed game: <root>/game, where the game runs, and <root>/Download,
// the cache directory that the library's session defaults name ("../Download/"), holding a debug
// package of the content script. No answer on the default address could replace that package, so
// a session there runs the same whether a server answers or not.
#ifndef CORVANE_TESTS_SESSION_GAME_FOLDER_H
#define CORVANE_TESTS_SESSION_GAME_FOLDER_H

#include <filesystem>

namespace session_test {

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path game() const { return root_ / "game"; }
    std::filesystem::path cache() const { return root_ / "Download"; }

private:
    std::filesystem::path root_;
};

}  // namespace session_test

#endif
