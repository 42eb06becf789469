#include "text/kv_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SplitCase {
    const char* text;
    char separator;
    char delimiter;
    Pairs expected;
};

Pairs split(std::string& text, char separator, char delimiter, text::KVLIST& list) {
    const int count = text::kv_split(&list, separator, delimiter, text.data());
    EXPECT_EQ(count, list.count);
    Pairs pairs;
    for (int i = 0; i < list.count; ++i) {
        pairs.emplace_back(list.pairs[i].name, list.pairs[i].value);
    }
    return pairs;
}

class KvSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(KvSplit, GivesThePairsInOrder) {
    const SplitCase& c = GetParam();
    std::string text = c.text;
    text::KVLIST list{};
    EXPECT_EQ(split(text, c.separator, c.delimiter, list), c.expected);
    // The list points into the text it split.
    for (int i = 0; i < list.count; ++i) {
        EXPECT_GE(list.pairs[i].name, text.data());
        EXPECT_LT(list.pairs[i].value, text.data() + text.size() + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KvSplit,
    testing::Values(
        SplitCase{"a=1&b=2&c", '=', '&', {{"a", "1"}, {"b", "2"}}}, SplitCase{"", '=', '&', {}},
        SplitCase{"no separator", '=', '&', {}}, SplitCase{"a=&b=1", '=', '&', {{"a", ""}, {"b", "1"}}},
        SplitCase{"a&b=1", '=', '&', {{"a&b", "1"}}}, SplitCase{"a=1&", '=', '&', {{"a", "1"}}},
        SplitCase{"a=1&&b=2", '=', '&', {{"a", "1"}, {"&b", "2"}}}, SplitCase{"=x", '=', '&', {{"", "x"}}},
        SplitCase{"a=1=2&b", '=', '&', {{"a", "1=2"}}}, SplitCase{" a = 1 ", '=', '&', {{" a ", " 1 "}}},
        SplitCase{
            "version=2 size=10 key=ab", '=', ' ', {{"version", "2"}, {"size", "10"}, {"key", "ab"}}}));

TEST(KvSplitLimit, RecordsSixteenPairsOfTwenty) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += (i ? "&n" : "n") + std::to_string(i) + "=" + std::to_string(i);
    }
    text::KVLIST list{};
    const Pairs pairs = split(text, '=', '&', list);
    ASSERT_EQ(pairs.size(), 16u);
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"n0", "0"}));
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"n15", "15"}));
}

TEST(KvSplitLimit, ResetsAListThatWasUsedBefore) {
    std::string first = "a=1&b=2";
    std::string second = "";
    text::KVLIST list{};
    split(first, '=', '&', list);
    EXPECT_EQ(text::kv_split(&list, '=', '&', second.data()), 0);
    EXPECT_EQ(text::kv_find(&list, "a"), nullptr);
}

struct FindCase {
    const char* name;
    const char* expected;  // null: not found
};

class KvFind : public testing::TestWithParam<FindCase> {};

TEST_P(KvFind, IgnoresAsciiCaseOnly) {
    std::string text = "SessionId=s1&ContentPort=8080&contentport=9090&=empty&\xC3\x89t\xC3\xA9=x&a_b=1";
    text::KVLIST list{};
    text::kv_split(&list, '=', '&', text.data());
    const char* found = text::kv_find(&list, GetParam().name);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found, GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, KvFind,
    testing::Values(FindCase{"CONTENTPORT", "8080"},  // the first of two equal names
                    FindCase{"ContentPort", "8080"}, FindCase{"contentport", "8080"},
                    FindCase{"sessionid", "s1"}, FindCase{"A_B", "1"}, FindCase{"", "empty"},
                    FindCase{"ContentPor", nullptr}, FindCase{"ContentPortX", nullptr},
                    FindCase{"\xC3\xA9t\xC3\xA9", nullptr},  // bytes above ASCII are compared as they are
                    FindCase{nullptr, nullptr}));

}  // namespace
