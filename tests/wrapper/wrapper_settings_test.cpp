// The settings a game gives the built library without rebuilding it (a file beside the library,
// environment variables over it) and the log lines that explain a start and a cell left empty,
// read from the log file the settings name. The library is a copy in a folder of its own, as a
// game ships it; the cache holds the reference client script where the case needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment_test_calls.h"
#include "platform/registry_sandbox.h"
#include "session/script_package.h"
#include "support/case_name.h"
#include "support/fake_session_server.h"
#include "support/game_folder.h"
#include "support/library_copy.h"
#include "support/loopback_listener.h"

namespace session_test {
namespace {

namespace fs = std::filesystem;

enum class Cache { kMissing, kReferenceScript, kFile };

struct SettingsCase {
    const char* name;
    bool with_file;
    std::string file;
    std::vector<std::pair<std::string, std::string>> environment;
    // "" for the default ../Download; otherwise relative to the library's folder.
    std::string cache_beside_library;
    Cache cache;
    int cells;
    // Each must be found in a line of the log, in this order; {root}, {lib} and {port} stand for
    // the game's folder, the library's and a port that nothing listens on.
    std::vector<std::string> expected;
    // Found in no line.
    std::vector<std::string> absent;
    std::string log_file;
    // The session server's reply, when the case asks one that listens ({fake}): its message id
    // and body; 0 for none.
    int32_t handshake_id = 0;
    std::string handshake_body;
};

const char* const kVariables[] = {"CORVANE_APP_ID",   "CORVANE_CACHE_DIR", "CORVANE_SERVER",
                                  "CORVANE_LOG_FILE", "CORVANE_LOG_LEVEL", "CORVANE_CONSENT"};

// Paths as the log writes them are compared without regard to case and separator: Windows
// spells them either way.
std::string comparable(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string replaced(std::string text, const std::string& mark, const std::string& value) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    return text;
}

class WrapperSettings : public testing::TestWithParam<SettingsCase> {
protected:
    ~WrapperSettings() override {
        for (const char* variable : kVariables) platform::set_environment_value(variable, nullptr);
    }

    std::string filled(const std::string& text) const {
        const std::string root = fs::canonical(folder_.root()).string();
        const std::string ports = replaced(replaced(text, "{port}", std::to_string(port_)), "{fake}",
                                           std::to_string(session_server_.port()));
        return replaced(replaced(ports, "{lib}", root + "/lib"), "{root}", root);
    }

    // The reference script keeps its impression sequence in the registry.
    const RegistrySandbox registry_;
    const test_support::GameFolder folder_;
    const uint16_t port_ = test_support::unused_loopback_port();
    test_support::FakeSessionServer session_server_;
};

TEST_P(WrapperSettings, TheLogSaysWhatTheStartTookAndWhyCellsGetNothing) {
    const SettingsCase& c = GetParam();
    const test_support::LibraryCopy copy(folder_.root() / "lib", CORVANE_WRAPPER_LIBRARY);
    if (c.with_file) copy.write_settings(filled(c.file));
    if (c.handshake_id != 0) session_server_.answer_handshake(c.handshake_id, filled(c.handshake_body));
    for (const auto& [variable, value] : c.environment) {
        ASSERT_TRUE(platform::set_environment_value(variable.c_str(), filled(value).c_str()));
    }
    const fs::path cache =
        c.cache_beside_library.empty() ? folder_.cache() : copy.folder() / c.cache_beside_library;
    if (c.cache == Cache::kMissing) {
        fs::remove_all(cache);
    } else if (c.cache == Cache::kFile) {
        fs::remove_all(cache);
        std::ofstream(cache) << "a file where the cache folder should be\n";
    } else {
        fs::create_directories(cache);
        std::ifstream in(CORVANE_TEST_CLIENT_SCRIPT, std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::vector<uint8_t> package = debug_script_package(source);
        std::ofstream(cache / "orvel.sdb", std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()),
                   static_cast<std::streamsize>(package.size()));
    }

    std::string error;
    const std::vector<test_support::CellOutcome> outcomes =
        test_support::play_cells(copy.library(), c.cells, &error);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(c.cells)) << error;
    for (const test_support::CellOutcome& outcome : outcomes) EXPECT_EQ(outcome.content_type, "");

    std::vector<std::string> lines = test_support::lines_of_file(filled(c.log_file));
    std::string all;
    for (std::string& line : lines) {
        all += line + "\n";
        line = comparable(line);
    }
    // Each line: the time (UTC), its kind, the text.
    const std::regex shape(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (info |net  |error) \S.*)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
    auto at = lines.begin();
    for (const std::string& expected : c.expected) {
        const std::string wanted = comparable(filled(expected));
        at = std::find_if(at, lines.end(),
                          [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
        ASSERT_NE(at, lines.end()) << "no line with \"" << filled(expected) << "\" in its place:\n" << all;
    }
    for (const std::string& absent : c.absent) {
        const std::string unwanted = comparable(filled(absent));
        EXPECT_TRUE(
            std::none_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(unwanted) != std::string::npos; }))
            << "a line with \"" << filled(absent) << "\":\n"
            << all;
    }
}

class WrapperSettingsWithoutLog : public testing::Test {
protected:
    const test_support::GameFolder folder_;
};

const SettingsCase kCases[] = {
    {"DefaultsWithTheLogNamedInTheEnvironment",
     false,
     "",
     {{"CORVANE_LOG_FILE", "{root}/log.txt"}},
     "",
     Cache::kMissing,
     3,
     {"info  wrapper: start: no settings file {lib}/corvane.ini, CORVANE_LOG_FILE",
      "info  wrapper: start: application 317, cache folder {root}/Download, session server 127.0.0.1:4077, "
      "consent yes, log level info",
      "error orv_start_session(): cache folder \"../Download\" cannot be found",
      "error wrapper: start failed (-18): the cache folder cannot be found or made writable",
      "error wrapper: a cell gets nothing: the session did not start (-18)"},
     // Once for the three cells: the reason stays the same.
     {"Download/\"", "gets nothing: no session runs"},
     "{root}/log.txt",
     0,
     ""},
    {"FileValuesWithPathsRelativeToTheLibrary",
     true,
     "# the game's own settings\r\n"
     "app_id = 4242\r\n"
     "  cache_dir =  cache \r\n"
     "server = 127.0.0.1:{port}\r\n"
     "LOG_FILE = logs.txt\r\n"
     "consent = No\r\n",
     {},
     "cache",
     Cache::kReferenceScript,
     2,
     {"info  wrapper: start: settings file {lib}/corvane.ini",
      "info  wrapper: start: application 4242, cache folder {lib}/cache, session server 127.0.0.1:{port}, "
      "consent no, log level info",
      "info  wrapper: start: offline: the session server 127.0.0.1:{port} did not answer",
      "error client: cell 1 gets nothing: offline, and no decision is kept for the cell"},
     {"cell 2 gets nothing", "refused"},
     "{lib}/logs.txt",
     0,
     ""},
    {"TheEnvironmentOverTheFile",
     true,
     "app_id = 5\nconsent = yes\nlog_level = errors\nlog_file = {root}/log.txt\n",
     {{"CORVANE_APP_ID", "6"}, {"CORVANE_CONSENT", "no"}, {"CORVANE_LOG_LEVEL", "info"}},
     "",
     Cache::kMissing,
     1,
     {"wrapper: start: settings file {lib}/corvane.ini, CORVANE_APP_ID, CORVANE_LOG_LEVEL, CORVANE_CONSENT",
      "wrapper: start: application 6, cache folder {root}/Download, session server 127.0.0.1:4077, consent no"},
     {"application 5"},
     "{root}/log.txt",
     0,
     ""},
    {"BadValuesAreRefusedAndTheNextSourceCounts",
     true,
     "app_id = 12x\n"
     "colour = blue\n"
     "just words\n"
     "server = 127.0.0.1:{port}\n"
     "consent = maybe\n"
     "cache_dir = " +
         std::string(600, 'd') +
         "\n"
         "log_level = loud\n"
         "log_file = {root}/log.txt\n",
     {{"CORVANE_SERVER", "127.0.0.1:99999"}, {"CORVANE_APP_ID", "0"}},
     "",
     Cache::kMissing,
     1,
     {"error wrapper: settings: corvane.ini line 1: app_id \"12x\" refused: not a whole number",
      "error wrapper: settings: corvane.ini line 2: unknown key \"colour\" refused",
      "error wrapper: settings: corvane.ini line 3: \"just words\" refused: not a \"key = value\" line",
      "error wrapper: settings: corvane.ini line 5: consent \"maybe\" refused: neither yes nor no",
      "error wrapper: settings: corvane.ini line 6: cache_dir \"ddd",
      "refused: longer than 511 UTF-16 units",
      "error wrapper: settings: corvane.ini line 7: log_level \"loud\" refused",
      "error wrapper: settings: CORVANE_APP_ID \"0\" refused",
      "error wrapper: settings: CORVANE_SERVER \"127.0.0.1:99999\" refused: its port is not a whole number",
      "wrapper: start: application 317, cache folder {root}/Download, session server 127.0.0.1:{port}, "
      "consent yes, log level info"},
     {},
     "{root}/log.txt",
     0,
     ""},
    {"AUtf16FileIsNotUsedAndTheLogSaysSo",
     true,
     // "app_id=5\n" as a Windows editor saves it in UTF-16.
     std::string("\xFF\xFE"
                 "a\0p\0p\0_\0i\0d\0=\0"
                 "5\0\n\0",
                 20),
     {{"CORVANE_LOG_FILE", "{root}/log.txt"}},
     "",
     Cache::kMissing,
     1,
     {"error wrapper: settings: corvane.ini is UTF-16 text: not used; save it as UTF-8",
      "info  wrapper: start: settings file {lib}/corvane.ini, CORVANE_LOG_FILE",
      "info  wrapper: start: application 317, "},
     {"unknown key", "line 1"},
     "{root}/log.txt",
     0,
     ""},
    {"AReplyWithoutASessionRunsOffline",
     true,
     "server = 127.0.0.1:{fake}\ncache_dir = cache\nlog_file = log.txt\n",
     {},
     "cache",
     Cache::kReferenceScript,
     1,
     {"wrapper: start: offline: the session server 127.0.0.1:{fake} replied without a session",
      "error client: cell 1 gets nothing: offline, and no decision is kept for the cell"},
     {},
     "{lib}/log.txt",
     200,
     ""},
    {"AnAdServerThatDoesNotAnswer",
     true,
     "server = 127.0.0.1:{fake}\ncache_dir = cache\nlog_file = log.txt\n",
     {},
     "cache",
     Cache::kReferenceScript,
     1,
     {"wrapper: start: online with the session server 127.0.0.1:{fake}",
      "error client: cell 1 gets nothing: the ad server gave no decision (-6, status 0), and no decision is kept "
      "for the cell"},
     {},
     "{lib}/log.txt",
     500,
     "SessionID=s1&ContentAddress=127.0.0.1&ContentPort={port}&ImpressionAddress=127.0.0.1&ImpressionPort={port}"
     "&UserId=7&ScriptURL=none"},
    {"ACacheFolderThatIsAFile",
     true,
     "cache_dir = cache\nserver = 127.0.0.1:{port}\nlog_file = log.txt\n",
     {},
     "cache",
     Cache::kFile,
     1,
     {"error orv_start_session(): cache folder \"{lib}/cache\" is not a folder",
      "error wrapper: start failed (-18): the cache folder cannot be found or made writable",
      "error wrapper: a cell gets nothing: the session did not start (-18)"},
     {},
     "{lib}/log.txt",
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, WrapperSettings, testing::ValuesIn(kCases), test_support::ByCaseName());

// Without a log file to write into, the refusals and the log file's own failure reach the
// developer on the standard error stream: once, however many starts find the same file missing.
TEST_F(WrapperSettingsWithoutLog, WhatCannotBeLoggedIsSaidOnceOnStandardError) {
    const test_support::LibraryCopy copy(folder_.root() / "lib", CORVANE_WRAPPER_LIBRARY);
    copy.write_settings("app_id = x\nlog_file = no-such-folder/log.txt\n");
    fs::remove_all(folder_.cache());
    testing::internal::CaptureStderr();
    std::string error;
    const std::size_t played = test_support::play_cells(copy.library(), 1, &error, 2).size();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(played, 2u) << error;
    const std::string refused = "Corvane client: settings: corvane.ini line 1: app_id \"x\" refused";
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    const std::string cannot_open = "log.txt\" cannot be opened";
    EXPECT_NE(said.find(cannot_open), std::string::npos) << said;
    EXPECT_EQ(said.find(cannot_open), said.rfind(cannot_open)) << said;
}

// The log must not fill a player's disk over the years: a file grown to 4 MiB becomes the previous
// log and the lines go on in a new one.
TEST_F(WrapperSettingsWithoutLog, AFullLogIsSetAsideAndANewOneBegins) {
    const test_support::LibraryCopy copy(folder_.root() / "lib", CORVANE_WRAPPER_LIBRARY);
    copy.write_settings("log_file = log.txt\n");
    fs::remove_all(folder_.cache());
    const fs::path log = copy.folder() / "log.txt";
    const std::string earlier_line = "2027-01-01 00:00:00 info  an earlier session's line\n";
    std::uintmax_t earlier_size = 0;
    {
        std::ofstream out(log, std::ios::binary);
        for (; earlier_size < 4u * 1024 * 1024; earlier_size += earlier_line.size()) out << earlier_line;
    }
    std::string error;
    ASSERT_EQ(test_support::play_cells(copy.library(), 1, &error, 2).size(), 2u) << error;

    const std::vector<std::string> lines = test_support::lines_of_file(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("wrapper: start: application") != std::string::npos;
                            }),
              2);
    EXPECT_LT(fs::file_size(log), 64u * 1024);
    const fs::path previous = copy.folder() / "log.txt.old";
    ASSERT_TRUE(fs::exists(previous));
    // Set aside before the first start's first line: the earlier sessions' lines alone.
    EXPECT_EQ(fs::file_size(previous), earlier_size);
    EXPECT_EQ(test_support::lines_of_file(previous).front() + "\n", earlier_line);
}

// A developer clears the log between two runs of the game while the library stays loaded: the next
// start writes into a new file rather than into the one removed.
TEST_F(WrapperSettingsWithoutLog, ALogFileRemovedBetweenStartsIsMadeAgain) {
    const test_support::LibraryCopy copy(folder_.root() / "lib", CORVANE_WRAPPER_LIBRARY);
    copy.write_settings("log_file = log.txt\n");
    fs::remove_all(folder_.cache());
    const fs::path log = copy.folder() / "log.txt";
    std::string error;
    // Windows refuses to remove a file that is open: there the lines of both starts stay in it.
    bool removed = false;
    const auto remove_log = [&] {
        std::error_code refused;
        removed = fs::remove(log, refused);
    };
    ASSERT_EQ(test_support::play_cells(copy.library(), 1, &error, 2, remove_log).size(), 2u) << error;
    const std::vector<std::string> lines = test_support::lines_of_file(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("wrapper: start: application") != std::string::npos;
                            }),
              removed ? 1 : 2);
}

}  // namespace
}  // namespace session_test
