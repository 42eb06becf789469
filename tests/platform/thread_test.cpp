#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "joined_thread.h"
#include "platform/thread.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using platform_test::elapsed_ms;
using platform_test::JoinedThread;
using platform_test::kPatienceMs;
using platform_test::kShortTimeoutFloorMs;
using platform_test::kShortTimeoutMs;

// A thread that runs until it is told to end, and says when it has started.
struct Gate {
    platform::Event* started = platform::event_create(true, false);
    platform::Event* release = platform::event_create(true, false);
    platform::Event* finished = platform::event_create(true, false);
    ~Gate() {
        platform::event_close(started);
        platform::event_close(release);
        platform::event_close(finished);
    }
    static uint32_t run(void* parameter) {
        auto* gate = static_cast<Gate*>(parameter);
        platform::event_set(gate->started);
        platform::event_wait(gate->release, platform::kInfinite);
        platform::event_set(gate->finished);
        return 7;
    }
};

TEST(ThreadWait, NullHandleFailsAtOnce) {
    for (uint32_t timeout : {0u, kShortTimeoutMs, platform::kInfinite}) {
        EXPECT_EQ(platform::thread_wait(nullptr, timeout), platform::kWaitFailed) << timeout;
    }
    platform::thread_close(nullptr);
}

TEST(ThreadWait, NoFunctionGivesNoThread) { EXPECT_EQ(platform::thread_create(nullptr, nullptr), nullptr); }

TEST(ThreadWait, RunningThreadTimesOutThenEnds) {
    Gate gate;
    platform::Thread* thread = platform::thread_create(&Gate::run, &gate);
    ASSERT_NE(thread, nullptr);
    // It starts at once: nobody waits on it before it signals.
    ASSERT_EQ(platform::event_wait(gate.started, kPatienceMs), platform::kWaitObject0);

    EXPECT_EQ(platform::thread_wait(thread, 0), platform::kWaitTimeout);
    uint32_t timed = 0;
    const double took = elapsed_ms([&] { timed = platform::thread_wait(thread, kShortTimeoutMs); });
    EXPECT_EQ(timed, platform::kWaitTimeout);
    EXPECT_GE(took, kShortTimeoutFloorMs);

    platform::event_set(gate.release);
    EXPECT_EQ(platform::thread_wait(thread, platform::kInfinite), platform::kWaitObject0);
    // An ended thread stays ended for every later wait.
    for (uint32_t timeout : {0u, kShortTimeoutMs, platform::kInfinite}) {
        EXPECT_EQ(platform::thread_wait(thread, timeout), platform::kWaitObject0) << timeout;
    }
    platform::thread_close(thread);
}

TEST(ThreadWait, FiniteWaitReturnsWhenThreadEnds) {
    Gate gate;
    platform::Thread* thread = platform::thread_create(&Gate::run, &gate);
    ASSERT_NE(thread, nullptr);
    platform::event_set(gate.release);
    EXPECT_EQ(platform::thread_wait(thread, kPatienceMs), platform::kWaitObject0);
    platform::thread_close(thread);
}

TEST(ThreadClose, ThreadClosedBeforeItEndsRunsToTheEnd) {
    Gate gate;
    platform::Thread* thread = platform::thread_create(&Gate::run, &gate);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(platform::event_wait(gate.started, kPatienceMs), platform::kWaitObject0);
    platform::thread_close(thread);
    platform::event_set(gate.release);
    EXPECT_EQ(platform::event_wait(gate.finished, kPatienceMs), platform::kWaitObject0);
}

TEST(ThreadClose, ManyThreadsClosedWhileRunningAllFinish) {
    constexpr int kThreads = 32;
    std::atomic<int> finished{0};
    platform::Event* all_done = platform::event_create(true, false);
    struct Shared {
        std::atomic<int>* finished;
        platform::Event* all_done;
    } shared{&finished, all_done};
    auto body = [](void* parameter) -> uint32_t {
        auto* s = static_cast<Shared*>(parameter);
        if (s->finished->fetch_add(1) + 1 == kThreads) {
            platform::event_set(s->all_done);
        }
        return 0;
    };
    for (int i = 0; i < kThreads; ++i) {
        platform::Thread* thread = platform::thread_create(body, &shared);
        ASSERT_NE(thread, nullptr);
        platform::thread_close(thread);
    }
    EXPECT_EQ(platform::event_wait(all_done, kPatienceMs), platform::kWaitObject0);
    EXPECT_EQ(finished.load(), kThreads);
    platform::event_close(all_done);
}

TEST(ThreadIdentity, IdsAreNonZeroStableAndDistinctPerThread) {
    const platform::ThreadId main_id = platform::current_thread_id();
    EXPECT_NE(main_id, 0u);
    EXPECT_EQ(platform::current_thread_id(), main_id);

    constexpr int kThreads = 4;
    std::vector<platform::ThreadId> ids(kThreads);
    platform::Event* release = platform::event_create(true, false);
    {
        // All alive at once, so that no id can be handed on from an ended thread.
        std::vector<std::unique_ptr<JoinedThread>> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.push_back(std::make_unique<JoinedThread>([&ids, i, release] {
                ids[i] = platform::current_thread_id();
                platform::event_wait(release, platform::kInfinite);
            }));
        }
        platform::event_set(release);
    }
    platform::event_close(release);
    std::set<platform::ThreadId> distinct(ids.begin(), ids.end());
    distinct.insert(main_id);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads + 1));
    EXPECT_EQ(distinct.count(0), 0u);
}

#ifndef _WIN32
// The id is kept per thread after the first ask; a forked child must not go on with the parent's.
TEST(ThreadIdentity, IsTheSystemsIdAlsoInAForkedChild) {
    const platform::ThreadId parent_id = platform::current_thread_id();
    EXPECT_EQ(parent_id, static_cast<platform::ThreadId>(gettid()));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const platform::ThreadId own = platform::current_thread_id();
        _exit(own == static_cast<platform::ThreadId>(gettid()) && own != parent_id ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw its parent's id";
}
#endif

TEST(Sleep, SleepLastsAtLeastItsTime) {
    EXPECT_GE(elapsed_ms([] { platform::sleep_ms(kShortTimeoutMs); }), kShortTimeoutFloorMs);
    EXPECT_LT(elapsed_ms([] { platform::sleep_ms(0); }), kPatienceMs);
}

}  // namespace
