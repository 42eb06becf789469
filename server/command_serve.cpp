// serve: runs the server on a data directory until SIGINT or SIGTERM.
#include <chrono>
#include <iostream>
#include <limits>

#include "catalog.h"
#include "cli.h"
#include "cli_support.h"
#include "corvane/build_settings.h"
#include "http_server.h"
#include "platform/file_lock.h"
#include "query_text.h"

namespace server {
namespace {

// A hundred years: the day count times a day's seconds stays far inside the clock's range.
constexpr int64_t kMaxRecordDays = 36500;

const CommandSpec kSpec{
    "serve",
    "usage: corvane-server serve DIR [--listen ADDR:PORT] [--announce ADDR:PORT] [--threads N]\n"
    "                                [--keep-records DAYS] [--verbose | --quiet]\n"
    "  Serves the data directory DIR on ADDR:PORT (default 127.0.0.1:4077; port 0 takes a free one)\n"
    "  on N threads (default 8) until interrupted. Logs one line per request to stderr (method,\n"
    "  target, status, bytes, time); --verbose adds why a request was refused, --quiet logs nothing\n"
    "  but the start. The handshake names the listening address as the one for content, uploads\n"
    "  and the script; behind a load balancer, --announce names the balancer's instead.\n"
    "  Limits that keep slow or greedy clients from holding the others out: --header-time MS for\n"
    "  a whole request header (default 10000), --body-grace MS and --body-rate BYTES: after the\n"
    "  grace a body must have come at that many bytes a second (defaults 5000, 1024), and\n"
    "  --per-address N connections from one client address (default 64).\n"
    "  --keep-records DAYS keeps raw records (impressions, decisions, sessions) that many days\n"
    "  (1 to 36500; default: for good): older ones are removed at the start and every hour, and\n"
    "  uploaded ones refused; the figures keep counting them.\n",
    {"--listen", "--announce", "--threads", "--header-time", "--body-grace", "--body-rate", "--per-address",
     "--keep-records"},
    {"--verbose", "--quiet"},
    1};

// The limits the options name, the others at their defaults; false with a message.
bool read_limits(const pack::CliArguments& arguments, ServerLimits* limits, std::ostream& err) {
    int64_t header_ms = limits->header_time.count(), grace_ms = limits->body_grace.count();
    auto rate = static_cast<int64_t>(limits->min_body_rate);
    auto per_address = static_cast<int64_t>(limits->max_per_address);
    constexpr int64_t kHour = 3600 * 1000;
    if (!number_option(kSpec, arguments, "--header-time", 1, kHour, &header_ms, err) ||
        !number_option(kSpec, arguments, "--body-grace", 0, kHour, &grace_ms, err) ||
        !number_option(kSpec, arguments, "--body-rate", 1, int64_t{1} << 30, &rate, err) ||
        !number_option(kSpec, arguments, "--per-address", 1, 1 << 20, &per_address, err)) {
        return false;
    }
    limits->header_time = std::chrono::milliseconds(header_ms);
    limits->body_grace = std::chrono::milliseconds(grace_ms);
    limits->min_body_rate = static_cast<size_t>(rate);
    limits->max_per_address = static_cast<size_t>(per_address);
    return true;
}

// ADDR:PORT of the option; false with what is wrong with it.
bool split_listen(const std::string& option, const std::string& text, std::string* address, uint16_t* port,
                  std::string* error) {
    const size_t colon = text.rfind(':');
    const auto number = colon == std::string::npos ? std::nullopt
                                                   : parse_decimal(text.substr(colon + 1), 0,
                                                                   std::numeric_limits<uint16_t>::max());
    if (!number) {
        *error = option + " takes ADDR:PORT (a port from 0 to 65535), not '" + text + "'";
        return false;
    }
    *address = text.substr(0, colon);
    *port = static_cast<uint16_t>(*number);
    if (server_address(*address, error)) return true;
    *error = option + ": " + *error;
    return false;
}

}  // namespace

int serve_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    std::string address = CORVANE_DEFAULT_SERVER;
    uint16_t port = CORVANE_DEFAULT_PORT;
    std::string error;
    if (const auto listen = arguments.options.find("--listen");
        listen != arguments.options.end() &&
        !split_listen("--listen", listen->second, &address, &port, &error)) {
        usage_error(kSpec, error, err);
        return kExitUsage;
    }
    std::string announced_address;
    uint16_t announced_port = 0;
    if (const auto announce = arguments.options.find("--announce"); announce != arguments.options.end()) {
        if (split_listen("--announce", announce->second, &announced_address, &announced_port, &error) &&
            announced_port == 0) {
            error = "--announce takes the port clients reach, not 0";
        }
        if (!error.empty()) {
            usage_error(kSpec, error, err);
            return kExitUsage;
        }
    }
    int64_t threads = kDefaultServeThreads;
    if (!number_option(kSpec, arguments, "--threads", 1, 64, &threads, err)) return kExitUsage;
    ServerLimits limits;
    if (!read_limits(arguments, &limits, err)) return kExitUsage;
    int64_t record_days = 0;
    if (!number_option(kSpec, arguments, "--keep-records", 1, kMaxRecordDays, &record_days, err))
        return kExitUsage;
    if (arguments.flags.count("--verbose") != 0 && arguments.flags.count("--quiet") != 0) {
        usage_error(kSpec, "--verbose and --quiet exclude each other", err);
        return kExitUsage;
    }
    auto open = open_keyed_data_directory(kSpec, arguments, err);
    if (!open) return kExitDataDir;
    // The embedded database belongs to one server process: a second one would run beside it
    // unseen, with downloads batched apart and the slow-client limits counted apart. A shared
    // database is served by many processes on purpose.
    const auto location = store_option(kSpec, arguments, err);
    if (!location) return kExitUsage;
    platform::FileLock serving;
    if (location->kind == StoreLocation::Kind::Sqlite &&
        !serving.try_take(open->directory.serve_lock().u16string().c_str())) {
        err << "corvane-server serve: another corvane-server is serving " << open->directory.root.string()
            << " (it holds " << open->directory.serve_lock().string()
            << "); stop it, or serve another data directory\n";
        return kExitCannotServe;
    }
    open->store->expect_callers(static_cast<int>(threads));
    ServerContext context(*open->store, open->directory, open->key);
    context.set_record_days(record_days);
    const LogLevel level = arguments.flags.count("--quiet") != 0     ? LogLevel::Silent
                           : arguments.flags.count("--verbose") != 0 ? LogLevel::Verbose
                                                                     : LogLevel::Requests;
    HttpServer http(context, limits, level, err);
    if (!http.listen(address, port, &error)) {
        err << "corvane-server serve: " << error << "\n";
        return kExitCannotServe;
    }
    if (announced_port != 0) context.set_address(announced_address, announced_port);
    err << "corvane-server: serving " << open->directory.root.string() << " on http://" << address << ":"
        << http.port() << "/ (status page /status)\n"
        << std::flush;
    http.stop_on_signals();
    if (!http.run(static_cast<int>(threads))) return kExitCannotServe;
    err << "corvane-server: stopped\n";
    return kExitOk;
}

}  // namespace server
