// The query of a report over time (by, from, to, app, campaign), read as /report.json, the
// dashboard and the report command take it; a value that is not one the report can answer is
// refused with a message that says what it must be.
#ifndef CORVANE_SERVER_REPORT_QUERY_H
#define CORVANE_SERVER_REPORT_QUERY_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store.h"

namespace server {

// Enough for two months by the hour or five years by the day, and a reply a browser draws at once.
inline constexpr int64_t kMaxReportBuckets = 2000;

// An empty value counts as absent. by defaults to hour; without from and to the report ends with the bucket
// that holds now and covers 48 hours or 30 days. A range is widened to whole buckets.
std::optional<ReportQuery> parse_report_query(const std::map<std::string, std::string>& query, int64_t now,
                                              std::string* error);

// Seconds since 1970 UTC, or a UTC date "2026-12-24" with an optional time "T12:30" (or
// "T12:30:15"), as a browser's date field sends it; nothing for anything else.
std::optional<int64_t> parse_report_time(std::string_view text);

// "hour" or "day".
const char* span_name(int64_t span);

}  // namespace server

#endif
