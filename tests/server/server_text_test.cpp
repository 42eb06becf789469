// The texts the server reads and writes: request targets, times, HMAC-MD5, the dashboard's charts.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "hmac_md5.h"
#include "http_time.h"
#include "query_text.h"
#include "svg_chart.h"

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
    for (const char* bad :
         {"", "Thu Dec 24 12:00:00 26", "Thu, 24 Dec 2026 12:00:00 UTC", "Xyz Dec 24 12:00:00 2026",
          "Thu Dec 32 12:00:00 2026", "Thu Feb 29 12:00:00 2027", "Thu Dec 24 24:00:00 2026",
          "Thu, 24 Dec 2026 -0:00:00 GMT", "Thu Dec 24 12:-0:00 2026", "Thu, 24 Dec -000 12:00:00 GMT"}) {
        EXPECT_FALSE(server::parse_http_time(bad)) << bad;
    }
}

TEST(HmacMd5Test, MatchesTheRfc2202Vectors) {
    EXPECT_EQ(server::hmac_md5_hex(std::string(16, '\x0b'), "Hi There"),
              "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(server::hmac_md5_hex("Jefe", "what do ya want for nothing?"),
              "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(server::hmac_md5_hex(std::string(80, '\xaa'),
                                   "Test Using Larger Than Block-Size Key - Hash Key First"),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    EXPECT_TRUE(server::same_text("abc", "abc"));
    EXPECT_FALSE(server::same_text("abc", "abd"));
    EXPECT_FALSE(server::same_text("abc", "ab"));
}

// A chart of many lines (the viewable rate of each of a dozen campaigns) names every one of them
// inside the chart, above its grid, with no two entries of the legend in one place, and draws no
// two of them alike.
TEST(SvgChartTest, EveryLineIsNamedInsideTheChartAboveItsGrid) {
    for (const size_t count : {1u, 3u, 12u, 40u}) {
        SCOPED_TRACE(count);
        server::Chart chart;
        chart.buckets = 24;
        chart.percent = true;
        for (size_t index = 0; index < count; ++index) {
            chart.lines.push_back({index == 0 ? "all campaigns" : "campaign " + std::to_string(index),
                                   server::line_colour(index),
                                   std::vector<std::optional<double>>(24, 50.0)});
        }
        const std::string svg = server::svg_chart(chart);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(svg, match, std::regex(R"re(viewBox="0 0 ([0-9.]+) ([0-9.]+)")re")));
        const double width = std::stod(match[1]);
        double grid_top = 1e9;
        const std::regex grid(R"re(class="grid" [^>]*y1="([0-9.]+)")re");
        for (auto at = std::sregex_iterator(svg.begin(), svg.end(), grid); at != std::sregex_iterator();
             ++at) {
            grid_top = std::min(grid_top, std::stod((*at)[1]));
        }
        const std::regex entry(R"re(<text class="legend" x="([0-9.]+)" y="([0-9.]+)">([^<]*)</text>)re");
        std::set<std::pair<double, double>> places;
        for (auto at = std::sregex_iterator(svg.begin(), svg.end(), entry); at != std::sregex_iterator();
             ++at) {
            const double x = std::stod((*at)[1]), y = std::stod((*at)[2]);
            const std::string label = (*at)[3];
            EXPECT_LE(x + 7.5 * static_cast<double>(label.size()), width) << label;
            EXPECT_LT(y, grid_top) << label;
            EXPECT_TRUE(places.insert({x, y}).second) << label;
        }
        EXPECT_EQ(places.size(), count);
        // Past the palette's colours, lines differ by their dash.
        const std::regex drawn(
            R"re(<polyline fill="none" stroke="([^"]+)" stroke-width="2"( stroke-dasharray="[^"]+")? )re");
        std::set<std::string> looks;
        for (auto at = std::sregex_iterator(svg.begin(), svg.end(), drawn); at != std::sregex_iterator();
             ++at) {
            EXPECT_TRUE(looks.insert((*at)[1].str() + (*at)[2].str()).second || count > 32) << (*at)[0];
        }
        EXPECT_EQ(looks.size(), std::min<size_t>(count, 32));
    }
}

// The times below a chart stay inside it at any number of buckets: the last of a month by the
// day ("last 30 days") came right at the edge and was cut.
TEST(SvgChartTest, EveryTimeLabelIsInsideTheChart) {
    for (const int64_t span : {int64_t{3600}, int64_t{86400}}) {
        for (const size_t buckets : {1u, 2u, 13u, 31u, 48u, 366u, 2000u}) {
            SCOPED_TRACE(std::to_string(span) + " s, " + std::to_string(buckets) + " buckets");
            server::Chart chart;
            chart.first = 1798113600;
            chart.span = span;
            chart.buckets = buckets;
            chart.lines.push_back(
                {"decisions", server::line_colour(0), std::vector<std::optional<double>>(buckets, 1.0)});
            const std::string svg = server::svg_chart(chart);
            std::smatch match;
            ASSERT_TRUE(std::regex_search(svg, match, std::regex(R"re(viewBox="0 0 ([0-9.]+) )re")));
            const double width = std::stod(match[1]);
            const std::regex label(
                R"re(<text class="time" x="([0-9.]+)" y="[0-9.]+" text-anchor="(\w+)">([^<]*)</text>)re");
            int labels = 0;
            for (auto at = std::sregex_iterator(svg.begin(), svg.end(), label);
                 at != std::sregex_iterator(); ++at) {
                // 6.5 pixels a character at the 12 pixels of the charts' font.
                const double x = std::stod((*at)[1]), extent = 6.5 * static_cast<double>((*at)[3].length());
                const std::string anchor = (*at)[2];
                const double left = anchor == "start" ? x : anchor == "end" ? x - extent : x - extent / 2;
                EXPECT_GE(left, 0) << (*at)[3];
                EXPECT_LE(left + extent, width) << (*at)[3];
                ++labels;
            }
            EXPECT_GE(labels, 1);
        }
    }
}

}  // namespace
}  // namespace server_test
