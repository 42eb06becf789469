// report: the figures of a data directory, as text or as the status page's JSON; with --by, the
// figures over time, as text or as /report.json gives them.
#include <cstdio>

#include "cli.h"
#include "cli_support.h"
#include "html_text.h"
#include "platform/clock.h"
#include "report_query.h"
#include "report_view.h"
#include "status_view.h"

namespace server {
namespace {

const CommandSpec kSpec{
    "report",
    "usage: corvane-server report DIR [--json]\n"
    "       corvane-server report DIR --by hour|day [--from T] [--to T] [--app ID] [--campaign ID]\n"
    "                                 [--json]\n"
    "  Prints the figures of the data directory (those of the status page); --json prints\n"
    "  them as /status.json gives them. With --by, prints the decisions, impressions and\n"
    "  viewable impressions of each hour or day (UTC), for all campaigns and for each, as\n"
    "  /report.json gives them with --json. T is seconds since 1970 or a UTC date such as\n"
    "  2026-12-24 or 2026-12-24T13:00; without them the report ends now and covers 48 hours\n"
    "  or 30 days.\n",
    {"--by", "--from", "--to", "--app", "--campaign"},
    {"--json"},
    1};

// One line of a report over time: a bucket's figures in columns.
void print_bucket(const std::string& label, const nlohmann::json& figures, std::ostream& out) {
    const int64_t impressions = figures["impressions"].get<int64_t>();
    const int64_t viewable = figures["viewable"].get<int64_t>();
    char line[160];
    std::snprintf(line, sizeof line, "%-14s %11lld %11lld %11lld %8s\n", label.c_str(),
                  static_cast<long long>(figures["decisions"].get<int64_t>()),
                  static_cast<long long>(impressions), static_cast<long long>(viewable),
                  percent_text(viewable, impressions).c_str());
    out << line;
}

void print_series(const std::string& title, const nlohmann::json& line, int64_t span, std::ostream& out) {
    out << title << "\n";
    char head[160];
    std::snprintf(head, sizeof head, "%-14s %11s %11s %11s %8s\n",
                  span == kSecondsPerDay ? "day (UTC)" : "hour (UTC)", "decisions", "impressions",
                  "viewable", "rate");
    out << head;
    for (const nlohmann::json& bucket : line["series"]) {
        print_bucket(bucket_label(bucket["t"].get<int64_t>(), span), bucket, out);
    }
    print_bucket("in all", line["totals"], out);
}

void print_report(const nlohmann::json& report, std::ostream& out) {
    const int64_t span = report_span(report);
    out << "report by " << report["by"].get<std::string>() << " from "
        << range_text(report["from"].get<int64_t>(), report["to"].get<int64_t>(), span) << " (UTC)\n";
    print_series("all campaigns (empty answers: " + report["totals"]["empty_decisions"].dump() + ")",
                 report, span, out);
    for (const nlohmann::json& campaign : report["campaigns"]) {
        out << "\n";
        // The name as JSON writes it, quoted and escaped as the figures print it: no control byte of
        // an operator's reaches the terminal.
        print_series("campaign " + campaign["id"].dump() + " " + json_text(campaign["name"], -1) +
                         " (app " + campaign["app"].dump() + ", " + campaign["state"].get<std::string>() +
                         ")",
                     campaign, span, out);
    }
}

// The figures over time, as the options ask; kExitUsage for a query the report cannot answer.
int report_over_time(const pack::CliArguments& arguments, Store& store, std::ostream& out,
                     std::ostream& err) {
    std::map<std::string, std::string> query;
    for (const char* option : {"--by", "--from", "--to", "--app", "--campaign"}) {
        const auto found = arguments.options.find(option);
        if (found != arguments.options.end()) query[std::string(option).substr(2)] = found->second;
    }
    std::string error;
    const int64_t now = platform::calendar_seconds();
    const auto parsed = parse_report_query(query, now, &error);
    if (!parsed) {
        usage_error(kSpec, error, err);
        return kExitUsage;
    }
    const nlohmann::json report = report_of(*parsed, store.report(*parsed), store.figures(), now);
    if (arguments.flags.count("--json") != 0) {
        out << json_text(report) << "\n";
    } else {
        print_report(report, out);
    }
    return kExitOk;
}

void print_text(const nlohmann::json& status, std::ostream& out) {
    out << "sessions " << status["sessions"] << ", users " << status["users"] << "\n"
        << "downloads: packages " << status["downloads"]["packages"] << " (not modified "
        << status["downloads"]["packages_not_modified"] << "), content " << status["downloads"]["content"]
        << "\n"
        << "decisions " << status["decisions"]["total"] << " (empty " << status["decisions"]["empty"]
        << ")\n"
        << "impressions " << status["impressions"]["total"] << ", viewable "
        << status["impressions"]["viewable"] << ", duplicates " << status["impressions"]["duplicates"]
        << ", refused records " << status["impressions"]["refused_records"] << ", rejected uploads "
        << status["impressions"]["rejected_uploads"] << ", cut uploads "
        << status["impressions"]["cut_uploads"] << ", dropped by clients "
        << status["impressions"]["dropped_records"] << "\n";
    for (const auto& campaign : status["campaigns"]) {
        out << "campaign " << campaign["id"] << " " << json_text(campaign["name"], -1) << " (app "
            << campaign["app"] << ", " << campaign["content"] << "): decisions " << campaign["decisions"]
            << ", impressions " << campaign["impressions"]["total"] << ", viewable "
            << campaign["impressions"]["viewable"] << "\n";
    }
    for (const auto& content : status["contents"]) {
        out << "content " << content["name"] << ": downloads " << content["downloads"] << ", impressions "
            << content["impressions"]["total"] << ", viewable " << content["impressions"]["viewable"]
            << "\n";
    }
    for (const auto& cell : status["cells"]) {
        out << "cell " << cell["cell"] << " of app " << cell["app"] << ": impressions "
            << cell["impressions"]["total"] << ", viewable " << cell["impressions"]["viewable"] << "\n";
    }
    for (const auto& error : status["errors"])
        out << "error at " << error["time"] << ": " << error["text"] << "\n";
}

}  // namespace

int report_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    const bool over_time = arguments.options.count("--by") != 0;
    for (const char* option : {"--from", "--to", "--app", "--campaign"}) {
        if (!over_time && arguments.options.count(option) != 0) {
            usage_error(kSpec, std::string(option) + " needs --by hour or --by day", err);
            return kExitUsage;
        }
    }
    auto open = open_data_directory(kSpec, arguments, err, StoreUse::ReadOnly);
    if (!open) return kExitDataDir;
    if (over_time) return report_over_time(arguments, *open->store, out, err);
    pack::SigningKey no_key;
    ServerContext context(*open->store, open->directory, no_key);
    const nlohmann::json status = status_of(open->store->figures(), context);
    if (arguments.flags.count("--json") != 0) {
        out << json_text(status) << "\n";
    } else {
        print_text(status, out);
    }
    return kExitOk;
}

}  // namespace server
