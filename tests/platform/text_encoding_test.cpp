#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncoding, AsciiRoundTripsBothWays) {
    const std::string ascii = "orvel.tdb ContentPort=8080 &%$~";
    char16_t wide[64];
    ASSERT_EQ(platform::narrow_to_wide(ascii.c_str(), wide, 64), static_cast<int>(ascii.size()));
    EXPECT_EQ(std::u16string(wide), u"orvel.tdb ContentPort=8080 &%$~");
    char narrow[64];
    ASSERT_EQ(platform::wide_to_narrow(wide, narrow, 64), static_cast<int>(ascii.size()));
    EXPECT_EQ(std::string(narrow), ascii);
}

TEST(TextEncoding, NonAsciiRoundTripsThroughTheCodePage) {
    char narrow[64];
    ASSERT_GT(platform::wide_to_narrow(u"caf\u00e9", narrow, 64), 0);
    char16_t wide[64];
    ASSERT_GT(platform::narrow_to_wide(narrow, wide, 64), 0);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
}

// The terminator counts: a result that would not fit is reported and never cut.
TEST(TextEncoding, ReportsOutputThatWouldNotFit) {
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(platform::narrow_to_wide("abc", wide, 4), 3);
    EXPECT_EQ(platform::narrow_to_wide("abcd", wide, 4), -1);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(platform::narrow_to_wide("", wide, 1), 0);
    EXPECT_EQ(platform::narrow_to_wide("a", wide, 0), -1);

    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(platform::wide_to_narrow(u"abc", narrow, 4), 3);
    EXPECT_EQ(platform::wide_to_narrow(u"abcd", narrow, 4), -1);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(platform::wide_to_narrow(u"", narrow, 1), 0);
}

}  // namespace
