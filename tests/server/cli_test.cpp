// The command line, run in-process: every command's help, its errors, and the changes it makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "platform/file_lock.h"
#include "postgres_connection.h"
#include "postgres_store.h"
#include "sqlite_database.h"
#include "support/postgres_fixture.h"
#include "server_fixture.h"

namespace server_test {
namespace {

// Runs the command line through server_main() inside the test process and checks what its user
// would see: exit code, normal output and error text. run() bundles these three into a CommandRun.
// The tests work on the data directory set up by ServerTest, which already holds application 317,
// the content example.bik and one campaign. The last test changes that data through commands and
// reads it back, both from the database and through the report command.
struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

// Every call gets fresh streams, so a result holds just its own command's text. The arguments
// begin with the command itself, with no program name in front.
CommandRun run(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int code = server::server_main(arguments, out, err);
    return {code, out.str(), err.str()};
}

using CliTest = ServerTest;

// The commands on the test's store.
class CliStoreTest : public ServerTest {
protected:
    CommandRun run_here(std::vector<std::string> arguments) const {
        for (const std::string& word : store_arguments()) arguments.push_back(word);
        return run(arguments);
    }
};
using CliPostgresTest = CliStoreTest;

TEST_P(CliTest, EveryCommandHasHelpAndTheVersionIsTheBuilds) {
    for (const char* command :
         {"init", "serve", "apply", "app", "content", "campaign", "publish", "report", "forget"}) {
        SCOPED_TRACE(command);
        const CommandRun help = run({command, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: corvane-server ") + command, 0), 0u) << help.out;
    }
    EXPECT_EQ(run({"--help"}).code, 0);
    const CommandRun serve_help = run({"help", "serve"});
    EXPECT_EQ(serve_help.code, 0);
    EXPECT_EQ(serve_help.out.rfind("usage: corvane-server serve", 0), 0u) << serve_help.out;
    EXPECT_EQ(run({"--version"}).out, std::string("corvane-server ") + CORVANE_SERVER_VERSION + "\n");
}

// Every wrong usage gets one line that names the argument and what is wrong with it.
TEST_P(CliTest, MistakesAreNamedOnOneLineAndExitNonZero) {
    const std::string dir = root_.string();
    const std::string missing = (root_ / "nowhere").string();
    const std::string script_99 = (root_ / "script-99.json").string();
    std::ofstream(script_99) << R"({"applications": [{"id": 6, "script": 99}]})";
    const std::vector<std::string> campaign = {"campaign", dir, "--app", "317", "--content", "example.bik"};
    const auto with = [](std::vector<std::string> words, const std::vector<std::string>& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string says;
    } cases[] = {
        {{}, server::kExitUsage, "no command given (see corvane-server --help)"},
        {{"frobnicate"}, server::kExitUsage, "unknown command 'frobnicate'"},
        {{"help", "frobnicate"}, server::kExitUsage, "unknown command 'frobnicate'"},
        {{"--version", "extra"}, server::kExitUsage, "unexpected argument 'extra' after --version"},
        {{"init", ""}, server::kExitUsage, "init: DIR is an empty text"},
        {{"init", missing, "--store", "postgresql://corvane@127.0.0.1:1/none"},
         server::kExitDataDir,
         "init: cannot look into the shared store: "},
        {{"serve"}, server::kExitUsage, "serve: DIR is missing (see corvane-server serve --help)"},
        {{"serve", dir, "-v"}, server::kExitUsage, "unknown option -v"},
        {{"serve", dir, "--listen", "localhost"}, server::kExitUsage, "--listen takes ADDR:PORT"},
        {{"serve", dir, "--listen", "127.0.0.1:99999"}, server::kExitUsage, "--listen takes ADDR:PORT"},
        {{"serve", dir, "--listen", "nohost:4077"},
         server::kExitUsage,
         "--listen: 'nohost' is not a dotted IPv4 address"},
        {{"serve", dir, "--listen", "0.0.0.0:0"}, server::kExitUsage, "the address clients reach"},
        {{"serve", dir, "--listen", "--threads", "2"},
         server::kExitUsage,
         "--listen needs a value before --threads"},
        {{"serve", dir, "--announce", "127.0.0.1:0"},
         server::kExitUsage,
         "--announce takes the port clients reach"},
        {{"serve", missing}, server::kExitDataDir, "is not a data directory"},
        {{"serve", dir, "--header-time", "0"}, server::kExitUsage, "--header-time takes a decimal number"},
        {{"serve", dir, "--body-rate", "fast"}, server::kExitUsage, "--body-rate takes a decimal number"},
        {{"report", dir, "--bogus"}, server::kExitUsage, "unknown option --bogus"},
        {{"report", dir, "extra"}, server::kExitUsage, "unexpected argument 'extra'"},
        {{"init", dir}, server::kExitDataDir, "already holds a server"},
        {{"init", missing, "--key", missing},
         server::kExitBadInput,
         "cannot read the key " + missing + ": no such file"},
        {{"init", missing, "--key", dir},
         server::kExitBadInput,
         "cannot read the key " + dir + ": it is a folder"},
        {{"app", dir}, server::kExitUsage, "ID is missing"},
        {{"app", dir, "zero"},
         server::kExitUsage,
         "ID takes an application id from 1 to 2147483647, not 'zero'"},
        {{"app", dir, "-5"},
         server::kExitUsage,
         "ID takes an application id from 1 to 2147483647, not '-5'"},
        {{"app", dir, "5", "--enable", "--disable"}, server::kExitUsage, "exclude each other"},
        {{"app", dir, "5", "--name", ""}, server::kExitUsage, "--name needs a value, not an empty text"},
        {{"app", dir, "5", "--script", "-1"}, server::kExitUsage, "--script takes a decimal number from 1"},
        {{"app", dir, "317", "--script", "99"},
         server::kExitBadInput,
         "--script: no package is published as script 99"},
        {{"app", dir, "5", "--script", "99"},
         server::kExitBadInput,
         "--script: no package is published as script 99"},
        {{"content", dir, missing}, server::kExitBadInput, "cannot read " + missing + ": no such file"},
        {{"content", dir, dir}, server::kExitBadInput, "cannot read " + dir + ": it is a folder"},
        {{"content", dir, dir + "/server.db", "--name", "../x"},
         server::kExitUsage,
         "--name: '../x' is no content name"},
        {{"campaign", dir, "--app", "317"}, server::kExitUsage, "--content is missing"},
        {{"campaign", dir, "--content", "example.bik"}, server::kExitUsage, "--app is missing"},
        {{"campaign", dir, "--app", "5", "--content", "example.bik"},
         server::kExitBadInput,
         "no application 5"},
        {{"campaign", dir, "--app", "-5", "--content", "example.bik"},
         server::kExitUsage,
         "--app takes a decimal number from 1 to 2147483647, not '-5'"},
        {{"campaign", dir, "--app", "317", "--content", "none.bik"},
         server::kExitBadInput,
         "no content 'none.bik'"},
        {with(campaign, {"--id", "-4"}), server::kExitUsage, "--id takes a decimal number from 0"},
        {with(campaign, {"--id", "77"}), server::kExitBadInput, "--id: no campaign 77 to replace"},
        {with(campaign, {"--weight", "0"}), server::kExitUsage,
         "--weight takes a decimal number from 1 to 2147483647, not '0'"},
        {with(campaign, {"--min-size", "big"}), server::kExitUsage, "--min-size"},
        {{"publish", dir}, server::kExitUsage, "FILE.sdb is missing"},
        {{"publish", dir, dir + "/server.db"}, server::kExitBadInput, "server.db is not a package: "},
        {{"publish", dir, dir}, server::kExitBadInput, "cannot read " + dir + ": it is a folder"},
        {{"publish", dir, missing, "--script", "-3"},
         server::kExitUsage,
         "--script takes a decimal number from 1"},
        {{"apply", dir}, server::kExitUsage, "FILE.json is missing"},
        {{"apply", dir, missing}, server::kExitBadInput, "cannot read " + missing + ": no such file"},
        {{"apply", dir, dir}, server::kExitBadInput, "cannot read " + dir + ": it is a folder"},
        {{"apply", dir, dir + "/server.db"},
         server::kExitBadInput,
         "server.db is not JSON: parse error at"},
        {{"apply", dir, script_99},
         server::kExitBadInput,
         "\"script\": no package is published as script 99"},
        {{"report", dir, "--store", "server.db"},
         server::kExitUsage,
         "--store takes sqlite: or a postgresql://"},
        {{"serve", dir, "--store", "postgresql://corvane@127.0.0.1:1/none"},
         server::kExitDataDir,
         "serve: cannot open the shared store: "},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& word : c.arguments) line += word + " ";
        SCOPED_TRACE(line);
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
    }
    server::Store& store = *store_;
    EXPECT_FALSE(store.application(5));
    EXPECT_FALSE(store.application(6));
    EXPECT_EQ(store.application(317)->script, 1);
    EXPECT_EQ(store.campaigns_of(317).size(), 1u);
}

// The lock is what a running server holds; a second serve on the directory says so and stops,
// while the commands that read and change it go on working.
// A damaged key file is named with what is wrong in it: the key's reason alone names no file.
TEST_P(CliTest, ADamagedSigningKeyIsNamedWithItsFile) {
    const std::string dir = root_.string();
    const std::string key = (root_ / "signing-key.pem").string();
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"garbage\n", "no PEM private key found"},
        {"-----BEGIN PRIVATE KEY-----\n!!!!\n-----END PRIVATE KEY-----\n", "the PEM body is not Base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::ofstream(key, std::ios::binary | std::ios::trunc) << c.text;
        const CommandRun result = run({"serve", dir, "--listen", "127.0.0.1:0"});
        EXPECT_EQ(result.code, server::kExitDataDir) << result.err;
        EXPECT_EQ(result.err,
                  "corvane-server serve: the signing key " + key + " is unusable: " + c.why + "\n");
    }
}

TEST_P(CliTest, ASecondServerOnOneSqliteDataDirectoryRefusesToStart) {
    platform::FileLock running;
    ASSERT_TRUE(running.try_take(directory_.serve_lock().u16string().c_str()));
    const CommandRun second = run({"serve", root_.string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(second.code, server::kExitCannotServe);
    EXPECT_NE(second.err.find("another corvane-server is serving"), std::string::npos) << second.err;
    EXPECT_EQ(run({"report", root_.string()}).code, server::kExitOk);
}

// Each wrong usage is refused on one line that names the key, with exit 2, and changes nothing.
TEST_P(CliTest, CatalogKeysAndValuesOutOfRangeAreRefusedByName) {
    const std::string dir = root_.string();
    const std::vector<std::string> campaign = {"campaign", dir, "--app", "317", "--content", "example.bik"};
    const auto with = [&](std::vector<std::string> words, const std::vector<std::string>& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } options[] = {
        {with(campaign, {"--mintime", "1000"}), "unknown option --mintime"},
        {with(campaign, {"--min-time", "-1"}),
         "--min-time takes a decimal number from 0 to 2147483647, not '-1'"},
        {with(campaign, {"--min-time", "1e300"}), "--min-time"},
        {with(campaign, {"--min-size", "100.5"}),
         "--min-size takes a percentage from 0 to 100, not '100.5'"},
        {with(campaign, {"--min-size", "nan"}), "--min-size"},
        {with(campaign, {"--min-size", "-0.5"}), "--min-size"},
        {with(campaign, {"--min-size", "0x10"}), "--min-size takes a percentage from 0 to 100, not '0x10'"},
        {with(campaign, {"--min-size", " 5"}), "--min-size takes a percentage from 0 to 100, not ' 5'"},
        {with(campaign, {"--min-size", "1e1"}), "--min-size takes a percentage from 0 to 100, not '1e1'"},
        {with(campaign, {"--id", "-3"}), "--id takes a decimal number from 0 to 2147483647"},
        {with(campaign, {"--cap-per-day", "-1"}), "--cap-per-day"},
        {with(campaign, {"--start", "-5"}), "--start"},
        {with(campaign, {"--weight", "2147483648"}), "--weight"},
    };
    for (const auto& c : options) {
        std::string line;
        for (const auto& word : c.arguments) line += word + " ";
        SCOPED_TRACE(line);
        const CommandRun result = run(c.arguments);
        EXPECT_EQ(result.code, server::kExitUsage) << result.err;
        EXPECT_EQ(result.err.rfind("corvane-server campaign: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }

    const std::string base = R"("app": 317, "content": "example.bik")";
    const struct {
        std::string catalog;
        const char* says;
    } entries[] = {
        {R"({"applications": [{"id": 5}], "campaigns": [{)" + base + R"(, "mintime": 1000}]})",
         "unknown key \"mintime\""},
        {"{\"campaigns\": [{" + base + R"(, "min_time": -1}]})",
         "\"min_time\" must be a whole number from 0"},
        {"{\"campaigns\": [{" + base + R"(, "min_time": 1e300}]})", "\"min_time\" must be a whole number"},
        {"{\"campaigns\": [{" + base + R"(, "min_time": 2.5}]})", "\"min_time\" must be a whole number"},
        {"{\"campaigns\": [{" + base + R"(, "min_time": "1000"}]})", "\"min_time\""},
        {"{\"campaigns\": [{" + base + R"(, "min_size": 101}]})",
         "\"min_size\" must be a percentage from 0 to 100"},
        {"{\"campaigns\": [{" + base + R"(, "weight": 0}]})", "\"weight\" must be a whole number from 1"},
        {"{\"campaigns\": [{" + base + R"(, "id": 3000000000}]})", "\"id\" must be a whole number"},
        {"{\"campaigns\": [{" + base + R"(, "cap_per_day": -2}]})", "\"cap_per_day\""},
        {"{\"campaigns\": [{" + base + R"(, "end": -1}]})", "\"end\""},
        {R"({"campaigns": [{"app": 317}]})", "\"content\" is missing"},
        {R"({"applications": [{"id": 5, "enabled": 1}]})", "\"enabled\" must be true or false"},
        {R"({"applications": [{"id": 5, "scrip": 2}]})", "unknown key \"scrip\""},
        {R"({"applications": [{"id": 4294967296}]})", "\"id\" must be a whole number"},
        {R"({"applications": [{"id": -5}]})", "\"id\" must be a whole number from 1 to 2147483647, not -5"},
        {R"({"applications": [{"id": 7, "script": 0}]})", "\"script\" must be a whole number from 1"},
        {"{\"campaigns\": [{" + std::string(R"("app": -317, "content": "example.bik")") + "}]}",
         "\"app\" must be a whole number from 1"},
        {R"({"contents": [{"name": "../x", "file": "x"}]})", "\"name\": '../x' is no content name"},
        {R"({"contents": [{"name": "_x.bik", "file": "x"}]})", "\"name\": '_x.bik' is no content name"},
        {R"({"contents": [{"name": "-x.bik", "file": "x"}]})", "\"name\": '-x.bik' is no content name"},
        {R"({"contents": [{"name": "x.bik", "file": "x", "size": 3}]})", "unknown key \"size\""},
        {R"({"campaign": []})", "unknown member \"campaign\""},
        {R"({"campaigns": {}})", "\"campaigns\" is not a list"},
        {R"([{"campaigns": []}])", "the catalog is not a JSON object"},
        {R"({"campaigns": [5]})", "campaigns entry 5: not an object"},
    };
    int file = 0;
    for (const auto& c : entries) {
        SCOPED_TRACE(c.catalog);
        const std::filesystem::path path = root_ / ("wrong-" + std::to_string(++file) + ".json");
        std::ofstream(path) << c.catalog;
        const CommandRun result = run({"apply", dir, path.string()});
        EXPECT_EQ(result.code, server::kExitUsage) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    }
    server::Store& store = *store_;
    EXPECT_EQ(store.campaigns_of(317).size(), 1u);
    EXPECT_FALSE(store.application(5));
}

TEST_P(CliTest, CampaignsDefaultToTheViewabilityRule) {
    const std::string dir = root_.string();
    std::ofstream(root_ / "catalog.json")
        << R"({"campaigns": [{"name": "Declared", "app": 317, "content": "example.bik"}]})";
    ASSERT_EQ(run({"apply", dir, (root_ / "catalog.json").string()}).code, 0);
    ASSERT_EQ(run({"campaign", dir, "--app", "317", "--content", "example.bik"}).code, 0);
    server::Store& store = *store_;
    const auto campaigns = store.campaigns_of(317);
    ASSERT_EQ(campaigns.size(), 3u);
    for (const server::Campaign& campaign : campaigns) {
        SCOPED_TRACE(campaign.name);
        EXPECT_EQ(campaign.min_size, 1.5);
        EXPECT_EQ(campaign.min_time, 1000);
        EXPECT_EQ(campaign.weight, 1);
    }
}

TEST_P(CliTest, AFailedInitLeavesNothingBehindAndCanBeRunAgain) {
    const std::filesystem::path garbage = root_ / "garbage.pem";
    std::ofstream(garbage) << "not a key\n";
    const std::string not_a_package = (root_ / "server.db").string();
    const struct {
        const char* what;
        std::vector<std::string> options;
    } failures[] = {
        {"a key that is no key", {"--key", garbage.string()}},
        {"a package that is no package", {"--package", not_a_package}},
    };
    for (const bool existed : {false, true}) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(failure.what) + (existed ? ", into an empty folder" : ""));
            const std::filesystem::path dir = root_ / (existed ? "made-by-hand" : "fresh");
            std::filesystem::remove_all(dir);
            if (existed) std::filesystem::create_directory(dir);
            std::vector<std::string> arguments{"init", dir.string()};
            arguments.insert(arguments.end(), failure.options.begin(), failure.options.end());
            EXPECT_NE(run(arguments).code, server::kExitOk);
            EXPECT_EQ(std::filesystem::exists(dir), existed);
            if (existed) {
                EXPECT_TRUE(std::filesystem::is_empty(dir));
            }
            EXPECT_FALSE(std::filesystem::exists(dir.string() + ".init-in-progress"));

            const CommandRun retry = run({"init", dir.string()});
            EXPECT_EQ(retry.code, server::kExitOk) << retry.err;
            EXPECT_TRUE(std::filesystem::exists(dir / "server.db"));
            EXPECT_TRUE(std::filesystem::exists(dir / "content" / "example.bik"));
        }
    }
}

// On a shared store the tables of a failed init are outside the directory; they go too.
TEST_P(CliPostgresTest, AFailedInitLeavesNoTablesBehind) {
    test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
    const std::string database = cluster.new_database();
    ASSERT_FALSE(database.empty());
    const std::string dir = (root_ / "fresh").string();
    const CommandRun failed =
        run({"init", dir, "--store", database, "--package", (root_ / "signing-key.pem").string()});
    EXPECT_EQ(failed.code, server::kExitBadInput) << failed.err;
    EXPECT_FALSE(server::PostgresStore::holds_server(database));
    const CommandRun retry = run({"init", dir, "--store", database});
    EXPECT_EQ(retry.code, server::kExitOk) << retry.err;
    EXPECT_TRUE(server::PostgresStore::holds_server(database));
    cluster.drop_database(database);
}

TEST_P(CliStoreTest, TheCommandsChangeWhatTheServerOffers) {
    const std::string dir = root_.string();
    {
        std::ofstream(root_ / "second.bik", std::ios::binary) << "BIK second";
        std::ofstream(root_ / "catalog.json") << R"({
            "applications": [{"id": 400, "name": "Racing", "script": 1}],
            "contents": [{"name": "second.bik", "file": "second.bik"}],
            "campaigns": [{"name": "Second", "app": 400, "content": "second.bik", "weight": 2, "min_size": 3}]
        })";
    }
    EXPECT_EQ(run_here({"apply", dir, (root_ / "catalog.json").string()}).code, 0);
    EXPECT_EQ(run_here({"app", dir, "317", "--disable"}).code, 0);
    const CommandRun campaign =
        run_here({"campaign", dir, "--app", "400", "--content", "example.bik", "--cap-per-day", "3"});
    EXPECT_EQ(campaign.code, 0) << campaign.err;
    EXPECT_EQ(campaign.out, "campaign 3\n");

    server::Store& store = *store_;
    EXPECT_FALSE(store.application(317)->enabled);
    EXPECT_EQ(store.application(400)->name, "Racing");
    const auto campaigns = store.campaigns_of(400);
    ASSERT_EQ(campaigns.size(), 2u);
    EXPECT_EQ(campaigns[0].weight, 2);
    EXPECT_EQ(campaigns[0].min_size, 3);
    EXPECT_EQ(campaigns[1].cap_per_day, 3);
    EXPECT_EQ(store.content("second.bik")->size, 10);

    const CommandRun report = run_here({"report", dir, "--json"});
    ASSERT_EQ(report.code, 0);
    const nlohmann::json status = nlohmann::json::parse(report.out);
    EXPECT_EQ(status["campaigns"].size(), 3u);
    EXPECT_NE(run_here({"report", dir}).out.find("campaign 2 \"Second\" (app 400"), std::string::npos);

    const CommandRun bad = run_here({"apply", dir, (root_ / "second.bik").string()});
    EXPECT_EQ(bad.code, server::kExitBadInput);
    EXPECT_NE(bad.err.find("is not JSON"), std::string::npos);

    const CommandRun again = run_here({"init", dir});
    EXPECT_EQ(again.code, server::kExitDataDir);
    EXPECT_NE(again.err.find("already holds a server"), std::string::npos) << again.err;
}

TEST_P(CliStoreTest, AStoreOfANewerSchemaIsRefusedByEveryCommand) {
    const std::string newer = "INSERT INTO schema_version(version) VALUES(99)";
    if (store_uri_.empty()) {
        server::SqliteDatabase(directory_.database()).execute(newer.c_str());
    } else {
        server::PgConnection(store_uri_).execute(newer.c_str());
    }
    for (const char* command : {"report", "app"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words = {command, root_.string()};
        if (std::string(command) == "app") words.push_back("317");
        const CommandRun result = run_here(words);
        EXPECT_EQ(result.code, server::kExitDataDir);
        EXPECT_NE(result.err.find("schema is version 99, newer than this server's "), std::string::npos)
            << result.err;
    }
}

CORVANE_ON_SQLITE(CliTest);
CORVANE_ON_BOTH_STORES(CliStoreTest);
INSTANTIATE_TEST_SUITE_P(Stores, CliPostgresTest, testing::Values(StoreKind::Postgres), store_kind_name);

}  // namespace
}  // namespace server_test
