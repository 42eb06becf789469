// apply, app, content and campaign: what a data directory offers, from a declarative file or one
// entry at a time.
#include <algorithm>
#include <limits>

#include "catalog.h"
#include "cli.h"
#include "cli_support.h"
#include "content_name.h"
#include "decimal_text.h"
#include "file_text.h"
#include "platform/clock.h"
#include "query_text.h"
#include "viewability_rule.h"

namespace server {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The rule's numbers in the help texts come from the one default.
const std::string kMinSizeText = decimal_text(kDefaultMinSize);
const std::string kMinTimeText = std::to_string(kDefaultMinTime);

const std::string kApplyUsage =
    "usage: corvane-server apply DIR FILE.json\n"
    "  Adds or replaces the applications, contents and campaigns the file declares:\n"
    "  {\"applications\": [{\"id\": 317, \"name\": \"..\", \"enabled\": true, \"script\": 1}],\n"
    "   \"contents\": [{\"name\": \"ad.bik\", \"file\": \"path, relative to the file\"}],\n"
    "   \"campaigns\": [{\"id\": 2, \"name\": \"..\", \"app\": 317, \"content\": \"ad.bik\", \"weight\": 1,\n"
    "                  \"start\": 0, \"end\": 0, \"cap_per_day\": 0, \"min_size\": " +
    kMinSizeText + ", \"min_time\": " + kMinTimeText +
    "}]}\n"
    "  A campaign without an id is a new one; times are seconds since 1970 UTC, 0 for open;\n"
    "  min_size and min_time default to " +
    kMinSizeText + " and " + kMinTimeText +
    ". A key that is not one of these, or a value\n"
    "  of the wrong type or out of its range, is refused (exit 2).\n";

const CommandSpec kApplySpec{"apply", kApplyUsage.c_str(), {}, {}, 2};

const CommandSpec kAppSpec{
    "app",
    "usage: corvane-server app DIR ID [--name TEXT] [--script N] [--enable | --disable]\n"
    "  Adds application ID or changes it. A disabled application's sessions are switched off at\n"
    "  the handshake and get no campaigns.\n",
    {"--name", "--script"},
    {"--enable", "--disable"},
    2};

const CommandSpec kContentSpec{
    "content",
    "usage: corvane-server content DIR FILE [--name NAME]\n"
    "  Adds the file as content NAME (default: the file's name), or replaces it.\n",
    {"--name"},
    {},
    2};

const std::string kCampaignUsage =
    "usage: corvane-server campaign DIR --app ID --content NAME [--id N] [--name TEXT] [--weight N]\n"
    "                               [--start T] [--end T] [--cap-per-day N] [--min-size PERCENT]\n"
    "                               [--min-time MS]\n"
    "  Adds a campaign (or replaces campaign N) and prints its id. The rule defaults to\n"
    "  --min-size " +
    kMinSizeText + " and --min-time " + kMinTimeText +
    ", the weight to 1; start, end and cap 0 are open.\n";

const CommandSpec kCampaignSpec{"campaign",
                                kCampaignUsage.c_str(),
                                {"--app", "--content", "--id", "--name", "--weight", "--start", "--end",
                                 "--cap-per-day", "--min-size", "--min-time"},
                                {},
                                1};

// The campaign command's option for a catalog key: "cap_per_day" is "--cap-per-day".
std::string option_of(const char* key) {
    std::string option = std::string("--") + key;
    std::replace(option.begin(), option.end(), '_', '-');
    return option;
}

bool campaign_known(Store& store, int32_t id) {
    const std::vector<CampaignFigures> campaigns = store.figures().campaigns;
    return std::any_of(campaigns.begin(), campaigns.end(),
                       [id](const CampaignFigures& figures) { return figures.campaign.id == id; });
}

int failed(const CommandSpec& command, const std::string& error, std::ostream& err) {
    err << "corvane-server " << command.name << ": " << error << "\n";
    return kExitBadInput;
}

}  // namespace

int apply_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kApplySpec, words, &arguments, out, err)) return *done;
    auto open = open_data_directory(kApplySpec, arguments, err);
    if (!open) return kExitDataDir;
    const std::filesystem::path file = arguments.positional[1];
    const auto text = read_file_text(file);
    if (!text) return failed(kApplySpec, unreadable(file), err);
    nlohmann::json catalog;
    try {
        catalog = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        // Its text leads with the library's own tag ("[json.exception.parse_error.101] ").
        const std::string what = error.what();
        return failed(kApplySpec, file.string() + " is not JSON: " + what.substr(what.find("] ") + 2), err);
    }
    std::string error;
    const CatalogOutcome outcome = apply_catalog(open->directory, *open->store, catalog, file.parent_path(),
                                                 platform::calendar_seconds(), &error);
    if (outcome != CatalogOutcome::kApplied) {
        failed(kApplySpec, error, err);
        return outcome == CatalogOutcome::kBadKey ? kExitUsage : kExitBadInput;
    }
    out << "applied " << file.string() << "\n";
    return kExitOk;
}

int app_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kAppSpec, words, &arguments, out, err)) return *done;
    if (arguments.flags.count("--enable") != 0 && arguments.flags.count("--disable") != 0) {
        usage_error(kAppSpec, "--enable and --disable exclude each other", err);
        return kExitUsage;
    }
    const auto id = parse_decimal(arguments.positional[1], kFirstId, kInt32Max);
    if (!id) {
        usage_error(kAppSpec,
                    "ID takes an application id from 1 to 2147483647, not '" + arguments.positional[1] +
                        "'",
                    err);
        return kExitUsage;
    }
    int64_t script = 0;
    if (!number_option(kAppSpec, arguments, "--script", kFirstId, kInt32Max, &script, err))
        return kExitUsage;
    auto open = open_data_directory(kAppSpec, arguments, err);
    if (!open) return kExitDataDir;
    const std::optional<Application> known = open->store->application(static_cast<int32_t>(*id));
    Application application = known.value_or(
        Application{static_cast<int32_t>(*id), "application " + std::to_string(*id), true, 1});
    if (script != 0) application.script = static_cast<int32_t>(script);
    // Its sessions would find no package to download: refused here, where the mistake is made.
    std::string error;
    if ((script != 0 || !known) && !script_published(*open->store, application.script, &error)) {
        return failed(kAppSpec, (script != 0 ? "--script: " : "") + error, err);
    }
    if (const auto name = arguments.options.find("--name"); name != arguments.options.end()) {
        application.name = name->second;
    }
    if (arguments.flags.count("--enable") != 0) application.enabled = true;
    if (arguments.flags.count("--disable") != 0) application.enabled = false;
    open->store->put_application(application);
    out << "application " << application.id << " (" << application.name
        << "): " << (application.enabled ? "enabled" : "disabled") << ", script " << application.script
        << "\n";
    return kExitOk;
}

int content_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kContentSpec, words, &arguments, out, err)) return *done;
    auto open = open_data_directory(kContentSpec, arguments, err);
    if (!open) return kExitDataDir;
    const std::filesystem::path file = arguments.positional[1];
    const std::string name =
        arguments.options.count("--name") != 0 ? arguments.options.at("--name") : file.filename().string();
    if (arguments.options.count("--name") != 0 && !is_content_name(name)) {
        usage_error(kContentSpec, "--name: " + content_name_rule(name), err);
        return kExitUsage;
    }
    std::string error;
    if (!add_content(open->directory, *open->store, file, name, platform::calendar_seconds(), &error)) {
        return failed(kContentSpec, error, err);
    }
    out << "content " << name << " from " << file.string() << "\n";
    return kExitOk;
}

int campaign_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kCampaignSpec, words, &arguments, out, err)) return *done;
    for (const char* required : {"--app", "--content"}) {
        if (arguments.options.count(required) == 0) {
            usage_error(kCampaignSpec, std::string(required) + " is missing", err);
            return kExitUsage;
        }
    }
    Campaign campaign;
    campaign.content = arguments.options.at("--content");
    if (const auto name = arguments.options.find("--name"); name != arguments.options.end()) {
        campaign.name = name->second;
    }
    int64_t app = campaign.app, id = campaign.id, weight = campaign.weight, start = campaign.start,
            end = campaign.end, cap = campaign.cap_per_day, min_time = campaign.min_time;
    const std::pair<const char*, int64_t*> numbers[] = {{"app", &app},          {"id", &id},
                                                        {"weight", &weight},    {"start", &start},
                                                        {"end", &end},          {"cap_per_day", &cap},
                                                        {"min_time", &min_time}};
    for (const auto& [key, value] : numbers) {
        const KeyRange& range = campaign_number(key);
        if (!number_option(kCampaignSpec, arguments, option_of(key), range.minimum, range.maximum, value,
                           err)) {
            return kExitUsage;
        }
    }
    if (const auto size = arguments.options.find("--min-size"); size != arguments.options.end()) {
        // Decimal digits and a point only: strtod would also take " 5", "0x10" and "1e1".
        const std::string& text = size->second;
        const bool decimal = text.find_first_not_of("0123456789.") == std::string::npos &&
                             text.find_first_of("0123456789") != std::string::npos;
        size_t used = 0;
        try {
            campaign.min_size = decimal ? std::stod(text, &used) : -1;
        } catch (const std::exception&) {
            used = 0;
        }
        if (!decimal || used != text.size() ||
            !(campaign.min_size >= 0 && campaign.min_size <= kMaxMinSize)) {
            usage_error(kCampaignSpec,
                        "--min-size takes a percentage from 0 to 100, not '" + size->second + "'", err);
            return kExitUsage;
        }
    }
    campaign.app = static_cast<int32_t>(app);
    campaign.id = static_cast<int32_t>(id);
    campaign.weight = static_cast<int32_t>(weight);
    campaign.start = start;
    campaign.end = end;
    campaign.cap_per_day = static_cast<int32_t>(cap);
    campaign.min_time = static_cast<int32_t>(min_time);
    auto open = open_data_directory(kCampaignSpec, arguments, err);
    if (!open) return kExitDataDir;
    std::string error;
    if (campaign.id != 0 && !campaign_known(*open->store, campaign.id)) {
        return failed(kCampaignSpec,
                      "--id: no campaign " + std::to_string(campaign.id) +
                          " to replace (without --id a new one is added)",
                      err);
    }
    const int32_t made = add_campaign(*open->store, campaign, &error);
    if (made == 0) return failed(kCampaignSpec, error, err);
    out << "campaign " << made << "\n";
    return kExitOk;
}

}  // namespace server
