// The package tool's commands as a user runs them: keys it makes, packages it builds and checks,
// and the exit code and message of every kind of bad input.
#include "pack_cli/pack_cli.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pack/file_bytes.h"
#include "pack/signing_key.h"
#include "package/test_packages.h"
#include "platform/scratch_directory.h"
#include "support/case_name.h"

namespace {

using pack::Bytes;

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

ToolRun run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = pack::pack_main(arguments, out, err);
    return {code, out.str(), err.str()};
}

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackCliTest : public ScratchDirectory {
protected:
    void SetUp() override {
        std::ofstream(file("script.lua")) << "local n = 0\nfor i = 1, 10 do n = n + i end\nreturn n\n";
        std::ofstream(file("broken.lua")) << "x = = 1\n";
    }
    std::string file(const std::string& name) const { return (root_ / name).string(); }

    // A package of script.lua, built with the development key and salt.
    std::string built_package(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"build"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file("script.lua"));
        arguments.push_back(file("script.sdb"));
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.code, pack::kExitOk) << result.err;
        return file("script.sdb");
    }
};

TEST_F(PackCliTest, BuiltPackagePassesTheLibrarysCheckAndInspects) {
    const std::string package =
        built_package({"--id", "42", "--timestamp", "1000", "--expiration", "2000000000"});
    const ToolRun verified = run({"verify", package});
    EXPECT_EQ(verified.code, pack::kExitOk) << verified.err;
    EXPECT_NE(verified.out.find("id=42 timestamp=1000 expiration=2000000000 is_debug=0"), std::string::npos)
        << verified.out;

    const ToolRun inspected = run({"inspect", package});
    ASSERT_EQ(inspected.code, pack::kExitOk) << inspected.err;
    for (const char* line : {"tag: package", "  id = 42", "  timestamp = 1000", "  expiration = 2000000000",
                             "  is_debug = 0", "  checksum = ", "  rc4key = "}) {
        EXPECT_NE(inspected.out.find(line), std::string::npos) << line << " in\n" << inspected.out;
    }
}

TEST_F(PackCliTest, EveryCommandHasItsHelpBeforeAnythingIsRead) {
    for (const char* command : {"keygen", "build", "inspect", "verify"}) {
        SCOPED_TRACE(command);
        const ToolRun help = run({command, file("absent"), "--help"});
        EXPECT_EQ(help.code, pack::kExitOk) << help.err;
        EXPECT_EQ(help.out.rfind(std::string("usage:\n  corvane-pack ") + command + " ", 0), 0u)
            << help.out;
    }
    EXPECT_FALSE(std::filesystem::exists(file("absent.pem")));
}

TEST_F(PackCliTest, DebugFlagMarksThePackage) {
    const ToolRun verified = run({"verify", built_package({"--debug"})});
    EXPECT_NE(verified.out.find("is_debug=1"), std::string::npos) << verified.out;
}

TEST_F(PackCliTest, EveryPackageGetsItsOwnRc4Key) {
    const Bytes first_chunk = [&] {
        Bytes bytes;
        EXPECT_TRUE(pack::read_file(built_package(), &bytes));
        return bytes;
    }();
    Bytes second;
    ASSERT_TRUE(pack::read_file(built_package(), &second));
    EXPECT_NE(first_chunk, second);
}

TEST_F(PackCliTest, PackageOfAnotherSaltFailsTheCheck) {
    const std::string other_salt(74, '4');
    const ToolRun verified = run({"verify", built_package({"--salt-hex", other_salt})});
    EXPECT_EQ(verified.code, pack::kExitCheckFailed);
    EXPECT_NE(verified.err.find("-10"), std::string::npos) << verified.err;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey openssl_read_key(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Bytes openssl_number(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

TEST_F(PackCliTest, KeygenWritesAKeyInTheBuildSettingsForm) {
    const ToolRun made = run({"keygen", file("server")});
    ASSERT_EQ(made.code, pack::kExitOk) << made.err;
    const std::string pem = text_of(file("server.pem"));
    const Pkey key = openssl_read_key(pem);
    ASSERT_NE(key, nullptr) << "OpenSSL must read the PEM key";
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);

    const Bytes modulus = openssl_number(key.get(), OSSL_PKEY_PARAM_RSA_N);
    EXPECT_EQ(text_of(file("server-modulus.hex")), pack::to_hex(modulus.data(), modulus.size()) + "\n");
    EXPECT_EQ(text_of(file("server-exponent.hex")), std::string(250, '0') + "010001\n");
    EXPECT_EQ(std::filesystem::status(file("server.pem")).permissions() &
                  std::filesystem::perms::group_read,
              std::filesystem::perms::none)
        << "the private key is for its owner only";

    // Packages signed with the new key open with its public half.
    const std::string package = built_package({"--key", file("server.pem")});
    const ToolRun inspected =
        run({"inspect", "--modulus-hex", text_of(file("server-modulus.hex")), package});
    EXPECT_EQ(inspected.code, pack::kExitOk) << inspected.err;
    const ToolRun with_build_key = run({"inspect", package});
    EXPECT_EQ(with_build_key.code, pack::kExitCheckFailed);

    const ToolRun again = run({"keygen", file("server")});
    EXPECT_EQ(again.code, pack::kExitCannotWrite);
    EXPECT_EQ(text_of(file("server.pem")), pem) << "an existing key is never overwritten";
}

// Both PEM forms OpenSSL writes read to the same numbers OpenSSL sees.
TEST_F(PackCliTest, SigningKeyReaderAgreesWithOpenSsl) {
    for (const bool traditional : {false, true}) {
        SCOPED_TRACE(traditional ? "RSA PRIVATE KEY" : "PRIVATE KEY");
        const Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
        ASSERT_NE(key, nullptr);
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        const int written =
            traditional
                ? PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                                       nullptr)
                : PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(written, 1);
        char* data = nullptr;
        const std::string pem(data, static_cast<size_t>(BIO_get_mem_data(bio.get(), &data)));
        pack::SigningKey read;
        std::string error;
        ASSERT_TRUE(pack::read_signing_key_pem(std::string(data, pem.size()), &read, &error)) << error;
        EXPECT_EQ(read.modulus, openssl_number(key.get(), OSSL_PKEY_PARAM_RSA_N));
        EXPECT_EQ(read.public_exponent, openssl_number(key.get(), OSSL_PKEY_PARAM_RSA_E));
        EXPECT_EQ(read.private_exponent, openssl_number(key.get(), OSSL_PKEY_PARAM_RSA_D));
    }
}

TEST_F(PackCliTest, UnusableKeysAreNamed) {
    const Pkey wide(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio.get(), wide.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    const std::string wide_pem(data, static_cast<size_t>(size));

    const struct {
        std::string pem;
        const char* message;
    } cases[] = {
        {"", "no PEM private key"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n", "no PEM private key"},
        {"-----BEGIN PRIVATE KEY-----\n!!!!\n-----END PRIVATE KEY-----\n", "not Base64"},
        {"-----BEGIN PRIVATE KEY-----\nMAMCAQA=\n-----END PRIVATE KEY-----\n", "not an RSA private key"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n", "encrypted"},
        {wide_pem, "not a 1024-bit"},
    };
    for (const auto& c : cases) {
        pack::SigningKey key;
        std::string error;
        EXPECT_FALSE(pack::read_signing_key_pem(c.pem, &key, &error)) << c.pem;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

struct BadInputCase {
    const char* name;
    std::vector<std::string> arguments;  // "@x" stands for the file x in the scratch directory
    int code;
    std::string message;
};

class PackCliBadInputTest : public PackCliTest, public testing::WithParamInterface<BadInputCase> {};

TEST_P(PackCliBadInputTest, ExitsWithItsCodeAndSaysWhy) {
    built_package();
    std::ofstream(file("short.sdb")) << "ab";
    Bytes tampered;
    ASSERT_TRUE(pack::read_file(file("script.sdb"), &tampered));
    tampered[100] ^= 1;
    ASSERT_TRUE(pack::write_file(file("tampered.sdb"), tampered));
    ASSERT_TRUE(pack::write_file(file("forged.sdb"),
                                 test_packages::forged_package(test_packages::sample_payload(100))));
    ASSERT_EQ(run({"build", "--expiration", "5", file("script.lua"), file("expired.sdb")}).code,
              pack::kExitOk);

    const std::string source = text_of(file("script.lua"));
    std::vector<std::string> arguments;
    for (const std::string& word : GetParam().arguments) {
        arguments.push_back(word.rfind('@', 0) == 0 ? file(word.substr(1)) : word);
    }
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.code, GetParam().code) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_EQ(text_of(file("script.lua")), source) << "a refused command leaves its input as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackCliBadInputTest,
    testing::Values(
        BadInputCase{"NoCommand", {}, pack::kExitUsage, "no command given (see corvane-pack --help)"},
        BadInputCase{"UnknownCommand", {"pack"}, pack::kExitUsage, "unknown command"},
        BadInputCase{
            "VersionWithMore", {"--version", "build"}, pack::kExitUsage, "unexpected argument 'build'"},
        BadInputCase{
            "EmptyInput", {"build", "", "@x.sdb"}, pack::kExitUsage, "the input file is an empty text"},
        BadInputCase{"EmptyValue",
                     {"build", "--luac", "", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--luac needs a value, not an empty text"},
        BadInputCase{"BuildWithoutFiles", {"build"}, pack::kExitUsage, "the input file is missing"},
        BadInputCase{
            "BuildWithoutOutput", {"build", "@script.lua"}, pack::kExitUsage, "the output file is missing"},
        BadInputCase{"OutputIsTheInput",
                     {"build", "@script.lua", "@./script.lua"},
                     pack::kExitUsage,
                     "is the input file"},
        BadInputCase{"BuildWithAThirdFile",
                     {"build", "@script.lua", "@x.sdb", "@y.sdb"},
                     pack::kExitUsage,
                     "unexpected argument '"},
        BadInputCase{"UnknownShortOption",
                     {"build", "-k", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "unknown option -k (see corvane-pack build --help)"},
        BadInputCase{"OptionTakesTheNextOption",
                     {"build", "--key", "--id", "1", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--key needs a value before --id"},
        BadInputCase{"NumberTakesTheInput",
                     {"build", "--id", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--id takes a decimal number from 0 to 2147483647, not '"},
        BadInputCase{"NegativeId",
                     {"build", "--id", "-1", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--id takes a decimal number from 0 to 2147483647, not '-1'"},
        BadInputCase{"NegativeTimestamp",
                     {"build", "--timestamp", "-5", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--timestamp takes a decimal number from 0"},
        BadInputCase{"NegativeExpiration",
                     {"build", "--expiration", "-1", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--expiration takes a decimal number from 0"},
        BadInputCase{"UnknownOption",
                     {"build", "--colour", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "unknown option --colour"},
        BadInputCase{"OptionWithoutValue",
                     {"build", "@script.lua", "@x.sdb", "--id"},
                     pack::kExitUsage,
                     "--id needs a value"},
        BadInputCase{"NumberNotDecimal",
                     {"build", "--id", "12x", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--id takes"},
        BadInputCase{"NumberBeyond32Bits",
                     {"build", "--expiration", "4294967296", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--expiration takes"},
        BadInputCase{"SaltNotHex",
                     {"build", "--salt-hex", "zz", "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--salt-hex takes 74 hexadecimal digits, not 'zz'"},
        BadInputCase{"SaltNotPrintable",
                     {"build", "--salt-hex", std::string(74, '0'), "@script.lua", "@x.sdb"},
                     pack::kExitUsage,
                     "--salt-hex: the salt's bytes must be printable ASCII"},
        BadInputCase{"KeyIsAFolder",
                     {"build", "--key", "@", "@script.lua", "@x.sdb"},
                     pack::kExitBadKey,
                     "it is a folder"},
        BadInputCase{"KeyMissing",
                     {"build", "--key", "@absent.pem", "@script.lua", "@x.sdb"},
                     pack::kExitBadKey,
                     "unusable key"},
        BadInputCase{"KeyNotPem",
                     {"build", "--key", "@script.lua", "@script.lua", "@x.sdb"},
                     pack::kExitBadKey,
                     "no PEM private key"},
        BadInputCase{"InputMissing",
                     {"build", "@absent.lua", "@x.sdb"},
                     pack::kExitBadInput,
                     "absent.lua: no such file"},
        BadInputCase{"InputIsAFolder", {"build", "@", "@x.sdb"}, pack::kExitBadInput, "it is a folder"},
        BadInputCase{"InputDoesNotCompile",
                     {"build", "@broken.lua", "@x.sdb"},
                     pack::kExitBadInput,
                     "broken.lua:1: unexpected symbol near '='"},
        BadInputCase{"InputIsABrokenChunk",
                     {"build", "@short.sdb", "@x.sdb"},
                     pack::kExitBadInput,
                     "does not compile"},
        BadInputCase{
            "InputIsNoChunk", {"build", "@script.sdb", "@x.sdb"}, pack::kExitBadInput, "does not compile"},
        BadInputCase{"OutputNotWritable",
                     {"build", "@script.lua", "@absent/x.sdb"},
                     pack::kExitCannotWrite,
                     "cannot write"},
        BadInputCase{"InspectMissingFile", {"inspect", "@absent.sdb"}, pack::kExitBadInput, "cannot read"},
        BadInputCase{"InspectWithoutFile", {"inspect"}, pack::kExitUsage, "the package file is missing"},
        BadInputCase{"InspectNotAPackage",
                     {"inspect", "@script.lua"},
                     pack::kExitBadInput,
                     "is not a whole number of 128-byte blocks"},
        BadInputCase{"InspectShortFile", {"inspect", "@short.sdb"}, pack::kExitBadInput, "too short"},
        BadInputCase{"InspectBadModulus",
                     {"inspect", "--modulus-hex", "12", "@script.sdb"},
                     pack::kExitUsage,
                     "256 hexadecimal digits"},
        BadInputCase{"InspectTampered", {"inspect", "@tampered.sdb"}, pack::kExitCheckFailed, "the header"},
        BadInputCase{"VerifyMissingFile", {"verify", "@absent.sdb"}, pack::kExitBadInput, "no such file"},
        BadInputCase{"VerifyFolder", {"verify", "@"}, pack::kExitBadInput, "it is a folder"},
        BadInputCase{"VerifyTwoFiles",
                     {"verify", "@script.sdb", "@script.sdb"},
                     pack::kExitUsage,
                     "unexpected argument '"},
        BadInputCase{"VerifyNotAPackage",
                     {"verify", "@script.lua"},
                     pack::kExitCheckFailed,
                     "refused with -15: the header length"},
        BadInputCase{
            "VerifyShortFile", {"verify", "@short.sdb"}, pack::kExitCheckFailed, "too short for a package"},
        BadInputCase{"VerifyExpired",
                     {"verify", "@expired.sdb"},
                     pack::kExitCheckFailed,
                     "refused with -15: the package expired at 5 "},
        BadInputCase{
            "VerifyTampered", {"verify", "@tampered.sdb"}, pack::kExitCheckFailed, "refused with -8"},
        BadInputCase{"VerifyForged",
                     {"verify", "@forged.sdb"},
                     pack::kExitCheckFailed,
                     "refused with -8: the header does not open with the build's key (1 blocks"},
        BadInputCase{
            "InspectForged", {"inspect", "@forged.sdb"}, pack::kExitCheckFailed, "1 blocks not below"},
        BadInputCase{"KeygenWithoutPrefix", {"keygen"}, pack::kExitUsage, "the output prefix is missing"},
        BadInputCase{
            "KeygenTwoPrefixes", {"keygen", "@a", "@b"}, pack::kExitUsage, "unexpected argument '"}),
    test_support::ByCaseName());

}  // namespace
