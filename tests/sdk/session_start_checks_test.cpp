#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/current_session.h"
#include "core/recording_host.h"
#include "corvane/api.h"
#include "corvane/build_settings.h"
#include "platform/files.h"
#include "support/fake_session_server.h"
#include "support/loopback_listener.h"
#include "support/small_file_system.h"

namespace {

namespace fs = std::filesystem;

class SessionStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::reset();
        std::random_device random;
        cache_dir_ = fs::temp_directory_path() / ("corvane-sdk-" + std::to_string(random()));
        fs::create_directories(cache_dir_);
        session_.app_id = 1;
        // No session server answers, and none that happens to listen on the default port.
        std::strcpy(session_.server, "127.0.0.1");
        session_.port = test_support::unused_loopback_port();
        session_.debug_level = ORV_LOG_NET | ORV_LOG_SESSION;
        RecordingHost::install(session_);
        set_cache_dir(cache_dir_.u16string());
    }
    void TearDown() override {
        std::free(session_.internal);
        fs::permissions(cache_dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(cache_dir_);
    }

    void set_cache_dir(const std::u16string& path) {
        ASSERT_LT(path.size(), std::size(session_.cache_dir));
        std::memset(session_.cache_dir, 0, sizeof session_.cache_dir);
        std::memcpy(session_.cache_dir, path.c_str(), path.size() * sizeof(char16_t));
    }
    ORVINTERNAL* attach(uint16_t state) {
        auto* internal = static_cast<ORVINTERNAL*>(std::calloc(1, sizeof(ORVINTERNAL)));
        internal->sdk_state = state;
        session_.internal = internal;
        return internal;
    }

    fs::path cache_dir_;
    ORVSESSION session_{};
};

TEST_F(SessionStartTest, RefusesAMissingSessionOrApplicationWithoutTouchingAnything) {
    set_current_session(nullptr);
    session_.server[0] = '\0';
    EXPECT_EQ(orv_start_session(nullptr), ORV_ERR_NO_SESSION);
    session_.app_id = 0;
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NO_SESSION);
    EXPECT_TRUE(RecordingHost::allocated_sizes.empty());
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(session_.server[0], '\0');
    EXPECT_EQ(current_session(), nullptr);
}

TEST_F(SessionStartTest, RefusesARecordThatIsNotInStateZero) {
    for (uint16_t state : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(state);
        ORVINTERNAL* internal = attach(state);
        internal->target_id = 42;
        EXPECT_EQ(orv_start_session(&session_), ORV_ERR_STARTED);
        EXPECT_EQ(session_.internal, internal);
        EXPECT_EQ(internal->sdk_state, state);
        EXPECT_EQ(internal->target_id, 42);
        EXPECT_EQ(internal->script_filename[0], '\0');
        std::free(internal);
        session_.internal = nullptr;
    }
    EXPECT_TRUE(RecordingHost::allocated_sizes.empty());
    EXPECT_TRUE(RecordingHost::freed_blocks.empty());
}

TEST_F(SessionStartTest, ReportsAFailedAllocation) {
    RecordingHost::fail_allocations = true;
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NO_MEMORY);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::allocated_sizes, std::vector<uint32_t>{sizeof(ORVINTERNAL)});
    ASSERT_EQ(RecordingHost::lines.size(), 1u);
    EXPECT_EQ(RecordingHost::lines[0].level, 192u);
    EXPECT_EQ(RecordingHost::lines[0].text, "orv_start_session(): error allocating ORVINTERNAL\n");
}

TEST_F(SessionStartTest, BecomesTheCurrentSession) {
    set_current_session(nullptr);
    orv_start_session(&session_);
    EXPECT_EQ(current_session(), &session_);
}

TEST_F(SessionStartTest, FillsInTheDefaultServerWhenAddressOrPortIsMissing) {
    struct Case {
        const char* server;
        uint16_t port;
        const char* expected_server;
        uint16_t expected_port;
    };
    const Case cases[] = {
        {"", 0, CORVANE_DEFAULT_SERVER, 4077},
        {"", 5000, CORVANE_DEFAULT_SERVER, 4077},
        {"10.1.2.3", 0, CORVANE_DEFAULT_SERVER, 4077},
        {"10.1.2.3", 5000, "10.1.2.3", 5000},
    };
    // A missing cache directory ends the start after the defaults, before any network traffic.
    set_cache_dir((cache_dir_ / "missing").u16string());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.server << "\" " << c.port);
        std::memset(session_.server, 'x', sizeof session_.server);
        std::strcpy(session_.server, c.server);
        session_.port = c.port;
        EXPECT_EQ(orv_start_session(&session_), ORV_ERR_CACHE_DIR);
        EXPECT_STREQ(session_.server, c.expected_server);
        EXPECT_EQ(session_.port, c.expected_port);
    }
}

TEST_F(SessionStartTest, RemovesOneTrailingSlashFromTheCacheDirectory) {
    struct Case {
        const char16_t* suffix;
        const char16_t* expected_suffix;
        // Whether a name ending in a separator exists is the file system's matter.
        std::optional<int32_t> result;
    };
    const Case cases[] = {
        {u"", u"", ORV_ERR_NETWORK},
        {u"/", u"", ORV_ERR_NETWORK},
        {u"//", u"/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slashes " << std::u16string(c.suffix).size());
        set_cache_dir(cache_dir_.u16string() + c.suffix);
        const int32_t result = orv_start_session(&session_);
        if (c.result) {
            EXPECT_EQ(result, *c.result);
        }
        EXPECT_EQ(std::u16string(session_.cache_dir), cache_dir_.u16string() + c.expected_suffix);
    }
}

TEST_F(SessionStartTest, FreesTheRecordWhenTheCacheDirectoryIsMissing) {
    set_cache_dir((cache_dir_ / "missing").u16string());
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_CACHE_DIR);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::allocated_sizes.size(), 1u);
    EXPECT_EQ(RecordingHost::freed_blocks.size(), 1u);
}

// A game whose start fails with -18 finds in its log which folder it gave and why it is refused.
TEST_F(SessionStartTest, LogsTheCacheFolderAndTheReasonWhenItCannotBeUsed) {
    const fs::path missing = cache_dir_ / "missing";
    const fs::path read_only = cache_dir_ / "read-only";
    fs::create_directory(read_only);
    test_support::SmallFileSystem disk(read_only, 64);
    struct Case {
        const char* name;
        fs::path folder;
        const char* reason;
    };
    std::vector<Case> cases = {{"missing", missing, "No such file or directory"}};
    if (disk.mounted() && disk.remount_read_only()) {
        cases.push_back({"read_only", read_only, "Read-only file system"});
    } else {
        std::cout << "read-only case skipped: " << disk.skip_reason() << "\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost::lines.clear();
        set_cache_dir(c.folder.u16string());
        EXPECT_EQ(orv_start_session(&session_), ORV_ERR_CACHE_DIR);
        // Appended, not "\"" + ...: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
        std::string quoted_folder = "\"";
        quoted_folder.append(c.folder.string()).append("\"");
        bool said = false;
        for (const LoggedLine& line : RecordingHost::lines) {
            said = said ||
                   (line.text.find(quoted_folder) != std::string::npos &&
                    line.text.find(c.reason) != std::string::npos && (line.level & ORV_LOG_ERROR) != 0);
        }
        EXPECT_TRUE(said) << "no error line names the folder and the reason";
        std::free(session_.internal);
        session_.internal = nullptr;
    }
}

TEST_F(SessionStartTest, EndsWithoutAPackageInAnExistingDirectory) {
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NETWORK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::allocated_sizes.size(), 1u);
    EXPECT_EQ(RecordingHost::freed_blocks.size(), 1u);
}

TEST_F(SessionStartTest, ClearsAReadOnlyMarkOnTheCacheDirectory) {
    ASSERT_NE(platform::set_attributes(session_.cache_dir, platform::kAttributeReadOnly), 0);
    if ((fs::status(cache_dir_).permissions() & fs::perms::owner_write) != fs::perms::none) {
        GTEST_SKIP() << "a directory's read-only mark is not visible through the standard library here";
    }
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NETWORK);
    EXPECT_NE(fs::status(cache_dir_).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(SessionStartTest, ReusesARecordLeftInStateZeroWithoutClearingIt) {
    ORVINTERNAL* internal = attach(ORV_STATE_NONE);
    internal->target_id = 42;
    internal->media_port = 99;
    std::strcpy(internal->script_filename, "other.sdb");
    internal->user_data = static_cast<char*>(std::malloc(4));
    void* user_data = internal->user_data;

    std::optional<ORVINTERNAL> seen;
    RecordingHost::before_free = [&](void* block) {
        if (block == internal) {
            seen = *internal;
        }
    };
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NETWORK);

    EXPECT_TRUE(RecordingHost::allocated_sizes.empty());
    EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{user_data, internal}));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->target_id, 42);
    EXPECT_EQ(seen->media_port, 99);
    EXPECT_STREQ(seen->script_filename, "orvel.sdb");
    EXPECT_STREQ(seen->target_filename, "orvel.tdb");
    EXPECT_EQ(session_.internal, nullptr);
}

}  // namespace
