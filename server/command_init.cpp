// init: a data directory ready to serve: the database, the signing key, application 317 with the
// development client script published as its script, and one example campaign with content.
#include <system_error>

#include "catalog.h"
#include "cli.h"
#include "cli_support.h"
#include "file_text.h"
#include "platform/clock.h"

namespace server {
namespace {

constexpr int32_t kDevelopmentApplication = 317;
constexpr int32_t kDevelopmentScript = 1;
constexpr size_t kExampleContentSize = 12288;

const CommandSpec kSpec{
    "init",
    "usage: corvane-server init DIR [--key PEM] [--package SDB]\n"
    "  Makes the data directory DIR (it must not hold a server yet): the database, a copy of the\n"
    "  signing key (default: the build's development key), the packages and content folders,\n"
    "  application 317 with the package (default: the build's development client script) published\n"
    "  as script 1, and the campaign \"Example\" showing example.bik. With a PostgreSQL --store, the\n"
    "  database must hold no server yet; its tables are made here and DIR keeps the files only.\n",
    {"--key", "--package"},
    {},
    1};

// Recognisable bytes: "BIK" and a counting pattern.
std::string example_content() {
    std::string bytes = "BIK";
    while (bytes.size() < kExampleContentSize) bytes += static_cast<char>(bytes.size() % 251);
    return bytes;
}

}  // namespace

int init_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    const DataDirectory directory{arguments.positional[0]};
    const std::filesystem::path key_file =
        arguments.options.count("--key") != 0 ? arguments.options.at("--key") : CORVANE_SERVER_DEFAULT_KEY;
    const std::filesystem::path package_file = arguments.options.count("--package") != 0
                                                   ? arguments.options.at("--package")
                                                   : CORVANE_SERVER_DEFAULT_PACKAGE;
    const auto fail = [&err](int code, const std::string& message) {
        err << "corvane-server init: " << message << "\n";
        return code;
    };
    const auto location = store_option(kSpec, arguments, err);
    if (!location) return kExitUsage;  // read_command refused it already
    std::error_code code;
    try {
        if (store_holds_server(*location, directory)) {
            return fail(kExitDataDir, location->kind == StoreLocation::Kind::Sqlite
                                          ? directory.root.string() + " already holds a server (server.db)"
                                          : "the database already holds a server");
        }
    } catch (const std::exception& failure) {
        return fail(kExitDataDir, failure.what());
    }
    const auto pem = read_file_text(key_file);
    pack::SigningKey key;
    std::string error;
    if (!pem) return fail(kExitBadInput, "cannot read the key " + key_file.string());
    if (!pack::read_signing_key_pem(*pem, &key, &error)) return fail(kExitBadInput, key_file.string() + ": " + error);
    std::filesystem::create_directories(directory.packages(), code);
    std::filesystem::create_directories(directory.content(), code);
    if (code) return fail(kExitDataDir, "cannot make " + directory.root.string() + ": " + code.message());
    if (!replace_file(directory.signing_key(), *pem)) return fail(kExitDataDir, "cannot write the key");
    std::filesystem::permissions(directory.signing_key(), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write,
                                 code);
    try {
        const std::unique_ptr<Store> made = make_store(*location, directory);
        Store& store = *made;
        store.put_application({kDevelopmentApplication, "Development game", true, kDevelopmentScript});
        if (!publish_package(directory, store, key, package_file, kDevelopmentScript, &error)) {
            return fail(kExitBadInput, error);
        }
        const std::filesystem::path example = directory.root / "example.bik.new-content";
        if (!replace_file(example, example_content()) ||
            !add_content(directory, store, example, "example.bik", platform::calendar_seconds(), &error)) {
            std::filesystem::remove(example, code);
            return fail(kExitDataDir, error.empty() ? "cannot write the example content" : error);
        }
        std::filesystem::remove(example, code);
        Campaign campaign;
        campaign.name = "Example";
        campaign.app = kDevelopmentApplication;
        campaign.content = "example.bik";
        campaign.min_size = 1.5;
        campaign.min_time = 1000;
        if (add_campaign(store, campaign, &error) == 0) return fail(kExitDataDir, error);
    } catch (const std::exception& failure) {
        return fail(kExitDataDir, failure.what());
    }
    out << "made " << directory.root.string() << ": application " << kDevelopmentApplication << ", script "
        << kDevelopmentScript << " from " << package_file.string() << ", campaign Example\n";
    return kExitOk;
}

}  // namespace server
