// A folder of its own for one test under the system's temporary folder, so that tests running at
// once never share files; the test removes it.
#ifndef CORVANE_TESTS_SUPPORT_FRESH_FOLDER_H
#define CORVANE_TESTS_SUPPORT_FRESH_FOLDER_H

#include <filesystem>
#include <random>
#include <string>

namespace test_support {

// Makes "<prefix><random digits>" and returns its path.
inline std::filesystem::path fresh_folder(const std::string& prefix) {
    std::random_device random;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (prefix + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace test_support

#endif
