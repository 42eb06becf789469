// Replies to get_http_buffer as rows of data: what the server sends and how it ends, and what
// the client makes of it. Every row runs twice, the header sent whole and byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "http_test_support.h"
#include "net/http.h"
#include "support/scripted_server.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using test_support::ScriptStep;

// How the server ends: closing, resetting, or keeping the connection open after its reply.
enum class Ending { kClose, kReset, kKeepOpen };

constexpr const char* kParseFailure = "get_http_buffer(): error parsing http header\n";
constexpr const char* kCutBody = "get_http_buffer(): body shorter than its Content-Length\n";

struct ReplyCase {
    const char* name;
    std::string head = {};  // everything up to and including the empty line, or less
    std::string body = {};
    Ending ending = Ending::kClose;
    int32_t capacity = 1023;
    // Expected:
    int32_t result = 0;
    int32_t status = 200;
    int32_t message_id = 0;
    Fields fields = {};
    std::string first_text = {};  // at the start of the line area
    std::string received = {};
    std::vector<std::string> failure_lines = {};
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

std::string repeated(size_t count, char c) { return std::string(count, c); }

const ReplyCase kReplyCases[] = {
    {.name = "PlainReply",
     .head = "HTTP/1.1 200 OK\r\nServer: test\r\nContent-Length: 5\r\n\r\n",
     .body = "hello",
     .fields = {{"Server", "test"}, {"Content-Length", "5"}},
     .first_text = "Server",
     .received = "hello"},
    {.name = "NoFieldsLeavesTheAreaEmpty",
     .head = "HTTP/1.1 200 OK\r\n\r\n",
     .body = "abc",
     .fields = {},
     .first_text = "",
     .received = "abc"},
    {.name = "InterimReplyThenTheRealOne",
     .head = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nmessage_id: 500\r\n\r\n",
     .body = "x",
     .message_id = 500,
     .fields = {{"message_id", "500"}},
     .first_text = "message_id",
     .received = "x"},
    {.name = "LinesBeforeTheStatusLineAreIgnored",
     .head = "garbage\r\n\r\nHTTP/1.0 206 Partial\r\nA: 1\r\n\r\n",
     .body = "",
     .status = 206,
     .fields = {{"A", "1"}},
     .first_text = "A"},
    {.name = "NotModified",
     .head = "HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n",
     .status = 304,
     .fields = {{"ETag", "x"}},
     .first_text = "ETag"},
    // Only the length ends these bodies: the server waits for a next request.
    {.name = "ContentLengthEndsTheBodyOnAnOpenConnection",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
     .body = "12345",
     .ending = Ending::kKeepOpen,
     .fields = {{"Content-Length", "5"}},
     .first_text = "Content-Length",
     .received = "12345"},
    {.name = "NotModifiedHasNoBodyOnAnOpenConnection",
     .head = "HTTP/1.1 304 Not Modified\r\n\r\n",
     .ending = Ending::kKeepOpen,
     .status = 304,
     .fields = {},
     .first_text = ""},
    {.name = "TwelveCharacterStatusLine",
     .head = "HTTP/1.0 200\r\nA: b\r\n\r\n",
     .fields = {{"A", "b"}},
     .first_text = "A"},
    {.name = "BareLineFeeds",
     .head = "HTTP/1.1 200 OK\nA: b\n\n",
     .body = "z",
     .fields = {{"A", "b"}},
     .first_text = "A",
     .received = "z"},
    {.name = "Created",
     .head = "HTTP/1.1 201 Created\r\nA: b\r\n\r\n",
     .result = -6,
     .status = 201,
     .first_text = "HTTP/1.1 201",
     .failure_lines = {kParseFailure}},
    {.name = "Found",
     .head = "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n",
     .result = -6,
     .status = 302,
     .first_text = "HTTP/1.1 302",
     .failure_lines = {kParseFailure}},
    {.name = "NotFound",
     .head = "HTTP/1.1 404 Not Found\r\n\r\n",
     .result = -6,
     .status = 404,
     .first_text = "HTTP/1.1 404",
     .failure_lines = {kParseFailure}},
    {.name = "StatusCutAfterItsSecondDigit",
     .head = "HTTP/1.1 20\r\n\r\n",
     .result = -6,
     .status = 0,
     .first_text = "HTTP/1.1 20",
     .failure_lines = {kParseFailure}},
    {.name = "LowerCaseContentLengthLimitsTheBody",
     .head = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n",
     .body = "0123456789",
     .fields = {{"content-length", "5"}},
     .first_text = "content-length",
     .received = "01234"},
    {.name = "ZeroContentLengthReadsToTheEnd",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     .body = repeated(3000, 'b'),
     .capacity = 4000,
     .fields = {{"Content-Length", "0"}},
     .first_text = "Content-Length",
     .received = repeated(3000, 'b')},
    {.name = "MessageIdWithoutBlankSkipsItsFirstDigit",
     .head = "HTTP/1.1 200 OK\r\nmessage_id:500\r\n\r\n",
     .message_id = 0,
     .fields = {{"message_id", "00"}},
     .first_text = "message_id"},
    {.name = "MessageIdInAnyLetterCase",
     .head = "HTTP/1.1 200 OK\r\nMESSAGE_ID: 901\r\n\r\n",
     .message_id = 901,
     .fields = {{"MESSAGE_ID", "901"}},
     .first_text = "MESSAGE_ID"},
    {.name = "ValuesEndingAtOrJustAfterTheColonAreEmpty",
     .head = "HTTP/1.1 200 OK\r\nA:\r\nB: \r\nC:x\r\nno colon here\r\nD: d\r\n\r\n",
     .fields = {{"A", ""}, {"B", ""}, {"C", ""}, {"D", "d"}},
     .first_text = "A"},
    {.name = "FieldsAfterTheSixteenthAreNotRecorded",
     .head =
         [] {
             std::string head = "HTTP/1.1 200 OK\r\n";
             for (int i = 0; i < 20; ++i)
                 head.append("F")
                     .append(std::to_string(i))
                     .append(": ")
                     .append(std::to_string(i))
                     .append("\r\n");
             return head + "\r\n";
         }(),
     .fields =
         [] {
             Fields fields;
             for (int i = 0; i < 16; ++i)
                 fields.emplace_back(std::string("F").append(std::to_string(i)), std::to_string(i));
             return fields;
         }(),
     .first_text = "F0"},
    {.name = "BodyLargerThanTheCapacityStopsThere",
     .head = "HTTP/1.1 200 OK\r\n\r\n",
     .body = repeated(5000, 'c'),
     .capacity = 1500,
     .fields = {},
     .first_text = "",
     .received = repeated(1500, 'c')},
    {.name = "BodyOfAKnownLengthLargerThanTheCapacityStopsThere",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n",
     .body = repeated(5000, 'c'),
     .ending = Ending::kKeepOpen,
     .capacity = 1500,
     .fields = {{"Content-Length", "5000"}},
     .first_text = "Content-Length",
     .received = repeated(1500, 'c')},
    // A body that ends before its length is a failed transfer, whatever part of it arrived.
    {.name = "BodyCutShortByTheServer",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
     .body = "only this",
     .result = -6,
     .fields = {{"Content-Length", "100"}},
     .first_text = "Content-Length",
     .received = "only this",
     .failure_lines = {kCutBody}},
    // Lines of 1022 characters leave exactly the room for the empty line; 1023 do not.
    {.name = "FieldsFillingTheLineArea",
     .head = "HTTP/1.1 200 OK\r\nX: " + repeated(1019, 'v') + "\r\n\r\n",
     .fields = {{"X", repeated(1019, 'v')}},
     .first_text = "X"},
    {.name = "FieldsOverflowingTheLineArea",
     .head = "HTTP/1.1 200 OK\r\nX: " + repeated(1020, 'v') + "\r\n\r\n",
     .result = -6,
     .fields = {{"X", repeated(1020, 'v')}},
     .first_text = "X",
     .failure_lines = {kParseFailure}},
    {.name = "LongLineOverflowingTheLineArea",
     .head = "HTTP/1.1 200 OK\r\nA: b\r\n" + repeated(3000, 'L') + "\r\n\r\n",
     .result = -6,
     .fields = {{"A", "b"}},
     .first_text = "A",
     .failure_lines = {kParseFailure}},
    {.name = "OverlongStatusLineIsCutNotOverflowing",
     .head = "HTTP/1.1 200 " + repeated(1010, 'r') + "\r\nA: b\r\n\r\n",
     .fields = {{"A", "b"}},
     .first_text = "A"},
    {.name = "ConnectionClosedInTheHeader",
     .head = "HTTP/1.1 200 OK\r\nA: b\r\n",
     .result = -6,
     .fields = {{"A", "b"}},
     .first_text = "A",
     .failure_lines = {kParseFailure}},
    {.name = "ConnectionResetInTheHeader",
     .head = "HTTP/1.1 200 OK\r\nA: b\r\n",
     .ending = Ending::kReset,
     .result = -6,
     .fields = {{"A", "b"}},
     .first_text = "A",
     .failure_lines = {kParseFailure}},
    {.name = "NothingAtAll",
     .head = "",
     .result = -6,
     .status = 0,
     .first_text = "",
     .failure_lines = {kParseFailure}},
};

class GetBufferReply
    : public http_test::DescriptorCheckedTest<testing::TestWithParam<std::tuple<ReplyCase, bool>>> {};

Fields fields_of(const net::HTTPHEADER& header) {
    Fields fields;
    for (int i = 0; i < header.fields.count; ++i) {
        fields.emplace_back(header.fields.pairs[i].name, header.fields.pairs[i].value);
    }
    return fields;
}

TEST_P(GetBufferReply, GivesTheHeaderBodyAndResult) {
    const auto& [c, bytewise] = GetParam();
    test_support::ConnectionScript script = {test_support::read_request()};
    script.push_back(bytewise ? test_support::send_bytewise(c.head) : test_support::send_bytes(c.head));
    if (!c.body.empty()) script.push_back(test_support::send_bytes(c.body));
    switch (c.ending) {
        case Ending::kClose:
            script.push_back(test_support::close_connection());
            break;
        case Ending::kReset:
            script.push_back(test_support::reset_connection());
            break;
        case Ending::kKeepOpen:
            script.push_back(test_support::pause_ms(120000));
            break;
    }

    http_test::TestSession session;
    std::string buffer(static_cast<size_t>(c.capacity) + 16, '#');
    net::HTTPHEADER header{};
    int32_t received = -1;
    int32_t result;
    std::vector<std::string> requests;
    {
        test_support::ScriptedServer server({script});
        result = net::get_http_buffer(session.get(), server.url("some/path?q=1").c_str(), &header,
                                      buffer.data(), c.capacity, &received, 10, 0);
        if (c.ending != Ending::kKeepOpen) {
            ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
        }
        requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], "GET /some/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                   std::to_string(server.port()) + "\r\n\r\n");
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(header.status, c.status);
    EXPECT_EQ(header.message_id, c.message_id);
    EXPECT_EQ(fields_of(header), c.fields);
    EXPECT_EQ(std::string(header.lines), c.first_text);
    for (int i = 0; i < header.fields.count; ++i) {
        for (const char* text : {header.fields.pairs[i].name, header.fields.pairs[i].value}) {
            EXPECT_GE(text, header.lines);
            EXPECT_LT(text, header.lines + sizeof header.lines);
        }
    }
    EXPECT_EQ(received, static_cast<int32_t>(c.received.size()));
    EXPECT_TRUE(http_test::same_bytes(buffer.substr(0, c.received.size()), c.received));
    EXPECT_TRUE(http_test::same_bytes(buffer.substr(c.received.size()),
                                      std::string(buffer.size() - c.received.size(), '#')))
        << "nothing may be written behind the bytes received";
    EXPECT_EQ(session.failure_lines(), c.failure_lines);
    EXPECT_EQ(session.internal().http_socket, -1);
    EXPECT_EQ(session.internal().http_abort_request, 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, GetBufferReply,
                         testing::Combine(testing::ValuesIn(kReplyCases), testing::Bool()),
                         [](const auto& test_info) {
                             return std::string(std::get<0>(test_info.param).name)
                                 .append(std::get<1>(test_info.param) ? "_Bytewise" : "_Whole");
                         });

}  // namespace
