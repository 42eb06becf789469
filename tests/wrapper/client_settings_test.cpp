// The settings file's keys, the values refused and which source wins, read from texts and an
// environment of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "wrapper/client_settings.h"

namespace {

std::map<std::string, std::string> g_environment;

std::optional<std::string> test_environment(const char* name) {
    const auto found = g_environment.find(name);
    if (found == g_environment.end()) return std::nullopt;
    return found->second;
}

struct Expected {
    uint32_t app_id = 317;
    std::u16string cache_dir = u"../Download/";
    std::string server = "127.0.0.1";
    uint16_t port = 4077;
    std::u16string log_file;
    uint32_t log_level = kLogLevelNone;
    bool consent = true;
};

struct ReadingCase {
    const char* name;
    std::optional<std::string> file;
    std::map<std::string, std::string> environment;
    Expected expected;
    // Each refusal line must contain the text at its place.
    std::vector<std::string> refusals;
};

class SettingsReadingTest : public testing::TestWithParam<ReadingCase> {
protected:
    ~SettingsReadingTest() override { g_environment.clear(); }
};

TEST_P(SettingsReadingTest, TakesWhatIsValidAndRefusesTheRest) {
    const ReadingCase& c = GetParam();
    g_environment = c.environment;
    const SettingsReading reading = read_client_settings({c.file, u"/games/lib", test_environment});
    const ClientSettings& settings = reading.settings;
    EXPECT_EQ(settings.app_id, c.expected.app_id);
    EXPECT_EQ(utf8_of(settings.cache_dir), utf8_of(c.expected.cache_dir));
    EXPECT_EQ(settings.server, c.expected.server);
    EXPECT_EQ(settings.port, c.expected.port);
    EXPECT_EQ(utf8_of(settings.log_file), utf8_of(c.expected.log_file));
    EXPECT_EQ(settings.log_level, c.expected.log_level);
    EXPECT_EQ(settings.consent, c.expected.consent);
    ASSERT_EQ(reading.refusals.size(), c.refusals.size()) << testing::PrintToString(reading.refusals);
    for (std::size_t i = 0; i < c.refusals.size(); ++i) {
        EXPECT_NE(reading.refusals[i].find(c.refusals[i]), std::string::npos) << reading.refusals[i];
    }
}

Expected with(void (*change)(Expected&)) {
    Expected expected;
    change(expected);
    return expected;
}

// The text as an editor saves it in UTF-16, little or big endian, with or without a byte order mark.
std::string utf16_file(const std::string& ascii, bool big_endian, bool with_mark) {
    std::string out = with_mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

constexpr char kUtf16Refusal[] = "settings: corvane.ini is UTF-16 text: not used; save it as UTF-8";

const ReadingCase kCases[] = {
    {"NoFileNoEnvironmentGivesTheBuiltInValues", std::nullopt, {}, {}, {}},
    {"EveryKeyFromTheFile",
     "\xEF\xBB\xBF# comment\r\n; another\r\n\r\n"
     "app_id = 4242\r\ncache_dir = cache\r\nserver = 127.0.0.1:5000\r\nlog_file = /var/log/game.log\r\n"
     "log_level = all\r\nconsent = no\r\n",
     {},
     with([](Expected& e) {
         e.app_id = 4242;
         e.cache_dir = u"/games/lib/cache";
         e.port = 5000;
         e.log_file = u"/var/log/game.log";
         e.log_level = kLogLevelAll;
         e.consent = false;
     }),
     {}},
    {"EveryKeyFromTheEnvironmentWithItsPathsAsGiven",
     std::nullopt,
     {{"CORVANE_APP_ID", "9"},
      {"CORVANE_CACHE_DIR", "cache"},
      {"CORVANE_SERVER", "localhost"},
      {"CORVANE_LOG_FILE", "log.txt"},
      {"CORVANE_LOG_LEVEL", "ERRORS"},
      {"CORVANE_CONSENT", " YES "}},
     with([](Expected& e) {
         e.app_id = 9;
         e.cache_dir = u"cache";
         e.server = "localhost";
         e.log_file = u"log.txt";
         e.log_level = kLogLevelErrors;
     }),
     {}},
    {"TheEnvironmentWinsOverTheFileKeyByKey",
     "app_id = 5\nconsent = no\nserver = 127.0.0.1:6000\n",
     {{"CORVANE_APP_ID", "6"}},
     with([](Expected& e) {
         e.app_id = 6;
         e.consent = false;
         e.port = 6000;
     }),
     {}},
    {"ALogFileWithoutALevelGetsInfo",
     "log_file = C:\\logs\\game.log\n",
     {},
     with([](Expected& e) {
         e.log_file = u"C:\\logs\\game.log";
         e.log_level = kLogLevelInfo;
     }),
     {}},
    {"TheLastOfARepeatedKeyCountsAndAnEmptyValueIsAbsent",
     "app_id = 5\napp_id = 7\nserver =\n",
     {},
     with([](Expected& e) { e.app_id = 7; }),
     {}},
    {"BadFileValuesKeepTheBuiltInOnes",
     "app_id = 0\napp_id = -3\napp_id = 2147483648\napp_id = 12x\nApp_Id = 99999999999\n"
     "server = 127.0.0.1:0\nserver = 127.0.0.1:65536\nserver = :4077\nserver = 127.0.0.1:x\n"
     "server = a.very.long.host.name\nserver = bad host\n"
     "log_level = loud\nconsent = maybe\ncolour = blue\nno equals sign\n"
     "cache_dir = " +
         std::string(600, 'c') +
         "\n"
         "log_file = /" +
         std::string(1100, 'l') +
         "\n"
         "cache_dir = \xC3\x28\n",
     {},
     {},
     {"line 1: app_id \"0\" refused: not a whole number from 1 to 2147483647",
      "line 2: app_id \"-3\" refused", "line 3: app_id \"2147483648\" refused",
      "line 4: app_id \"12x\" refused", "line 5: app_id \"99999999999\" refused",
      "line 6: server \"127.0.0.1:0\" refused: its port",
      "line 7: server \"127.0.0.1:65536\" refused: its port",
      "line 8: server \":4077\" refused: not an address",
      "line 9: server \"127.0.0.1:x\" refused: its port",
      "line 10: server \"a.very.long.host.name\" refused", "line 11: server \"bad host\" refused",
      "line 12: log_level \"loud\" refused: not one of none, errors, info, all",
      "line 13: consent \"maybe\" refused: neither yes nor no", "line 14: unknown key \"colour\" refused",
      "line 15: \"no equals sign\" refused: not a \"key = value\" line", "line 16: cache_dir \"ccc",
      "line 17: log_file \"/lll", "line 18: cache_dir \"?(\" refused: not UTF-8"}},
    {"AnEnvironmentValueOfBlanksIsUnset",
     "app_id = 5\ncache_dir = cache\n",
     {{"CORVANE_APP_ID", " \t"}, {"CORVANE_CACHE_DIR", "  "}, {"CORVANE_LOG_FILE", "\t"}},
     with([](Expected& e) {
         e.app_id = 5;
         e.cache_dir = u"/games/lib/cache";
     }),
     {}},
    {"ABadEnvironmentValueLeavesTheFilesOne",
     "app_id = 5\n",
     {{"CORVANE_APP_ID", "five"}, {"CORVANE_CONSENT", "y"}},
     with([](Expected& e) { e.app_id = 5; }),
     {"settings: CORVANE_APP_ID \"five\" refused", "settings: CORVANE_CONSENT \"y\" refused"}},
    {"AValueQuotedBackIsCutAndPrintable",
     "consent = " + std::string(100, 'x') + "\x01\n",
     {},
     {},
     {"consent \"" + std::string(80, 'x') + "...\" refused"}},
    {"APathCutByAZeroByteIsRefused",
     std::string("cache_dir = cache\0junk\nlog_file = log\0.txt\n", 43),
     {},
     {},
     {"cache_dir \"cache?junk\" refused: it holds a zero byte",
      "log_file \"log?.txt\" refused: it holds a zero byte"}},
    {"AUtf16FileIsRefusedAsAWholeAndTheEnvironmentStillCounts",
     utf16_file("\r\napp_id = 5\r\nconsent = no\r\n", false, true),
     {{"CORVANE_APP_ID", "6"}},
     with([](Expected& e) { e.app_id = 6; }),
     {kUtf16Refusal}},
    {"ABigEndianUtf16FileIsRefused", utf16_file("app_id = 5\n", true, true), {}, {}, {kUtf16Refusal}},
    {"AUtf16FileWithoutAByteOrderMarkIsRefused",
     utf16_file("app_id = 5\n", false, false),
     {},
     {},
     {kUtf16Refusal}},
    {"AUtf16ByteOrderMarkAloneIsRefused", std::string("\xFF\xFE"), {}, {}, {kUtf16Refusal}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsReadingTest, testing::ValuesIn(kCases), test_support::ByCaseName());

}  // namespace
