// A game's load on the built library: 1,000 cells viewed and tracked every frame at 60 frames a
// second, with cells created and freed all the while. Every cell gets exactly its callbacks (one
// selection and one delivery of its content; none lost, none doubled, none after its free) and
// the process does not grow. Short by default; CORVANE_SOAK_SECONDS sets a longer run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvane/wrapper.h"
#include "platform/library.h"
#include "platform/process_memory.h"
#include "session/content_script.h"
#include "session/script_package.h"
#include "support/game_folder.h"
#include "support/wrapper_library.h"

namespace session_test {
namespace {

constexpr size_t kLiveCells = 1000;
constexpr size_t kChurnPerFrame = 10;
constexpr std::chrono::microseconds kFrame(16667);
constexpr int kDefaultSeconds = 2;
// Generous: the process's own allocator keeps and returns memory as it likes.
constexpr int64_t kAllowedGrowth = 64 * 1024 * 1024;

// What the worker did for one cell; the game's bookkeeping, the cell's context.
struct CellCalls {
    std::atomic<int> selected{0};
    std::atomic<int> ready{0};
    std::atomic<int> ready_without_content{0};
    std::atomic<bool> freed{false};
};

std::atomic<int> g_calls_after_free{0};

void on_selected(int32_t*, void* context, WrapperCell*) {
    auto* calls = static_cast<CellCalls*>(context);
    if (calls->freed.load()) ++g_calls_after_free;
    ++calls->selected;
}

void on_ready(int32_t*, void* context, WrapperCell*, const char* content_type, void* data, uint32_t size) {
    auto* calls = static_cast<CellCalls*>(context);
    if (calls->freed.load()) ++g_calls_after_free;
    const bool with_content = content_type != nullptr && std::strcmp(content_type, "bik") == 0 &&
                              data != nullptr && size == kContentSize &&
                              std::memcmp(data, kContentBytes, size) == 0;
    if (!with_content) ++calls->ready_without_content;
    ++calls->ready;
}

int soak_seconds() {
    const char* setting = std::getenv("CORVANE_SOAK_SECONDS");
    const int seconds = setting != nullptr ? std::atoi(setting) : 0;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

struct LiveCell {
    WrapperCell* handle;
    CellCalls* calls;
};

class WrapperSoak : public testing::Test {
protected:
    void SetUp() override {
        folder_.install_package(debug_script_package(kQuietContentScript));
        const test_support::WrapperLibrary loaded =
            test_support::load_wrapper_library(CORVANE_WRAPPER_LIBRARY);
        library_ = loaded.library;
        ASSERT_NE(library_, nullptr) << loaded.error;
        ASSERT_NE(loaded.get_wrapper, nullptr);
        wrapper_ = loaded.get_wrapper();
    }

    void create_cell() {
        CellCalls* calls = &records_.emplace_back();
        live_.push_back({wrapper_->CreateCell(on_selected, on_ready, 0, calls), calls});
        ASSERT_NE(live_.back().handle, nullptr);
    }

    // Once FreeCell has returned the worker calls back no more for the cell: whatever arrived
    // is all it gets, at most one of each and both or neither.
    void free_cell(size_t index) {
        const LiveCell cell = live_[index];
        live_[index] = live_.back();
        live_.pop_back();
        wrapper_->FreeCell(cell.handle);
        cell.calls->freed = true;
        EXPECT_LE(cell.calls->selected.load(), 1);
        EXPECT_EQ(cell.calls->ready.load(), cell.calls->selected.load());
    }

    void frame(int number) {
        for (const LiveCell& cell : live_) {
            wrapper_->SetCellView(cell.handle, 1280, 720, 64 + number % 256, 96, 1);
            wrapper_->TrackCell(cell.handle);
        }
    }

    const test_support::GameFolder folder_;
    platform::Library* library_ = nullptr;
    ICorvaneWrapper* wrapper_ = nullptr;
    std::deque<CellCalls> records_;  // kept to the end: a late callback would find its cell's
    std::vector<LiveCell> live_;
};

TEST_F(WrapperSoak, EveryCellGetsExactlyItsCallbacksAndTheProcessStaysTheSameSize) {
    wrapper_->StartSession();
    for (size_t i = 0; i < kLiveCells; ++i) create_cell();

    const int frames = soak_seconds() * 60;
    const int warmed_up = frames / 4;
    std::mt19937 random(42);
    int64_t resident_after_warm_up = -1;
    auto next_frame = std::chrono::steady_clock::now();
    for (int number = 0; number < frames; ++number) {
        frame(number);
        for (size_t i = 0; i < kChurnPerFrame; ++i) {
            free_cell(std::uniform_int_distribution<size_t>(0, live_.size() - 1)(random));
            create_cell();
        }
        if (number == warmed_up) resident_after_warm_up = platform::resident_bytes();
        next_frame += kFrame;
        std::this_thread::sleep_until(next_frame);
    }
    const int64_t resident_at_end = platform::resident_bytes();

    // The cells still live all get their content, however far behind the worker is.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto all_delivered = [&] {
        for (const LiveCell& cell : live_) {
            if (cell.calls->ready.load() == 0) return false;
        }
        return true;
    };
    while (!all_delivered() && std::chrono::steady_clock::now() < give_up) {
        frame(0);
        std::this_thread::sleep_for(kFrame);
    }
    size_t undelivered = 0;
    for (const LiveCell& cell : live_) {
        if (cell.calls->ready.load() != 1 || cell.calls->selected.load() != 1) ++undelivered;
    }
    EXPECT_EQ(undelivered, 0u) << "of " << live_.size() << " live cells";
    for (size_t i = live_.size(); i > 0; --i) free_cell(i - 1);
    wrapper_->StopSession();

    size_t without_content = 0;
    for (const CellCalls& calls : records_) without_content += calls.ready_without_content.load() > 0;
    EXPECT_EQ(without_content, 0u) << "cells got the null form or other bytes";
    EXPECT_EQ(g_calls_after_free.load(), 0);
    if (resident_after_warm_up >= 0 && resident_at_end >= 0) {
        EXPECT_LT(resident_at_end - resident_after_warm_up, kAllowedGrowth)
            << "after warm-up " << resident_after_warm_up << " bytes, at the end " << resident_at_end;
    }
    // The worker keeps the library loaded until it has ended after the stop.
    platform::library_close(library_);
}

}  // namespace
}  // namespace session_test
