#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/text_encoding.h"
#include "scratch_directory.h"

namespace {

// Names as the search hands them back, in the process's code page.
std::string narrow(const std::u16string& name) {
    char out[1024];
    EXPECT_GE(platform::wide_to_narrow(name.c_str(), out, sizeof out), 0);
    return out;
}

using Listing = std::map<std::string, int>;

class DirectorySearch : public ScratchDirectory {
protected:
    DirectorySearch() {
        for (const char16_t* name :
             {u"a.tdb", u"b.tdb", u"caf\u00e9.tdb", u"\u6587\u4ef6.tdb", u"notes.txt", u"readme"}) {
            write_file(name, "x");
        }
        platform::create_directory(path(u"sub").c_str());
        write_file(u"sub/inner.bik", "x");
    }

    Listing list(const std::u16string& pattern) {
        platform::ODIR dir;
        platform::dir_search_init(&dir, path(pattern).c_str());
        Listing entries;
        char name[1024];
        int type = 0;
        while (platform::dir_search_next(&dir, name, sizeof name, &type)) {
            EXPECT_TRUE(entries.emplace(name, type).second) << "listed twice: " << name;
        }
        platform::dir_search_close(&dir);
        return entries;
    }
};

constexpr int kDir = platform::kEntryTypeDirectory;
constexpr int kOther = platform::kEntryTypeOther;

TEST_F(DirectorySearch, ListsWhatThePatternMatches) {
    const Listing all_tdb = {{"a.tdb", kOther},
                             {"b.tdb", kOther},
                             {narrow(u"caf\u00e9.tdb"), kOther},
                             {narrow(u"\u6587\u4ef6.tdb"), kOther}};
    const Listing everything = {{".", kDir},
                                {"..", kDir},
                                {"a.tdb", kOther},
                                {"b.tdb", kOther},
                                {narrow(u"caf\u00e9.tdb"), kOther},
                                {narrow(u"\u6587\u4ef6.tdb"), kOther},
                                {"notes.txt", kOther},
                                {"readme", kOther},
                                {"sub", kDir}};
    const Listing sub = {{".", kDir}, {"..", kDir}, {"inner.bik", kOther}};
    const struct {
        std::u16string pattern;
        Listing expected;
    } cases[] = {
        {u"*.tdb", all_tdb},
        {u"?.tdb", {{"a.tdb", kOther}, {"b.tdb", kOther}}},
        {u"caf?.tdb", {{narrow(u"caf\u00e9.tdb"), kOther}}},
        {u"\u6587*", {{narrow(u"\u6587\u4ef6.tdb"), kOther}}},
        {u"*", everything},
        {u"*.*", everything},
        {u"readme.*", {{"readme", kOther}}},
        {u"notes.txt", {{"notes.txt", kOther}}},
        {u"sub", {{"sub", kDir}}},
        {u"sub/*", sub},
        {u"sub\\*", sub},
        {u"*e*.t?t", {{"notes.txt", kOther}}},
        {u"*.none", {}},
        {u"missing/*", {}},
        {u"sub/", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(list(c.pattern), c.expected) << narrow(c.pattern);
    }
}

TEST(SearchEntryType, OnlyAPlainDirectoryHasTheDirectoryType) {
    const struct {
        uint32_t attributes;
        int type;
    } cases[] = {{platform::kAttributeDirectory, kDir},
                 {platform::kAttributeDirectory | platform::kAttributeReadOnly, kOther},
                 {platform::kAttributeDirectory | platform::kAttributeArchive, kOther},
                 {platform::kAttributeArchive, kOther},
                 {platform::kAttributeNormal, kOther},
                 {0, kOther}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::search_entry_type(c.attributes), c.type) << c.attributes;
    }
}

TEST_F(DirectorySearch, MarkedDirectoryIsNoLongerPlain) {
    ASSERT_NE(platform::set_attributes(path(u"sub").c_str(), platform::kAttributeReadOnly), 0);
    const auto permissions = std::filesystem::status(root_ / "sub").permissions();
    if ((permissions & std::filesystem::perms::owner_write) != std::filesystem::perms::none) {
        GTEST_SKIP() << "this system keeps no read-only mark on directories";
    }
    EXPECT_EQ(list(u"sub"), (Listing{{"sub", kOther}}));
    ASSERT_NE(platform::set_attributes(path(u"sub").c_str(), platform::kAttributeNormal), 0);
    EXPECT_EQ(list(u"sub"), (Listing{{"sub", kDir}}));
}

TEST_F(DirectorySearch, FailedStartIsRetriedByTheNextCall) {
    platform::ODIR dir;
    platform::dir_search_init(&dir, path(u"*.later").c_str());
    EXPECT_EQ(dir.first, 1);
    EXPECT_EQ(dir.handle, 0);
    char name[64];
    int type = 0;
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
    EXPECT_EQ(dir.handle, platform::kSearchFailed);
    EXPECT_EQ(dir.first, 1);
    platform::dir_search_close(&dir);  // nothing open: must not touch the failure handle
    EXPECT_EQ(dir.handle, platform::kSearchFailed);

    write_file(u"now.later", "x");
    ASSERT_TRUE(platform::dir_search_next(&dir, name, sizeof name, &type));
    EXPECT_STREQ(name, "now.later");
    EXPECT_EQ(dir.first, 0);
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
    platform::dir_search_close(&dir);
}

TEST_F(DirectorySearch, CloseEndsAStartedSearch) {
    platform::ODIR dir;
    platform::dir_search_init(&dir, path(u"*.tdb").c_str());
    char name[64];
    int type = 0;
    ASSERT_TRUE(platform::dir_search_next(&dir, name, sizeof name, &type));
    platform::dir_search_close(&dir);
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
    platform::dir_search_close(&dir);
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
}

TEST_F(DirectorySearch, CloseBeforeTheStartChangesNothing) {
    platform::ODIR dir;
    platform::dir_search_init(&dir, path(u"*.tdb").c_str());
    platform::dir_search_close(&dir);
    char name[64];
    int type = 0;
    EXPECT_TRUE(platform::dir_search_next(&dir, name, sizeof name, &type));
    platform::dir_search_close(&dir);
}

// A name that does not fit is passed over rather than handed back cut.
TEST_F(DirectorySearch, NamesTooLongForTheBufferArePassedOver) {
    platform::create_directory(path(u"names").c_str());
    write_file(u"names/ab.x", "x");
    write_file(u"names/abcdefgh.x", "x");
    write_file(u"names/cd.x", "x");
    platform::ODIR dir;
    platform::dir_search_init(&dir, path(u"names/*.x").c_str());
    Listing entries;
    char name[5];
    int type = 0;
    while (platform::dir_search_next(&dir, name, sizeof name, &type)) {
        entries.emplace(name, type);
    }
    platform::dir_search_close(&dir);
    EXPECT_EQ(entries, (Listing{{"ab.x", kOther}, {"cd.x", kOther}}));
}

TEST_F(DirectorySearch, PatternTooLongForTheRecordFindsNothing) {
    // Cut to the record's size this pattern would still match every entry.
    const std::u16string pattern = path(std::u16string(platform::kMaxPathUnits, u'*'));
    platform::ODIR dir;
    platform::dir_search_init(&dir, pattern.c_str());
    char name[64];
    int type = 0;
    EXPECT_FALSE(platform::dir_search_next(&dir, name, sizeof name, &type));
}

}  // namespace
