#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "joined_thread.h"
#include "platform/short_lock.h"
#include "platform/sync.h"

namespace {

using platform_test::JoinedThread;
using platform_test::kPatienceMs;
using platform_test::kShortTimeoutMs;

TEST(CriticalSection, DepthAndOwnerFollowEntersAndLeaves) {
    platform::CriticalSection section;
    EXPECT_EQ(section.depth(), 0u);
    EXPECT_FALSE(section.owned_by_current_thread());

    section.enter();
    section.enter();  // the owner enters again without blocking
    EXPECT_EQ(section.depth(), 2u);
    EXPECT_TRUE(section.owned_by_current_thread());

    EXPECT_TRUE(section.leave());
    EXPECT_EQ(section.depth(), 1u);
    EXPECT_TRUE(section.owned_by_current_thread());

    EXPECT_TRUE(section.leave());
    EXPECT_EQ(section.depth(), 0u);
    EXPECT_FALSE(section.owned_by_current_thread());

    // One leave too many is refused and changes nothing.
    EXPECT_FALSE(section.leave());
    EXPECT_EQ(section.depth(), 0u);
}

TEST(CriticalSection, LeaveByAnotherThreadIsRefused) {
    platform::CriticalSection section;
    section.enter();
    bool left = true;
    bool owned_there = true;
    {
        JoinedThread other([&] {
            left = section.leave();
            owned_there = section.owned_by_current_thread();
        });
    }
    EXPECT_FALSE(left);
    EXPECT_FALSE(owned_there);
    EXPECT_EQ(section.depth(), 1u);
    EXPECT_TRUE(section.owned_by_current_thread());
    EXPECT_TRUE(section.leave());
}

TEST(CriticalSection, OtherThreadWaitsUntilOwnerHasLeftCompletely) {
    platform::CriticalSection section;
    std::atomic<bool> entered{false};
    section.enter();
    section.enter();
    JoinedThread other([&] {
        platform::CriticalSectionLock lock(section);
        entered = true;
    });
    platform::sleep_ms(kShortTimeoutMs);
    EXPECT_FALSE(entered.load());
    section.leave();
    platform::sleep_ms(kShortTimeoutMs);
    EXPECT_FALSE(entered.load()) << "one leave of two must keep the section";
    section.leave();
    EXPECT_EQ(platform::thread_wait(other.handle(), kPatienceMs), platform::kWaitObject0);
    EXPECT_TRUE(entered.load());
}

constexpr int kCountingThreads = 4;
constexpr int kCountingRounds = 20000;

// Every thread adds one to a plain counter kCountingRounds times, each addition made by `add`
// inside the lock under test: only the lock keeps the additions from getting lost.
template <typename Add>
int count_from_threads(Add add) {
    int counter = 0;
    std::vector<std::unique_ptr<JoinedThread>> threads;
    for (int t = 0; t < kCountingThreads; ++t) {
        threads.push_back(std::make_unique<JoinedThread>([&] {
            for (int i = 0; i < kCountingRounds; ++i) add(counter);
        }));
    }
    threads.clear();
    return counter;
}

TEST(CriticalSection, ExcludesThreadsFromEachOther) {
    platform::CriticalSection section;
    const int counted = count_from_threads([&](int& counter) {
        platform::CriticalSectionLock outer(section);
        platform::CriticalSectionLock inner(section);
        const int seen = counter;
        counter = seen + 1;
    });
    EXPECT_EQ(counted, kCountingThreads * kCountingRounds);
    EXPECT_EQ(section.depth(), 0u);
}

TEST(ShortLock, ExcludesThreadsFromEachOther) {
    platform::ShortLock lock;
    const int counted = count_from_threads([&](int& counter) {
        std::lock_guard guard(lock);
        const int seen = counter;
        counter = seen + 1;
    });
    EXPECT_EQ(counted, kCountingThreads * kCountingRounds);
}

TEST(Interlocked, ReturnsTheNewValue) {
    int32_t value = 0;
    EXPECT_EQ(platform::interlocked_increment(value), 1);
    EXPECT_EQ(platform::interlocked_increment(value), 2);
    EXPECT_EQ(platform::interlocked_decrement(value), 1);
    EXPECT_EQ(platform::interlocked_decrement(value), 0);
    EXPECT_EQ(platform::interlocked_decrement(value), -1);
    EXPECT_EQ(value, -1);
}

TEST(Interlocked, EveryIncrementFromManyThreadsSeesItsOwnValue) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 10000;
    int32_t counter = 0;
    std::vector<std::vector<int32_t>> seen(kThreads);
    {
        std::vector<std::unique_ptr<JoinedThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<JoinedThread>([&counter, &seen, t] {
                seen[t].reserve(kRounds);
                for (int i = 0; i < kRounds; ++i) {
                    seen[t].push_back(platform::interlocked_increment(counter));
                }
            }));
        }
    }
    EXPECT_EQ(counter, kThreads * kRounds);
    std::vector<int32_t> all;
    for (const auto& values : seen) {
        all.insert(all.end(), values.begin(), values.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int32_t> expected(all.size());
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);

    {
        std::vector<std::unique_ptr<JoinedThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<JoinedThread>([&counter] {
                for (int i = 0; i < kRounds; ++i) {
                    platform::interlocked_decrement(counter);
                }
            }));
        }
    }
    EXPECT_EQ(counter, 0);
}

}  // namespace
