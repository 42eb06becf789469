// The checksum against values computed elsewhere, and the path of the package file.
#include "package/package_checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "package/script_package.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "test_packages.h"

namespace {

constexpr uint8_t kSalt[kChecksumSaltSize + 1] = "0123456789abcdefghijklmnopqrstuvwxyzA";

TEST(PackageChecksumTest, IsTheLowercaseMd5OfTheBytesFollowedByTheSalt) {
    char checksum[kChecksumTextSize];
    package_checksum_salted("abc", 3, kSalt, checksum);
    EXPECT_STREQ(checksum, "7e87fa16a104a7f7a1688e24a4427f77");
    package_checksum_salted(nullptr, 0, kSalt, checksum);
    EXPECT_STREQ(checksum, "1f6a363d9755874ff79077c9401e03fd") << "an empty payload hashes the salt alone";
}

TEST(PackageChecksumTest, BuiltInSaltIsTheBuildsSetting) {
    char built_in[kChecksumTextSize];
    char salted[kChecksumTextSize];
    package_checksum("abc", 3, built_in);
    package_checksum_salted("abc", 3, test_packages::built_in_salt().data(), salted);
    EXPECT_STREQ(built_in, salted);
}

class ScriptPathTest : public testing::Test {
protected:
    ScriptPathTest() { session_.internal = &internal_; }

    void set_directory(const std::u16string& directory) {
        std::fill(std::begin(session_.cache_dir), std::end(session_.cache_dir), u'\0');
        std::copy(directory.begin(), directory.end(), session_.cache_dir);
    }
    void set_filename(const std::string& name) {
        std::memset(internal_.script_filename, 0, sizeof internal_.script_filename);
        std::memcpy(internal_.script_filename, name.data(), name.size());
    }

    ORVSESSION session_{};
    ORVINTERNAL internal_{};
    char16_t path_[platform::kMaxPathUnits];
};

TEST_F(ScriptPathTest, JoinsTheCacheDirectoryAndTheWidenedFileName) {
    set_directory(u"../Download");
    set_filename("orvel.sdb");
    ASSERT_TRUE(script_path(&session_, path_));
    EXPECT_EQ(std::u16string(path_), u"../Download/orvel.sdb");

    // Widened from the process's code page, whichever that is.
    const std::string name = "caf\xc3\xa9.sdb";
    char16_t wide_name[32];
    ASSERT_GT(platform::narrow_to_wide(name.c_str(), wide_name, 32), 0);
    set_filename(name);
    ASSERT_TRUE(script_path(&session_, path_));
    EXPECT_EQ(std::u16string(path_), u"../Download/" + std::u16string(wide_name));
}

TEST_F(ScriptPathTest, LongestFieldsStillFit) {
    set_directory(std::u16string(std::size(session_.cache_dir) - 1, u'd'));
    set_filename(std::string(sizeof internal_.script_filename - 1, 'f'));
    ASSERT_TRUE(script_path(&session_, path_));
    EXPECT_EQ(std::u16string(path_).size(), size_t{platform::kMaxPathUnits - 1});
}

TEST_F(ScriptPathTest, RefusesFieldsWithoutTheirEndAndSessionsWithoutState) {
    set_directory(u"dir");
    set_filename("orvel.sdb");
    std::fill(std::begin(session_.cache_dir), std::end(session_.cache_dir), u'd');
    EXPECT_FALSE(script_path(&session_, path_));
    EXPECT_EQ(path_[0], u'\0');

    set_directory(u"dir");
    std::memset(internal_.script_filename, 'f', sizeof internal_.script_filename);
    EXPECT_FALSE(script_path(&session_, path_));
    EXPECT_EQ(path_[0], u'\0');

    set_filename("orvel.sdb");
    session_.internal = nullptr;
    EXPECT_FALSE(script_path(&session_, path_));
}

}  // namespace
