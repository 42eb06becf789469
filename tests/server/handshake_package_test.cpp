// The handshake and the package endpoint, against the data directory init makes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "client_key.h"
#include "crypto/base64.h"
#include "crypto/rsa.h"
#include "http_date.h"
#include "http_time.h"
#include "server_fixture.h"
#include "text/url_text.h"

namespace server_test {
namespace {

using server::Reply;

// The search stops at the first field whose name matches exactly, case included. A missing field
// and one with an empty value both give an empty string.
std::string field_of(const Reply& reply, const std::string& name) {
    for (const auto& [field, value] : reply.fields) {
        if (field == name) return value;
    }
    return {};
}

// What the client's public-key step makes of a ClientKey: the text before the first zero byte.
std::string recovered_key(const std::string& client_key) {
    // The decoded bytes must hold a whole RSA block, so the buffer takes the upper bound for this
    // text length, plus one byte.
    std::vector<uint8_t> block(
        static_cast<size_t>(base64_decoded_bound(static_cast<int32_t>(client_key.size()))) + 1);
    const int32_t length = base64_decode(client_key.c_str(), block.data());
    // These are EXPECT checks because an ASSERT can only return from a void function, and this one
    // returns the text.
    EXPECT_EQ(length, kRsaBlockSize);
    EXPECT_TRUE(rsa_load_key());
    int32_t out_length = kRsaBlockSize;
    // The same buffer is input and output, so the recovered text replaces the decoded block.
    EXPECT_EQ(rsa_public_block(block.data(), &out_length, block.data(), kRsaBlockSize), 0);
    // The length is capped at the block size, so a block without a zero byte is still read within
    // bounds. A block that begins with zero gives an empty string.
    return std::string(reinterpret_cast<const char*>(block.data()),
                       strnlen(reinterpret_cast<const char*>(block.data()), kRsaBlockSize));
}

using HandshakeTest = ServerTest;

TEST_P(HandshakeTest, AKeyWhoseBlockTheClientWouldReadAsNoneIsNotOffered) {
    // Keys in a fixed order, so the search ends at the same key on every run.
    int offered = 0;
    bool refused_one = false;
    // The limit leaves ample room: at one refusal in 256, 4000 keys would hold about 15, and the
    // loop ends at the first.
    for (int n = 0; n < 4000 && !refused_one; ++n) {
        // Room for 32 hex digits and the terminating zero; n = 10 gives thirty zeros followed by
        // "0a".
        char key[33];
        std::snprintf(key, sizeof key, "%032x", n);
        const std::string block = server::client_key_block(key, context_->signing_key());
        // An empty block is how client_key_block says that this key can't be used.
        if (block.empty()) {
            refused_one = true;
        } else {
            EXPECT_EQ(recovered_key(block), key);
            ++offered;
        }
    }
    // About one block in 256 begins with a zero byte.
    EXPECT_TRUE(refused_one);
    // Without this, a function that refused every key would pass.
    EXPECT_GT(offered, 0);
}

TEST_P(HandshakeTest, FirstContactGetsAnIdAndAKeyThatTheClientRecovers) {
    const Reply reply =
        get("/?MessageId=100&Platform=1&ApplicationId=317&UserId=0&Level=0&script_ver=0&SDKVersion=2201");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(field_of(reply, "message_id"), "500");
    // These are upper limits on the whole reply, so a field added to the handshake must keep it
    // within 1023 bytes and 16 pairs.
    EXPECT_LE(reply.body.size(), 1023u);
    auto pairs = pairs_of(reply.body);
    EXPECT_LE(pairs.size(), 16u);
    const int32_t user = std::stoi(pairs["UserId"]);
    EXPECT_GT(user, 0);
    EXPECT_EQ(pairs["SessionID"].size(), 32u);
    EXPECT_EQ(pairs["ServerTime"], std::to_string(kNow));
    for (const char* server : {"Content", "Impression", "Audit"}) {
        EXPECT_EQ(pairs[std::string(server) + "Address"], "127.0.0.1");
        EXPECT_EQ(pairs[std::string(server) + "Port"], "4077");
    }
    const std::string key = key_of(user);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(recovered_key(pairs["ClientKey"]), key);
    char url[512];
    // The URL itself contains "&" and "=", which also separate the reply's own pairs, so it
    // travels escaped and is unescaped before the comparison.
    ASSERT_TRUE(text::url_unescape(pairs["ScriptURL"].c_str(), url, sizeof url));
    EXPECT_STREQ(url, "http://127.0.0.1:4077/?MessageId=250&ScriptId=1");
    // Absence is tested with count, which tells a missing name from one with an empty value.
    EXPECT_EQ(pairs.count("Disabled"), 0u);
}

TEST_P(HandshakeTest, AKnownUserIsAnsweredWithItselfAndNeverGetsItsKeyAgain) {
    const int32_t user = new_user();
    const Reply reply = get("/?MessageId=100&ApplicationId=317&UserId=" + std::to_string(user));
    ASSERT_EQ(reply.status, 200);
    auto pairs = pairs_of(reply.body);
    EXPECT_EQ(pairs["UserId"], std::to_string(user));
    EXPECT_EQ(pairs.count("ClientKey"), 0u);
    // One session comes from new_user and one from this request, while the user is still the same
    // one.
    EXPECT_EQ(store_->figures().sessions, 2);
    EXPECT_EQ(store_->figures().users, 1);
}

TEST_P(HandshakeTest, AnImpossibleUserIdIsAFirstContact) {
    const int32_t first = new_user();
    // 4294967297 is 2^32 + 1, which would turn into user 1 if it were cut to 32 bits; -2147483648
    // is the lowest 32-bit value.
    for (const char* asked : {"0", "-5", "4294967297", "-2147483648"}) {
        SCOPED_TRACE(asked);
        const Reply reply = get(std::string("/?MessageId=100&ApplicationId=317&UserId=") + asked);
        ASSERT_EQ(reply.status, 200);
        auto pairs = pairs_of(reply.body);
        EXPECT_NE(pairs["UserId"], std::to_string(first));
        EXPECT_NE(pairs["UserId"], asked);
        EXPECT_EQ(recovered_key(pairs["ClientKey"]), key_of(std::stoi(pairs["UserId"])));
    }
}

// A probe of ids neither adds users nor tells which ids exist: an unknown id gets what a known
// one gets, field for field.
TEST_P(HandshakeTest, AnUnknownUserIdIsAnsweredAsAKnownOneAndMakesNoUser) {
    const int32_t known = new_user();
    const auto known_pairs =
        pairs_of(get("/?MessageId=100&ApplicationId=317&UserId=" + std::to_string(known)).body);
    for (const char* asked : {"2", "999999", "2147483647"}) {
        SCOPED_TRACE(asked);
        const Reply reply = get(std::string("/?MessageId=100&ApplicationId=317&UserId=") + asked);
        ASSERT_EQ(reply.status, 200);
        auto pairs = pairs_of(reply.body);
        EXPECT_EQ(pairs["UserId"], asked);
        EXPECT_EQ(pairs.count("ClientKey"), 0u);
        EXPECT_EQ(pairs["SessionID"].size(), known_pairs.at("SessionID").size());
        // Finding each known name once and then equal sizes shows that the two replies have the
        // same names, with none extra. Values such as the session id differ, so only their length
        // is compared.
        for (const auto& [name, value] : known_pairs) EXPECT_EQ(pairs.count(name), 1u) << name;
        EXPECT_EQ(pairs.size(), known_pairs.size());
    }
    EXPECT_EQ(store_->figures().users, 1);
}

TEST_P(HandshakeTest, ASwitchedOffApplicationIsDisabledAfterTheOtherValues) {
    // The third value switches the application on or off; the fourth is the script number that
    // ends up in ScriptURL, as the next test shows with 42.
    store_->put_application({kApp, "Development game", false, 1});
    auto pairs = pairs_of(get("/?MessageId=100&ApplicationId=317&UserId=0").body);
    EXPECT_EQ(pairs["Disabled"], "1");
    // Disabled comes on top of a full first-contact reply: an id and a key are still handed out.
    EXPECT_FALSE(pairs["UserId"].empty());
    EXPECT_FALSE(pairs["ClientKey"].empty());
}

TEST_P(HandshakeTest, TheScriptUrlNamesTheApplicationsScriptAndTheListeningAddress) {
    context_->set_address("127.0.0.9", 5001);
    store_->put_application({kApp, "Development game", true, 42});
    auto pairs = pairs_of(get("/?MessageId=100&ApplicationId=317").body);
    char url[512];
    ASSERT_TRUE(text::url_unescape(pairs["ScriptURL"].c_str(), url, sizeof url));
    EXPECT_STREQ(url, "http://127.0.0.9:5001/?MessageId=250&ScriptId=42");
    EXPECT_EQ(pairs["ContentAddress"], "127.0.0.9");
    EXPECT_EQ(pairs["ImpressionPort"], "5001");
}

using PackageTest = ServerTest;

TEST_P(PackageTest, ThePublishedPackageCarriesItsTimestampAsLastModified) {
    const auto package = store_->package(1);
    // The package is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(package);
    const Reply reply = get("/?MessageId=250&ScriptId=1");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(field_of(reply, "message_id"), "250");
    EXPECT_EQ(field_of(reply, "Last-Modified"), server::http_time_text(package->timestamp));
    std::ifstream file(directory_.packages() / package->file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The file is opened in binary so that the bytes compare unchanged.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(reply.body, bytes);
}

TEST_P(PackageTest, IfModifiedSinceInTheClientsFormAndInHttpsGivesNotModified) {
    const int64_t timestamp = store_->package(1)->timestamp;
    // Dates are written with the client's own formatter, which takes 32-bit time, to check that
    // the server can read that form as well as its own.
    const auto client_form = [](int64_t time) {
        char text[net::kHttpDateSize];
        net::http_date_text(static_cast<int32_t>(time), text);
        return std::string(text);
    };
    // A date equal to or later than the package's timestamp gives 304, and one second earlier
    // gives the full package. Text that is no date, or an impossible one such as 30 February,
    // counts as no condition and also gives the package.
    const struct {
        std::string since;
        int status;
    } cases[] = {
        {client_form(timestamp), 304},
        {client_form(timestamp + 3600), 304},
        {client_form(timestamp - 1), 200},
        {server::http_time_text(timestamp), 304},
        {server::http_time_text(timestamp - 60), 200},
        {"not a time", 200},
        {"Thu Feb 30 10:00:00 2026", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        const Reply reply = get("/?MessageId=250&ScriptId=1", c.since);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.empty(), c.status == 304);
    }
    const server::Figures figures = store_->figures();
    // The first, second and fourth cases give 304; the other four are downloads.
    EXPECT_EQ(figures.packages_not_modified, 3);
    EXPECT_EQ(figures.package_downloads, 4);
}

// A TEST_P body runs only for suites that are instantiated, so a new suite name needs its own line
// here.
CORVANE_ON_BOTH_STORES(HandshakeTest);
CORVANE_ON_BOTH_STORES(PackageTest);

}  // namespace
}  // namespace server_test
