// The status page and its JSON view. The page is rendered from the very JSON the view returns,
// so the two cannot disagree; every figure carries its path in that JSON as its data-figure
// ("impressions/total", list entries by id, name or cell: "campaigns/1/decisions").
#include <string>

#include "endpoints.h"
#include "http_time.h"
#include "status_view.h"

namespace server {
namespace {

constexpr int kRefreshSeconds = 5;

std::string escaped_html(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string cell_of(const nlohmann::json& value, const std::string& figure = {}) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    const std::string attribute = figure.empty() ? "" : " data-figure=\"" + escaped_html(figure) + "\"";
    return "<td" + attribute + ">" + escaped_html(text) + "</td>";
}

std::string figure_row(const char* label, const nlohmann::json& value, const std::string& figure) {
    return std::string("<tr><th>") + label + "</th>" + cell_of(value, figure) + "</tr>\n";
}

// A table of rows with their own impression figures; prefix names their data-figure entries.
std::string impression_table(const char* title, const nlohmann::json& rows, const char* key_name,
                             const std::vector<std::string>& columns, const std::string& prefix) {
    std::string html = std::string("<h2>") + title + "</h2>\n<table>\n<tr><th>" + key_name + "</th>";
    for (const std::string& column : columns) html += "<th>" + column + "</th>";
    html += "<th>impressions</th><th>viewable</th></tr>\n";
    for (const nlohmann::json& row : rows) {
        const std::string key = prefix + "/" + (row[key_name].is_string() ? row[key_name].get<std::string>()
                                                                           : row[key_name].dump());
        html += "<tr>" + cell_of(row[key_name], key + "/" + key_name);
        for (const std::string& column : columns) html += cell_of(row[column], key + "/" + column);
        html += cell_of(row["impressions"]["total"], key + "/impressions/total");
        html += cell_of(row["impressions"]["viewable"], key + "/impressions/viewable") + "</tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace

namespace {

// The figures with this server's downloads counted so far.
Figures current_figures(ServerContext& context) {
    context.downloads().flush(context.store());
    return context.store().figures();
}

}  // namespace

Reply status_json(ServerContext& context) {
    Reply reply;
    reply.content_type = "application/json";
    reply.body = status_of(current_figures(context), context).dump(2) + "\n";
    return reply;
}

Reply status_page(ServerContext& context) {
    const nlohmann::json status = status_of(current_figures(context), context);
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"" +
                       std::to_string(kRefreshSeconds) +
                       "\">\n<title>corvane-server status</title>\n<style>"
                       "body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse;margin-bottom:1em}"
                       "th,td{border:1px solid #bbb;padding:.2em .6em;text-align:left}td{text-align:right}"
                       "</style></head><body>\n<h1>corvane-server</h1>\n<p>version " +
                       escaped_html(status["server"]["version"].get<std::string>()) + ", listening on " +
                       escaped_html(status["server"]["listen"].get<std::string>()) + "</p>\n<h2>Totals</h2>\n<table>\n";
    html += figure_row("sessions", status["sessions"], "sessions");
    html += figure_row("users", status["users"], "users");
    html += figure_row("package downloads", status["downloads"]["packages"], "downloads/packages");
    html += figure_row("packages not modified", status["downloads"]["packages_not_modified"],
                       "downloads/packages_not_modified");
    html += figure_row("content downloads", status["downloads"]["content"], "downloads/content");
    html += figure_row("decisions", status["decisions"]["total"], "decisions/total");
    html += figure_row("empty decisions", status["decisions"]["empty"], "decisions/empty");
    for (const char* name :
         {"total", "viewable", "duplicates", "refused_records", "rejected_uploads", "cut_uploads", "dropped_records"}) {
        html += figure_row((std::string("impressions: ") + name).c_str(), status["impressions"][name],
                           std::string("impressions/") + name);
    }
    html += "</table>\n";
    html += impression_table("Campaigns", status["campaigns"], "id", {"name", "app", "content", "decisions"},
                             "campaigns");
    html += impression_table("Contents", status["contents"], "name", {"size", "downloads"}, "contents");
    html += impression_table("Cells", status["cells"], "cell", {"app"}, "cells");
    html += "<h2>Last errors</h2>\n<table>\n<tr><th>time</th><th>error</th></tr>\n";
    for (const nlohmann::json& error : status["errors"]) {
        html += "<tr>" + cell_of(http_time_text(error["time"].get<int64_t>())) + "<td style=\"text-align:left\">" +
                escaped_html(error["text"].get<std::string>()) + "</td></tr>\n";
    }
    html += "</table>\n</body></html>\n";

    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = std::move(html);
    return reply;
}

}  // namespace server
