#include "text/url_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(HexValue, MatchesStrtolOnEveryCharacter) {
    for (int c = -128; c < 128; ++c) {
        const char digit[2] = {static_cast<char>(c), 0};
        char* end = nullptr;
        const long oracle = std::strtol(digit, &end, 16);
        const bool is_digit = end == digit + 1;
        EXPECT_EQ(text::hex_value(static_cast<char>(c)), is_digit ? oracle : 0) << "character " << c;
    }
}

struct UnescapeCase {
    const char* text;
    std::string expected;
};

class UrlUnescape : public testing::TestWithParam<UnescapeCase> {};

TEST_P(UrlUnescape, DecodesEscapesAndCopiesTheRest) {
    const UnescapeCase& c = GetParam();
    char out[64];
    std::memset(out, 'z', sizeof out);
    ASSERT_TRUE(text::url_unescape(c.text, out, sizeof out));
    EXPECT_EQ(std::string(out), c.expected);

    std::string in_place = c.text;
    ASSERT_TRUE(text::url_unescape(in_place.data(), in_place.data(), in_place.size() + 1));
    EXPECT_EQ(std::string(in_place.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UrlUnescape,
    testing::Values(UnescapeCase{"a%20b", "a b"}, UnescapeCase{"key%3Dvalue", "key=value"},
                    UnescapeCase{"http:%2f%2fhost%2Fp", "http://host/p"}, UnescapeCase{"a+b~c", "a+b~c"},
                    UnescapeCase{"", ""}, UnescapeCase{"100%25", "100%"},
                    // non-hexadecimal characters count as 0
                    UnescapeCase{"%4g", "@"},
                    UnescapeCase{"%%41",
                                 "\x04"
                                 "1"},
                    // a "%" too close to the end is copied as it stands
                    UnescapeCase{"%", "%"}, UnescapeCase{"ab%", "ab%"}, UnescapeCase{"ab%4", "ab%4"},
                    // an escaped zero ends the text
                    UnescapeCase{"ab%00cd", "ab"}));

TEST(UrlUnescapeBounds, RefusesAnOutputThatDoesNotFitWhole) {
    char out[4];
    EXPECT_TRUE(text::url_unescape("a%20b", out, 4));
    EXPECT_STREQ(out, "a b");
    EXPECT_FALSE(text::url_unescape("abcd", out, 4));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(text::url_unescape("a", out, 0));
}

}  // namespace
