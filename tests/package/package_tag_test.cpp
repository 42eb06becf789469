// The header tag, its attributes and their decimal values.
#include "package/package_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/decimal_text.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct TagCase {
    const char* text;
    bool found;
    const char* name;
    Pairs pairs;
};

class TagParseTest : public testing::TestWithParam<TagCase> {};

TEST_P(TagParseTest, FindsTheTagAndSplitsItsAttributes) {
    const TagCase& c = GetParam();
    std::string text = c.text;
    PackageTag tag;
    ASSERT_EQ(tag_parse(text.data(), &tag), c.found) << c.text;
    if (!c.found) {
        EXPECT_EQ(tag.name, nullptr);
        EXPECT_EQ(tag.attributes.count, 0);
        return;
    }
    EXPECT_STREQ(tag.name, c.name);
    Pairs pairs;
    for (int i = 0; i < tag.attributes.count; ++i) {
        pairs.emplace_back(tag.attributes.pairs[i].name, tag.attributes.pairs[i].value);
        // Everything the tag points to lies inside the text it was given.
        EXPECT_GE(tag.attributes.pairs[i].name, text.data());
        EXPECT_LT(tag.attributes.pairs[i].value, text.data() + text.size());
    }
    EXPECT_EQ(pairs, c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TagParseTest,
    testing::Values(
        TagCase{"", false, nullptr, {}}, TagCase{"no tag here", false, nullptr, {}},
        TagCase{"<", false, nullptr, {}}, TagCase{"<package", false, nullptr, {}},
        TagCase{"<package a=1 b=2", false, nullptr, {}}, TagCase{"<package>", true, "package", {}},
        TagCase{"<>", true, "", {}},
        TagCase{"<package a=1 b=2>", true, "package", {{"a", "1"}, {"b", "2"}}},
        TagCase{"before <x a=1> after b=2>", true, "x", {{"a", "1"}}},
        TagCase{"<x>a=1 b=2>", true, "x", {}}, TagCase{"<x  a=1>", true, "x", {{" a", "1"}}},
        TagCase{"<x a=1 b>", true, "x", {{"a", "1"}}},
        TagCase{"<x a= b=>", true, "x", {{"a", ""}, {"b", ""}}},
        TagCase{"<x a=\"1 2\">", true, "x", {{"a", "\"1"}}},
        TagCase{"<x a=1=2>", true, "x", {{"a", "1=2"}}}, TagCase{"<x <y a=1>", true, "x", {{"<y a", "1"}}},
        TagCase{"<x a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14 o=15 p=16 q=17>",
                true,
                "x",
                {{"a", "1"},
                 {"b", "2"},
                 {"c", "3"},
                 {"d", "4"},
                 {"e", "5"},
                 {"f", "6"},
                 {"g", "7"},
                 {"h", "8"},
                 {"i", "9"},
                 {"j", "10"},
                 {"k", "11"},
                 {"l", "12"},
                 {"m", "13"},
                 {"n", "14"},
                 {"o", "15"},
                 {"p", "16"}}}));

struct AttributeCase {
    const char* list;
    const char* name;
    const char* value;  // null: none
    bool unclosed;
};

class TagAttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(TagAttributeTest, GivesTheValueWithoutQuotes) {
    const AttributeCase& c = GetParam();
    std::string text = std::string("<t ") + c.list + ">";
    PackageTag tag;
    ASSERT_TRUE(tag_parse(text.data(), &tag));
    EXPECT_EQ(tag_attribute_unclosed(&tag, c.name), c.unclosed);
    // Asked twice: cutting the quotes in place must not change the second answer.
    for (int round = 0; round < 2; ++round) {
        const char* const value = tag_attribute(&tag, c.name);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << "round " << round;
        } else {
            ASSERT_NE(value, nullptr) << "round " << round;
            EXPECT_STREQ(value, c.value) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TagAttributeTest,
    testing::Values(AttributeCase{"a=1", "a", "1", false}, AttributeCase{"a=1", "b", nullptr, false},
                    AttributeCase{"CHECKSUM=ab", "checksum", "ab", false},
                    AttributeCase{"checksum=ab", "ChecKSum", "ab", false},
                    AttributeCase{"a=1 a=2", "a", "1", false}, AttributeCase{"a=\"12\"", "a", "12", false},
                    AttributeCase{"a=\"12\"34", "a", "12", false}, AttributeCase{"a=\"\"", "a", "", false},
                    AttributeCase{"a=\"\"\"", "a", "", false},
                    AttributeCase{"a=x\"y\"", "a", "x\"y\"", false},
                    AttributeCase{"a=\"12", "a", nullptr, true}, AttributeCase{"a=\"", "a", nullptr, true},
                    AttributeCase{"a=\"1 b=2\"", "a", nullptr, true},
                    AttributeCase{"a=\"1 b=2\"", "b", "2\"", false}));

struct DecimalCase {
    const char* text;
    int32_t value;
};

class DecimalValueTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalValueTest, ReadsAsTheRuntimeDoes) {
    EXPECT_EQ(text::decimal_value(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecimalValueTest,
    testing::Values(DecimalCase{"", 0}, DecimalCase{"abc", 0}, DecimalCase{"42", 42},
                    DecimalCase{"\t\n 42", 42}, DecimalCase{"-7", -7}, DecimalCase{"+8", 8},
                    DecimalCase{"12ab", 12}, DecimalCase{"- 5", 0}, DecimalCase{"--5", 0},
                    DecimalCase{"0017", 17}, DecimalCase{"2147483647", INT32_MAX},
                    DecimalCase{"2147483648", INT32_MAX}, DecimalCase{"99999999999999999999", INT32_MAX},
                    DecimalCase{"-2147483648", INT32_MIN}, DecimalCase{"-2147483649", INT32_MIN},
                    DecimalCase{"-99999999999999999999", INT32_MIN}));

}  // namespace
