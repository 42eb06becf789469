// The report's query reader on any keys and values: it refuses with a reason, or gives a range of
// whole buckets of an hour or a day, from before to, of at most the buckets a report holds; a
// time it reads is never before 1970 nor past the last one it takes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "report_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int64_t now = input.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 40);
    static const char* const kKeys[] = {"by", "from", "to", "app", "campaign", "other"};
    std::map<std::string, std::string> query;
    while (input.remaining_bytes() > 0 && query.size() < 6) {
        const char* key = kKeys[input.ConsumeIntegralInRange<size_t>(0, 5)];
        query[key] = input.ConsumeRandomLengthString(40);
    }
    for (const auto& [key, value] : query) {
        const auto time = server::parse_report_time(value);
        if (time) FUZZ_CHECK(*time >= 0 && *time <= int64_t{253402300799});
    }
    std::string error;
    const auto report = server::parse_report_query(query, now, &error);
    if (!report) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(report->span == server::kSecondsPerHour || report->span == server::kSecondsPerDay);
    FUZZ_CHECK(report->from % report->span == 0 && report->to % report->span == 0);
    FUZZ_CHECK(report->from < report->to);
    FUZZ_CHECK((report->to - report->from) / report->span <= server::kMaxReportBuckets);
    return 0;
}
