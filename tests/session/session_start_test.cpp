// Session start against the fake session server: what each kind of answer, or none, makes of the
// session, the package and the client script.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "corvane/api.h"
#include "corvane/build_settings.h"
#include "package/test_packages.h"
#include "session_fixture.h"
#include "support/case_name.h"
#include "support/lua_chunks.h"
#include "support/scripted_server.h"

namespace session_test {
namespace {

constexpr char kLoopbackScriptUrl[] = "http://127.0.0.1:4077/?MessageId=250&ScriptId=1";

// A script that says in the log which package it came from.
std::string script_saying(const std::string& words) {
    return "function orv_start_session() debug.print(64, '" + words +
           "') end\n"
           "function orv_stop_session() return 0 end\n";
}

// A package newer than the cached one, whose script says words.
std::vector<uint8_t> newer_package(const std::string& words) {
    return script_package(script_saying(words), {.id = 2, .timestamp = kCachedTimestamp + 1});
}

std::vector<uint8_t> forged_package(const std::string& words) {
    return test_packages::forged_package(test_support::compile_lua(script_saying(words), "=clientscript"));
}

// The server publishes bytes as the package, modified at last_modified.
void offer_package(SessionTest& t, std::vector<uint8_t> bytes,
                   int64_t last_modified = kCachedTimestamp + 1) {
    t.server_.serve_file("orvel.sdb", std::move(bytes), last_modified);
    t.server_.answer_handshake(500, "ScriptURL=" + escaped(t.server_.url("orvel.sdb")));
}

struct StartCase {
    const char* name;
    std::function<void(SessionTest&)> arrange;
    int32_t result;
    std::optional<uint16_t> state;  // none: no internal record is left
    std::function<void(SessionTest&)> check;
};

class SessionStartTest : public SessionTest, public testing::WithParamInterface<StartCase> {};

TEST_P(SessionStartTest, EndsAsTheAnswerSays) {
    const StartCase& c = GetParam();
    install_package(script_saying("cached"));
    c.arrange(*this);
    EXPECT_EQ(orv_start_session(&session_), c.result);
    if (c.state) {
        ASSERT_NE(session_.internal, nullptr);
        EXPECT_EQ(session_.internal->sdk_state, *c.state);
    } else {
        EXPECT_EQ(session_.internal, nullptr);
    }
    if (c.check) c.check(*this);
}

void expect_server_fields(const ORVINTERNAL& internal, const char* media, uint16_t media_port,
                          const char* impression, uint16_t impression_port, const char* audit,
                          uint16_t audit_port) {
    EXPECT_STREQ(internal.media_server, media);
    EXPECT_EQ(internal.media_port, media_port);
    EXPECT_STREQ(internal.impression_server, impression);
    EXPECT_EQ(internal.impression_port, impression_port);
    EXPECT_STREQ(internal.audit_server, audit);
    EXPECT_EQ(internal.audit_port, audit_port);
}

const char kFullAnswer[] =
    "SessionID=abc&ContentAddress=10.0.0.1&ContentPort=81&ImpressionAddress=10.0.0.2"
    "&ImpressionPort=82&AuditAddress=10.0.0.3&AuditPort=70003&UserId=-42&ServerTime=1234"
    "&ScriptURL=none";

void check_full_answer(SessionTest& t) {
    const ORVINTERNAL& internal = *t.session_.internal;
    expect_server_fields(internal, "10.0.0.1", 81, "10.0.0.2", 82, "10.0.0.3", 70003 % 65536);
    EXPECT_STREQ(internal.session, "abc");
    EXPECT_EQ(internal.target_id, -42);
    EXPECT_EQ(internal.server_time, 1234);
    EXPECT_STREQ(internal.script_url, "none");
    EXPECT_TRUE(t.logged("64 orv_start_session(): MORVEN success"));
    EXPECT_TRUE(t.logged("64 cached"));
    EXPECT_TRUE(t.has_file("orvel.tdb")) << "the target store is saved after an answer";
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const StartCase kCases[] = {
    {"Answered", [](SessionTest& t) { t.server_.answer_handshake(500, kFullAnswer); }, ORV_OK,
     ORV_STATE_RUNNING, check_full_answer},
    {"NamesInAnyLetterCase",
     [](SessionTest& t) { t.server_.answer_handshake(500, lower_case(kFullAnswer)); }, ORV_OK,
     ORV_STATE_RUNNING, check_full_answer},
    {"NoPairs",
     [](SessionTest& t) {
         // A debug package is never replaced, whatever listens on the default address.
         t.install_package(script_saying("cached"),
                           {.id = 1, .timestamp = kCachedTimestamp, .is_debug = 1});
         t.server_.answer_handshake(500, "");
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         expect_server_fields(*t.session_.internal, CORVANE_DEFAULT_SERVER, 4077, CORVANE_DEFAULT_SERVER,
                              4077, "", 4077);
         EXPECT_STREQ(t.session_.internal->session, "");
         EXPECT_STREQ(t.session_.internal->script_url, kLoopbackScriptUrl);
         EXPECT_EQ(t.session_.internal->user_data, nullptr);
     }},
    {"OtherMessageIdTakesNothing", [](SessionTest& t) { t.server_.answer_handshake(200, kFullAnswer); },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         expect_server_fields(*t.session_.internal, "", 0, "", 0, "", 0);
         EXPECT_FALSE(t.logged("64 orv_start_session(): MORVEN success"));
         EXPECT_FALSE(t.has_file("orvel.tdb"));
     }},
    {"Offline", [](SessionTest& t) { t.go_offline(); }, ORV_OK, ORV_STATE_OFFLINE,
     [](SessionTest& t) {
         expect_server_fields(*t.session_.internal, "", 0, "", 0, "", 0);
         EXPECT_TRUE(t.logged("64 cached"));
         EXPECT_FALSE(t.has_file("orvel.tdb"));
     }},
    {"OfflineWithoutPackage",
     [](SessionTest& t) {
         t.go_offline();
         std::filesystem::remove(t.root_ / "orvel.sdb");
     },
     ORV_ERR_NETWORK, std::nullopt, nullptr},
    {"Disabled",
     [](SessionTest& t) { t.server_.answer_handshake(500, std::string(kFullAnswer) + "&Disabled=1"); },
     ORV_ERR_DISABLED, ORV_STATE_DISABLED,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("64 \norv_start_session(): DISABLED\n"));
         EXPECT_FALSE(t.logged("64 cached")) << "a disabled session runs no script";
         EXPECT_EQ(t.session_.internal->target_id, -42) << "values are taken before disabling";
         EXPECT_TRUE(t.has_file("orvel.tdb"));
         EXPECT_EQ(orv_start_session(&t.session_), ORV_ERR_STARTED);
         EXPECT_EQ(orv_stop_session(&t.session_), ORV_ERR_DISABLED);
         EXPECT_EQ(t.session_.internal->sdk_state, ORV_STATE_DISABLED);
     }},
    {"DisabledZero", [](SessionTest& t) { t.server_.answer_handshake(500, "Disabled=0&ScriptURL=none"); },
     ORV_OK, ORV_STATE_RUNNING, nullptr},
    {"UserDataAndOverlongValues",
     [](SessionTest& t) {
         t.server_.answer_handshake(500, "UserData=hello%20there&SessionID=" + std::string(200, 's') +
                                             "&ContentAddress=1234567890.1234567890&ScriptURL=none");
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         ASSERT_NE(t.session_.internal->user_data, nullptr);
         EXPECT_STREQ(t.session_.internal->user_data, "hello%20there") << "taken as it stands";
         EXPECT_EQ(std::string(t.session_.internal->session), std::string(127, 's'));
         EXPECT_STREQ(t.session_.internal->media_server, "1234567890.1234");
     }},
    {"FileNamesOutsideTheCacheAreRefused",
     [](SessionTest& t) {
         t.server_.answer_handshake(
             500, "ScriptFilename=../escape.sdb&TargetFilename=/tmp/x.tdb&ScriptURL=none");
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_STREQ(t.session_.internal->script_filename, "orvel.sdb");
         EXPECT_STREQ(t.session_.internal->target_filename, "orvel.tdb");
         EXPECT_TRUE(t.has_file("orvel.tdb"));
     }},
    {"FileNamesInsideTheCacheAreTaken",
     [](SessionTest& t) {
         const std::vector<uint8_t> bytes = t.file_bytes("orvel.sdb");
         t.write_file(u"other.sdb", std::string(bytes.begin(), bytes.end()));
         t.server_.answer_handshake(500,
                                    "ScriptFilename=other.sdb&TargetFilename=other.tdb&ScriptURL=none");
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_STREQ(t.session_.internal->script_filename, "other.sdb");
         EXPECT_TRUE(t.has_file("other.tdb"));
     }},
    {"ScriptUrlNoneInCapitals",
     [](SessionTest& t) {
         t.server_.serve_file("orvel.sdb",
                              script_package(script_saying("fresh"),
                                             {.id = 2, .timestamp = kCachedTimestamp + 1}),
                              kCachedTimestamp + 1);
         t.server_.answer_handshake(500, "ScriptURL=NONE");
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_EQ(t.server_.requests().size(), 1u) << "only the handshake";
         EXPECT_TRUE(t.logged("64 cached"));
     }},
    {"DebugPackageIsNeverReplaced",
     [](SessionTest& t) {
         t.install_package(script_saying("cached"),
                           {.id = 1, .timestamp = kCachedTimestamp, .is_debug = 1});
         offer_package(t, newer_package("fresh"));
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_EQ(t.server_.requests().size(), 1u) << "only the handshake";
         EXPECT_TRUE(t.logged("64 cached"));
     }},
    {"NewerPackageIsDownloadedAndRun", [](SessionTest& t) { offer_package(t, newer_package("fresh")); },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("64 fresh"));
         EXPECT_FALSE(t.logged("64 cached"));
         const std::vector<test_support::SeenRequest> requests = t.server_.requests();
         ASSERT_EQ(requests.size(), 2u);
         EXPECT_NE(requests[1].head.find("If-Modified-Since"), std::string::npos);
     }},
    {"UnchangedPackageIsKept",
     [](SessionTest& t) {
         offer_package(t, script_package(script_saying("fresh"), {.id = 2, .timestamp = kCachedTimestamp}),
                       kCachedTimestamp);
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_EQ(t.server_.requests().size(), 2u);
         EXPECT_TRUE(t.logged("64 cached"));
     }},
    {"FailedDownloadKeepsTheCachedPackage",
     [](SessionTest& t) {
         t.server_.answer_handshake(500, "ScriptURL=" + escaped(t.server_.url("missing.sdb")));
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("32 script_download(): failed [-6]"));
         EXPECT_TRUE(t.logged("64 cached"));
     }},
    {"NewerPackageReplacesTheCachedFile", [](SessionTest& t) { offer_package(t, newer_package("fresh")); },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_EQ(t.file_bytes("orvel.sdb"), newer_package("fresh"));
         EXPECT_FALSE(t.has_file("orvel.sdb.tmp"));
     }},
    {"DownloadThatFailsTheCheckLeavesTheCachedPackageRunning",
     [](SessionTest& t) {
         std::vector<uint8_t> broken = newer_package("fresh");
         broken.back() ^= 0xff;
         offer_package(t, broken);
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("32 script_download(): refused [-10]"));
         EXPECT_TRUE(t.logged("64 cached"));
         EXPECT_FALSE(t.logged("64 fresh"));
         EXPECT_EQ(t.file_bytes("orvel.sdb"),
                   script_package(script_saying("cached"), {.id = 1, .timestamp = kCachedTimestamp}));
         EXPECT_FALSE(t.has_file("orvel.sdb.tmp"));
     }},
    {"DownloadThatFailsTheCheckWithNothingCached",
     [](SessionTest& t) {
         std::filesystem::remove(t.root_ / "orvel.sdb");
         std::vector<uint8_t> broken = newer_package("fresh");
         broken.back() ^= 0xff;
         offer_package(t, broken);
     },
     ORV_ERR_CHECKSUM, ORV_STATE_NONE,
     [](SessionTest& t) {
         EXPECT_FALSE(t.logged("64 fresh"));
         EXPECT_FALSE(t.has_file("orvel.sdb")) << "a package that failed its check is not kept";
         EXPECT_FALSE(t.has_file("orvel.sdb.tmp"));
         // The record left in state 0 is reused by the next start.
         ORVINTERNAL* internal = t.session_.internal;
         t.install_package(script_saying("again"));
         t.server_.answer_handshake(500, "ScriptURL=none");
         EXPECT_EQ(orv_start_session(&t.session_), ORV_OK);
         EXPECT_EQ(t.session_.internal, internal);
         EXPECT_TRUE(t.logged("64 again"));
     }},
    {"StaleDownloadFileIsNoAnswer",
     [](SessionTest& t) {
         // Left by a download whose process was killed; the server now has nothing newer.
         const std::vector<uint8_t> stale = newer_package("stale");
         t.write_file(u"orvel.sdb.tmp", std::string(stale.begin(), stale.end()));
         offer_package(t, script_package(script_saying("fresh"), {.id = 2, .timestamp = kCachedTimestamp}),
                       kCachedTimestamp);
     },
     ORV_OK, ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("64 cached"));
         EXPECT_FALSE(t.logged("64 stale"));
         EXPECT_FALSE(t.has_file("orvel.sdb.tmp"));
     }},
    {"ForgedCachedPackageIsNotRun",
     [](SessionTest& t) {
         const std::vector<uint8_t> forged = forged_package("forged");
         t.write_file(u"orvel.sdb", std::string(forged.begin(), forged.end()));
         t.go_offline();
     },
     ORV_ERR_NETWORK, std::nullopt, [](SessionTest& t) { EXPECT_FALSE(t.logged("64 forged")); }},
    {"ForgedDownloadIsRefused", [](SessionTest& t) { offer_package(t, forged_package("forged")); }, ORV_OK,
     ORV_STATE_RUNNING,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("32 script_download(): refused [-8]"));
         EXPECT_TRUE(t.logged("64 cached"));
         EXPECT_FALSE(t.logged("64 forged"));
     }},
    {"MainChunkFails", [](SessionTest& t) { t.install_package("local x = string.format('%d', 1)"); }, 1,
     std::nullopt,
     [](SessionTest& t) {
         EXPECT_EQ(t.log_lines().back().rfind("64 script_run(): ", 0), 0u) << t.log_lines().back();
     }},
    {"ScriptsOwnStartFails",
     [](SessionTest& t) { t.install_package("function orv_start_session() error('not today', 0) end"); },
     ORV_ERR_SCRIPT, std::nullopt,
     [](SessionTest& t) { EXPECT_TRUE(t.logged("64 orv_start_session(): not today\n")); }},
    {"ScriptStopsItselfDuringItsStart",
     [](SessionTest& t) { t.install_package("function orv_start_session() sess.sdk_state = 4 end"); },
     ORV_OK, std::nullopt,
     [](SessionTest& t) { EXPECT_EQ(orv_stop_session(&t.session_), ORV_ERR_NO_SESSION); }},
    {"ScriptStopsItselfAndThenRaises",
     [](SessionTest& t) {
         t.install_package(
             "function orv_start_session() sess.sdk_state = 4 error('stopped and failed', 0) end");
     },
     ORV_ERR_SCRIPT, std::nullopt,
     [](SessionTest& t) {
         EXPECT_TRUE(t.logged("64 orv_start_session(): stopped and failed\n"));
         EXPECT_EQ(orv_stop_session(&t.session_), ORV_ERR_NO_SESSION);
     }},
};

INSTANTIATE_TEST_SUITE_P(Answers, SessionStartTest, testing::ValuesIn(kCases), test_support::ByCaseName());

// The record as the start first uses it, before any transfer: seen from the host's allocator,
// which the start calls for the cached package right after attaching the record.
ORVSESSION* g_watched_session = nullptr;
OrvAllocCallback g_fixture_alloc = nullptr;
std::optional<int32_t> g_socket_at_first_use;

void* watching_alloc(uint32_t size) {
    if (!g_socket_at_first_use && g_watched_session->internal != nullptr) {
        g_socket_at_first_use = g_watched_session->internal->http_socket;
    }
    return g_fixture_alloc(size);
}

// A new record has no socket: an abort before any transfer must find nothing to close, where a
// socket number of 0 is the game's standard input.
TEST_F(SessionTest, ANewRecordHoldsNoSocket) {
    install_package(script_saying("cached"));
    go_offline();
    g_watched_session = &session_;
    g_fixture_alloc = session_.alloc_callback;
    g_socket_at_first_use.reset();
    session_.alloc_callback = watching_alloc;
    EXPECT_EQ(orv_start_session(&session_), ORV_OK);
    session_.alloc_callback = g_fixture_alloc;
    EXPECT_EQ(g_socket_at_first_use, -1);
    EXPECT_EQ(session_.internal->http_socket, -1);
}

class HandshakeRequestTest : public SessionTest {};

TEST_F(HandshakeRequestTest, SendsTheStoredUserAndTheCachedPackage) {
    install_package(script_saying("cached"), {.id = 12, .timestamp = kCachedTimestamp, .is_debug = 1});
    server_.answer_handshake(500, "UserId=99&ScriptURL=none");
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    ASSERT_EQ(orv_stop_session(&session_), ORV_OK);
    // The next start sends the user id that the first one stored.
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    const std::vector<test_support::SeenRequest> handshakes = server_.handshakes();
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_EQ(handshakes[0].target,
              "/?MessageId=100&Platform=1&ApplicationId=7&UserId=0&Level=1&script_ver=12&SDKVersion=2201");
    EXPECT_EQ(handshakes[1].target,
              "/?MessageId=100&Platform=1&ApplicationId=7&UserId=99&Level=1&script_ver=12&SDKVersion=2201");
    EXPECT_STREQ(session_.sdk_version, "1.2200.ORVSDK_RELEASE");
}

TEST_F(HandshakeRequestTest, WithoutAValidPackageSendsZeros) {
    go_offline();
    // An answer without a script URL would send the download to the default server, where a
    // demo on this machine may be serving a package.
    server_.answer_handshake(500, "ScriptURL=none");
    session_.port = server_.port();
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_NETWORK);
    const std::vector<test_support::SeenRequest> handshakes = server_.handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_NE(handshakes[0].target.find("&Level=0&script_ver=0&"), std::string::npos);
}

// Downloads that go wrong on the wire: the cached package stays on disk as it was and runs, in
// this session and in the next one without a server.
struct FaultyDownloadCase {
    const char* name;
    // What the server sends, given the bytes of a good newer package, and how it then ends.
    std::function<std::string(const std::string& package)> sent;
    test_support::ScriptStep ending;
};

std::string package_reply_head(size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string first_half_with_its_length(const std::string& package) {
    return package_reply_head(package.size()) + package.substr(0, package.size() / 2);
}

const FaultyDownloadCase kFaultyDownloads[] = {
    {"CutShort", first_half_with_its_length, test_support::close_connection()},
    {"CutShortWithoutALength",
     [](const std::string& package) {
         return "HTTP/1.1 200 OK\r\n\r\n" + package.substr(0, package.size() / 2);
     },
     test_support::close_connection()},
    {"Reset", first_half_with_its_length, test_support::reset_connection()},
    {"FlippedBit",
     [](const std::string& package) {
         std::string flipped = package;
         flipped[flipped.size() - 5] ^= 0x10;
         return package_reply_head(flipped.size()) + flipped;
     },
     test_support::close_connection()},
    // The download's own deadline ends it; the server is stopped long after.
    {"StalledPastTheDeadline", first_half_with_its_length, test_support::pause_ms(120000)},
};

class FaultyDownloadTest : public SessionTest, public testing::WithParamInterface<FaultyDownloadCase> {};

TEST_P(FaultyDownloadTest, KeepsAndRunsTheCachedPackage) {
    install_package(script_saying("cached"));
    const std::vector<uint8_t> cached = file_bytes("orvel.sdb");
    const std::vector<uint8_t> fresh = newer_package("fresh");
    const std::string sent = GetParam().sent(std::string(fresh.begin(), fresh.end()));
    {
        test_support::ScriptedServer download(
            {{test_support::read_request(), test_support::send_bytes(sent), GetParam().ending}});
        server_.answer_handshake(500, "ScriptURL=" + escaped(download.url("orvel.sdb")));
        ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    }
    ASSERT_NE(session_.internal, nullptr);
    EXPECT_EQ(session_.internal->sdk_state, ORV_STATE_RUNNING);
    EXPECT_TRUE(logged("64 cached"));
    EXPECT_FALSE(logged("64 fresh"));
    EXPECT_EQ(file_bytes("orvel.sdb"), cached);
    EXPECT_FALSE(has_file("orvel.sdb.tmp"));

    ASSERT_EQ(orv_stop_session(&session_), ORV_OK);
    clear_log();
    go_offline();
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal->sdk_state, ORV_STATE_OFFLINE);
    EXPECT_TRUE(logged("64 cached"));
}

INSTANTIATE_TEST_SUITE_P(Downloads, FaultyDownloadTest, testing::ValuesIn(kFaultyDownloads),
                         test_support::ByCaseName());

// Handshake answers that end before their Content-Length: no answer at all, so the user id that
// the target file holds stays there, in memory and on disk.
struct CutAnswerCase {
    const char* name;
    size_t missing;  // bytes of the answer's body not sent before the connection ends
    bool reset;
};

constexpr char kNewUserAnswer[] = "SessionID=s2&ScriptURL=none&UserId=4242";

// A handshake answer that announces all of kNewUserAnswer, sends its first sent bytes and then
// ends as ending says.
test_support::ConnectionScript answer_script(size_t sent, test_support::ScriptStep ending) {
    const std::string body = kNewUserAnswer;
    return {test_support::read_request(),
            test_support::send_bytes("HTTP/1.1 200 OK\r\nmessage_id: 500\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, sent)),
            std::move(ending)};
}

const CutAnswerCase kCutAnswers[] = {
    {"NothingOfTheBody", std::strlen(kNewUserAnswer), false},
    {"CutBeforeTheUserId", std::strlen("UserId=4242"), false},
    {"CutInsideTheUserId", 2, false},
    {"CutOneByteShort", 1, false},
    {"ResetInsideTheUserId", 2, true},
};

class CutAnswerTest : public SessionTest, public testing::WithParamInterface<CutAnswerCase> {};

TEST_P(CutAnswerTest, KeepsTheStoredUserId) {
    const CutAnswerCase& c = GetParam();
    install_package(script_saying("cached"));
    server_.answer_handshake(500, "UserId=99&ScriptURL=none");
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    ASSERT_EQ(orv_stop_session(&session_), ORV_OK);
    const std::vector<uint8_t> stored = file_bytes("orvel.tdb");

    {
        test_support::ScriptedServer cut(
            {answer_script(std::strlen(kNewUserAnswer) - c.missing,
                           c.reset ? test_support::reset_connection() : test_support::close_connection())});
        session_.port = cut.port();
        ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    }
    EXPECT_EQ(session_.internal->sdk_state, ORV_STATE_OFFLINE) << "a cut answer is no answer";
    EXPECT_EQ(session_.internal->target_id, 99);
    EXPECT_STREQ(session_.internal->session, "");
    EXPECT_EQ(file_bytes("orvel.tdb"), stored);
}

INSTANTIATE_TEST_SUITE_P(Answers, CutAnswerTest, testing::ValuesIn(kCutAnswers),
                         test_support::ByCaseName());

TEST_F(HandshakeRequestTest, AnAnswerOfItsWholeLengthIsTaken) {
    install_package(script_saying("cached"));
    test_support::ScriptedServer whole(
        {answer_script(std::strlen(kNewUserAnswer), test_support::close_connection())});
    session_.port = whole.port();
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal->sdk_state, ORV_STATE_RUNNING);
    EXPECT_EQ(session_.internal->target_id, 4242);
    EXPECT_STREQ(session_.internal->session, "s2");
}

}  // namespace
}  // namespace session_test
