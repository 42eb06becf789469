// The interpreter lock behind lua_lock/lua_unlock. It lives in the main state's extra space (see
// corvane_lua_user.h) rather than in a platform critical section: that needs no allocation of its
// own, so creating an interpreter cannot half-fail after Lua has made its state.
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "lua.h"

namespace {

// Jumps of the interpreter between two chances for a waiting thread to take the lock.
constexpr unsigned kJumpsBetweenYields = 256;

class InterpreterLock {
public:
    void acquire() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        waiting_.fetch_add(1);
        mutex_.lock();
        waiting_.fetch_sub(1);
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        acquisitions_.fetch_add(1);
    }

    void release() {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
            return;
        }
        if (--depth_ == 0) {
            // Cleared before the unlock, so that the next owner's mark is never overwritten.
            owner_.store(std::thread::id(), std::memory_order_relaxed);
            mutex_.unlock();
        }
    }

    // Counts a jump of the owner; true every few hundred jumps while another thread waits and one
    // release would let the lock go.
    bool hand_over_due() {
        if (++jumps_ < kJumpsBetweenYields) {
            return false;
        }
        jumps_ = 0;
        return waiting_.load() != 0 && depth_ == 1;
    }

    // Called where Lua has just let the lock go for a hook. Waits until a waiting thread has taken
    // it, as an unlock followed at once by a lock would mostly win the lock straight back, and a
    // script polling a shared value could starve the thread it waits for.
    void let_waiting_thread_in() {
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            return;
        }
        const unsigned handed_at = acquisitions_.load();
        while (waiting_.load() != 0 && acquisitions_.load() == handed_at) {
            std::this_thread::yield();
        }
    }

    // Called by lua_close, which holds the lock once and frees the storage right after.
    void close() { release(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<unsigned> waiting_{0};
    std::atomic<unsigned> acquisitions_{0};
    // Only the owner touches these, with the mutex held.
    unsigned depth_ = 0;
    unsigned jumps_ = 0;
};

// Every state's extra space starts with the lock's address; the main state's also holds the lock.
struct ExtraSpace {
    InterpreterLock* lock;
};
struct MainExtraSpace {
    ExtraSpace common;
    InterpreterLock lock;
};
static_assert(sizeof(MainExtraSpace) <= LUAI_EXTRASPACE, "the interpreter lock needs more extra space");
using LuaMaxAlignment = LUAI_USER_ALIGNMENT_T;
static_assert(alignof(MainExtraSpace) <= alignof(LuaMaxAlignment),
              "the extra space is aligned only as Lua's allocations are");

ExtraSpace* extra_space(lua_State* state) {
    return reinterpret_cast<ExtraSpace*>(reinterpret_cast<unsigned char*>(state) - LUAI_EXTRASPACE);
}

InterpreterLock& lock_of(lua_State* state) { return *extra_space(state)->lock; }

// The VM keeps pointers into the running thread's stack across a jump, and another thread's
// collector may move that stack, so the lock is never let go at the jump itself: the jump arms a
// one-shot count hook instead, which Lua calls before the next instruction with the lock let go,
// and after which it reloads its stack pointers.
void hand_over_from_hook(lua_State* L, lua_Debug*) noexcept {
    lua_sethook(L, nullptr, 0, 0);
    lock_of(L).let_waiting_thread_in();
}

}  // namespace

extern "C" {

void corvane_lua_lock(lua_State* L) noexcept { lock_of(L).acquire(); }

void corvane_lua_unlock(lua_State* L) noexcept { lock_of(L).release(); }

void corvane_lua_jump(lua_State* L) noexcept {
    if (lock_of(L).hand_over_due()) {
        lua_sethook(L, hand_over_from_hook, LUA_MASKCOUNT, 1);
    }
}

void corvane_lua_lock_open(lua_State* L) noexcept {
    auto* space = reinterpret_cast<MainExtraSpace*>(extra_space(L));
    space->common.lock = new (&space->lock) InterpreterLock;
}

void corvane_lua_lock_thread(lua_State* L, lua_State* L1) noexcept {
    extra_space(L1)->lock = extra_space(L)->lock;
}

void corvane_lua_lock_close(lua_State* L) noexcept {
    InterpreterLock& lock = lock_of(L);
    lock.close();
    lock.~InterpreterLock();
}

}  // extern "C"
