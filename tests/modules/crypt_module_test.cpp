// The crypt module as scripts use it: objects and their methods, the results written into the
// script's strings and nowhere past them, the argument errors; natively also against OpenSSL
// and zlib on random inputs.
#include "modules/crypt_module.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/rsa.h"
#include "crypto/test_bytes.h"
#include "script/lua_test_state.h"
#include "support/lua_chunks.h"

#if CORVANE_TEST_ORACLES
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>

#include "corvane/build_settings.h"
#include "crypto/openssl_oracle.h"
#endif

namespace {

using test_bytes::Bytes;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CryptModule : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(rsa_load_key()); }

    CryptModule() { open_crypt_module(L()); }

    lua_State* L() { return state_.get(); }

    void set_global(const char* name, const std::string& bytes) {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), name);
    }

    std::string global(const char* name) {
        lua_getglobal(L(), name);
        size_t length = 0;
        const char* bytes = lua_tolstring(L(), -1, &length);
        std::string value = bytes != nullptr ? std::string(bytes, length) : "(not a string)";
        lua_pop(L(), 1);
        return value;
    }

    std::string run(const std::string& source) { return lua_test::run_source(L(), source); }

    // Runs source compiled once per fixture, for the loops that call it many times: "" or
    // "error: " and the message.
    std::string run_cached(const std::string& source) {
        auto [entry, fresh] = chunks_.try_emplace(source);
        if (fresh) {
            entry->second = test_support::compile_lua(source, "=test");
        }
        int status = lua_test::load_canonical(L(), entry->second, "=test");
        if (status == 0) {
            status = lua_pcall(L(), 0, 0, 0);
        }
        std::string result = status == 0 ? "" : "error: " + std::string(lua_tostring(L(), -1));
        lua_settop(L(), 0);
        return result;
    }

    // Calls crypt.<function>(a, b) on the two strings and gives what b holds afterwards.
    std::string call_in_place(const std::string& function, const std::string& a, const std::string& b) {
        set_global("a", a);
        set_global("b", b);
        const std::string error = run_cached("crypt." + function + "(a, b)");
        return error.empty() ? global("b") : error;
    }

    lua_test::StatePointer state_ = lua_test::open_state();
    std::map<std::string, std::vector<uint8_t>> chunks_;
};

// Digests as hex text, read from the table's keys 0 to 15.
constexpr const char* kHexDigest =
    "local function hex(t)\n"
    "  local s = {}\n"
    "  for i = 0, 15 do s[#s + 1] = string.format('%02x', t[i]) end\n"
    "  return table.concat(s)\n"
    "end\n";

TEST_F(CryptModule, Md5DigestTableHasKeysZeroToFifteen) {
    EXPECT_EQ(run(std::string(kHexDigest) + "local t = crypt.md5_finish(crypt.md5_start())\n"
                                            "return hex(t), t[16], #t, type(t[0])"),
              "d41d8cd98f00b204e9800998ecf8427e,nil,15,number");
}

// The method on a context and the module function with the context are one call; pieces and
// empty updates make no difference to the digest.
TEST_F(CryptModule, Md5MethodsAndModuleFunctionsHashAlike) {
    EXPECT_EQ(run(std::string(kHexDigest) +
                  "local a, b = crypt.md5_start(), crypt.md5_start()\n"
                  "a:update('message ') a:update('') a:update('digest')\n"
                  "crypt.md5_update(b, 'message digest') crypt.md5_update(b, '')\n"
                  "return hex(a:finish()), hex(crypt.md5_finish(b))"),
              "f96b697d7cb7938d525a2f31aaf161d0,f96b697d7cb7938d525a2f31aaf161d0");
}

struct KeyEquivalence {
    const char* start_arguments;  // the arguments of rc4_start, as script text
    const char* raw_key;          // the raw key that must give the same key stream
};

// Flags truncate; only 1 means hex; a hex text keys with half its length (rounded down) of
// decoded bytes, non-digits counting as 0; only the first 256 key bytes matter.
TEST_F(CryptModule, Rc4KeysFromRawAndHexText) {
    const std::vector<KeyEquivalence> cases = {
        {"'Key'", "'Key'"},
        {"'Key', 0", "'Key'"},
        {"'Key', nil", "'Key'"},
        {"'4b6579', 1", "'Key'"},
        {"'4B6579', 1.5", "'Key'"},
        {"'4b65795', 1", "'Key'"},
        {"'4b6579', 0.9", "'4b6579'"},
        {"'4b6579', 2", "'4b6579'"},
        {"'4b6579', -1", "'4b6579'"},
        {"'4b6579', '1'", "'Key'"},
        {"'zz', 1", "'\\0'"},
        {"'00', 1", "'\\0'"},
        {"string.rep('ab', 300), 1", "string.rep('\\171', 256)"},
        {"string.rep('xyz', 100)", "string.rep('xyz', 100):sub(1, 256)"},
    };
    for (const KeyEquivalence& row : cases) {
        EXPECT_EQ(run("local a = crypt.rc4_start(" + std::string(row.start_arguments) +
                      ")\n"
                      "local b = crypt.rc4_start(" +
                      row.raw_key +
                      ")\n"
                      "for i = 1, 300 do\n"
                      "  if a:next_byte() ~= b:next_byte() then return 'differs at ' .. i end\n"
                      "end\n"
                      "return 'same'"),
                  "same")
            << row.start_arguments;
    }
}

// The published test vector; two updates and next_byte continue one key stream, in place.
TEST_F(CryptModule, Rc4UpdatesContinueOneKeyStreamInPlace) {
    set_global("whole", std::string("Plaintext\0\0\0", 12));
    set_global("first", "Plain");
    set_global("second", "text");
    EXPECT_EQ(run("crypt.rc4_update(crypt.rc4_start('Key'), whole)\n"
                  "local state = crypt.rc4_start('Key')\n"
                  "state:update(first) crypt.rc4_update(state, second) state:update('')\n"
                  "return state:next_byte() == whole:byte(10), state:next_byte() == whole:byte(11),"
                  " crypt.rc4_start('Key'):next_byte()"),
              "true,true,235");
    EXPECT_EQ(test_bytes::to_hex(test_bytes::from_text(global("whole").substr(0, 9))),
              "bbf316e8d940af0ad3");
    EXPECT_EQ(global("first") + global("second"), global("whole").substr(0, 9));
}

// A number passed for a string is converted on the stack: the script's number is untouched.
TEST_F(CryptModule, NumbersStandForTheirTextForm) {
    EXPECT_EQ(run("local n = 12345\n"
                  "crypt.rc4_update(crypt.rc4_start('k'), n)\n"
                  "return n, crypt.adler_crc(123) == crypt.adler_crc('123')"),
              "12345,true");
}

TEST_F(CryptModule, AdlerChecksumReadsAsSigned) {
    EXPECT_EQ(run("return crypt.adler_crc(''), crypt.adler_crc('abc'),"
                  " crypt.adler_crc(string.rep('\\255', 1000))"),
              "1,38600999,-420879290");
}

struct InPlaceCase {
    const char* function;
    std::string first;
    std::string out;       // the out string passed
    std::string expected;  // what it holds afterwards, or the error
};

std::string bytes(const char* text, size_t length) { return std::string(text, length); }

// The result and its zero byte land at the start of out; the rest of out keeps its bytes; an
// out string too short is refused before anything is written.
TEST_F(CryptModule, Base64WritesIntoTheOutStringAndNoFurther) {
    const std::string too_short = "error: test:1: bad argument #2 to '";
    const std::vector<InPlaceCase> cases = {
        {"b64_encode", "", "#", bytes("\0", 1)},
        {"b64_encode", "", "xyz", bytes("\0yz", 3)},
        {"b64_encode", "a", "12345", bytes("YQ==\0", 5)},
        {"b64_encode", "ab", "......", bytes("YWI=\0.", 6)},
        {"b64_encode", "abc", "-----", bytes("YWJj\0", 5)},
        {"b64_encode", bytes("\0\xff\x10\x20", 4), "_________", bytes("AP8QIA==\0", 9)},
        {"b64_encode", "a", "1234", too_short + "b64_encode' (out string too short)"},
        {"b64_encode", "", "", too_short + "b64_encode' (out string too short)"},
        {"b64_decode", "QQ==", "xyz", "Ayz"},
        {"b64_decode", "QUI=", "xyz", "ABz"},
        {"b64_decode", "QUJD", "xyz", "ABC"},
        {"b64_decode", "QUJDRA==", "123456", "ABCD56"},
        {"b64_decode", "", "", ""},
        // Only the text up to its first zero byte is read, and only its size is required.
        {"b64_decode", bytes("QUJD\0QUJD", 9), "xyz", "ABC"},
        {"b64_decode", "QUJD", "xy", too_short + "b64_decode' (out string too short)"},
        {"b64_decode", "QQ", "xy", too_short + "b64_decode' (out string too short)"},
    };
    for (const InPlaceCase& row : cases) {
        EXPECT_EQ(call_in_place(row.function, row.first, row.out), row.expected)
            << row.function << "('" << row.first << "', '" << row.out << "')";
        if (row.expected.starts_with("error: ")) {
            EXPECT_EQ(global("b"), row.out) << row.function << " wrote into a refused out string";
        }
    }
}

// Each group is written behind the characters still to be read.
TEST_F(CryptModule, Base64DecodesIntoItsOwnText) {
    set_global("text", "QUJDREVG");
    EXPECT_EQ(run_cached("crypt.b64_decode(text, text)"), "");
    EXPECT_EQ(global("text"), "ABCDEFVG");
}

// The modulus is below 2^1024, so a block of 0xff bytes is not below it.
TEST_F(CryptModule, RsaDecryptReplacesTheFirst128BytesInPlace) {
    Bytes block = test_bytes::random_bytes(kRsaBlockSize + 12, 7);
    block[0] = 0x01;
    Bytes expected = block;
    int32_t out_length = kRsaBlockSize;
    ASSERT_EQ(rsa_public_block(expected.data(), &out_length, expected.data(), kRsaBlockSize), 0);

    set_global("block", text_of(block));
    set_global("high", std::string(kRsaBlockSize, '\xff'));
    EXPECT_EQ(run_cached("crypt.rsa_decrypt(block) crypt.rsa_decrypt(high)"), "");
    EXPECT_EQ(global("block"), text_of(expected));
    EXPECT_EQ(global("high"), std::string(kRsaBlockSize, '\xff'));
}

struct ErrorCase {
    const char* statement;
    const char* message;
};

TEST_F(CryptModule, ReportsArgumentErrorsInTheStandardForm) {
    const std::vector<ErrorCase> cases = {
        {"crypt.md5_update(crypt.rc4_start('k'), 'x')",
         "bad argument #1 to 'md5_update' (md5context* expected, got userdata)"},
        {"crypt.md5_finish(5)", "bad argument #1 to 'md5_finish' (md5context* expected, got number)"},
        {"crypt.md5_update(crypt.md5_start())",
         "bad argument #2 to 'md5_update' (string expected, got no value)"},
        {"crypt.md5_start():update()", "bad argument #1 to 'update' (string expected, got no value)"},
        {"crypt.md5_start().update(crypt.md5_start)",
         "bad argument #1 to 'update' (md5context* expected, got function)"},
        {"crypt.rc4_update(crypt.md5_start(), 'x')",
         "bad argument #1 to 'rc4_update' (rc4* expected, got userdata)"},
        {"crypt.rc4_start('k').next_byte({})", "bad argument #1 to 'next_byte' (rc4* expected, got table)"},
        {"crypt.rc4_start({})", "bad argument #1 to 'rc4_start' (string expected, got table)"},
        {"crypt.rc4_start('k', 'x')", "bad argument #2 to 'rc4_start' (number expected, got string)"},
        // An empty key would leave the data unenciphered.
        {"crypt.rc4_start('')", "bad argument #1 to 'rc4_start' (key of at least one byte expected)"},
        {"crypt.rc4_start('a', 1)", "bad argument #1 to 'rc4_start' (key of at least one byte expected)"},
        {"crypt.adler_crc()", "bad argument #1 to 'adler_crc' (string expected, got no value)"},
        {"crypt.rsa_decrypt(string.rep('x', 127))",
         "bad argument #1 to 'rsa_decrypt' (block of at least 128 bytes expected)"},
        {"crypt.b64_encode('x')", "bad argument #2 to 'b64_encode' (string expected, got no value)"},
        {"crypt.b64_decode(nil, 'x')", "bad argument #1 to 'b64_decode' (string expected, got nil)"},
    };
    for (const ErrorCase& row : cases) {
        EXPECT_EQ(run(row.statement), "error: test:1: " + std::string(row.message)) << row.statement;
    }
}

TEST_F(CryptModule, RegistersTheObjectTypesAndOpensWithoutChangingTheStack) {
    lua_pushinteger(L(), 7);
    open_crypt_module(L());
    EXPECT_EQ(lua_gettop(L()), 1);
    lua_settop(L(), 0);
    EXPECT_EQ(run("local md5 = getmetatable(crypt.md5_start())\n"
                  "local rc4 = getmetatable(crypt.rc4_start('k'))\n"
                  "local reg = debug.getregistry()\n"
                  "return md5 == reg['md5context*'], md5.__index == md5, md5.__gc,"
                  " type(md5.update), type(md5.finish),"
                  " rc4 == reg['rc4*'], rc4.__index == rc4, rc4.__gc,"
                  " type(rc4.update), type(rc4.next_byte)"),
              "true,true,nil,function,function,true,true,nil,function,function");
}

#if CORVANE_TEST_ORACLES

class CryptOracle : public CryptModule {
protected:
    static void SetUpTestSuite() {
        CryptModule::SetUpTestSuite();
        providers_.load();
    }
    static void TearDownTestSuite() { providers_.unload(); }

    static inline openssl_oracle::Providers providers_;
    std::mt19937 random_{4711};
};

std::vector<size_t> oracle_lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 130; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {255, 256, 257, 1000, 4096, 5551, 65537}) {
        lengths.push_back(n);
    }
    return lengths;
}

// The data goes in as random pieces, through the method and the module function in turn.
TEST_F(CryptOracle, Md5MatchesOpenSsl) {
    for (size_t length : oracle_lengths()) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length));
        set_global("data", text_of(data));
        set_global("cut", std::to_string(std::uniform_int_distribution<size_t>(0, length)(random_)));
        ASSERT_EQ(run_cached(std::string(kHexDigest) +
                             "local c = crypt.md5_start()\n"
                             "c:update(data:sub(1, cut)) crypt.md5_update(c, data:sub(cut + 1))\n"
                             "digest = hex(c:finish())"),
                  "");
        EXPECT_EQ(global("digest"), openssl_oracle::md5(data)) << "length " << length;
    }
}

// Keys of every length that reaches the schedule, raw and as hex text; the data in two
// pieces, then key-stream bytes.
TEST_F(CryptOracle, Rc4MatchesOpenSsl) {
    constexpr size_t kTail = 16;
    for (size_t key_length = 1; key_length <= 256; key_length += key_length < 20 ? 1 : 17) {
        const Bytes key = test_bytes::random_bytes(key_length, static_cast<uint32_t>(key_length));
        const size_t length = std::uniform_int_distribution<size_t>(0, 600)(random_);
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length + 1000));
        const Bytes stream = openssl_oracle::rc4(key, Bytes(length + kTail));
        Bytes expected(length);
        for (size_t k = 0; k < length; ++k) {
            expected[k] = data[k] ^ stream[k];
        }
        const std::string tail = test_bytes::to_hex(stream.data() + length, kTail);
        for (const bool hex : {false, true}) {
            SCOPED_TRACE("key length " + std::to_string(key_length) + (hex ? " as hex" : ""));
            set_global("key", hex ? test_bytes::to_hex(key) : text_of(key));
            set_global("flag", hex ? "1" : "0");
            const size_t cut = length / 3;
            set_global("first", text_of(Bytes(data.begin(), data.begin() + cut)));
            set_global("second", text_of(Bytes(data.begin() + cut, data.end())));
            ASSERT_EQ(run_cached("local state = crypt.rc4_start(key, tonumber(flag))\n"
                                 "state:update(first) crypt.rc4_update(state, second)\n"
                                 "local t = {}\n"
                                 "for i = 1, 16 do t[i] = string.format('%02x', state:next_byte()) end\n"
                                 "tail = table.concat(t)"),
                      "");
            EXPECT_EQ(global("first") + global("second"), text_of(expected));
            EXPECT_EQ(global("tail"), tail);
        }
    }
}

std::string bn_public_block(const Bytes& block) {
    auto bn = [](const Bytes& bytes) {
        return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    };
    const Bytes modulus = {CORVANE_RSA_MODULUS_BYTES};
    const Bytes exponent = {CORVANE_RSA_EXPONENT_BYTES};
    BIGNUM* c = bn(block);
    BIGNUM* n = bn(modulus);
    BIGNUM* e = bn(exponent);
    BIGNUM* m = BN_new();
    BN_CTX* context = BN_CTX_new();
    Bytes out(kRsaBlockSize);
    if (BN_cmp(c, n) < 0) {
        EXPECT_EQ(BN_mod_exp(m, c, e, n, context), 1);
        EXPECT_EQ(BN_bn2binpad(m, out.data(), kRsaBlockSize), kRsaBlockSize);
    } else {
        out = block;
    }
    for (BIGNUM* number : {c, n, e, m}) {
        BN_free(number);
    }
    BN_CTX_free(context);
    return text_of(out);
}

// Random blocks straddle the modulus, so both the operation and the refusal are met; bytes past
// the first 128 stay as they were.
TEST_F(CryptOracle, RsaDecryptMatchesOpenSslArithmetic) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        const Bytes block = test_bytes::random_bytes(kRsaBlockSize + seed % 5, seed);
        const Bytes head(block.begin(), block.begin() + kRsaBlockSize);
        const std::string rest(block.begin() + kRsaBlockSize, block.end());
        set_global("block", text_of(block));
        ASSERT_EQ(run_cached("crypt.rsa_decrypt(block)"), "");
        EXPECT_EQ(global("block"), bn_public_block(head) + rest) << "seed " << seed;
    }
}

TEST_F(CryptOracle, AdlerMatchesZlib) {
    for (size_t length : oracle_lengths()) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length) + 7);
        set_global("data", text_of(data));
        ASSERT_EQ(run_cached("sum = tostring(crypt.adler_crc(data))"), "");
        const auto expected = static_cast<int32_t>(adler32(1, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(global("sum"), std::to_string(expected)) << "length " << length;
    }
}

// Encoding matches OpenSSL's block encoder; decoding gives the data back.
TEST_F(CryptOracle, Base64MatchesOpenSslAndRoundTrips) {
    for (size_t length : oracle_lengths()) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length) + 3);
        std::string expected((length + 2) / 3 * 4 + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(),
                        static_cast<int>(length));
        const std::string encoded =
            call_in_place("b64_encode", text_of(data), std::string(expected.size(), '~'));
        EXPECT_EQ(encoded, expected) << "length " << length;
        const std::string decoded =
            call_in_place("b64_decode", encoded, std::string((length + 2) / 3 * 3, '~'));
        EXPECT_EQ(decoded.substr(0, length), text_of(data)) << "length " << length;
    }
}

#endif

}  // namespace
