// The performance counter, and the calendar clock from the system time in 100 ns units since 1601.
#include <windows.h>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
// 1601-01-01 to 1970-01-01 in file-time units.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000;

}  // namespace

int64_t performance_counter() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

// Milliseconds since boot at the system tick, wrapping at 2^32 as the tick count itself does.
uint32_t monotonic_tick_ms() { return GetTickCount(); }

int64_t performance_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t calendar_seconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int64_t units =
        static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (units - kUnixEpochInFileTime) / kFileTimeUnitsPerSecond;
}

}  // namespace platform
