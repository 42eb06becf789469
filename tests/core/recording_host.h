// Host callbacks for session records in tests: they count and record what the native side does
// with them. Callbacks carry no context, so the record is process-wide; reset() per test.
#ifndef CORVANE_TESTS_SDK_RECORDING_HOST_H
#define CORVANE_TESTS_SDK_RECORDING_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/records.h"

struct LoggedLine {
    uint32_t level;
    std::string text;
    std::thread::id thread;
};

struct RecordingHost {
    static void reset();
    // Puts the recording callbacks into a session record.
    static void install(ORVSESSION& session);

    static void* alloc(uint32_t size);
    static void free(void* block);
    static void log(ORVSESSION* session, uint32_t level, const char* text);

    static inline bool fail_allocations = false;
    static inline std::vector<uint32_t> allocated_sizes;
    static inline std::vector<void*> freed_blocks;
    static inline std::vector<LoggedLine> lines;
    // Runs before a block is freed, while its contents are still readable.
    static inline std::function<void(void*)> before_free;
};

#endif
