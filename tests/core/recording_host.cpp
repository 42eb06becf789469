/*
 * Forwards blocks to the runtime heap and notes the calls in static lists that tests read back;
 * the lists have no lock, so calls from different threads must not overlap.
 */
#include "recording_host.h"

#include <cstdlib>

void RecordingHost::reset() {
    fail_allocations = false;
    allocated_sizes.clear();
    freed_blocks.clear();
    lines.clear();
    before_free = nullptr;
}

void RecordingHost::install(ORVSESSION& session) {
    session.alloc_callback = &RecordingHost::alloc;
    session.free_callback = &RecordingHost::free;
    session.log_callback = &RecordingHost::log;
}

void* RecordingHost::alloc(uint32_t size) {
    // The size is recorded before the outcome is decided, so failed requests are listed too.
    allocated_sizes.push_back(size);
    return fail_allocations ? nullptr : std::malloc(size);
}

void RecordingHost::free(void* block) {
    if (before_free) {
        before_free(block);
    }
    freed_blocks.push_back(block);
    std::free(block);
}

void RecordingHost::log(ORVSESSION*, uint32_t level, const char* text) {
    lines.push_back({level, text, std::this_thread::get_id()});
}
