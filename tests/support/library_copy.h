// The built library copied into a folder of its own, as a game ships it, with the settings file
// beside it; and a short game on it: a few cells loaded to their ready callbacks, then the stop.
#ifndef CORVANE_TESTS_SUPPORT_LIBRARY_COPY_H
#define CORVANE_TESTS_SUPPORT_LIBRARY_COPY_H

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class LibraryCopy {
public:
    // Copies built_library into folder, which is made.
    LibraryCopy(const std::filesystem::path& folder, const std::filesystem::path& built_library);

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& library() const { return library_; }
    void write_settings(const std::string& text) const;

private:
    std::filesystem::path folder_, library_;
};

// What a cell's ready callback received: empty for the null form.
struct CellOutcome {
    std::string content_type;
    std::string bytes;
};

// Loads the library; for each session starts it, creates the cells and waits (generously) for each
// ready callback, frees them and stops; then unloads and waits until the library has gone. The
// outcomes of every session in turn; fewer when the library could not be loaded or a callback
// never came (error says which).
std::vector<CellOutcome> play_cells(const std::filesystem::path& library, int cells, std::string* error,
                                    int sessions = 1);

// The file's lines without their line ends; none when it is missing.
std::vector<std::string> lines_of_file(const std::filesystem::path& file);

}  // namespace test_support

#endif
