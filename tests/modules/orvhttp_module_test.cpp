// The orvhttp module against a scripted loopback server and nginx: the defaults and the optional
// arguments, the info table, the in-place buffer, uploads, and aborts, also from a second OS
// thread while a transfer waits. Waits are ordered by what the test can observe and bounded
// generously.
#include "modules/orvhttp_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/records.h"
#include "net/http_test_support.h"
#include "platform/files.h"
#include "script/lua_test_state.h"
#include "script/session_global.h"
#include "support/lua_chunks.h"
#include "support/nginx_fixture.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::close_connection;
using test_support::pause_ms;
using test_support::read_request;
using test_support::ScriptedServer;
using test_support::send_bytes;

constexpr auto kPatience = 30s;
// Longer than any test may take: a server that pauses this long only ends by being stopped.
constexpr int kForeverMs = 120000;
constexpr const char* kName = "content.bin";

// Lua helpers every test script may use: describe(result, info) gives
// "result|retcode|message_id|buffer|name=value;..." with the names sorted.
constexpr const char* kPrelude = R"(
local function describe(result, info)
  local fields = {}
  for name, value in pairs(info.kvl) do fields[#fields + 1] = name .. '=' .. value end
  table.sort(fields)
  return table.concat({result, info.retcode, info.message_id, info.buffer,
                       table.concat(fields, ';')}, '|')
end
)";

const std::vector<test_support::ConnectionScript> kNoConnection;

// One connection that reads the request and answers with reply.
std::vector<test_support::ConnectionScript> answer(const std::string& reply) {
    return {{read_request(), send_bytes(reply), close_connection()}};
}

// What a request holds between its Host line and the empty line that ends it.
std::string lines_after_host(const std::string& request) {
    const size_t host = request.find("\r\nHost: ");
    const size_t after = request.find("\r\n", host + 2);
    const size_t end = request.find("\r\n\r\n", host);
    if (host == std::string::npos || end == std::string::npos) return "<malformed> " + request;
    return after == end ? "" : request.substr(after + 2, end - after);
}

class OrvhttpModule : public http_test::DescriptorCheckedTest<> {
protected:
    OrvhttpModule() {
        const std::u16string dir = files_.root().u16string();
        ORVSESSION& session = *session_.get();
        EXPECT_LT(dir.size(), std::size(session.cache_dir));
        std::copy_n(dir.begin(), std::min(dir.size(), std::size(session.cache_dir) - 1), session.cache_dir);
        std::memcpy(session_.internal().impression_server, "127.0.0.1", sizeof "127.0.0.1");
        open_orvhttp_module(L);
        publish_session(L, &session);
    }

    void set_global(const char* name, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }

    std::string run(const std::string& source) {
        return lua_test::run_source(L, std::string(kPrelude) + source);
    }

    // Serves the connections, with URL naming "dir/file.bin" on the server, runs source, and
    // waits until the server has played every connection.
    std::string run_against(std::vector<test_support::ConnectionScript> connections,
                            const std::string& source) {
        ScriptedServer server(std::move(connections));
        set_global("URL", server.url("dir/file.bin"));
        session_.internal().impression_port = server.port();
        const std::string result = run(source);
        EXPECT_TRUE(server.wait_until_done(kPatience));
        requests_ = server.requests();
        return result;
    }

    http_test::ScratchFiles files_;
    http_test::TestSession session_;
    lua_test::StatePointer state_ = lua_test::open_state();
    lua_State* L = state_.get();
    std::vector<std::string> requests_;
};

TEST_F(OrvhttpModule, RegistersItsFunctionsLeavingTheStackAsItWas) {
    const int top = lua_gettop(L);
    open_orvhttp_module(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(run("local names = {} for name, f in pairs(orvhttp) do "
                  "names[#names + 1] = name .. ':' .. type(f) end "
                  "table.sort(names) return table.concat(names, ' ')"),
              "abort:function get_buffer:function get_file:function send_chunked_file:function");
}

struct BufferCase {
    const char* name;
    size_t capacity;
    std::string body;
    std::string after;  // the string's content after the call
};

TEST_F(OrvhttpModule, GetBufferWritesTheBodyOverTheStringNeverPastItsLength) {
    const std::string body = http_test::patterned_bytes(100, 5);
    const BufferCase cases[] = {
        {"body longer than the string", 16, body, body.substr(0, 16)},
        {"body shorter than the string", 120, body, body + std::string(20, '.')},
        {"empty string", 0, body, ""},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_global("N", std::to_string(c.capacity));
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        EXPECT_EQ(run_against(answer(reply),
                              "local b = string.rep('.', N) "
                              "local r = orvhttp.get_buffer(URL, b) OUT = b return r, #b"),
                  "0," + std::to_string(c.capacity));
        lua_getglobal(L, "OUT");
        size_t length = 0;
        const char* out = lua_tolstring(L, -1, &length);
        EXPECT_TRUE(http_test::same_bytes(std::string(out, length), c.after));
        EXPECT_EQ(out[length], '\0') << "the string's terminator was overwritten";
        lua_pop(L, 1);
    }
    // A number is taken in its text form: its digits are the buffer.
    EXPECT_EQ(run_against(answer("HTTP/1.1 200 OK\r\n\r\nabcdefgh"),
                          "return (orvhttp.get_buffer(URL, 12345))"),
              "0");
}

struct InfoCase {
    const char* name;
    std::string reply;
    std::string description;
};

TEST_F(OrvhttpModule, TheInfoTableDescribesTheReply) {
    std::string many_fields;
    for (int i = 0; i < 20; ++i) many_fields.append("F").append(std::to_string(i + 10)).append(": v\r\n");
    const InfoCase cases[] = {
        {"fields", "HTTP/1.1 200 OK\r\nServer: t\r\nmessage_id: 500\r\nContent-Length: 2\r\n\r\nok",
         "0|200|500|Server|Content-Length=2;Server=t;message_id=500"},
        {"no fields", "HTTP/1.1 200 OK\r\n\r\nok", "0|200|0||"},
        {"a repeated name keeps its later value", "HTTP/1.1 200 OK\r\nX: 1\r\nX: 2\r\n\r\n",
         "0|200|0|X|X=2"},
        // The character after the colon is taken for the blank there, whatever it is.
        {"values as recorded", "HTTP/1.1 200 OK\r\nmessage_id:500\r\nA:  two  \r\n\r\n",
         "0|200|0|message_id|A= two  ;message_id=00"},
        {"at most 16 fields", "HTTP/1.1 200 OK\r\n" + many_fields + "\r\n",
         "0|200|0|F10|F10=v;F11=v;F12=v;F13=v;F14=v;F15=v;F16=v;F17=v;F18=v;F19=v;F20=v;F21=v;"
         "F22=v;F23=v;F24=v;F25=v"},
        {"refused status", "HTTP/1.1 404 Not Found\r\nServer: t\r\n\r\n", "-6|404|0|HTTP/1.1 404|"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_against(answer(c.reply),
                              "return describe(orvhttp.get_buffer(URL, string.rep('.', 64)))"),
                  c.description);
    }
}

// No port after the host: refused before any connection is made.
TEST_F(OrvhttpModule, ATransferThatEndsBeforeTheReplyGivesAnEmptyInfoTable) {
    set_global("URL", "http://127.0.0.1/none");
    EXPECT_EQ(run("return describe(orvhttp.get_buffer(URL, string.rep('.', 8)))"), "-6|0|0||");
    EXPECT_EQ(run("return describe(orvhttp.get_file(URL, 'f.bin'))"), "-6|0|0||");
}

struct DeadlineCase {
    const char* arguments;  // after url and buffer
    const char* result;
};

// An optional argument counts whenever the call reaches it; what is no number counts as 0. A
// deadline that has passed already ends the transfer at its connection.
TEST_F(OrvhttpModule, GetBufferTakesItsDeadlineFromTheThirdArgumentWhenPassed) {
    const DeadlineCase cases[] = {
        {"", "0"},        // now plus 60 seconds
        {", 0", "0"},     // none
        {", nil", "0"},   // counts as 0: none
        {", {}", "0"},    // counts as 0: none
        {", 1", "-6"},    // long passed
        {", '1'", "-6"},  // a text that reads as a number
        {", 1.9", "-6"},
    };
    for (const DeadlineCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const bool connects = std::strcmp(c.result, "0") == 0;
        EXPECT_EQ(run_against(connects ? answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                       : kNoConnection,
                              std::string("return (orvhttp.get_buffer(URL, string.rep('.', 8)") +
                                  c.arguments + "))"),
                  c.result);
        EXPECT_EQ(requests_.size(), connects ? 1u : 0u);
    }
}

struct FileCase {
    const char* name;
    std::optional<std::string> before;  // the file's content, none for no file
    const char* arguments;              // after url and name
    std::string reply;                  // none: no connection is made
    std::string request_lines;          // between the Host line and the empty line
    const char* result;                 // result and retcode
    std::optional<std::string> after;
};

const std::string kPart = http_test::patterned_bytes(100, 7);
const std::string kRest = http_test::patterned_bytes(2500, 8);
const std::string kWhole = "HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + kRest;

const FileCase kFileCases[] = {
    {"a missing file is fetched whole", std::nullopt, "", kWhole, "", "0,200", kRest},
    {"an existing file is continued from its size", kPart, "",
     "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-2599/2600\r\n"
     "Content-Length: 2500\r\n\r\n" +
         kRest,
     "Range: bytes=100-\r\n", "0,206", kPart + kRest},
    {"zeros fetch the whole file again without a deadline", kPart, ", 0, 0, 0", kWhole, "", "0,200", kRest},
    {"an if-modified-since time without a resume offset", kPart, ", 0, 1700000000, 0",
     "HTTP/1.1 304 Not Modified\r\n\r\n", "If-Modified-Since: Tue Nov 14 22:13:20 2023\r\n", "0,304",
     kPart},
    {"a resume offset passed", kPart, ", 0, 0, 40",
     "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 40-43/44\r\n\r\ntail", "Range: bytes=40-\r\n",
     "0,206", kPart + "tail"},
    {"a passed deadline", kPart, ", 1", "", "", "-6,0", kPart},
};

TEST_F(OrvhttpModule, GetFileFetchesIntoTheCacheDirectoryWithItsDefaults) {
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(files_.root() / kName, ignored);
        if (c.before) files_.write(kName, *c.before);
        const bool connects = !c.reply.empty();
        EXPECT_EQ(run_against(connects ? answer(c.reply) : kNoConnection,
                              std::string("local r, info = orvhttp.get_file(URL, '") + kName + "'" +
                                  c.arguments + ") return r, info.retcode"),
                  c.result);
        ASSERT_EQ(requests_.size(), connects ? 1u : 0u);
        if (connects) {
            EXPECT_EQ(lines_after_host(requests_[0]), c.request_lines);
        }
        EXPECT_TRUE(http_test::same_bytes(files_.read(kName), c.after.value_or("<missing>")));
    }
}

TEST_F(OrvhttpModule, GetFileOfARefusedNameWritesNothing) {
    const std::filesystem::path outside = files_.root().parent_path() / "escaped.bin";
    EXPECT_EQ(run_against(answer(kWhole), "return (orvhttp.get_file(URL, '../escaped.bin'))"), "-6");
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(session_.failure_lines(),
              std::vector<std::string>{"get_http_file(): error creating file: \n"});
}

struct UploadCase {
    const char* name;
    std::optional<std::string> content;  // the file, none for no file
    const char* file_name;
    bool connects;
    const char* results;
    const char* reply = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nstored=1";
};

TEST_F(OrvhttpModule, SendChunkedFileUploadsACacheFileToTheImpressionServer) {
    const std::string content = http_test::patterned_bytes(2500, 9);
    const UploadCase cases[] = {
        // The reply's status and body follow: what the server said it did with the file.
        {"a file", content, "imp.dat", true, "0,2500,2500,200,stored=1,0"},
        {"an empty file", "", "imp.dat", true, "0,0,0,200,stored=1,0"},
        {"no file", std::nullopt, "imp.dat", false, "-15,0,0,0,,0"},
        {"a refused name", content, "../imp.dat", false, "-15,0,0,0,,0"},
        // A refusal's body and message_id come too: they tell the server's own refusals apart.
        {"a refusal", content, "imp.dat", true, "-6,2500,2500,403,refusal=forged\n,600",
         "HTTP/1.1 403 Forbidden\r\nmessage_id: 600\r\nContent-Length: 15\r\n\r\nrefusal=forged\n"},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(files_.root() / "imp.dat", ignored);
        if (c.content) files_.write("imp.dat", *c.content);
        std::vector<test_support::ConnectionScript> connections;
        if (c.connects) {
            connections.push_back({read_request(), test_support::send_bytes(c.reply)});
        }
        EXPECT_EQ(run_against(connections, std::string("return orvhttp.send_chunked_file("
                                                       "'/impressions?id=7', '") +
                                               c.file_name + "')"),
                  c.results);
        ASSERT_EQ(requests_.size(), c.connects ? 1u : 0u);
        if (c.connects) {
            EXPECT_EQ(requests_[0].substr(0, requests_[0].find("\r\n")), "POST /impressions?id=7 HTTP/1.1");
            EXPECT_TRUE(requests_[0].ends_with("0;\r\n\r\n"));
        }
    }
}

TEST_F(OrvhttpModule, AnAbortWithoutATransferEndsTheNextOneOnly) {
    EXPECT_EQ(run("orvhttp.abort() return 1"), "1");
    EXPECT_EQ(session_.internal().http_abort_request, 1);
    EXPECT_EQ(run_against(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                          "local b = string.rep('.', 2) "
                          "local first = orvhttp.get_buffer(URL, b) "
                          "local second = orvhttp.get_buffer(URL, b) "
                          "return first, second, b"),
              "-14,0,ok");
    EXPECT_EQ(session_.internal().http_abort_request, 0);
}

// The transfer waits on one OS thread without the interpreter lock, so a second OS thread can
// run the script's abort in the same interpreter meanwhile. Were the lock held, the abort could
// only run once the transfer's own wait had given up (-6).
TEST_F(OrvhttpModule, AnAbortFromASecondThreadEndsAWaitingGetBuffer) {
    ScriptedServer server({{read_request(), pause_ms(kForeverMs)}});
    set_global("URL", server.url("slow"));
    const auto thread_with = [&](const char* source) {
        lua_State* thread = lua_newthread(L);
        luaL_ref(L, LUA_REGISTRYINDEX);
        EXPECT_EQ(lua_test::load_canonical(thread, test_support::compile_lua(source, "=thread"), "=thread"),
                  0);
        return thread;
    };
    lua_State* waiter = thread_with("return (orvhttp.get_buffer(URL, string.rep('.', 8), 0))");
    lua_State* aborter = thread_with("orvhttp.abort() return 'aborted'");
    std::string waited;
    std::string aborted;
    const auto call = [](lua_State* thread, std::string& result) {
        lua_pcall(thread, 0, 1, 0);
        result = lua_tostring(thread, -1) != nullptr ? lua_tostring(thread, -1) : "no result";
        lua_settop(thread, 0);
    };
    std::thread first([&] { call(waiter, waited); });
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (server.requests().empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(server.requests().size(), 1u) << "the transfer never reached the server";
    std::thread second([&] { call(aborter, aborted); });
    second.join();
    first.join();
    EXPECT_EQ(aborted, "aborted");
    EXPECT_EQ(waited, "-14");
    EXPECT_EQ(session_.internal().http_abort_request, 0);
    EXPECT_EQ(session_.internal().http_socket, -1);
}

struct ErrorCase {
    const char* call;
    const char* message;
};

TEST_F(OrvhttpModule, WrongArgumentsAndAMissingSessionRaiseScriptErrors) {
    const ErrorCase cases[] = {
        {"orvhttp.get_file()", "bad argument #1 to 'get_file' (string expected, got no value)"},
        {"orvhttp.get_file('u')", "bad argument #2 to 'get_file' (string expected, got no value)"},
        {"orvhttp.get_file('u', {})", "bad argument #2 to 'get_file' (string expected, got table)"},
        {"orvhttp.get_buffer()", "bad argument #1 to 'get_buffer' (string expected, got no value)"},
        {"orvhttp.get_buffer('u', {})", "bad argument #2 to 'get_buffer' (string expected, got table)"},
        {"orvhttp.get_buffer('u')", "bad argument #2 to 'get_buffer' (string expected, got no value)"},
        {"orvhttp.send_chunked_file(nil, 'a')",
         "bad argument #1 to 'send_chunked_file' (string expected, got nil)"},
        {"orvhttp.send_chunked_file('/x')",
         "bad argument #2 to 'send_chunked_file' (string expected, got no value)"},
        {"sess = 1 orvhttp.abort()", "the global \"sess\" holds no session"},
    };
    for (const ErrorCase& error : cases) {
        EXPECT_EQ(lua_test::run_source(L, error.call), std::string("error: test:1: ") + error.message)
            << error.call;
        publish_session(L, session_.get());
    }
}

TEST_F(OrvhttpModule, ASessionWithoutItsInternalRecordIsRefused) {
    session_.get()->internal = nullptr;
    const char* calls[] = {"orvhttp.abort()", "orvhttp.get_buffer('u', 'b')", "orvhttp.get_file('u', 'n')",
                           "orvhttp.send_chunked_file('/t', 'n')"};
    for (const char* call : calls) {
        EXPECT_TRUE(run(call).ends_with(": the session is not started")) << call;
    }
    session_.get()->internal = &session_.internal();
}

class OrvhttpAgainstNginx : public OrvhttpModule {
protected:
    void SetUp() override {
        OrvhttpModule::SetUp();
        if (!nginx_.running()) GTEST_SKIP() << "no nginx: " << nginx_.not_running_reason();
    }
    test_support::NginxServer nginx_;
};

// The defaults continue what an earlier call left: a real server answers the Range of the second
// call with only the part that was added meanwhile.
TEST_F(OrvhttpAgainstNginx, DefaultsContinueAGrowingFile) {
    const std::string source = http_test::patterned_bytes(300000, 11);
    set_global("URL", nginx_.url("grows.bin"));
    nginx_.put_file("grows.bin", source.substr(0, 123457));
    EXPECT_EQ(run("local r, info = orvhttp.get_file(URL, 'grows.bin') return r, info.retcode"), "0,200");
    nginx_.put_file("grows.bin", source);
    EXPECT_EQ(run("local r, info = orvhttp.get_file(URL, 'grows.bin') "
                  "return r, info.retcode, info.kvl['Content-Length']"),
              "0,206,176543");
    EXPECT_TRUE(http_test::same_bytes(files_.read("grows.bin"), source));
}

TEST_F(OrvhttpAgainstNginx, GetBufferReadsABodyIntoTheString) {
    nginx_.put_file("small.txt", "a small body");
    set_global("URL", nginx_.url("small.txt"));
    EXPECT_EQ(run("local b = string.rep('.', 20) local r, info = orvhttp.get_buffer(URL, b) "
                  "return r, info.retcode, b:sub(1, tonumber(info.kvl['Content-Length']))"),
              "0,200,a small body");
}

}  // namespace
