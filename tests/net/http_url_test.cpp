#include "net/http_url.h"

#include <gtest/gtest.h>

#include <string>

#include "corvane/records.h"

namespace {

struct UrlCase {
    std::string url;
    int32_t result;
    std::string host;
    int32_t port;
    std::string path;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.url.substr(0, 60); }

class ParseHttpUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseHttpUrl, TakesTheUrlApart) {
    const UrlCase& c = GetParam();
    const std::string before = c.url;
    net::HttpUrl parts{};
    ASSERT_EQ(net::parse_http_url(c.url.c_str(), &parts), c.result);
    EXPECT_EQ(c.url, before) << "the URL itself must stay as it was";
    if (c.result != ORV_OK) return;
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
}

const std::string kLongestHost(net::kHttpHostSize - 1, 'h');
const std::string kLongestPath(net::kHttpPathSize - 1, 'p');

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseHttpUrl,
    testing::Values(UrlCase{"http://127.0.0.1:8080/a/b.bin?x=1", 0, "127.0.0.1", 8080, "a/b.bin?x=1"},
                    UrlCase{"http://example:80/", 0, "example", 80, ""},
                    // Ends with its port: the root path.
                    UrlCase{"http://example:80", 0, "example", 80, ""},
                    // https passes the scheme test and is treated as plain http.
                    UrlCase{"https://example:443/x", 0, "example", 443, "x"},
                    // The port reads like any decimal: blanks, a sign, digits up to another character.
                    UrlCase{"http://h: 81/x", 0, "h", 81, "x"}, UrlCase{"http://h:+82/x", 0, "h", 82, "x"},
                    UrlCase{"http://h:/x", 0, "h", 0, "x"}, UrlCase{"http://h:12ab/x", 0, "h", 12, "x"},
                    UrlCase{"http://h:99999999999/x", 0, "h", 2147483647, "x"},
                    // The colon is searched in all of the rest: one in the path ends the host there.
                    UrlCase{"http://h/x:80", 0, "h/x", 80, ""}, UrlCase{"http://:80/x", 0, "", 80, "x"},
                    UrlCase{"http://" + kLongestHost + ":80/", 0, kLongestHost, 80, ""},
                    UrlCase{"http://h:80/" + kLongestPath, 0, "h", 80, kLongestPath},
                    // A port is mandatory.
                    UrlCase{"http://example/x", -6, "", 0, ""}, UrlCase{"http://example", -6, "", 0, ""},
                    UrlCase{"ftp://example:21/", -6, "", 0, ""},
                    UrlCase{"HTTP://example:80/", -6, "", 0, ""},
                    UrlCase{"http:/example:80/", -6, "", 0, ""}, UrlCase{"htt", -6, "", 0, ""},
                    UrlCase{"", -6, "", 0, ""},
                    // Parts that do not fit are refused, never cut.
                    UrlCase{"http://" + kLongestHost + "h:80/", -6, "", 0, ""},
                    UrlCase{"http://h:80/" + kLongestPath + "p", -6, "", 0, ""}));

struct ResolveCase {
    const char* host;
    bool found;
    uint32_t address;
};

class ResolveHost : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveHost, GivesTheIpv4AddressWithThePort) {
    const ResolveCase& c = GetParam();
    platform::Ipv4Address address{};
    ASSERT_EQ(net::resolve_host(&address, c.host, 4077), c.found);
    if (!c.found) return;
    EXPECT_EQ(address.host, c.address);
    EXPECT_EQ(address.port, 4077);
}

// Only names that never leave the machine: the dotted forms and the hosts file's localhost.
INSTANTIATE_TEST_SUITE_P(LocalNames, ResolveHost,
                         testing::Values(ResolveCase{"127.0.0.1", true, 0x7F000001},
                                         ResolveCase{"127.1", true, 0x7F000001},
                                         ResolveCase{"10.1.2.3", true, 0x0A010203},
                                         ResolveCase{"localhost", true, 0x7F000001}));

}  // namespace
