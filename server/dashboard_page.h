// The dashboard: the status figures and a report over time in one page, drawn by the server
// (charts as inline SVG), so that it reads in a browser with no network. Every figure taken from
// /status.json carries its path there as data-figure, every one from /report.json as data-report
// ("campaigns/1/totals/viewable"; a chart's bucket names its figures in data-decisions,
// data-impressions and data-viewable), so that tests can hold the page to both.
#ifndef CORVANE_SERVER_DASHBOARD_PAGE_H
#define CORVANE_SERVER_DASHBOARD_PAGE_H

#include <nlohmann/json.hpp>
#include <string>

namespace server {

// live: the range follows the clock, and the page refreshes itself.
std::string dashboard_html(const nlohmann::json& status, const nlohmann::json& report, bool live);

}  // namespace server

#endif
