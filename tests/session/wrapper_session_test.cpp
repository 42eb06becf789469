// The built library driven through its export as a game drives it, with a client script package
// in the cache directory that the library's session defaults name ("../Download/" beside the
// working directory). The package is a debug one, which no answer on the default address could
// replace, so the session runs the same whether a server answers there or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content_script.h"
#include "corvane/wrapper.h"
#include "package/test_packages.h"
#include "platform/library.h"
#include "support/game_folder.h"
#include "support/lua_chunks.h"

namespace session_test {
namespace {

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
    void SetUp() override {
        folder_.install_package(test_packages::standard_package(
            {.id = 1, .timestamp = 1000000000, .is_debug = 1},
            test_support::compile_lua(kContentScript, "=clientscript")));
    }

    std::vector<std::string> events() const {
        std::ifstream in(folder_.cache_directory() / "events.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // The game cannot see the worker serve a request; the script's notes show it. A request that
    // the game queues later for the same cell (or for the session) would replace one still pending.
    bool wait_for_events(const std::string& event, long count) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::vector<std::string> seen = events();
            if (std::count(seen.begin(), seen.end(), event) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    test_support::GameFolder folder_;
};

TEST_F(WrapperSessionTest, TheGameReceivesTheScriptsContentAndTheSessionStopsCleanly) {
    std::string error;
    platform::Library* library = platform::library_open(CORVANE_WRAPPER_LIBRARY, &error);
    ASSERT_NE(library, nullptr) << error;
    auto get_wrapper = reinterpret_cast<GetICorvaneWrapperFn>(
        platform::library_symbol(library, "GetICorvaneWrapper"));
    ASSERT_NE(get_wrapper, nullptr);
    ICorvaneWrapper& wrapper = *get_wrapper();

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
    platform::library_close(library);

    const std::vector<std::string> seen = events();
    EXPECT_EQ(seen.front(), "start");
    EXPECT_EQ(seen.back(), "stop");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "track"), 2);
    // Without a session server the session runs offline, where sends are refused before the
    // script; with one, the script sends once.
    EXPECT_LE(std::count(seen.begin(), seen.end(), "send"), 1);
}

}  // namespace
}  // namespace session_test
