// What the HTTP client tests share: a session whose log lines are recorded, a check that a test
// leaves no descriptor open, and a scratch directory for downloaded and uploaded files.
#ifndef CORVANE_TESTS_NET_HTTP_TEST_SUPPORT_H
#define CORVANE_TESTS_NET_HTTP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "corvane/records.h"
#include "platform/files.h"
#include "support/host_environment.h"

namespace http_test {

struct LogLine {
    uint32_t level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

inline void PrintTo(const LogLine& line, std::ostream* out) {
    *out << "{" << line.level << ", \"" << testing::PrintToString(line.text) << "\"}";
}

inline constexpr uint32_t kFailureLevel = ORV_LOG_ERROR | ORV_LOG_NET;

// A started session as the client sees it: an internal record with no socket and no abort, and
// every log level recorded. The log callback may run on any thread.
class TestSession {
public:
    TestSession() {
        holder_.session.internal = &internal_;
        holder_.session.debug_level = 0xFFFFFFFFu;
        holder_.session.log_callback = &record;
        holder_.owner = this;
        internal_.http_socket = -1;
    }
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    ORVSESSION* get() { return &holder_.session; }
    ORVINTERNAL& internal() { return internal_; }

    std::vector<LogLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The failure lines of the transfers, without the socket error names beside them.
    std::vector<std::string> failure_lines() const {
        std::vector<std::string> texts;
        for (const LogLine& line : lines()) {
            if (line.level == kFailureLevel) texts.push_back(line.text);
        }
        return texts;
    }

private:
    // The callback gets only the session; the session is the first member of its holder.
    struct Holder {
        ORVSESSION session{};
        TestSession* owner = nullptr;
    };

    static void record(ORVSESSION* session, uint32_t level, const char* text) {
        TestSession* self = reinterpret_cast<Holder*>(session)->owner;
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back({level, text});
    }

    Holder holder_;
    ORVINTERNAL internal_{};
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// Fails a test that leaves a descriptor open, where descriptors can be counted. Servers and
// files of the test must be gone by its end.
template <typename Base = testing::Test>
class DescriptorCheckedTest : public Base {
protected:
    void SetUp() override { descriptors_before_ = test_support::open_descriptor_count(); }
    void TearDown() override {
        if (descriptors_before_ >= 0) {
            EXPECT_EQ(test_support::open_descriptor_count(), descriptors_before_)
                << "a socket or file was left open";
        }
    }

private:
    int descriptors_before_ = -1;
};

// A fresh directory under the temporary directory, removed with its content.
class ScratchFiles {
public:
    ScratchFiles() {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("corvane-http-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(root_);
    }
    ~ScratchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::u16string path(const std::string& name) const { return (root_ / name).u16string(); }

    void write(const std::string& name, const std::string& content) const {
        std::FILE* file = platform::open_wide(path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fclose(file);
    }
    // The file's content, or "<missing>".
    std::string read(const std::string& name) const {
        std::FILE* file = platform::open_wide(path(name).c_str(), "rb");
        if (file == nullptr) return "<missing>";
        std::string content;
        char piece[4096];
        for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
            content.append(piece, got);
        }
        std::fclose(file);
        return content;
    }
    bool exists(const std::string& name) const { return platform::stat_wide(path(name).c_str(), nullptr); }

private:
    std::filesystem::path root_;
};

// Compares byte strings of any size without printing them whole: the sizes and the first
// position where they differ.
inline testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto around = [at](const std::string& bytes) {
        return testing::PrintToString(bytes.substr(at, 16));
    };
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected, first difference at "
           << at << ": " << around(actual) << " instead of " << around(expected);
}

// Bytes that differ from position to position, so that a misplaced piece shows.
inline std::string patterned_bytes(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::minstd_rand generator(seed);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}  // namespace http_test

#endif
