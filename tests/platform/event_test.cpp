#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "joined_thread.h"
#include "platform/thread.h"

namespace {

using platform::kWaitObject0;
using platform::kWaitTimeout;
using platform_test::elapsed_ms;
using platform_test::JoinedThread;
using platform_test::kPatienceMs;
using platform_test::kShortTimeoutFloorMs;
using platform_test::kShortTimeoutMs;

struct EventDeleter {
    void operator()(platform::Event* event) const { platform::event_close(event); }
};
using EventPtr = std::unique_ptr<platform::Event, EventDeleter>;

EventPtr make_event(bool manual_reset, bool initially_set) {
    return EventPtr(platform::event_create(manual_reset, initially_set));
}

struct ResetCase {
    bool manual_reset;
    bool initially_set;
    bool set_before_waits;
    uint32_t first_wait;
    uint32_t second_wait;
};

// Manual events stay set for every waiter; auto events let one wait through and reset.
const ResetCase kResetCases[] = {
    {true, false, false, kWaitTimeout, kWaitTimeout}, {true, true, false, kWaitObject0, kWaitObject0},
    {true, false, true, kWaitObject0, kWaitObject0},  {false, false, false, kWaitTimeout, kWaitTimeout},
    {false, true, false, kWaitObject0, kWaitTimeout}, {false, false, true, kWaitObject0, kWaitTimeout},
};

TEST(Event, ResetBehaviourTable) {
    for (const ResetCase& c : kResetCases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual_reset << " initially " << c.initially_set
                                        << " set " << c.set_before_waits);
        EventPtr event = make_event(c.manual_reset, c.initially_set);
        ASSERT_NE(event, nullptr);
        if (c.set_before_waits) {
            platform::event_set(event.get());
        }
        EXPECT_EQ(platform::event_wait(event.get(), 0), c.first_wait);
        EXPECT_EQ(platform::event_wait(event.get(), 0), c.second_wait);
    }
}

TEST(Event, ResetClearsAManualEvent) {
    EventPtr event = make_event(true, true);
    platform::event_reset(event.get());
    EXPECT_EQ(platform::event_wait(event.get(), 0), kWaitTimeout);
}

TEST(Event, TimedWaitLastsItsTimeout) {
    for (bool manual : {true, false}) {
        EventPtr event = make_event(manual, false);
        uint32_t result = 0;
        const double took =
            elapsed_ms([&] { result = platform::event_wait(event.get(), kShortTimeoutMs); });
        EXPECT_EQ(result, kWaitTimeout) << manual;
        EXPECT_GE(took, kShortTimeoutFloorMs) << manual;
    }
}

TEST(Event, NullEventIsIgnoredAndItsWaitFails) {
    platform::event_set(nullptr);
    platform::event_reset(nullptr);
    platform::event_close(nullptr);
    EXPECT_EQ(platform::event_wait(nullptr, 0), platform::kWaitFailed);
    EXPECT_EQ(platform::event_wait(nullptr, platform::kInfinite), platform::kWaitFailed);
}

// Threads that each wait once on the event without limit, counted as they get through.
class Waiters {
public:
    Waiters(platform::Event* event, int count) : event_(event), count_(count) {
        for (int i = 0; i < count; ++i) {
            threads_.push_back(std::make_unique<JoinedThread>([this, event] {
                platform::event_wait(event, platform::kInfinite);
                passed_.fetch_add(1);
            }));
        }
    }
    // A failed check must not leave waiters blocked forever: set until all of them are through.
    ~Waiters() {
        for (uint32_t waited = 0; passed() < count_ && waited < kPatienceMs; ++waited) {
            platform::event_set(event_);
            platform::sleep_ms(1);
        }
    }
    Waiters(const Waiters&) = delete;
    Waiters& operator=(const Waiters&) = delete;

    int passed() const { return passed_.load(); }
    // Polls until at least count have passed or the patience runs out.
    bool await(int count) const {
        for (uint32_t waited = 0; passed() < count && waited < kPatienceMs; waited += 5) {
            platform::sleep_ms(5);
        }
        return passed() >= count;
    }

private:
    platform::Event* event_;
    int count_;
    std::atomic<int> passed_{0};
    std::vector<std::unique_ptr<JoinedThread>> threads_;
};

TEST(Event, AutoResetLetsOneWaiterThroughPerSet) {
    EventPtr event = make_event(false, false);
    Waiters waiters(event.get(), 2);
    platform::event_set(event.get());
    ASSERT_TRUE(waiters.await(1));
    // The second waiter cannot pass without a second set, however long we look.
    platform::sleep_ms(kShortTimeoutMs);
    EXPECT_EQ(waiters.passed(), 1);
    platform::event_set(event.get());
    EXPECT_TRUE(waiters.await(2));
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    constexpr int kWaiters = 6;
    EventPtr event = make_event(true, false);
    Waiters waiters(event.get(), kWaiters);
    platform::event_set(event.get());
    EXPECT_TRUE(waiters.await(kWaiters));
    EXPECT_EQ(platform::event_wait(event.get(), 0), kWaitObject0);
}

TEST(Event, SetFromAnotherThreadEndsAnInfiniteWait) {
    for (bool manual : {true, false}) {
        EventPtr event = make_event(manual, false);
        JoinedThread setter([&] {
            platform::sleep_ms(10);
            platform::event_set(event.get());
        });
        EXPECT_EQ(platform::event_wait(event.get(), platform::kInfinite), kWaitObject0) << manual;
    }
}

}  // namespace
