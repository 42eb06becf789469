// The client script's impression files and their signature: HMAC-MD5 against the published
// vectors everywhere and OpenSSL's HMAC natively, the exact file form, and commits split by
// impression_size into whole files that the next session finds and queues.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"

#if CORVANE_TEST_ORACLES
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

constexpr char kDriver[] = R"lua(
local function from_hex(text)
  return (string.gsub(text, "%x%x", function(pair) return string.char(tonumber(pair, 16)) end))
end

function hmac_case()
  local key, message = string.match(input, "^(%x*) (%x*)$")
  return digest.hmac_md5_hex(from_hex(key), from_hex(message))
end

function file_text_case()
  local records = {}
  for i = 1, 3 do
    records[i] = { sequence = 40 + i, campaign = 3, content = "ad-3.bik", cell = i,
                   served = 1798100000 + i, viewable = i ~= 2, in_view_ms = 1000 * i }
  end
  return impressions.file_text({ user = 17, session = "abc", app = 317 }, records, input)
end

-- input: the number of records to commit. Returns the sequence before, the sequence stored
-- after, the files written and the queue.
function commit_case()
  fs.mkdir("ads")
  impressions.start()
  impressions.queue_earlier()
  local before = impressions.sequence
  for i = 1, tonumber(input) do
    impressions.add({ campaign = 5, content = "a.bik", cell = i, served = 1798100000,
                      viewable = true, in_view_ms = 1200 })
  end
  local written = impressions.commit()
  return before, reg.get_int(impressions.SEQUENCE_KEY, -1), written, #impressions.pending,
         table.concat(impression_queue.list(), " ")
end

function queued_at_start()
  impressions.start()
  impressions.queue_earlier()
  return table.concat(impression_queue.list(), " ")
end
)lua";

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string repeated(char c, size_t count) { return std::string(count, c); }

std::string counting_bytes(int first, int last) {
    std::string bytes;
    for (int i = first; i <= last; ++i) bytes += static_cast<char>(i);
    return bytes;
}

class ImpressionFiles : public client_test::SharedHostTest<testing::Test> {
protected:
    static std::string hmac(const std::string& key, const std::string& message) {
        return host(kDriver).call("hmac_case", hex(key) + " " + hex(message));
    }
};

TEST_F(ImpressionFiles, HmacMatchesThePublishedVectors) {
    struct Vector {
        std::string key, message;
        const char* mac;
    };
    const std::vector<Vector> vectors = {
        {repeated('\x0b', 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {repeated('\xaa', 16), repeated('\xdd', 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {counting_bytes(1, 25), repeated('\xcd', 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {repeated('\x0c', 16), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {repeated('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {repeated('\xaa', 80), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(hmac(vector.key, vector.message), vector.mac) << vector.message;
    }
}

#if CORVANE_TEST_ORACLES
std::string openssl_hmac(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    return hex(std::string(reinterpret_cast<char*>(mac), length));
}

TEST_F(ImpressionFiles, HmacAgreesWithOpenSslOnRandomKeysAndMessages) {
    std::mt19937 random(20261224);
    // Keys around the 64-byte block, where the key is hashed first, and messages around it.
    for (const size_t key_size : {0, 1, 32, 63, 64, 65, 200}) {
        for (const size_t message_size : {0, 1, 55, 56, 64, 1000}) {
            std::string key(key_size, '\0'), message(message_size, '\0');
            for (char& c : key) c = static_cast<char>(random());
            for (char& c : message) c = static_cast<char>(random());
            EXPECT_EQ(hmac(key, message), openssl_hmac(key, message)) << key_size << " " << message_size;
        }
    }
}
#endif

TEST_F(ImpressionFiles, FileHasTheHeaderOneLinePerRecordAndTheSignatureOfAllBeforeIt) {
    const std::string key = "00112233445566778899aabbccddeeff";
    const std::string text = host(kDriver).call("file_text_case", key);
    const std::string body =
        "v=1&user=17&session=abc&app=317\n"
        "id=17-41&campaign=3&content=ad-3.bik&cell=1&served=1798100001&viewable=1&in_view_ms=1000\n"
        "id=17-42&campaign=3&content=ad-3.bik&cell=2&served=1798100002&viewable=0&in_view_ms=2000\n"
        "id=17-43&campaign=3&content=ad-3.bik&cell=3&served=1798100003&viewable=1&in_view_ms=3000\n";
    ASSERT_EQ(text.substr(0, body.size()), body);
    const std::string signature = text.substr(body.size());
    ASSERT_TRUE(std::regex_match(signature, std::regex("hmac=[0-9a-f]{32}\n"))) << signature;
    EXPECT_EQ(signature.substr(5, 32), hmac(key, body));
#if CORVANE_TEST_ORACLES
    EXPECT_EQ(signature.substr(5, 32), openssl_hmac(key, body));
#endif
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

class ImpressionCommit : public testing::Test {
protected:
    RegistrySandbox registry_;
};

TEST_F(ImpressionCommit, SplitsByImpressionSizeNumbersOnceAndLeavesFilesForTheNextSession) {
    constexpr char kKey[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    std::vector<std::string> names;
    std::filesystem::path cache;
    {
        client_test::ClientScriptHost host(kDriver);
        cache = host.runtime.file("ads").parent_path();
        host.runtime.session.impression_size = 2;
        host.runtime.session.internal->target_id = 23;
        std::strcpy(host.runtime.session.internal->session, "s1");
        // Without a client key nothing can be signed: the records wait.
        EXPECT_EQ(split(host.call("commit_case", "1"), ',')[2], "0");

        std::strcpy(host.runtime.session.internal->client_key, kKey);
        const std::vector<std::string> result = split(host.call("commit_case", "4"), ',');
        ASSERT_EQ(result.size(), 5u);
        const long before = std::stol(result[0]);
        EXPECT_EQ(std::stol(result[1]), before + 5);
        EXPECT_EQ(result[2], "3");
        EXPECT_EQ(result[3], "0");
        names = split(result[4], ' ');
        ASSERT_EQ(names.size(), 3u);

        long expected_id = before + 1;
        for (size_t file = 0; file < names.size(); ++file) {
            const std::string text = file_text(host.runtime.file(names[file]));
            const size_t signature = text.rfind("hmac=");
            ASSERT_NE(signature, std::string::npos) << names[file];
            const std::string body = text.substr(0, signature);
#if CORVANE_TEST_ORACLES
            EXPECT_EQ(text.substr(signature + 5, 32), openssl_hmac(kKey, body));
#endif
            const std::vector<std::string> lines = split(body, '\n');
            // The header, the records, and the empty text after the last line end.
            EXPECT_EQ(lines.front(), "v=1&user=23&session=s1&app=1");
            EXPECT_EQ(lines.size() - 2, file < 2 ? 2u : 1u) << names[file];
            for (size_t line = 1; line + 1 < lines.size(); ++line) {
                EXPECT_EQ(lines[line].substr(0, lines[line].find('&')),
                          "id=23-" + std::to_string(expected_id++));
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(cache / "ads")) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
        std::ofstream(cache / "ads" / "i-9999999999.imp.tmp") << "v=1&user=23&session=s1&app=1\nid=23-";
        // The cache stays for the next session.
        std::filesystem::rename(cache, cache.string() + "-kept");
    }
    client_test::ClientScriptHost next(kDriver);
    const std::filesystem::path next_cache = next.runtime.file("ads").parent_path();
    std::filesystem::remove_all(next_cache);
    std::filesystem::rename(cache.string() + "-kept", next_cache);
    EXPECT_EQ(next.call("queued_at_start"), names[0] + " " + names[1] + " " + names[2]);
    EXPECT_FALSE(std::filesystem::exists(next.runtime.file("ads/i-9999999999.imp.tmp")));
}

}  // namespace
