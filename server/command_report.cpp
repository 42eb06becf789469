// report: the figures of a data directory, as text or as the status page's JSON.
#include "cli.h"
#include "cli_support.h"
#include "status_view.h"

namespace server {
namespace {

const CommandSpec kSpec{"report",
                        "usage: corvane-server report DIR [--json]\n"
                        "  Prints the figures of the data directory (those of the status page); --json prints\n"
                        "  them as /status.json gives them.\n",
                        {},
                        {"--json"},
                        1};

void print_text(const nlohmann::json& status, std::ostream& out) {
    out << "sessions " << status["sessions"] << ", users " << status["users"] << "\n"
        << "downloads: packages " << status["downloads"]["packages"] << " (not modified "
        << status["downloads"]["packages_not_modified"] << "), content " << status["downloads"]["content"] << "\n"
        << "decisions " << status["decisions"]["total"] << " (empty " << status["decisions"]["empty"] << ")\n"
        << "impressions " << status["impressions"]["total"] << ", viewable " << status["impressions"]["viewable"]
        << ", duplicates " << status["impressions"]["duplicates"] << ", refused records "
        << status["impressions"]["refused_records"] << ", rejected uploads "
        << status["impressions"]["rejected_uploads"] << ", cut uploads " << status["impressions"]["cut_uploads"]
        << ", dropped by clients " << status["impressions"]["dropped_records"] << "\n";
    for (const auto& campaign : status["campaigns"]) {
        out << "campaign " << campaign["id"] << " " << campaign["name"] << " (app " << campaign["app"] << ", "
            << campaign["content"] << "): decisions " << campaign["decisions"] << ", impressions "
            << campaign["impressions"]["total"] << ", viewable " << campaign["impressions"]["viewable"] << "\n";
    }
    for (const auto& content : status["contents"]) {
        out << "content " << content["name"] << ": downloads " << content["downloads"] << ", impressions "
            << content["impressions"]["total"] << ", viewable " << content["impressions"]["viewable"] << "\n";
    }
    for (const auto& cell : status["cells"]) {
        out << "cell " << cell["cell"] << " of app " << cell["app"] << ": impressions "
            << cell["impressions"]["total"] << ", viewable " << cell["impressions"]["viewable"] << "\n";
    }
    for (const auto& error : status["errors"]) out << "error at " << error["time"] << ": " << error["text"] << "\n";
}

}  // namespace

int report_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    auto open = open_data_directory(kSpec, arguments, err, StoreUse::ReadOnly);
    if (!open) return kExitDataDir;
    pack::SigningKey no_key;
    ServerContext context(*open->store, open->directory, no_key);
    const nlohmann::json status = status_of(open->store->figures(), context);
    if (arguments.flags.count("--json") != 0) {
        out << status.dump(2) << "\n";
    } else {
        print_text(status, out);
    }
    return kExitOk;
}

}  // namespace server
