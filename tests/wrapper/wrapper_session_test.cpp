// The built library driven through its export as a game drives it, in the folder of an installed
// game whose cache holds a client script package.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/wrapper.h"
#include "platform/library.h"
#include "session/content_script.h"
#include "session/script_package.h"
#include "support/game_folder.h"
#include "support/library_copy.h"
#include "support/polling.h"
#include "support/wrapper_library.h"

namespace session_test {
namespace {

namespace fs = std::filesystem;

struct Delivery {
    std::string content_type;  // empty for the null form
    std::string bytes;
};

struct Game {
    std::mutex mutex;
    std::condition_variable changed;
    int selected = 0;
    std::vector<Delivery> deliveries;
};
Game g_game;

void on_selected(int32_t*, void*, WrapperCell*) {
    std::lock_guard lock(g_game.mutex);
    ++g_game.selected;
}

void on_ready(int32_t*, void*, WrapperCell*, const char* content_type, void* data, uint32_t size) {
    {
        // The buffer is the script's again once this returns.
        std::lock_guard lock(g_game.mutex);
        g_game.deliveries.push_back(
            {content_type != nullptr ? content_type : "",
             data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string()});
    }
    g_game.changed.notify_all();
}

class WrapperSessionTest : public testing::Test {
protected:
    void SetUp() override { folder_.install_package(debug_script_package(kContentScript)); }

    std::vector<std::string> events() const {
        return test_support::lines_of_file(folder_.cache() / "events.txt");
    }

    // The game cannot see the worker serve a request; the script's notes show it. A request that
    // the game queues later for the same cell (or for the session) would replace one still pending.
    bool wait_for_events(const std::string& event, long count) const {
        return test_support::poll_until(
            [&] {
                const std::vector<std::string> seen = events();
                return std::count(seen.begin(), seen.end(), event) >= count;
            },
            std::chrono::seconds(60));
    }

    const test_support::GameFolder folder_;
};

TEST_F(WrapperSessionTest, TheGameReceivesTheScriptsContentAndTheSessionStopsCleanly) {
    const test_support::WrapperLibrary loaded = test_support::load_wrapper_library(CORVANE_WRAPPER_LIBRARY);
    ASSERT_NE(loaded.library, nullptr) << loaded.error;
    ASSERT_NE(loaded.get_wrapper, nullptr);
    ICorvaneWrapper& wrapper = *loaded.get_wrapper();

    wrapper.StartSession();
    WrapperCell* cells[] = {wrapper.CreateCell(on_selected, on_ready, 0, nullptr),
                            wrapper.CreateCell(on_selected, on_ready, 0, nullptr)};
    {
        std::unique_lock lock(g_game.mutex);
        // Generous: an unreachable default server costs the handshake's whole deadline.
        ASSERT_TRUE(g_game.changed.wait_for(lock, std::chrono::seconds(120),
                                            [] { return g_game.deliveries.size() == 2; }));
        EXPECT_EQ(g_game.selected, 2);
        for (const Delivery& delivery : g_game.deliveries) {
            EXPECT_EQ(delivery.content_type, "bik");
            EXPECT_EQ(delivery.bytes, std::string(kContentBytes, kContentSize));
        }
    }
    for (WrapperCell* cell : cells) {
        wrapper.SetCellView(cell, 1280, 720, 320, 180, 1);
        wrapper.TrackCell(cell);
    }
    ASSERT_TRUE(wait_for_events("track", 2));
    wrapper.SendImpressions(0);
    ASSERT_TRUE(wait_for_events("commit", 1));
    for (WrapperCell* cell : cells) wrapper.FreeCell(cell);
    wrapper.StopSession();
    ASSERT_TRUE(wait_for_events("stop", 1));
    // The worker keeps the library loaded until it has ended after the stop.
    platform::library_close(loaded.library);

    const std::vector<std::string> seen = events();
    EXPECT_EQ(seen.front(), "start");
    EXPECT_EQ(seen.back(), "stop");
    // Each cell's frame, and its open view served once more as the cell goes.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "track"), 4);
    // Without a session server the session runs offline, where sends are refused before the
    // script; with one, the script sends once.
    EXPECT_LE(std::count(seen.begin(), seen.end(), "send"), 1);
}

// The session's start fails after it attached its record: the cache directory exists but its
// attributes cannot be set (a directory of the process file system, which no one may change). Only
// the unload can free that record; a leak checker reports it when the unload does not.
TEST_F(WrapperSessionTest, UnloadingFreesWhatAStartThatFailedLeftAttached) {
    if (CORVANE_TEST_WINDOWS_BUILD) {
        GTEST_SKIP() << "the unchangeable directory is one of Linux's process file system";
    }
    fs::remove_all(folder_.cache());
    fs::create_directory_symlink("/proc/self", folder_.cache());
    const test_support::WrapperLibrary loaded = test_support::load_wrapper_library(CORVANE_WRAPPER_LIBRARY);
    ASSERT_NE(loaded.get_wrapper, nullptr) << loaded.error;
    ICorvaneWrapper& wrapper = *loaded.get_wrapper();
    const size_t deliveries = g_game.deliveries.size();
    wrapper.StartSession();
    WrapperCell* cell = wrapper.CreateCell(on_selected, on_ready, 0, nullptr);
    {
        std::unique_lock lock(g_game.mutex);
        ASSERT_TRUE(g_game.changed.wait_for(lock, std::chrono::seconds(60),
                                            [&] { return g_game.deliveries.size() > deliveries; }));
        EXPECT_EQ(g_game.deliveries.back().content_type, "") << "the start did not fail";
    }
    wrapper.FreeCell(cell);
    wrapper.StopSession();
    platform::library_close(loaded.library);
    // The worker's thread holds the library until it has ended after the stop.
    test_support::poll_until([] { return !platform::library_loaded(CORVANE_WRAPPER_LIBRARY); },
                             std::chrono::seconds(60));
    EXPECT_FALSE(platform::library_loaded(CORVANE_WRAPPER_LIBRARY));
}

}  // namespace
}  // namespace session_test
