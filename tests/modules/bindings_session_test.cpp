// The session binding: every field of the session and its internal state written and read back
// with its conversion, the read-only fields, the wide cache directory, the user-data block, and
// the notifications reaching the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bindings_fixture.h"

namespace bindings_test {
namespace {

using testing::HasSubstr;

class SessionFields : public Bindings, public testing::WithParamInterface<FieldCase> {};

TEST_P(SessionFields, ReadBackWhatTheFieldKept) {
    std::strcpy(session_.sdk_version, "1.0.0.0");
    std::strcpy(session_.game_version, "game 7");
    std::strcpy(internal_.client_key, "key");
    const FieldCase& row = GetParam();
    EXPECT_EQ(set_then_get("orvsession", "sess", row), row.read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, SessionFields,
    testing::Values(
        FieldCase{"app_id", "-1", "4294967295"}, FieldCase{"app_id", "77.9", "77"},
        FieldCase{"server", "string.rep('s', 20)", std::string(15, 's')},
        FieldCase{"port", "70000", "4464"}, FieldCase{"cache_size", "2^32 + 3", "3"},
        FieldCase{"debug_level", "192.7", "192"}, FieldCase{"impression_size", "'7'", "7"},
        FieldCase{"manual_impression_commit", "257", "1"}, FieldCase{"target_id", "2^31", "-2147483648"},
        FieldCase{"session", "string.rep('i', 200)", std::string(127, 'i')},
        FieldCase{"script_url", "string.rep('p', 600)", std::string(511, 'p')},
        FieldCase{"media_server", "string.rep('m', 16)", std::string(15, 'm')},
        FieldCase{"impression_server", "'10.0.0.1'", "10.0.0.1"}, FieldCase{"media_port", "-1", "65535"},
        FieldCase{"impression_port", "65536 + 80", "80"}, FieldCase{"http_state", "{}", "0"},
        FieldCase{"sdk_state", "65536 + 4", "4"}, FieldCase{"server_time", "-5.5", "-5"},
        FieldCase{"http_abort_request", "256 + 3", "3"}, FieldCase{"sdk_version", "'new'", "1.0.0.0"},
        FieldCase{"game_version", "'new'", "game 7"}, FieldCase{"client_key", "'new'", "key"}));

TEST_F(Bindings, InternalFieldsLandInTheInternalRecord) {
    run("orvsession.set(sess, 'target_id', 2^31 + 2^40) orvsession.set(sess, 'sdk_state', 4)"
        " orvsession.set(sess, 'http_abort_request', 1) orvsession.set(sess, 'port', 70000)");
    EXPECT_EQ(internal_.target_id, INT64_C(-2147483648));
    EXPECT_EQ(internal_.sdk_state, 4);
    EXPECT_EQ(internal_.http_abort_request, 1);
    EXPECT_EQ(session_.port, 4464);
    internal_.target_id = INT64_C(0x700000009);
    EXPECT_EQ(run("return orvsession.get(sess, 'target_id')"), "9");
}

TEST_F(Bindings, WithoutAnInternalRecordOnlyTheSessionsOwnFieldsAnswer) {
    session_.app_id = 77;
    session_.internal = nullptr;
    EXPECT_EQ(run("orvsession.set(sess, 'sdk_state', 4) orvsession.set(sess, 'user_data', 'x')"
                  " return orvsession.get(sess, 'sdk_state'), orvsession.get(sess, 'user_data'),"
                  " orvsession.get(sess, 'app_id')"),
              "nil,nil,77");
    EXPECT_EQ(internal_.sdk_state, 0);
}

struct CacheDirRead {
    std::u16string units;
    std::string utf8;
};

class CacheDirReads : public Bindings, public testing::WithParamInterface<CacheDirRead> {};

TEST_P(CacheDirReads, GiveUtf8) {
    const CacheDirRead& row = GetParam();
    std::memcpy(session_.cache_dir, row.units.data(),
                std::min(row.units.size(), std::size(session_.cache_dir)) * sizeof(char16_t));
    EXPECT_EQ(run("return orvsession.get(sess, 'cache_dir')"), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CacheDirReads,
    testing::Values(CacheDirRead{u"C:/cache", "C:/cache"}, CacheDirRead{u"C:/Caf\u00e9", "C:/Caf\xc3\xa9"},
                    CacheDirRead{u"\u20ac/\U0001F600", "\xe2\x82\xac/\xf0\x9f\x98\x80"},
                    CacheDirRead{std::u16string(u"a") + char16_t(0xD800) + u"b",
                                 "a\xef\xbf\xbd"
                                 "b"},
                    CacheDirRead{std::u16string(u"a") + char16_t(0xDC00), "a\xef\xbf\xbd"},
                    // A host may fill the field to its end without a terminator.
                    CacheDirRead{std::u16string(512, u'a'), std::string(512, 'a')}));

struct CacheDirWrite {
    const char* value;  // a Lua expression
    std::u16string units;
};

class CacheDirWrites : public Bindings, public testing::WithParamInterface<CacheDirWrite> {};

TEST_P(CacheDirWrites, TakeTheBytesAsLittleEndianUnits) {
    std::memcpy(session_.cache_dir, u"old", sizeof u"old");
    std::fill(std::begin(session_.cache_dir) + 4, std::end(session_.cache_dir), u'#');
    const CacheDirWrite& row = GetParam();
    ASSERT_EQ(run(std::string("orvsession.set(sess, 'cache_dir', ") + row.value + ")"), "");
    EXPECT_EQ(std::u16string(session_.cache_dir), row.units);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, CacheDirWrites,
    testing::Values(CacheDirWrite{"'C\\0:\\0/\\0'", u"C:/"}, CacheDirWrite{"'C\\0:'", u"C"},
                    CacheDirWrite{"'C'", u""}, CacheDirWrite{"'a\\0\\0\\0b\\0'", u"a"},
                    CacheDirWrite{"'\\172\\32'", u"\u20ac"},
                    CacheDirWrite{"string.rep('x\\0', 600)", std::u16string(511, u'x')},
                    CacheDirWrite{"{}", u"old"}));

TEST_F(Bindings, UserDataIsNilAndStaysSoWithoutABlock) {
    EXPECT_EQ(run("orvsession.set(sess, 'user_data', 'x') return orvsession.get(sess, 'user_data')"),
              "nil");
    EXPECT_EQ(internal_.user_data, nullptr);
}

TEST_F(Bindings, UserDataWritesKeepToTheBlockTheyFound) {
    struct {
        char block[12] = "hello world";
        char guard[8] = "guard!!";
    } memory;
    internal_.user_data = memory.block;
    EXPECT_EQ(run("return orvsession.get(sess, 'user_data')"), "hello world");
    // In order: a shorter text must not shrink the room of a later, longer one.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"'hi'", "hi"},   {"'a much longer text'", "a much long"},
        {"'x\\0y'", "x"}, {"string.rep('z', 40)", std::string(11, 'z')},
        {"42", "42"},     {"{}", "42"},
    };
    for (const auto& [value, read_back] : writes) {
        EXPECT_EQ(run("orvsession.set(sess, 'user_data', " + value +
                      ")"
                      " return orvsession.get(sess, 'user_data')"),
                  read_back)
            << value;
    }
    EXPECT_STREQ(memory.guard, "guard!!");
}

TEST_F(Bindings, SessionKeyArgumentsMustBeText) {
    EXPECT_THAT(run("return orvsession.get(sess, {})"), HasSubstr("bad argument #2"));
    EXPECT_THAT(run("orvsession.set(sess, nil, 1)"), HasSubstr("bad argument #2"));
}

// The host's side of the notifications.
struct Notifications {
    std::vector<ORVSESSION*> cache;
    std::vector<std::pair<int32_t, int32_t>> progress;
    ORVSESSION* progress_session = nullptr;
};

Notifications& notifications() {
    static Notifications seen;
    return seen;
}

void on_cache(ORVSESSION* session) { notifications().cache.push_back(session); }

void on_progress(ORVSESSION* session, int32_t a, int32_t b) {
    notifications().progress.emplace_back(a, b);
    notifications().progress_session = session;
}

class Notify : public Bindings {
protected:
    Notify() {
        notifications() = Notifications{};
        session_.notify_cache_callback = on_cache;
        session_.notify_progress_callback = on_progress;
    }
};

TEST_F(Notify, CacheReachesTheHostWithTheSession) {
    EXPECT_EQ(run("return select('#', orv_notifycache('ignored', {}))"), "0");
    EXPECT_EQ(notifications().cache, std::vector<ORVSESSION*>{&session_});
}

TEST_F(Notify, ProgressNumbersAreTruncatedToTheirLowBits) {
    const std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> calls = {
        {"3.9, -3.9", {3, -3}},
        {"2^31, 2^32 + 7", {INT32_MIN, 7}},
        {"'12', -0.5", {12, 0}},
    };
    for (const auto& [arguments, expected] : calls) {
        notifications().progress.clear();
        EXPECT_EQ(run("return select('#', orv_notifyprogress(" + arguments + "))"), "0");
        EXPECT_EQ(notifications().progress, (std::vector<std::pair<int32_t, int32_t>>{expected}))
            << arguments;
    }
    EXPECT_EQ(notifications().progress_session, &session_);
    EXPECT_THAT(run("orv_notifyprogress(1, {})"), HasSubstr("bad argument #2"));
}

TEST_F(Notify, NothingReachesAHostWithoutCallbacks) {
    session_.notify_cache_callback = nullptr;
    session_.notify_progress_callback = nullptr;
    EXPECT_EQ(run("orv_notifycache() orv_notifyprogress(1, 2)"), "");
    EXPECT_TRUE(notifications().cache.empty());
    EXPECT_TRUE(notifications().progress.empty());
}

TEST_F(Notify, ASessGlobalThatIsNoSessionIsAScriptError) {
    EXPECT_THAT(run("sess = 5 orv_notifycache()"), HasSubstr("holds no session"));
    EXPECT_THAT(run("sess = {} orv_notifyprogress(1, 2)"), HasSubstr("holds no session"));
    EXPECT_TRUE(notifications().cache.empty());
}

}  // namespace
}  // namespace bindings_test
