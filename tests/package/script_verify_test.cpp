// The package check on files built the way the session server builds them, and on every way a
// file can break the format.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/raw_rsa.h"
#include "package_fixture.h"
#include "support/case_name.h"

namespace {

using test_packages::Bytes;
using test_packages::checksum_of;
using test_packages::kRc4KeyText;
using test_packages::package_with_blocks;
using test_packages::package_with_header;
using test_packages::sample_payload;
using test_packages::standard_package;

constexpr int32_t kNow = 1700000000;

const Bytes kPayload = sample_payload(1000);

std::string attributes_for(const Bytes& payload) {
    return "content_length=" + std::to_string(payload.size()) + " checksum=" + checksum_of(payload) +
           " rc4key=" + kRc4KeyText;
}

bool record_is_clear(const ScriptPackageInfo& info) {
    return info.valid == 0 && info.id == 0 && info.content_length == 0 && info.timestamp == 0 &&
           info.expiration == 0 && info.is_debug == 0 && info.payload == nullptr;
}

TEST_F(PackageTest, GoodPackageYieldsItsFieldsAndTheDecryptedPayload) {
    const pack::PackageFields fields{.id = 42, .timestamp = 1234567, .expiration = 0, .is_debug = 0};
    ASSERT_EQ(verify(standard_package(fields, kPayload)), ORV_OK);
    EXPECT_EQ(info_.valid, 1);
    EXPECT_EQ(info_.id, 42);
    EXPECT_EQ(info_.timestamp, 1234567);
    EXPECT_EQ(info_.expiration, 0);
    EXPECT_EQ(info_.is_debug, 0);
    ASSERT_EQ(info_.content_length, static_cast<int32_t>(kPayload.size()));
    ASSERT_NE(info_.payload, nullptr);
    EXPECT_EQ(Bytes(info_.payload, info_.payload + kPayload.size()), kPayload);
    EXPECT_EQ(info_.payload[kPayload.size()], 0) << "the payload ends with a zero byte";
    EXPECT_EQ(live_blocks, 1) << "only the payload is still held";

    script_release(&session_, &info_);
    EXPECT_EQ(info_.payload, nullptr);
    EXPECT_EQ(info_.valid, 1);
    EXPECT_EQ(info_.id, 42);
    EXPECT_EQ(live_blocks, 0);
}

TEST_F(PackageTest, DebugPackageIsMarked) {
    ASSERT_EQ(verify(standard_package({.id = 7, .is_debug = 1}, kPayload)), ORV_OK);
    EXPECT_EQ(info_.is_debug, 1);
}

TEST_F(PackageTest, PayloadBytesAfterTheContentAreIgnored) {
    Bytes file = standard_package({.id = 1}, kPayload);
    file.insert(file.end(), 300, 0xee);
    EXPECT_EQ(verify(file), ORV_OK);
}

struct ExpiryCase {
    const char* name;
    int32_t expiration;
    int32_t now;
    int32_t expected;
};

class PackageExpiryTest : public PackageTest, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(PackageExpiryTest, ExpiresOnlyOnceTheClockIsLater) {
    const ExpiryCase& c = GetParam();
    const int32_t result =
        verify_at(standard_package({.id = 3, .expiration = c.expiration}, kPayload), c.now);
    EXPECT_EQ(result, c.expected);
    if (result != ORV_OK) {
        EXPECT_TRUE(record_is_clear(info_));
    } else {
        EXPECT_EQ(info_.expiration, c.expiration);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PackageExpiryTest,
                         testing::Values(ExpiryCase{"NeverWhenZero", 0, INT32_MAX, ORV_OK},
                                         ExpiryCase{"AcceptedInItsOwnSecond", kNow, kNow, ORV_OK},
                                         ExpiryCase{"AcceptedBefore", kNow, kNow - 1, ORV_OK},
                                         ExpiryCase{"RefusedOneSecondLater", kNow, kNow + 1, ORV_ERR_FILE},
                                         ExpiryCase{"NegativeExpirationIsAlreadyPast", -5, 0, ORV_ERR_FILE},
                                         ExpiryCase{"ComparedAsSignedNumbers", INT32_MAX, -1, ORV_OK}),
                         test_support::ByCaseName());

TEST_F(PackageTest, ExpiryAgainstTheSystemClock) {
    EXPECT_EQ(verify(standard_package({.expiration = 1}, kPayload)), ORV_ERR_FILE);
    EXPECT_EQ(verify(standard_package({.expiration = INT32_MAX}, kPayload)), ORV_OK);
}

TEST_F(PackageTest, ChecksumInCapitalsIsRefused) {
    std::string checksum = checksum_of(kPayload);
    for (char& c : checksum) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    ASSERT_NE(checksum, checksum_of(kPayload)) << "the sample checksum must hold letters";
    const std::string text = "<package content_length=" + std::to_string(kPayload.size()) +
                             " checksum=" + checksum + " rc4key=" + kRc4KeyText + ">";
    EXPECT_EQ(verify(package_with_header(text, kPayload)), ORV_ERR_CHECKSUM);
    EXPECT_TRUE(record_is_clear(info_));
}

TEST_F(PackageTest, WithoutContentLengthThePayloadIsEmptyAndTheChecksumIsOfTheSaltAlone) {
    const std::string text = "<package id=5 checksum=" + checksum_of({}) + " rc4key=" + kRc4KeyText + ">";
    ASSERT_EQ(verify(package_with_header(text, kPayload)), ORV_OK);
    EXPECT_EQ(info_.content_length, 0);
    ASSERT_NE(info_.payload, nullptr);
    EXPECT_EQ(info_.payload[0], 0);

    script_release(&session_, &info_);
    const std::string payload_checksum =
        "<package id=5 checksum=" + checksum_of(kPayload) + " rc4key=" + kRc4KeyText + ">";
    EXPECT_EQ(verify(package_with_header(payload_checksum, kPayload)), ORV_ERR_CHECKSUM);
}

// Each header text describes the same package, however it is written.
class HeaderVariantTest : public PackageTest, public testing::WithParamInterface<std::string> {};

TEST_P(HeaderVariantTest, DescribesTheSamePackage) {
    const std::string text = GetParam();
    ASSERT_EQ(verify(package_with_header(text, kPayload)), ORV_OK) << text;
    EXPECT_EQ(info_.id, 9);
    EXPECT_EQ(info_.timestamp, 77);
    EXPECT_EQ(info_.content_length, static_cast<int32_t>(kPayload.size()));
}

const std::string kLength = std::to_string(kPayload.size());
const std::string kChecksum = checksum_of(kPayload);
const std::string kKey = kRc4KeyText;

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderVariantTest,
    testing::Values("<package id=9 timestamp=77 content_length=" + kLength + " checksum=" + kChecksum +
                        " rc4key=" + kKey + ">",
                    "<package rc4key=" + kKey + " checksum=" + kChecksum + " content_length=" + kLength +
                        " timestamp=77 id=9>",
                    "<package colour=blue id=9 flavour=x timestamp=77 content_length=" + kLength +
                        " checksum=" + kChecksum + " rc4key=" + kKey + " size=2>",
                    "<package id=\"9\" timestamp=\"77\" content_length=\"" + kLength + "\" checksum=\"" +
                        kChecksum + "\" rc4key=\"" + kKey + "\">",
                    "<package ID=9 TimeStamp=77 CONTENT_LENGTH=" + kLength + " CHECKSUM=" + kChecksum +
                        " RC4KEY=" + kKey + ">",
                    "junk before <anything id=9 timestamp=77 content_length=" + kLength +
                        " checksum=" + kChecksum + " rc4key=" + kKey + "> and after",
                    "<package id=9 timestamp=77 content_length=" + kLength + " checksum=" + kChecksum +
                        " rc4key=" + kKey + " id=10 checksum=0123>",
                    "<package id=\t9x timestamp=+77 content_length=" + kLength + " checksum=" + kChecksum +
                        " rc4key=" + kKey + ">"));

TEST_F(PackageTest, SeventeenthPairIsNotSeen) {
    std::string text = "<package checksum=" + checksum_of({}) + " rc4key=" + kKey;
    for (int i = 0; i < 14; ++i) {
        text += " filler" + std::to_string(i) + "=" + std::to_string(i);
    }
    text += " content_length=" + kLength + ">";
    ASSERT_EQ(verify(package_with_header(text, kPayload)), ORV_OK)
        << "the 17th pair, content_length, must not count";
    EXPECT_EQ(info_.content_length, 0);
}

TEST_F(PackageTest, PayloadEndingInsideTheFileFailsTheChecksum) {
    Bytes file = standard_package({.id = 1}, kPayload);
    file.resize(file.size() - 10);
    EXPECT_EQ(verify(file), ORV_ERR_CHECKSUM);
    EXPECT_TRUE(record_is_clear(info_));
}

TEST_F(PackageTest, FileEndingInsideTheHeaderIsUnreadable) {
    const Bytes full = standard_package({.id = 1}, kPayload);
    for (const size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{100}, size_t{4 + 255}}) {
        SCOPED_TRACE(size);
        info_.id = 99;
        EXPECT_EQ(verify(Bytes(full.begin(), full.begin() + static_cast<long>(size))), ORV_ERR_FILE);
        EXPECT_TRUE(record_is_clear(info_));
    }
}

TEST_F(PackageTest, FileThatCannotBeOpenedLeavesTheRecordAsItWas) {
    info_.id = 99;
    info_.valid = 1;
    EXPECT_EQ(script_verify(&session_, &info_), ORV_ERR_FILE);
    EXPECT_EQ(info_.id, 99);
    EXPECT_EQ(info_.valid, 1);
}

// Packages that break the format: refused with the codes the check uses, never read past.
struct BrokenCase {
    const char* name;
    std::function<Bytes()> file;
    int32_t expected;
};

Bytes with_header_length(int32_t length) {
    Bytes file = standard_package({.id = 1}, kPayload);
    const uint32_t raw = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) {
        file[static_cast<size_t>(i)] = static_cast<uint8_t>(raw >> (8 * i));
    }
    return file;
}

Bytes with_attributes(const std::string& attributes) {
    return package_with_header("<package " + attributes + ">", kPayload);
}

Bytes rc4_key_replaced(const std::string& key) {
    return with_attributes("content_length=" + kLength + " checksum=" + kChecksum + " rc4key=" + key);
}

class BrokenPackageTest : public PackageTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenPackageTest, IsRefused) {
    info_.id = 99;
    EXPECT_EQ(verify(GetParam().file()), GetParam().expected);
    EXPECT_TRUE(record_is_clear(info_));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenPackageTest,
    testing::Values(
        BrokenCase{"HeaderLengthZero", [] { return with_header_length(0); }, ORV_ERR_FILE},
        BrokenCase{"HeaderLengthNegative", [] { return with_header_length(-256); }, ORV_ERR_FILE},
        BrokenCase{"HeaderLengthNotWholeBlocks", [] { return with_header_length(200); }, ORV_ERR_FILE},
        BrokenCase{"HeaderLengthBeyondTheFile", [] { return with_header_length(128 * 1024); },
                   ORV_ERR_FILE},
        BrokenCase{"HeaderLengthHuge", [] { return with_header_length(INT32_MAX - 127); }, ORV_ERR_FILE},
        BrokenCase{"HeaderTextWithoutZeroByte",
                   [] {
                       std::string text = "<package " + attributes_for(kPayload) + ">";
                       text.resize(256, 'x');
                       return package_with_blocks(Bytes(text.begin(), text.end()), kPayload);
                   },
                   ORV_ERR_PACKAGE},
        BrokenCase{"NoTag",
                   [] { return package_with_header("package " + attributes_for(kPayload), kPayload); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"TagNeverClosed",
                   [] { return package_with_header("<package " + attributes_for(kPayload), kPayload); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"NameNeverEnded", [] { return package_with_header("<package", kPayload); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"NoChecksum",
                   [] { return with_attributes("content_length=" + kLength + " rc4key=" + kKey); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"NoRc4Key",
                   [] { return with_attributes("content_length=" + kLength + " checksum=" + kChecksum); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"TagWithoutAttributes", [] { return package_with_header("<package>", kPayload); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"Rc4KeyOfThirtyOneDigits", [] { return rc4_key_replaced(kKey.substr(1)); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"Rc4KeyOfThirtyThreeDigits", [] { return rc4_key_replaced(kKey + "0"); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"Rc4KeyWithANonDigit", [] { return rc4_key_replaced(kKey.substr(1) + "g"); },
                   ORV_ERR_PACKAGE},
        BrokenCase{"Rc4KeyEmpty", [] { return rc4_key_replaced(""); }, ORV_ERR_PACKAGE},
        BrokenCase{"UnclosedQuoteInChecksum",
                   [] {
                       return with_attributes("content_length=" + kLength + " checksum=\"" + kChecksum +
                                              " rc4key=" + kKey);
                   },
                   ORV_ERR_PACKAGE},
        BrokenCase{"UnclosedQuoteInANumber",
                   [] { return with_attributes("id=\"4 " + attributes_for(kPayload)); }, ORV_ERR_PACKAGE},
        BrokenCase{"NegativeContentLength",
                   [] {
                       return with_attributes("content_length=-1 checksum=" + kChecksum +
                                              " rc4key=" + kKey);
                   },
                   ORV_ERR_PACKAGE},
        BrokenCase{"ChecksumTooShort",
                   [] {
                       return with_attributes("content_length=" + kLength +
                                              " checksum=" + kChecksum.substr(1) + " rc4key=" + kKey);
                   },
                   ORV_ERR_CHECKSUM},
        BrokenCase{"WrongRc4Key", [] { return rc4_key_replaced("ffeeddccbbaa99887766554433221100"); },
                   ORV_ERR_CHECKSUM}),
    test_support::ByCaseName());

// A header block that the public key refuses was not made with the private key, whatever text
// it holds: the package is refused, however well the rest reads.
TEST_F(PackageTest, HeaderBlockNotBelowTheModulusIsRefused) {
    const Bytes forged_only_block = test_packages::forged_package(kPayload);

    // A signed first block whose text runs on into a second block that was never signed.
    std::string text = "<package " + attributes_for(kPayload) + " pad=";
    text.resize(pack::kBlockSize - 1, 'y');
    text += ' ';
    Bytes signed_first;
    std::string error;
    ASSERT_TRUE(pack::sign_blocks(Bytes(text.begin(), text.end()), *test_packages::signing_key(),
                                  &signed_first, &error))
        << error;
    Bytes plain_second(pack::kBlockSize, 0);
    const std::string rest = "\xff=1>";
    std::copy(rest.begin(), rest.end(), plain_second.begin());
    signed_first.insert(signed_first.end(), plain_second.begin(), plain_second.end());
    const Bytes forged_second_block =
        pack::package_file(signed_first, pack::rc4_encrypted(kPayload, test_packages::kRc4Key));

    for (const Bytes* file : {&forged_only_block, &forged_second_block}) {
        info_.id = 99;
        EXPECT_EQ(verify(*file), ORV_ERR_PACKAGE);
        EXPECT_TRUE(record_is_clear(info_));
        EXPECT_EQ(live_blocks, 0);
    }
}

TEST_F(PackageTest, RefusedAllocationsRefuseThePackage) {
    const Bytes file = standard_package({.id = 1}, kPayload);
    for (const uint32_t refused : {uint32_t{1}, static_cast<uint32_t>(kPayload.size() + 1)}) {
        SCOPED_TRACE(refused);
        refuse_from_size = refused;
        EXPECT_EQ(verify(file), ORV_ERR_FILE);
        EXPECT_TRUE(record_is_clear(info_));
    }
}

TEST_F(PackageTest, ContentLengthBeyondWhatTheHostGivesIsRefused) {
    refuse_from_size = 1 << 20;
    const Bytes file =
        with_attributes("content_length=2147483647 checksum=" + kChecksum + " rc4key=" + kKey);
    EXPECT_EQ(verify(file), ORV_ERR_FILE);
    EXPECT_TRUE(record_is_clear(info_));
}

// Whatever bit of the signed header changes, the package is refused and nothing breaks.
TEST_F(PackageTest, EveryFlippedHeaderBitIsRefused) {
    const Bytes good = standard_package({.id = 11, .expiration = INT32_MAX}, kPayload);
    // A changed block must never make the check allocate what a length from noise asks for.
    refuse_from_size = 1 << 24;
    const size_t header_end = 4 + 256;
    ASSERT_GT(good.size(), header_end);
    int accepted = 0;
    for (size_t bit = 4 * 8; bit < header_end * 8; ++bit) {
        Bytes file = good;
        file[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const int32_t result = verify_at(file, kNow);
        if (result == ORV_OK) {
            ++accepted;
            script_release(&session_, &info_);
        }
        EXPECT_TRUE(result == ORV_ERR_PACKAGE || result == ORV_ERR_CHECKSUM || result == ORV_ERR_FILE)
            << "bit " << bit << " gave " << result;
    }
    EXPECT_EQ(accepted, 0);
}

TEST_F(PackageTest, FlippedPayloadBitsFailTheChecksum) {
    const Bytes good = standard_package({.id = 11}, kPayload);
    const size_t payload_start = good.size() - kPayload.size();
    for (size_t bit = payload_start * 8; bit < good.size() * 8; bit += 37) {
        Bytes file = good;
        file[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(verify(file), ORV_ERR_CHECKSUM) << "bit " << bit;
    }
}

}  // namespace
