#include <gtest/gtest.h>

#include <string>

#include "joined_thread.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace {

using platform_test::kPatienceMs;

using SetMarker = void (*)(int);
using GetMarker = int (*)();
using StartParkedThread = bool (*)(platform::Event*, platform::Event*);

template <typename Function>
Function symbol(platform::Library* library, const char* name) {
    return reinterpret_cast<Function>(platform::library_symbol(library, name));
}

TEST(Library, MissingOrNoFileGivesNullAndAReason) {
    const char* paths[] = {CORVANE_TEST_MISSING_LIBRARY, nullptr};
    for (const char* path : paths) {
        std::string error;
        EXPECT_EQ(platform::library_open(path, &error), nullptr);
        EXPECT_FALSE(error.empty()) << (path != nullptr ? path : "(null)");
    }
    EXPECT_EQ(platform::library_open(CORVANE_TEST_MISSING_LIBRARY, nullptr), nullptr);
}

TEST(Library, NullLibraryIsHandledQuietly) {
    EXPECT_EQ(platform::library_symbol(nullptr, "loadable_marker"), nullptr);
    platform::library_close(nullptr);
}

TEST(Library, FindsExportedFunctionsAndNothingElse) {
    std::string error;
    platform::Library* library = platform::library_open(CORVANE_TEST_LOADABLE_MODULE, &error);
    ASSERT_NE(library, nullptr) << error;
    auto set_marker = symbol<SetMarker>(library, "loadable_set_marker");
    auto get_marker = symbol<GetMarker>(library, "loadable_marker");
    ASSERT_NE(set_marker, nullptr);
    ASSERT_NE(get_marker, nullptr);
    set_marker(5);
    EXPECT_EQ(get_marker(), 5);
    EXPECT_EQ(platform::library_symbol(library, "no_such_function"), nullptr);
    EXPECT_EQ(platform::library_symbol(library, nullptr), nullptr);
    platform::library_close(library);
}

// The marker of the instance that an open finds right now, 0 for a fresh instance.
int marker_of_loaded_instance() {
    platform::Library* library = platform::library_open(CORVANE_TEST_LOADABLE_MODULE, nullptr);
    if (library == nullptr) {
        return -1;
    }
    const int marker = symbol<GetMarker>(library, "loadable_marker")();
    platform::library_close(library);
    return marker;
}

TEST(Library, RunningThreadKeepsItsModuleLoadedUntilItEnds) {
    constexpr int kMarker = 42;
    std::string error;
    platform::Library* library = platform::library_open(CORVANE_TEST_LOADABLE_MODULE, &error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(marker_of_loaded_instance(), 0) << "another user keeps the module loaded";
    symbol<SetMarker>(library, "loadable_set_marker")(kMarker);

    platform::Event* release = platform::event_create(true, false);
    platform::Event* finished = platform::event_create(true, false);
    ASSERT_TRUE(symbol<StartParkedThread>(library, "loadable_start_parked_thread")(release, finished));
    platform::library_close(library);
    EXPECT_TRUE(platform::library_loaded(CORVANE_TEST_LOADABLE_MODULE));
    EXPECT_EQ(marker_of_loaded_instance(), kMarker) << "unloaded under a running thread";

    platform::event_set(release);
    ASSERT_EQ(platform::event_wait(finished, kPatienceMs), platform::kWaitObject0);
    // After its end the thread lets the module go; the next open then makes a fresh instance.
    int marker = kMarker;
    for (uint32_t waited = 0; marker == kMarker && waited < kPatienceMs; waited += 10) {
        platform::sleep_ms(10);
        marker = marker_of_loaded_instance();
    }
    EXPECT_EQ(marker, 0);
    EXPECT_FALSE(platform::library_loaded(CORVANE_TEST_LOADABLE_MODULE));
    EXPECT_FALSE(platform::library_loaded(CORVANE_TEST_MISSING_LIBRARY));
    platform::event_close(release);
    platform::event_close(finished);
}

}  // namespace
