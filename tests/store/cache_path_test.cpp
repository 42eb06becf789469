#include "store/cache_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace {

struct RuleCase {
    const char* name;
    bool safe;
};

class PathRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PathRule, DecidesAsTheRuleSays) {
    EXPECT_EQ(store::path_is_safe(GetParam().name), GetParam().safe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathRule,
    testing::Values(RuleCase{"", true}, RuleCase{"content.bik", true}, RuleCase{"sub/file.bik", true},
                    RuleCase{"sub\\file.bik", true}, RuleCase{"a/b/c", true}, RuleCase{"name.", true},
                    RuleCase{"a.b.c", true}, RuleCase{"caf\xC3\xA9.tdb", true}, RuleCase{".hidden", false},
                    RuleCase{".", false}, RuleCase{"/etc/passwd", false}, RuleCase{"\\share", false},
                    RuleCase{"../Download", false}, RuleCase{"sub/../../x", false}, RuleCase{"a..b", false},
                    RuleCase{"a/..", false}, RuleCase{"C:/x", false}, RuleCase{"a:b", false},
                    RuleCase{"$HOME", false}, RuleCase{"a$b", false}, RuleCase{nullptr, false},
                    // Windows device names, with any extension, in any letter case, anywhere.
                    RuleCase{"CON", false}, RuleCase{"nul", false}, RuleCase{"Aux.bik", false},
                    RuleCase{"prn.tar.gz", false}, RuleCase{"COM1", false}, RuleCase{"lpt9.tdb", false},
                    RuleCase{"sub/NUL", false}, RuleCase{"sub\\con.txt", false}, RuleCase{"nul /x", false},
                    RuleCase{"NUL .bik", false}, RuleCase{"com9.x", false},
                    // Names that only look like them.
                    RuleCase{"CONTENT.bik", true}, RuleCase{"con_1", true}, RuleCase{"COM0", true},
                    RuleCase{"LPT10", true}, RuleCase{"nully.bik", true}, RuleCase{"COM", true},
                    RuleCase{"sub/aux2/x", true}, RuleCase{"xcon", true}));

std::u16string wide(const char* narrow) {
    // The returned string ends at the zero unit, so expected paths carry no leftover units of this
    // buffer.
    char16_t out[platform::kMaxPathUnits];
    EXPECT_GE(platform::narrow_to_wide(narrow, out, platform::kMaxPathUnits), 0);
    return out;
}

// Names given in UTF-16 and taken to the platform's narrow text, where a superscript digit is one
// byte (the ANSI code page) or two (UTF-8).
struct WideRuleCase {
    const char16_t* name;
    bool safe;
};

class WidePathRule : public testing::TestWithParam<WideRuleCase> {};

TEST_P(WidePathRule, DecidesOnTheNamesCharacters) {
    char narrow[platform::kMaxPathUnits * 3];
    ASSERT_GE(platform::wide_to_narrow(GetParam().name, narrow, sizeof narrow), 0);
    // A code page without the character gives a stand-in (Windows' best fit makes a superscript
    // four a 4): such a name cannot reach the rule in this encoding.
    if (wide(narrow) != GetParam().name) {
        GTEST_SKIP() << "not in this code page";
    }
    EXPECT_EQ(store::path_is_safe(narrow), GetParam().safe) << narrow;
}

INSTANTIATE_TEST_SUITE_P(
    SuperscriptPorts, WidePathRule,
    testing::Values(WideRuleCase{u"COM\u00B9", false}, WideRuleCase{u"com\u00B2.bik", false},
                    WideRuleCase{u"Com\u00B3 .tdb", false}, WideRuleCase{u"LPT\u00B9", false},
                    WideRuleCase{u"sub/lpt\u00B2.x", false}, WideRuleCase{u"a\\LPT\u00B3", false},
                    // Only the superscripts one to three name a port.
                    WideRuleCase{u"COM\u2074", true}, WideRuleCase{u"LPT\u2070", true},
                    WideRuleCase{u"COM\u00B9\u00B9", true}, WideRuleCase{u"xCOM\u00B9", true},
                    WideRuleCase{u"\u00B9COM", true}));

// A recognisable filling shows whether the routine wrote anything.
constexpr char16_t kUntouched = u'#';

struct PathBuffer {
    char16_t units[platform::kMaxPathUnits];
    PathBuffer() { std::fill(std::begin(units), std::end(units), kUntouched); }
    // Looks at the whole buffer, so a single unit written at its far end counts as a change.
    bool untouched() const {
        return std::all_of(std::begin(units), std::end(units), [](char16_t u) { return u == kUntouched; });
    }
};

TEST(BuildCachePath, EmptyNameGivesTheCacheDirectoryItself) {
    PathBuffer out;
    ASSERT_TRUE(store::build_cache_path(u"C:/Games/Cache", "", out.units));
    EXPECT_EQ(std::u16string(out.units), u"C:/Games/Cache");
}

TEST(BuildCachePath, JoinsDirectoryAndNameWithASlash) {
    struct Case {
        const char16_t* directory;
        const char* name;
    };
    // Only the name is judged: "../Download" is accepted as a directory. A backslash in the name
    // stays as it is, and an empty directory still gets the slash, so "" and "a" give "/a".
    for (const Case& c : {Case{u"../Download", "content.bik"}, Case{u"../Download", "sub\\x.tdb"},
                          Case{u"cache", "caf\xC3\xA9.bik"}, Case{u"", "a"}}) {
        PathBuffer out;
        ASSERT_TRUE(store::build_cache_path(c.directory, c.name, out.units)) << c.name;
        EXPECT_EQ(std::u16string(out.units), std::u16string(c.directory) + u"/" + wide(c.name));
    }
}

TEST(BuildCachePath, RefusedNamesLeaveTheOutputUntouched) {
    for (const char* name : {"../orvel.tdb", "/abs", ".x", "a..b", "c:x", "$x"}) {
        PathBuffer out;
        EXPECT_FALSE(store::build_cache_path(u"../Download", name, out.units)) << name;
        EXPECT_TRUE(out.untouched()) << name;
    }
}

// The largest name that fits leaves exactly room for the terminator; one more character must not
// be cut off into a shorter path that names another file.
TEST(BuildCachePath, RefusesPathsThatWouldNotFitWhole) {
    const std::u16string directory = u"cache";
    // For "cache" this is kMaxPathUnits - 7, and 5 + 1 + (kMaxPathUnits - 7) gives the
    // kMaxPathUnits - 1 units expected below.
    const size_t room = platform::kMaxPathUnits - directory.size() - 2;  // "/" and the terminator
    const std::string longest(room, 'n');
    PathBuffer fits;
    ASSERT_TRUE(store::build_cache_path(directory, longest.c_str(), fits.units));
    EXPECT_EQ(std::u16string(fits.units).size(), static_cast<size_t>(platform::kMaxPathUnits - 1));

    for (const std::string& name : {longest + "n", longest + "nnnnnnnnnn"}) {
        PathBuffer out;
        EXPECT_FALSE(store::build_cache_path(directory, name.c_str(), out.units));
        EXPECT_TRUE(out.untouched());
    }
    // This directory leaves no room for its own terminator. One unit shorter it would fit alone,
    // but "/x" needs two more. One buffer serves both calls because neither may write to it.
    const std::u16string full_directory(platform::kMaxPathUnits, u'd');
    PathBuffer out;
    EXPECT_FALSE(store::build_cache_path(full_directory, "", out.units));
    EXPECT_FALSE(store::build_cache_path(full_directory.substr(1), "x", out.units));
    EXPECT_TRUE(out.untouched());
}

// Sequences that a lenient UTF-8 decoder would read as "." or "/" must not get past the rule.
TEST(BuildCachePath, MalformedTextNeverBecomesAParentStep) {
    for (const char* name : {"a/\xC0\xAE\xC0\xAE/x", "a/\xE0\x80\xAE\xE0\x80\xAE/x",
                             "\xC0\xAF"
                             "etc"}) {
        PathBuffer out;
        ASSERT_TRUE(store::build_cache_path(u"cache", name, out.units));
        const std::u16string path(out.units);
        EXPECT_EQ(path.find(u".."), std::u16string::npos);
        EXPECT_EQ(path.rfind(u"cache/", 0), 0u);
        EXPECT_NE(path[6], u'/');
    }
}

}  // namespace
