// get_http_file as rows of data: the file before, the request asked for, the server's reply,
// and the request text, result and file that must follow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "http_test_support.h"
#include "net/http.h"
#include "support/case_name.h"
#include "support/scripted_server.h"

namespace {

constexpr const char* kName = "content.bin";

struct FileCase {
    const char* name;
    std::optional<std::string> before = {};  // the file's content before, none for no file
    int32_t if_modified_since = 0;
    int32_t resume_offset = 0;
    std::string head = {};
    std::string body = {};
    // Expected:
    std::string request_line = {};  // the line between Host and the empty line, if any
    int32_t result = 0;
    std::optional<std::string> after = {};  // none: no file
    std::vector<std::string> failure_lines = {};
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const std::string kPart = http_test::patterned_bytes(1000, 7);
const std::string kRest = http_test::patterned_bytes(2500, 8);

const FileCase kFileCases[] = {
    {.name = "FreshFile",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n",
     .body = kRest,
     .after = kRest},
    {.name = "ReplacesAnExistingFile",
     .before = "old content, longer than the new one",
     .head = "HTTP/1.1 200 OK\r\n\r\n",
     .body = "new",
     .after = "new"},
    {.name = "EmptyBodyLeavesTheFileAlone",
     .before = "kept",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     .after = "kept"},
    {.name = "EmptyBodyCreatesNoFile", .head = "HTTP/1.1 200 OK\r\n\r\n", .after = std::nullopt},
    {.name = "MessageIdAbove900LeavesTheBodyUnread",
     .before = "kept",
     .head = "HTTP/1.1 200 OK\r\nmessage_id: 901\r\n\r\n",
     .body = "not for the file",
     .after = "kept"},
    {.name = "MessageIdAbove900CreatesNoFile",
     .head = "HTTP/1.1 200 OK\r\nmessage_id: 901\r\n\r\n",
     .body = "not for the file",
     .after = std::nullopt},
    {.name = "MessageId900StillWritesTheFile",
     .head = "HTTP/1.1 200 OK\r\nmessage_id: 900\r\n\r\n",
     .body = "written",
     .after = "written"},
    {.name = "ContentLengthIsHonoured",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 1500\r\n\r\n",
     .body = kRest,
     .after = kRest.substr(0, 1500)},
    // A failed transfer, but what arrived stays for a resume.
    {.name = "BodyCutShortFailsAndStaysCutShort",
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 9999\r\n\r\n",
     .body = kRest,
     .result = -6,
     .after = kRest,
     .failure_lines = {"get_http_file(): body shorter than its Content-Length\n"}},
    {.name = "ResumeAppendsThePart",
     .before = kPart,
     .resume_offset = 1000,
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-3499/3500\r\n"
             "Content-Length: 2500\r\n\r\n",
     .body = kRest,
     .request_line = "Range: bytes=1000-\r\n",
     .after = kPart + kRest},
    {.name = "ResumeAnsweredWithTheWholeEntityRewrites",
     .before = kPart,
     .resume_offset = 1000,
     .head = "HTTP/1.1 200 OK\r\nContent-Length: 3500\r\n\r\n",
     .body = kPart + kRest,
     .request_line = "Range: bytes=1000-\r\n",
     .after = kPart + kRest},
    {.name = "ResumeWinsOverIfModifiedSince",
     .before = kPart,
     .if_modified_since = 1700000000,
     .resume_offset = 1000,
     .head = "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 1000-1003/1004\r\n\r\n",
     .body = "tail",
     .request_line = "Range: bytes=1000-\r\n",
     .after = kPart + "tail"},
    // A part that does not continue the file is refused, and the file stays as it was.
    {.name = "PartFromElsewhereIsRefused",
     .before = "0123",
     .resume_offset = 4,
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10\r\n\r\n",
     .body = "0123456789",
     .request_line = "Range: bytes=4-\r\n",
     .result = -6,
     .after = "0123",
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
    {.name = "PartWithoutItsRangeIsRefused",
     .before = "0123",
     .resume_offset = 4,
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 6\r\n\r\n",
     .body = "456789",
     .request_line = "Range: bytes=4-\r\n",
     .result = -6,
     .after = "0123",
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
    {.name = "PartInAnotherUnitIsRefused",
     .before = "0123",
     .resume_offset = 4,
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Range: items 4-9/10\r\n\r\n",
     .body = "456789",
     .request_line = "Range: bytes=4-\r\n",
     .result = -6,
     .after = "0123",
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
    {.name = "PartNotAskedForIsRefused",
     .before = "old",
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n\r\n",
     .body = "0123456789",
     .result = -6,
     .after = "old",
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
    {.name = "PartNotAskedForCreatesNoFile",
     .head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\n\r\n",
     .body = "456789",
     .result = -6,
     .after = std::nullopt,
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
    {.name = "NotModifiedKeepsTheFile",
     .before = "kept",
     .if_modified_since = 1700000000,
     .head = "HTTP/1.1 304 Not Modified\r\n\r\n",
     .request_line = "If-Modified-Since: Tue Nov 14 22:13:20 2023\r\n",
     .after = "kept"},
    {.name = "ModifiedReplacesTheFile",
     .before = "old",
     .if_modified_since = 951782400,
     .head = "HTTP/1.1 200 OK\r\n\r\n",
     .body = "newer",
     .request_line = "If-Modified-Since: Tue Feb 29 00:00:00 2000\r\n",
     .after = "newer"},
    {.name = "RefusedStatusTouchesNoFile",
     .before = "kept",
     .head = "HTTP/1.1 416 Range Not Satisfiable\r\n\r\n",
     .result = -6,
     .after = "kept",
     .failure_lines = {"get_http_file(): error parsing http header\n"}},
};

class GetFile : public http_test::DescriptorCheckedTest<testing::TestWithParam<FileCase>> {};

TEST_P(GetFile, WritesWhatTheReplyCarries) {
    const FileCase& c = GetParam();
    http_test::ScratchFiles files;
    // An old time on the file before, so that any rewrite shows in it.
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    platform::FileTimes times_before{};
    if (c.before) {
        files.write(kName, *c.before);
        std::filesystem::last_write_time(files.root() / kName, old_time);
        ASSERT_TRUE(platform::stat_wide(files.path(kName).c_str(), &times_before));
    }
    http_test::TestSession session;
    net::HTTPHEADER header{};
    int32_t result;
    {
        test_support::ScriptedServer server(
            {{test_support::read_request(), test_support::send_bytes(c.head + c.body),
              test_support::close_connection()}});
        result = net::get_http_file(session.get(), server.url("dir/file.bin").c_str(), &header,
                                    files.path(kName).c_str(), c.if_modified_since, 10, c.resume_offset, 0);
        ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0],
                  "GET /dir/file.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                      "\r\n" + c.request_line + "\r\n");
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(http_test::same_bytes(files.read(kName), c.after.value_or("<missing>")));
    if (c.before && c.after == c.before) {
        platform::FileTimes times_after{};
        ASSERT_TRUE(platform::stat_wide(files.path(kName).c_str(), &times_after));
        EXPECT_EQ(times_after.modification_time, times_before.modification_time)
            << "a file the reply does not change must keep its time";
    }
    EXPECT_EQ(session.failure_lines(), c.failure_lines);
    EXPECT_EQ(session.internal().http_socket, -1);
    EXPECT_EQ(session.internal().http_abort_request, 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, GetFile, testing::ValuesIn(kFileCases), test_support::ByCaseName());

struct DateCase {
    int32_t time;
    const char* text;
};

class IfModifiedSince : public http_test::DescriptorCheckedTest<testing::TestWithParam<DateCase>> {};

// The 24-character form, in UTC whatever the machine's zone.
TEST_P(IfModifiedSince, NamesTheTimeInUtc) {
    const DateCase& c = GetParam();
    http_test::ScratchFiles files;
    http_test::TestSession session;
    net::HTTPHEADER header{};
    test_support::ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 304 Not Modified\r\n\r\n"),
          test_support::close_connection()}});
    ASSERT_EQ(net::get_http_file(session.get(), server.url("f").c_str(), &header, files.path(kName).c_str(),
                                 c.time, 10, 0, 0),
              0);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    EXPECT_EQ(server.requests().at(0),
              "GET /f HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nIf-Modified-Since: " + c.text + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Times, IfModifiedSince,
                         testing::Values(DateCase{1, "Thu Jan 01 00:00:01 1970"},
                                         DateCase{-1, "Wed Dec 31 23:59:59 1969"},
                                         DateCase{951782400, "Tue Feb 29 00:00:00 2000"},
                                         DateCase{1700000000, "Tue Nov 14 22:13:20 2023"},
                                         DateCase{2147483647, "Tue Jan 19 03:14:07 2038"},
                                         DateCase{-2147483647 - 1, "Fri Dec 13 20:45:52 1901"}));

using GetFileFailure = http_test::DescriptorCheckedTest<>;

TEST_F(GetFileFailure, FileThatCannotBeCreated) {
    http_test::ScratchFiles files;
    http_test::TestSession session;
    net::HTTPHEADER header{};
    const std::u16string path = files.path("no-such-directory/file.bin");
    test_support::ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nbody"),
          test_support::close_connection()}});
    EXPECT_EQ(net::get_http_file(session.get(), server.url("f").c_str(), &header, path.c_str(), 0, 10, 0,
                                 0),
              -6);
    EXPECT_EQ(session.failure_lines(),
              std::vector<std::string>{"get_http_file(): error creating file: " +
                                       (files.root() / "no-such-directory/file.bin").string() + "\n"});
    EXPECT_EQ(session.internal().http_socket, -1);
}

// A body that cannot be stored is no success.
TEST_F(GetFileFailure, FileThatCannotBeWritten) {
    if (CORVANE_TEST_WINDOWS_BUILD) GTEST_SKIP() << "needs a device that refuses writes (/dev/full)";
    http_test::TestSession session;
    net::HTTPHEADER header{};
    test_support::ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nbody"),
          test_support::close_connection()}});
    EXPECT_EQ(net::get_http_file(session.get(), server.url("f").c_str(), &header, u"/dev/full", 0, 10, 0,
                                 0),
              -6);
    EXPECT_EQ(session.failure_lines(),
              std::vector<std::string>{"get_http_file(): error writing file: /dev/full\n"});
}

// Requests are refused when they do not fit their buffers, before any connection is made.
TEST_F(GetFileFailure, RequestsTooLongForTheirBuffers) {
    http_test::ScratchFiles files;
    http_test::TestSession session;
    net::HTTPHEADER header{};
    int32_t received = 0;
    char buffer[16];
    test_support::ScriptedServer server({});
    EXPECT_EQ(net::get_http_buffer(session.get(), server.url(std::string(480, 'p')).c_str(), &header,
                                   buffer, sizeof buffer, &received, 10, 0),
              -6);
    EXPECT_EQ(net::get_http_file(session.get(), server.url(std::string(990, 'p')).c_str(), &header,
                                 files.path(kName).c_str(), 0, 10, 0, 0),
              -6);
    EXPECT_TRUE(session.lines().empty());
    EXPECT_TRUE(server.requests().empty());
    // Just short enough for the buffers: sent whole.
    test_support::ScriptedServer fitting(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\n")}});
    const std::string prefix =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fitting.port()) + "\r\n\r\n";
    const std::string path(511 - prefix.size(), 'p');
    EXPECT_EQ(net::get_http_buffer(session.get(), fitting.url(path).c_str(), &header, buffer, sizeof buffer,
                                   &received, 10, 0),
              0);
    ASSERT_TRUE(fitting.wait_until_done(std::chrono::seconds(30)));
    EXPECT_EQ(fitting.requests().at(0).size(), 511u);
}

}  // namespace
