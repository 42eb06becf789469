#include <gtest/gtest.h>

#include <chrono>

#include "joined_thread.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

using platform_test::kShortTimeoutFloorMs;
using platform_test::kShortTimeoutMs;

TEST(PerformanceCounter, FrequencyIsPlausible) {
    const int64_t frequency = platform::performance_frequency();
    EXPECT_GE(frequency, 1000000);  // at least microseconds
    EXPECT_LE(frequency, 100000000000LL);
    EXPECT_EQ(platform::performance_frequency(), frequency);
}

TEST(PerformanceCounter, NeverGoesBackAndMeasuresASleep) {
    int64_t previous = platform::performance_counter();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = platform::performance_counter();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const int64_t before = platform::performance_counter();
    platform::sleep_ms(kShortTimeoutMs);
    const double elapsed_ms = static_cast<double>(platform::performance_counter() - before) * 1000.0 /
                              static_cast<double>(platform::performance_frequency());
    EXPECT_GE(elapsed_ms, kShortTimeoutFloorMs);
    EXPECT_LT(elapsed_ms, 60000.0);
}

TEST(CalendarClock, AgreesWithTheStandardLibrary) {
    const auto standard = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const int64_t ours = platform::calendar_seconds();
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(standard), 5.0);
    EXPECT_GT(ours, 1600000000);  // after September 2020
}

}  // namespace
