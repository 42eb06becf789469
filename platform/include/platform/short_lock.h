// A lock for sections of a handful of instructions that two threads take often. A thread that
// finds it taken spins a little before it sleeps, since the holder is nearly always about to let
// go: sleeping at once costs two system calls each time. Not re-entrant. Its lock and unlock make
// it usable with std::lock_guard.
#ifndef CORVANE_PLATFORM_SHORT_LOCK_H
#define CORVANE_PLATFORM_SHORT_LOCK_H

namespace platform {

class ShortLock {
public:
    ShortLock();
    ~ShortLock();
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;

    void lock();
    void unlock();

private:
    // The system's lock, kept inline so that taking it touches nothing but the lock's neighbours.
    alignas(8) unsigned char native_[40];
};

}  // namespace platform

#endif
