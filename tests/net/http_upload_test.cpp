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
#include "support/case_name.h"
#include "support/loopback_listener.h"
#include "support/scripted_server.h"

namespace {

constexpr const char* kName = "impressions.dat";

std::string upload_head(const std::string& target) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: " CORVANE_AD_SERVER_HOST "\r\nTransfer-Encoding: chunked\r\n\r\n";
}

constexpr const char* kStoredBody = "stored=2&duplicates=0&refused=0";

std::string reply_of(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Whatever\r\nmessage_id: 600\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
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
    net::UploadReply reply{};
    test_support::ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes(reply_of(200, kStoredBody))}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/impressions?id=7",
                                          files.path(kName).c_str(), &sent, &size, 10, &reply),
              0);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    EXPECT_EQ(server.requests().at(0), expected);
    EXPECT_EQ(sent, static_cast<int32_t>(c.size));
    EXPECT_EQ(size, static_cast<int32_t>(c.size));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(std::string(reply.body, static_cast<size_t>(reply.body_length)), kStoredBody);
    EXPECT_TRUE(session.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedUpload,
                         testing::Values(UploadCase{0, {}}, UploadCase{1, {"1;\r\n"}},
                                         UploadCase{1024, {"400;\r\n"}},
                                         UploadCase{2500, {"400;\r\n", "400;\r\n", "1c4;\r\n"}}),
                         [](const auto& test_info) {
                             return "Bytes" + std::to_string(test_info.param.size);
                         });

// Only a 200 reply that arrives whole within the deadline is a delivered upload; whatever else
// happens after the last chunk leaves the caller unsure, and the status says what came.
struct ReplyCase {
    const char* name;
    std::vector<test_support::ScriptStep> after_request;
    int32_t result;
    int32_t status;
    std::string body;
    std::string failure;  // the log line, empty for none
};

class UploadReplies : public http_test::DescriptorCheckedTest<testing::TestWithParam<ReplyCase>> {};

TEST_P(UploadReplies, TheReplyDecidesTheResult) {
    const ReplyCase& c = GetParam();
    http_test::ScratchFiles files;
    files.write(kName, "v=1\n");
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    net::UploadReply reply{};
    test_support::ConnectionScript script{test_support::read_request()};
    script.insert(script.end(), c.after_request.begin(), c.after_request.end());
    test_support::ScriptedServer server({script});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/x",
                                          files.path(kName).c_str(), &sent, &size, 2, &reply),
              c.result);
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(std::string(reply.body, static_cast<size_t>(reply.body_length)), c.body);
    EXPECT_EQ(session.failure_lines(),
              c.failure.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.failure});
    EXPECT_EQ(session.internal().http_abort_request, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadReplies,
    testing::Values(
        ReplyCase{
            "stored", {test_support::send_bytes(reply_of(200, kStoredBody))}, 0, 200, kStoredBody, ""},
        ReplyCase{"sent_a_byte_at_a_time",
                  {test_support::send_bytewise(reply_of(200, "stored=1"))},
                  0,
                  200,
                  "stored=1",
                  ""},
        ReplyCase{"without_length_up_to_the_close",
                  {test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nstored=1"),
                   test_support::close_connection()},
                  0,
                  200,
                  "stored=1",
                  ""},
        ReplyCase{"closed_before_the_reply",
                  {test_support::close_connection()},
                  -6,
                  0,
                  "",
                  "http_send_chunked_file(): no accepted reply; status 0\n"},
        ReplyCase{"reset_before_the_reply",
                  {test_support::reset_connection()},
                  -6,
                  0,
                  "",
                  "http_send_chunked_file(): no accepted reply; status 0\n"},
        ReplyCase{"cut_body",
                  {test_support::send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 31\r\n\r\nstored=2&d"),
                   test_support::close_connection()},
                  -6,
                  200,
                  "stored=2&d",
                  "http_send_chunked_file(): reply body cut short after byte 10\n"},
        ReplyCase{"server_error",
                  {test_support::send_bytes(reply_of(500, "impressions: database"))},
                  -6,
                  500,
                  "",
                  "http_send_chunked_file(): reply status 500\n"},
        ReplyCase{"busy",
                  {test_support::send_bytes(reply_of(503, "busy"))},
                  -6,
                  503,
                  "",
                  "http_send_chunked_file(): reply status 503\n"},
        // A refusal's body comes to the caller, which tells the server's own refusals from others.
        ReplyCase{"forged",
                  {test_support::send_bytes(reply_of(403, "refusal=forged\nimpressions: signature\n"))},
                  -6,
                  403,
                  "refusal=forged\nimpressions: signature\n",
                  "http_send_chunked_file(): reply status 403\n"},
        ReplyCase{"malformed",
                  {test_support::send_bytes(reply_of(400, "refusal=malformed\n"))},
                  -6,
                  400,
                  "refusal=malformed\n",
                  "http_send_chunked_file(): reply status 400\n"},
        ReplyCase{"too_large",
                  {test_support::send_bytes(reply_of(413, "refusal=too_large\n"))},
                  -6,
                  413,
                  "refusal=too_large\n",
                  "http_send_chunked_file(): reply status 413\n"},
        // Only its first bytes are needed: a longer body is cut at the capacity.
        ReplyCase{"long_refusal",
                  {test_support::send_bytes(reply_of(403, std::string(300, 'r')))},
                  -6,
                  403,
                  std::string(256, 'r'),
                  "http_send_chunked_file(): reply status 403\n"},
        ReplyCase{"not_found",
                  {test_support::send_bytes(reply_of(404, "no such path"))},
                  -6,
                  404,
                  "",
                  "http_send_chunked_file(): reply status 404\n"},
        ReplyCase{"body_over_the_capacity",
                  {test_support::send_bytes(reply_of(200, std::string(300, 's')))},
                  -6,
                  200,
                  "",
                  "http_send_chunked_file(): reply body longer than the bytes taken: 300\n"},
        // The deadline of two seconds passes while the server says nothing.
        ReplyCase{"stall_past_the_deadline", {test_support::pause_ms(6000)}, -14, 0, "", ""}),
    test_support::ByCaseName());

using ChunkedUploadFailure = http_test::DescriptorCheckedTest<>;

TEST_F(ChunkedUploadFailure, MissingFile) {
    http_test::ScratchFiles files;
    http_test::TestSession session;
    int32_t sent = -1;
    int32_t size = -1;
    net::UploadReply reply{};
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", 9, "/x",
                                          files.path("missing.dat").c_str(), &sent, &size, 10, &reply),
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
    net::UploadReply reply{};
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", port, "/x", files.path(kName).c_str(),
                                          &sent, &size, 10, &reply),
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
    net::UploadReply reply{};
    test_support::ScriptedServer server({{test_support::read_request()}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/x",
                                          files.path(kName).c_str(), &sent, &size, 10, &reply),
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
    net::UploadReply reply{};
    test_support::ScriptedServer server({{test_support::reset_connection()}});
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), "/x",
                                          files.path(kName).c_str(), &sent, &size, 0, &reply),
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
    net::UploadReply reply{};
    test_support::ScriptedServer server({});
    // Built in place: GCC 12 at -O3 takes "/" + a temporary for an overlapping copy (-Wrestrict).
    std::string long_target(601, 't');
    long_target[0] = '/';
    EXPECT_EQ(net::http_send_chunked_file(session.get(), "127.0.0.1", server.port(), long_target.c_str(),
                                          files.path(kName).c_str(), &sent, &size, 10, &reply),
              -6);
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
