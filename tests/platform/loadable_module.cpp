// A small library for the loading tests: a marker that tells one loaded instance from the next,
// and a thread whose code lives here and that outlasts the loader's own reference.
#include "platform/thread.h"

#ifdef _WIN32
#define LOADABLE_EXPORT extern "C" __declspec(dllexport)
#else
#define LOADABLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

int marker = 0;

struct Parking {
    platform::Event* release;
    platform::Event* finished;
};

uint32_t park(void* parameter) {
    auto* parking = static_cast<Parking*>(parameter);
    platform::event_wait(parking->release, platform::kInfinite);
    platform::Event* finished = parking->finished;
    delete parking;
    platform::event_set(finished);
    return 0;
}

}  // namespace

LOADABLE_EXPORT void loadable_set_marker(int value) { marker = value; }

LOADABLE_EXPORT int loadable_marker() { return marker; }

// Starts a thread that waits for release, then sets finished; its handle is closed at once.
LOADABLE_EXPORT bool loadable_start_parked_thread(platform::Event* release, platform::Event* finished) {
    auto* parking = new Parking{release, finished};
    platform::Thread* thread = platform::thread_create(&park, parking);
    if (thread == nullptr) {
        delete parking;
        return false;
    }
    platform::thread_close(thread);
    return true;
}
