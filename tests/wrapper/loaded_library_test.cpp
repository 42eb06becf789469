// The built library, loaded as a game loads it. The session cannot start from an empty working
// directory, so its cells get the null form of the ready callback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "corvane/wrapper.h"
#include "platform/thread.h"
#include "support/wrapper_library.h"

namespace {

struct Ready {
    std::mutex mutex;
    std::condition_variable arrived;
    bool called = false;
    void* context = nullptr;
    WrapperCell* cell = nullptr;
    const char* content_type = nullptr;
    void* data = nullptr;
    uint32_t size = 0;
    platform::ThreadId thread = 0;
};

Ready ready;

void on_selected(int32_t*, void*, WrapperCell*) {}

void on_ready(int32_t*, void* context, WrapperCell* cell, const char* content_type, void* data,
              uint32_t size) {
    {
        std::lock_guard lock(ready.mutex);
        ready.called = true;
        ready.context = context;
        ready.cell = cell;
        ready.content_type = content_type;
        ready.data = data;
        ready.size = size;
        ready.thread = platform::current_thread_id();
    }
    ready.arrived.notify_all();
}

TEST(WrapperLibrary, ServesACellAndUnloadsAfterTheStop) {
    const test_support::WrapperLibrary loaded = test_support::load_wrapper_library(CORVANE_WRAPPER_LIBRARY);
    ASSERT_NE(loaded.library, nullptr) << loaded.error;
    const GetICorvaneWrapperFn get_wrapper = loaded.get_wrapper;
    ASSERT_NE(get_wrapper, nullptr);
    ICorvaneWrapper* wrapper = get_wrapper();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(get_wrapper(), wrapper);

    wrapper->StartSession();
    int context = 0;
    WrapperCell* cell = wrapper->CreateCell(on_selected, on_ready, 0, &context);
    ASSERT_NE(cell, nullptr);
    {
        std::unique_lock lock(ready.mutex);
        ASSERT_TRUE(ready.arrived.wait_for(lock, std::chrono::seconds(30), [] { return ready.called; }));
        EXPECT_EQ(ready.context, &context);
        EXPECT_EQ(ready.cell, cell);
        EXPECT_EQ(ready.content_type, nullptr);
        EXPECT_EQ(ready.data, nullptr);
        EXPECT_EQ(ready.size, 0u);
        EXPECT_NE(ready.thread, platform::current_thread_id());
    }
    wrapper->FreeCell(cell);
    wrapper->StopSession();
    platform::library_close(loaded.library);
}

}  // namespace
