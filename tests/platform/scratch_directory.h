// A fresh directory under the system's temporary directory, removed with everything in it.
#ifndef CORVANE_TESTS_PLATFORM_SCRATCH_DIRECTORY_H
#define CORVANE_TESTS_PLATFORM_SCRATCH_DIRECTORY_H

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/files.h"

class ScratchDirectory : public testing::Test {
protected:
    ScratchDirectory() {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("corvane-files-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(root_);
    }
    ~ScratchDirectory() override {
        // Read-only marks would stop the removal on Windows.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root_, ignored);
    }

    // The UTF-16 path of name inside the directory.
    std::u16string path(const std::u16string& name) const { return root_.u16string() + u"/" + name; }

    void write_file(const std::u16string& name, const std::string& content) const {
        std::FILE* file = platform::open_wide(path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fclose(file);
    }

    std::filesystem::path root_;
};

#endif
