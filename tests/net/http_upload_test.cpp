// http_send_chunked_file: the exact bytes of the upload, compared with the request the server
// recorded, and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/build_settings.h"
#include "http_test_support.h"
#include "net/http.h"
#include "support/loopback_listener.h"
#include "support/scripted_server.h"

namespace {

constexpr const char* kName = "impressions.dat";

std::string upload_head(const std::string& target) {
    return "POST " + target + " HTTP/1.1\r\nHost: " CORVANE_AD_SERVER_HOST
           "\r\nTransfer-Encoding: chunked\r\n\r\n";
}

struct UploadCase {
    size_t size;
    std::vector<std::string> size_lines;  // one per chunk of at most 1024 bytes
};

class ChunkedUpload : public http_test::DescriptorCheckedTest<testing::TestWithParam<UploadCase>> {};

TEST_P(ChunkedUpload, SendsTheFileInChunksOfAtMost1024Bytes) {
    const UploadCase& c = GetParam();
    http_test::ScratchFiles files;
    const std::string content = http_test::patterned_bytes(c.size, static_cast<unsigned>(c.size) + 3);
    files.write(kName, content);
    std::string expected = upload_head("/impressions?id=7");
    for (size_t i = 0; i < c.size_lines.size(); ++i) {
        expected += c.size_lines[i] + content.substr(i * 1024, 1024);
    }
    expected += "0;\r\n\r\n";

    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    test_support::ScriptedServer server({{test_support::read_request()}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(),
                                          "/impressions?id=7", files.path(kName).c_str(), &sent,
                                          &size, 10),
              0);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    EXPECT_EQ(server.requests().at(0), expected);
    EXPECT_EQ(sent, static_cast<int32_t>(c.size));
    EXPECT_EQ(size, static_cast<int32_t>(c.size));
    EXPECT_TRUE(session.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedUpload,
                         testing::Values(UploadCase{0, {}}, UploadCase{1, {"1;\r\n"}},
                                         UploadCase{1024, {"400;\r\n"}},
                                         UploadCase{2500, {"400;\r\n", "400;\r\n", "1c4;\r\n"}}),
                         [](const auto& test_info) { return "Bytes" + std::to_string(test_info.param.size); });

using ChunkedUploadFailure = http_test::DescriptorCheckedTest<>;

TEST_F(ChunkedUploadFailure, MissingFile) {
    http_test::ScratchFiles files;
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", 9, "/x",
                                          files.path("missing.dat").c_str(), &sent, &size, 10),
              -15);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(session.failure_lines(),
              std::vector<std::string>{"http_send_chunked_file(): error opening file: " +
                                       (files.root() / "missing.dat").string() + "\n"});
}

TEST_F(ChunkedUploadFailure, RefusedConnection) {
    http_test::ScratchFiles files;
    files.write(kName, "data");
    const uint16_t port = test_support::unused_loopback_port();
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", port, "/x",
                                          files.path(kName).c_str(), &sent, &size, 10),
              -6);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(session.failure_lines(),
              std::vector<std::string>{"http_send_chunked_file(): error connecting to host\n"});
}

// A flag left set by an abort while nothing ran: the head and the last chunk only.
TEST_F(ChunkedUploadFailure, PendingAbortSendsNoChunk) {
    http_test::ScratchFiles files;
    files.write(kName, http_test::patterned_bytes(3000));
    http_test::TestSession session;
    session.internal().http_abort_request = 1;
    int32_t sent = -1;
    int32_t size = -1;
    test_support::ScriptedServer server({{test_support::read_request()}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/x",
                                          files.path(kName).c_str(), &sent, &size, 10),
              -14);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    EXPECT_EQ(server.requests().at(0), upload_head("/x") + "0;\r\n\r\n");
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(session.internal().http_abort_request, 0);
}

// A server that goes away in the middle: the upload did not arrive, so it is no success.
TEST_F(ChunkedUploadFailure, ServerGoneDuringTheUpload) {
    http_test::ScratchFiles files;
    const size_t kSize = 32 * 1024 * 1024;
    files.write(kName, http_test::patterned_bytes(kSize));
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    test_support::ScriptedServer server({{test_support::reset_connection()}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/x",
                                          files.path(kName).c_str(), &sent, &size, 0),
              -6);
    EXPECT_LT(sent, static_cast<int32_t>(kSize));
    EXPECT_EQ(size, static_cast<int32_t>(kSize));
}

TEST_F(ChunkedUploadFailure, RequestTargetTooLongForItsLine) {
    http_test::ScratchFiles files;
    files.write(kName, "data");
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    test_support::ScriptedServer server({});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(),
                                          ("/" + std::string(600, 't')).c_str(),
                                          files.path(kName).c_str(), &sent, &size, 10),
              -6);
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
