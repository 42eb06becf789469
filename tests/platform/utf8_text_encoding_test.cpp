// Where narrow text is UTF-8: both directions against hand-encoded forms, surrogate pairs, and
// malformed input replaced without reading past its end.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace {

std::u16string to_wide(const std::string& narrow, int size = 64) {
    char16_t out[64];
    const int length = platform::narrow_to_wide(narrow.c_str(), out, size);
    return length < 0 ? u"<does not fit>" : std::u16string(out, static_cast<size_t>(length));
}

std::string to_narrow(const std::u16string& wide, int size = 64) {
    char out[64];
    const int length = platform::wide_to_narrow(wide.c_str(), out, size);
    return length < 0 ? "<does not fit>" : std::string(out, static_cast<size_t>(length));
}

struct Pair {
    std::string utf8;
    std::u16string utf16;
};

class Utf8Valid : public testing::TestWithParam<Pair> {};

TEST_P(Utf8Valid, ConvertsBothWays) {
    EXPECT_EQ(to_wide(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(to_narrow(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Valid,
    testing::Values(Pair{"caf\xC3\xA9", u"caf\u00e9"}, Pair{"\xE6\x96\x87\xE4\xBB\xB6", u"\u6587\u4ef6"},
                    Pair{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"}, Pair{"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
                    Pair{"\xEF\xBF\xBF", u"\uFFFF"}, Pair{"\xC2\x80", u"\u0080"}, Pair{"\x7F", u"\x7F"}));

struct Malformed {
    std::string utf8;
    std::u16string expected;
};

class Utf8Malformed : public testing::TestWithParam<Malformed> {};

TEST_P(Utf8Malformed, BecomesReplacementCharacters) {
    EXPECT_EQ(to_wide(GetParam().utf8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Malformed,
    testing::Values(Malformed{"\xC0\xAE", u"\uFFFD\uFFFD"},                      // overlong "."
                    Malformed{"\xE0\x80\xAE", u"\uFFFD\uFFFD\uFFFD"},            // overlong "."
                    Malformed{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
                    Malformed{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
                    Malformed{"\xF8\x88\x80\x80\x80", std::u16string(5, u'\uFFFD')},
                    Malformed{"a\x80"
                              "b",
                              u"a\uFFFDb"},
                    Malformed{"a\xE6\x96", u"a\uFFFD"},  // cut at the end of the text
                    Malformed{"\xE6\x96x", u"\uFFFDx"}, Malformed{"\xF0\x9F\x98", u"\uFFFD"}));

TEST(Utf16Malformed, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(to_narrow(u"a\xD800"), "a" + replacement);
    EXPECT_EQ(to_narrow(u"\xDC00"
                        "b"),
              replacement + "b");
    EXPECT_EQ(to_narrow(u"\xDE00\xD83D"), replacement + replacement);
}

TEST(Utf8Bounds, MultiUnitCharactersFitWholeOrNotAtAll) {
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80", 3), u"\xD83D\xDE00");
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80", 2), u"<does not fit>");
    EXPECT_EQ(to_narrow(u"\u6587", 4), "\xE6\x96\x87");
    EXPECT_EQ(to_narrow(u"\u6587", 3), "<does not fit>");
}

}  // namespace
