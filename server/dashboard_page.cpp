#include "dashboard_page.h"

#include <vector>

#include "campaign_choice.h"
#include "html_text.h"
#include "http_time.h"
#include "report_view.h"
#include "store.h"
#include "svg_chart.h"

namespace server {
namespace {

constexpr int kRefreshSeconds = 5;
constexpr const char* kViewableRateTitle = "Viewable rate: the share of impressions that were viewable";

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin-bottom:1em;font-size:14px}"
    "th,td{border:1px solid #bbb;padding:.2em .6em;text-align:left;vertical-align:top}td.n{text-align:right}"
    "th{background:#f3f3f3}.chart{display:block;margin:.3em 0 1em}.chart .grid{stroke:#ddd}"
    ".chart text{font-size:12px;fill:#444}.chart .bucket{fill:transparent}.chart .bucket:hover{fill:rgba(0,0,0,.06)}"
    "form{margin:.5em 0}form label{margin-right:1em}nav a{margin-right:1em}"
    ".running{color:#2a7a2a}.scheduled{color:#8a6d00}.ended,.paused{color:#888}"
    // A name with nowhere to break would widen its table and push the figures out of sight.
    "td.name,h3{overflow-wrap:anywhere}select{max-width:20em}";

std::string text_of(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A table cell: numbers right-aligned, words left; attribute names the figure's path, if any.
// css_class for words: "name" for a name, which may break anywhere.
std::string cell(const nlohmann::json& value, const std::string& attribute = {},
                 const std::string& path = {}, const char* css_class = nullptr) {
    const char* css = value.is_number() ? "n" : css_class;
    std::string html = css != nullptr ? std::string("<td class=\"") + css + "\"" : "<td";
    if (!path.empty()) html += " " + attribute + "=\"" + escaped_html(path) + "\"";
    return html + ">" + escaped_html(text_of(value)) + "</td>";
}
std::string status_cell(const nlohmann::json& value, const std::string& path) {
    return cell(value, "data-figure", path);
}
std::string status_name_cell(const nlohmann::json& value, const std::string& path) {
    return cell(value, "data-figure", path, "name");
}
std::string report_cell(const nlohmann::json& value, const std::string& path) {
    return cell(value, "data-report", path);
}
std::string words_cell(const std::string& text) { return "<td>" + escaped_html(text) + "</td>"; }
// A name, or a text a client sent: long ones without a space break anywhere.
std::string name_cell(const std::string& text) {
    return "<td class=\"name\">" + escaped_html(text) + "</td>";
}
std::string number_cell(const std::string& text) {
    return "<td class=\"n\">" + escaped_html(text) + "</td>";
}

std::string header_row(const std::vector<const char*>& labels) {
    std::string html = "<tr>";
    for (const char* label : labels) html += std::string("<th>") + label + "</th>";
    return html + "</tr>\n";
}

std::string time_or_open(int64_t time) { return time == 0 ? "open" : http_time_text(time); }

// The chart of one line of the report (all campaigns, or one): its three figures per bucket.
std::string delivery_chart(const std::string& title, const nlohmann::json& line, const std::string& path,
                           const nlohmann::json& report) {
    Chart chart;
    chart.title = title;
    chart.first = report["from"].get<int64_t>();
    chart.span = report_span(report);
    chart.buckets = line["series"].size();
    const char* figures[] = {"decisions", "impressions", "viewable"};
    const char* labels[] = {"decisions", "impressions", "viewable impressions"};
    for (size_t index = 0; index < 3; ++index) {
        ChartLine chart_line{labels[index], line_colour(index), {}};
        for (const nlohmann::json& bucket : line["series"]) {
            chart_line.values.push_back(bucket[figures[index]].get<double>());
        }
        chart.lines.push_back(std::move(chart_line));
    }
    for (const nlohmann::json& bucket : line["series"]) {
        const int64_t start = bucket["t"].get<int64_t>();
        const int64_t impressions = bucket["impressions"].get<int64_t>();
        const int64_t viewable = bucket["viewable"].get<int64_t>();
        ChartColumn column;
        column.tip = bucket_label(start, chart.span) + " UTC: " + bucket["decisions"].dump() +
                     " decisions, " + std::to_string(impressions) + " impressions, " +
                     std::to_string(viewable) + " viewable (" + percent_text(viewable, impressions) + ")";
        column.attributes = {{"report",
                              (path.empty() ? "" : path + "/") + "series/" + std::to_string(start)},
                             {"decisions", bucket["decisions"].dump()},
                             {"impressions", std::to_string(impressions)},
                             {"viewable", std::to_string(viewable)}};
        chart.columns.push_back(std::move(column));
    }
    return svg_chart(chart);
}

// The viewable share of each bucket, for all campaigns and for each; no line where nothing was seen.
std::string viewable_rate_chart(const nlohmann::json& report) {
    Chart chart;
    chart.title = kViewableRateTitle;
    chart.first = report["from"].get<int64_t>();
    chart.span = report_span(report);
    chart.buckets = report["series"].size();
    chart.percent = true;
    const auto rates = [](const nlohmann::json& series) {
        std::vector<std::optional<double>> values;
        for (const nlohmann::json& bucket : series) {
            const auto impressions = bucket["impressions"].get<int64_t>();
            values.push_back(impressions == 0
                                 ? std::nullopt
                                 : std::optional<double>(100.0 * bucket["viewable"].get<double>() /
                                                         static_cast<double>(impressions)));
        }
        return values;
    };
    chart.lines.push_back({"all campaigns", line_colour(0), rates(report["series"])});
    size_t index = 1;
    for (const nlohmann::json& campaign : report["campaigns"]) {
        chart.lines.push_back(
            {"campaign " + campaign["id"].dump(), line_colour(index++), rates(campaign["series"])});
    }
    return svg_chart(chart);
}

std::string range_form(const nlohmann::json& status, const nlohmann::json& report) {
    const bool by_day = report["by"] == "day";
    std::string html =
        "<form method=\"get\" action=\"/status\">\n<label>by <select name=\"by\"><option value=\"hour\"" +
        std::string(by_day ? "" : " selected") + ">hour</option><option value=\"day\"" +
        (by_day ? " selected" : "") +
        ">day</option></select></label>\n<label>from (UTC) <input type=\"datetime-local\" name=\"from\" "
        "value=\"" +
        form_time(report["from"].get<int64_t>()) +
        "\"></label>\n<label>to (UTC) <input type=\"datetime-local\" name=\"to\" value=\"" +
        form_time(report["to"].get<int64_t>()) +
        "\"></label>\n<label>application <select name=\"app\"><option value=\"\">all</option>";
    // One option per entry, by id and name; the one the report asks for is selected.
    const auto options = [&](const nlohmann::json& entries, const nlohmann::json& asked) {
        for (const nlohmann::json& entry : entries) {
            html += "<option value=\"" + entry["id"].dump() + "\"" +
                    (asked == entry["id"] ? " selected" : "") + ">" + entry["id"].dump() + " " +
                    escaped_html(entry["name"].get<std::string>()) + "</option>";
        }
    };
    options(status["applications"], report["app"]);
    html += "</select></label>\n<label>campaign <select name=\"campaign\"><option value=\"\">all</option>";
    options(status["campaigns"], report["campaign"]);
    html += "</select></label>\n<button type=\"submit\">Show</button>\n</form>\n<nav>";
    const int64_t now = report["now"].get<int64_t>();
    const struct {
        const char* label;
        const char* by;
        int64_t seconds;
    } presets[] = {{"last 24 hours", "hour", 24 * kSecondsPerHour},
                   {"last 7 days", "hour", 7 * kSecondsPerDay},
                   {"last 30 days", "day", 30 * kSecondsPerDay},
                   {"last 365 days", "day", 365 * kSecondsPerDay}};
    for (const auto& preset : presets) {
        html += "<a href=\"/status?by=" + std::string(preset.by) +
                "&amp;from=" + std::to_string(now - preset.seconds) + "\">" + preset.label + "</a>";
    }
    return html + "<a href=\"/status\">live</a></nav>\n";
}

// The range's sums: all campaigns, then each, with the viewable rate.
std::string range_table(const nlohmann::json& report) {
    std::string html = "<table>\n" + header_row({"campaign", "decisions", "impressions",
                                                 "viewable impressions", "viewable rate"});
    const auto row = [&](const std::string& name, const nlohmann::json& totals, const std::string& path) {
        return "<tr>" + name_cell(name) + report_cell(totals["decisions"], path + "/decisions") +
               report_cell(totals["impressions"], path + "/impressions") +
               report_cell(totals["viewable"], path + "/viewable") +
               number_cell(
                   percent_text(totals["viewable"].get<int64_t>(), totals["impressions"].get<int64_t>())) +
               "</tr>\n";
    };
    html += row("all campaigns (and empty answers: " + report["totals"]["empty_decisions"].dump() + ")",
                report["totals"], "totals");
    for (const nlohmann::json& campaign : report["campaigns"]) {
        html += row(campaign["id"].dump() + " " + campaign["name"].get<std::string>(), campaign["totals"],
                    "campaigns/" + campaign["id"].dump() + "/totals");
    }
    return html + "</table>\n";
}

// Two bars: the campaign's share of its application's running weight, and of its decisions.
std::string share_bars(double weight_share, double decision_share) {
    const auto bar = [](double share, int y, const char* colour) {
        return "<rect x=\"0\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(static_cast<int>(share * 160)) + "\" height=\"8\" fill=\"" + colour + "\"/>";
    };
    return "<svg width=\"160\" height=\"20\" role=\"img\" aria-label=\"weight share above, decision share below\">" +
           bar(weight_share, 1, "#bbb") + bar(decision_share, 11, line_colour(0).c_str()) + "</svg>";
}

// Per application, each campaign's share of the decisions in the range against its share of the
// weight of the application's running campaigns, which is what the choice draws by.
std::string weight_table(const nlohmann::json& status, const nlohmann::json& report) {
    std::string html =
        "<table>\n" +
        header_row({"application", "campaign", "state", "weight", "weight share", "decisions",
                    "decision share", "impression share", "weight share (grey) and decision share"});
    for (const nlohmann::json& application : status["applications"]) {
        int64_t weights = 0, decisions = 0, impressions = 0;
        std::vector<const nlohmann::json*> campaigns;
        for (const nlohmann::json& campaign : report["campaigns"]) {
            if (campaign["app"] != application["id"]) continue;
            campaigns.push_back(&campaign);
            if (campaign["state"] == "running") weights += campaign["weight"].get<int64_t>();
            decisions += campaign["totals"]["decisions"].get<int64_t>();
            impressions += campaign["totals"]["impressions"].get<int64_t>();
        }
        for (const nlohmann::json* campaign : campaigns) {
            const bool running = (*campaign)["state"] == "running";
            const int64_t weight = running ? (*campaign)["weight"].get<int64_t>() : 0;
            const int64_t decided = (*campaign)["totals"]["decisions"].get<int64_t>();
            const double weight_share =
                weights > 0 ? static_cast<double>(weight) / static_cast<double>(weights) : 0;
            const double decision_share =
                decisions > 0 ? static_cast<double>(decided) / static_cast<double>(decisions) : 0;
            html += "<tr>" +
                    name_cell(application["id"].dump() + " " + application["name"].get<std::string>()) +
                    name_cell((*campaign)["id"].dump() + " " + (*campaign)["name"].get<std::string>()) +
                    words_cell((*campaign)["state"].get<std::string>()) + cell((*campaign)["weight"]) +
                    number_cell(percent_text(weight, weights)) + cell((*campaign)["totals"]["decisions"]) +
                    number_cell(percent_text(decided, decisions)) +
                    number_cell(
                        percent_text((*campaign)["totals"]["impressions"].get<int64_t>(), impressions)) +
                    "<td>" + share_bars(weight_share, decision_share) + "</td></tr>\n";
        }
    }
    return html + "</table>\n";
}

std::string campaign_table(const nlohmann::json& status, const nlohmann::json& report) {
    std::string html =
        "<table>\n" + header_row({"id", "name", "application", "content", "state", "weight", "start", "end",
                                  "cap per day", "min size (% of screen)", "min time (ms)", "decisions",
                                  "impressions", "viewable impressions"});
    const int64_t now = report["now"].get<int64_t>();
    for (const nlohmann::json& campaign : status["campaigns"]) {
        const std::string path = "campaigns/" + campaign["id"].dump() + "/";
        const int64_t start = campaign["start"].get<int64_t>(), end = campaign["end"].get<int64_t>();
        Campaign settings;
        settings.start = start;
        settings.end = end;
        settings.weight = campaign["weight"].get<int32_t>();
        const std::string state = campaign_state(settings, now);
        html += "<tr>" + status_cell(campaign["id"], path + "id") +
                status_name_cell(campaign["name"], path + "name") +
                status_cell(campaign["app"], path + "app") +
                status_cell(campaign["content"], path + "content") + "<td class=\"" + state + "\">" +
                state + "</td>" + status_cell(campaign["weight"], path + "weight") +
                words_cell(time_or_open(start)) + words_cell(time_or_open(end)) +
                (campaign["cap_per_day"].get<int64_t>() == 0
                     ? words_cell("none")
                     : status_cell(campaign["cap_per_day"], path + "cap_per_day")) +
                status_cell(campaign["min_size"], path + "min_size") +
                status_cell(campaign["min_time"], path + "min_time") +
                status_cell(campaign["decisions"], path + "decisions") +
                status_cell(campaign["impressions"]["total"], path + "impressions/total") +
                status_cell(campaign["impressions"]["viewable"], path + "impressions/viewable") + "</tr>\n";
    }
    return html + "</table>\n";
}

std::string totals_table(const nlohmann::json& status) {
    const struct {
        const char* label;
        const char* path;
    } rows[] = {{"sessions", "sessions"},
                {"users", "users"},
                {"package downloads", "downloads/packages"},
                {"packages not modified", "downloads/packages_not_modified"},
                {"content downloads", "downloads/content"},
                {"decisions", "decisions/total"},
                {"empty decisions (no campaign to show)", "decisions/empty"},
                {"impressions", "impressions/total"},
                {"viewable impressions", "impressions/viewable"},
                {"duplicate records", "impressions/duplicates"},
                {"refused records", "impressions/refused_records"},
                {"rejected uploads", "impressions/rejected_uploads"},
                {"cut uploads", "impressions/cut_uploads"},
                {"records dropped by clients", "impressions/dropped_records"}};
    std::string html = "<table>\n";
    for (const auto& row : rows) {
        const nlohmann::json& value = status[nlohmann::json::json_pointer(std::string("/") + row.path)];
        html += std::string("<tr><th>") + row.label + "</th>" + status_cell(value, row.path) + "</tr>\n";
    }
    html += "<tr><th>viewable rate</th>" +
            number_cell(percent_text(status["impressions"]["viewable"].get<int64_t>(),
                                     status["impressions"]["total"].get<int64_t>())) +
            "</tr>\n";
    return html + "</table>\n";
}

// A table of rows with their own impression figures; prefix names their data-figure entries.
std::string impression_table(const nlohmann::json& rows, const char* key_name,
                             const std::vector<const char*>& columns,
                             const std::vector<const char*>& labels, const std::string& prefix) {
    std::vector<const char*> header = labels;
    header.push_back("impressions");
    header.push_back("viewable impressions");
    std::string html = "<table>\n" + header_row(header);
    for (const nlohmann::json& row : rows) {
        const std::string key = prefix + "/" + text_of(row[key_name]) + "/";
        html += "<tr>" + status_cell(row[key_name], key + key_name);
        for (const char* column : columns) html += status_cell(row[column], key + column);
        html += status_cell(row["impressions"]["total"], key + "impressions/total") +
                status_cell(row["impressions"]["viewable"], key + "impressions/viewable") + "</tr>\n";
    }
    return html + "</table>\n";
}

std::string applications_table(const nlohmann::json& status) {
    std::string html = "<table>\n" + header_row({"id", "name", "sessions get campaigns", "script"});
    for (const nlohmann::json& application : status["applications"]) {
        const std::string path = "applications/" + application["id"].dump() + "/";
        html += "<tr>" + status_cell(application["id"], path + "id") +
                status_name_cell(application["name"], path + "name") +
                words_cell(application["enabled"].get<bool>() ? "yes" : "no (disabled)") +
                status_cell(application["script"], path + "script") + "</tr>\n";
    }
    return html + "</table>\n";
}

std::string errors_table(const nlohmann::json& status) {
    std::string html = "<table>\n" + header_row({"time", "error"});
    for (const nlohmann::json& error : status["errors"]) {
        html += "<tr>" + words_cell(http_time_text(error["time"].get<int64_t>())) +
                name_cell(error["text"].get<std::string>()) + "</tr>\n";
    }
    if (status["errors"].empty()) html += "<tr><td colspan=\"2\">none</td></tr>\n";
    return html + "</table>\n";
}

}  // namespace

std::string dashboard_html(const nlohmann::json& status, const nlohmann::json& report, bool live) {
    const int64_t span = report_span(report);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    if (live) html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kRefreshSeconds) + "\">\n";
    html += std::string("<title>corvane-server dashboard</title>\n<style>") + kStyle +
            "</style></head><body>\n<h1>corvane-server</h1>\n<p>version " +
            escaped_html(status["server"]["version"].get<std::string>()) + ", listening on " +
            escaped_html(status["server"]["listen"].get<std::string>()) + ", now " +
            escaped_html(http_time_text(report["now"].get<int64_t>())) + "</p>\n";
    html += "<h2>Delivery over time</h2>\n<p>By the " +
            std::string(span == kSecondsPerDay ? "day" : "hour") + " (UTC) from " +
            escaped_html(range_text(report["from"].get<int64_t>(), report["to"].get<int64_t>(), span)) +
            (live ? "; the page follows the clock and refreshes itself" : "") +
            ". Decisions count when the server made them, impressions when their view began.</p>\n";
    html += range_form(status, report);
    // The charts' titles show above them too: a chart of shares without one says nothing of what it shares.
    const std::string delivery_title = "Decisions, impressions and viewable impressions: all campaigns";
    html += "<h3>" + escaped_html(delivery_title) + "</h3>\n" +
            delivery_chart(delivery_title, report, "", report);
    html += "<h3>" + escaped_html(kViewableRateTitle) + "</h3>\n" + viewable_rate_chart(report);
    html += "<h2>Delivery in this range</h2>\n" + range_table(report);
    html +=
        "<h2>Delivery against weight</h2>\n<p>Each campaign's share of its application's decisions in this range "
        "beside its share of the weight of the application's running campaigns (grey).</p>\n" +
        weight_table(status, report);
    for (const nlohmann::json& campaign : report["campaigns"]) {
        const std::string name =
            "Campaign " + campaign["id"].dump() + ": " + campaign["name"].get<std::string>();
        html += "<h3>" + escaped_html(name) + " (" + escaped_html(campaign["state"].get<std::string>()) +
                ")</h3>\n" + delivery_chart(name, campaign, "campaigns/" + campaign["id"].dump(), report);
    }
    html += "<h2>Campaigns</h2>\n" + campaign_table(status, report);
    html += "<h2>Applications</h2>\n" + applications_table(status);
    html += "<h2>All time</h2>\n" + totals_table(status);
    html += "<h2>Contents</h2>\n" + impression_table(status["contents"], "name", {"size", "downloads"},
                                                     {"name", "size (bytes)", "downloads"}, "contents");
    html += "<h2>Cells</h2>\n" +
            impression_table(status["cells"], "cell", {"app"}, {"cell", "application"}, "cells");
    html += "<h2>Last errors</h2>\n" + errors_table(status);
    return html + "</body></html>\n";
}

}  // namespace server
