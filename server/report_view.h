// A report over time as JSON, the one form /report.json, the dashboard and the report command
// share: every bucket of the range in order (empty ones as zeros), for all campaigns together and
// for each campaign, with the sums over the range.
#ifndef CORVANE_SERVER_REPORT_VIEW_H
#define CORVANE_SERVER_REPORT_VIEW_H

#include <nlohmann/json.hpp>
#include <vector>

#include "store.h"

namespace server {

// The campaigns are those of the figures that the query's app and campaign let through.
nlohmann::json report_of(const ReportQuery& query, const std::vector<ReportRow>& rows,
                         const Figures& figures, int64_t now);

// The span of the buckets of a report that report_of made, from its "by".
int64_t report_span(const nlohmann::json& report);

}  // namespace server

#endif
