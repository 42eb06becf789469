// init: a data directory ready to serve: the database, the signing key, application 317 with the
// development client script published as its script, and one example campaign with content.
#include <system_error>
#include <vector>

#include "catalog.h"
#include "cli.h"
#include "cli_support.h"
#include "file_text.h"
#include "pack_cli/installed_files.h"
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
    "  signing key (default: the SDK's development key), the packages and content folders,\n"
    "  application 317 with the package (default: the SDK's development client script) published\n"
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

// What init reports back: an exit code and, on failure, the message for the user.
struct InitResult {
    int code = kExitOk;
    std::string message;
};

InitResult failed(int code, std::string message) { return {code, std::move(message)}; }

// Fills the empty directory `directory` with everything a server needs; messages name `target`,
// the directory it is made for.
InitResult make_data_directory(const DataDirectory& directory, const std::filesystem::path& target,
                               const StoreLocation& location, const std::string& pem,
                               const pack::SigningKey& key, const std::filesystem::path& package_file) {
    std::error_code code;
    std::filesystem::create_directories(directory.packages(), code);
    std::filesystem::create_directories(directory.content(), code);
    if (code) return failed(kExitDataDir, "cannot make " + target.string() + ": " + code.message());
    if (!replace_file(directory.signing_key(), pem)) return failed(kExitDataDir, "cannot write the key");
    std::filesystem::permissions(directory.signing_key(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 code);
    std::string error;
    try {
        const std::unique_ptr<Store> made = make_store(location, directory);
        Store& store = *made;
        store.put_application({kDevelopmentApplication, "Development game", true, kDevelopmentScript});
        if (!publish_package(directory, store, key, package_file, kDevelopmentScript, &error)) {
            return failed(kExitBadInput, error);
        }
        const std::filesystem::path example = directory.root / "example.bik.new-content";
        if (!replace_file(example, example_content()) ||
            !add_content(directory, store, example, "example.bik", platform::calendar_seconds(), &error)) {
            return failed(kExitDataDir, error.empty() ? "cannot write the example content" : error);
        }
        std::filesystem::remove(example, code);
        Campaign campaign;
        campaign.name = "Example";
        campaign.app = kDevelopmentApplication;
        campaign.content = "example.bik";
        if (add_campaign(store, campaign, &error) == 0) return failed(kExitDataDir, error);
    } catch (const std::exception& failure) {
        return failed(kExitDataDir, "cannot make the store: " + std::string(failure.what()));
    }
    return {};
}

// Moves what the staging directory holds to the data directory: the staging directory itself when
// there is none yet, else each of its entries, none of which the data directory may hold already.
InitResult move_into_place(const std::filesystem::path& staging, const std::filesystem::path& target) {
    std::error_code code;
    if (!std::filesystem::exists(target, code)) {
        std::filesystem::rename(staging, target, code);
        if (code) return failed(kExitDataDir, "cannot make " + target.string() + ": " + code.message());
        return {};
    }
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(staging, code)) {
        if (std::filesystem::exists(target / entry.path().filename(), code)) {
            return failed(kExitDataDir,
                          target.string() + " already holds " + entry.path().filename().string());
        }
        entries.push_back(entry.path());
    }
    if (code) return failed(kExitDataDir, "cannot read " + staging.string() + ": " + code.message());
    for (const auto& entry : entries) {
        std::filesystem::rename(entry, target / entry.filename(), code);
        if (code)
            return failed(kExitDataDir, "cannot move " + entry.string() + " into place: " + code.message());
    }
    std::filesystem::remove(staging, code);
    return {};
}

}  // namespace

int init_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    const DataDirectory directory{arguments.positional[0]};
    const std::filesystem::path key_file = arguments.options.count("--key") != 0
                                               ? std::filesystem::path(arguments.options.at("--key"))
                                               : pack::default_signing_key();
    const std::filesystem::path package_file =
        arguments.options.count("--package") != 0
            ? std::filesystem::path(arguments.options.at("--package"))
            : pack::installed_data_file("corvane-dev.sdb", CORVANE_SERVER_DEFAULT_PACKAGE);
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
        return fail(kExitDataDir, "cannot look into the shared store: " + std::string(failure.what()));
    }
    const auto pem = read_file_text(key_file);
    pack::SigningKey key;
    std::string error;
    if (!pem)
        return fail(kExitBadInput,
                    "cannot read the key " + key_file.string() + ": " + why_unreadable(key_file));
    if (!pack::read_signing_key_pem(*pem, &key, &error))
        return fail(kExitBadInput, key_file.string() + ": " + error);

    // Made beside its place and moved there whole, so that a failed init leaves nothing behind and
    // can simply be run again; a staging directory that a killed init left is ours to clear.
    std::filesystem::path target = std::filesystem::absolute(directory.root, code).lexically_normal();
    if (target.filename().empty()) target = target.parent_path();
    const std::filesystem::path staging = target.string() + ".init-in-progress";
    std::filesystem::remove_all(staging, code);
    InitResult result =
        make_data_directory(DataDirectory{staging}, target, *location, *pem, key, package_file);
    if (result.code == kExitOk) result = move_into_place(staging, target);
    std::filesystem::remove_all(staging, code);
    if (result.code != kExitOk) {
        // A shared store's tables are outside the directory: they go with it.
        try {
            discard_store(*location);
        } catch (const std::exception& failure) {
            result.message += "; and its tables could not be removed: " + std::string(failure.what());
        }
        return fail(result.code, result.message);
    }
    out << "made " << directory.root.string() << ": application " << kDevelopmentApplication << ", script "
        << kDevelopmentScript << " from " << package_file.string() << ", campaign Example\n";
    return kExitOk;
}

}  // namespace server
