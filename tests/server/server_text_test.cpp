// The texts the server reads and writes: request targets, times, HMAC-MD5.
#include <gtest/gtest.h>

#include "hmac_md5.h"
#include "http_time.h"
#include "query_text.h"

namespace server_test {
namespace {

TEST(QueryTextTest, TargetsParseStrictly) {
    const auto target = server::parse_target("/a%20b?x=1&y=%41%2f&z=&&w");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/a b");
    EXPECT_EQ(target->query.at("x"), "1");
    EXPECT_EQ(target->query.at("y"), "A/");
    EXPECT_EQ(target->query.at("z"), "");
    EXPECT_EQ(target->query.at("w"), "");
    for (const char* broken : {"/?a=1&a=2", "/?a=%4", "/?a=%g1", "/%"}) {
        EXPECT_FALSE(server::parse_target(broken)) << broken;
    }
    EXPECT_EQ(server::percent_escaped("http://h:1/?a=1&b"), "http%3A%2F%2Fh%3A1%2F%3Fa%3D1%26b");
    EXPECT_EQ(server::parse_decimal("-12", -100, 100), -12);
    for (const char* bad : {"", "+1", "1 ", " 1", "0x1", "101"}) {
        EXPECT_FALSE(server::parse_decimal(bad, -100, 100)) << bad;
    }
    EXPECT_EQ(server::parse_digits("007", 100), 7);
    for (const char* bad : {"-0", "-1", "", "101"}) {
        EXPECT_FALSE(server::parse_digits(bad, 100)) << bad;
    }
}

TEST(HttpTimeTest, BothFormsReadAsUtcAndTheReplyFormRoundTrips) {
    EXPECT_EQ(server::http_time_text(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(server::http_time_text(1798113600), "Thu, 24 Dec 2026 12:00:00 GMT");
    EXPECT_EQ(server::parse_http_time("Thu, 24 Dec 2026 12:00:00 GMT"), 1798113600);
    EXPECT_EQ(server::parse_http_time("Thu Dec 24 12:00:00 2026"), 1798113600);
    EXPECT_EQ(server::parse_http_time("Tue Feb 29 00:00:00 2028"), 1835395200);
    for (const char* bad : {"", "Thu Dec 24 12:00:00 26", "Thu, 24 Dec 2026 12:00:00 UTC", "Xyz Dec 24 12:00:00 2026",
                            "Thu Dec 32 12:00:00 2026", "Thu Feb 29 12:00:00 2027", "Thu Dec 24 24:00:00 2026",
                            "Thu, 24 Dec 2026 -0:00:00 GMT", "Thu Dec 24 12:-0:00 2026", "Thu, 24 Dec -000 12:00:00 GMT"}) {
        EXPECT_FALSE(server::parse_http_time(bad)) << bad;
    }
}

TEST(HmacMd5Test, MatchesTheRfc2202Vectors) {
    EXPECT_EQ(server::hmac_md5_hex(std::string(16, '\x0b'), "Hi There"), "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(server::hmac_md5_hex("Jefe", "what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(server::hmac_md5_hex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    EXPECT_TRUE(server::same_text("abc", "abc"));
    EXPECT_FALSE(server::same_text("abc", "abd"));
    EXPECT_FALSE(server::same_text("abc", "ab"));
}

}  // namespace
}  // namespace server_test
