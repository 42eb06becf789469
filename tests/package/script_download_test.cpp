// The package download from a scripted loopback server: into a file beside the package, which
// replaces the package only once it passes the check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package_fixture.h"
#include "support/scripted_server.h"

namespace {

using test_packages::Bytes;
using test_support::close_connection;
using test_support::read_request;
using test_support::ScriptedServer;
using test_support::send_bytes;

std::vector<std::string> g_lines;

void record_line(ORVSESSION*, uint32_t level, const char* text) {
    g_lines.push_back(std::to_string(level) + " " + text);
}

class ScriptDownloadTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        g_lines.clear();
        session_.log_callback = record_line;
        session_.debug_level = ORV_LOG_NET;
    }
    Bytes file_bytes(const std::u16string& name) const {
        std::ifstream in(std::filesystem::path(path(name)), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::u16string& name) const {
        return std::filesystem::exists(std::filesystem::path(path(name)));
    }
    void set_url(const std::string& url) {
        ASSERT_LT(url.size(), sizeof internal_.script_url);
        std::strcpy(internal_.script_url, url.c_str());
    }
};

std::string reply_with(const Bytes& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body.begin(), body.end());
}

TEST_F(ScriptDownloadTest, FetchedPackageReplacesTheCachedOneOnlyOnceItPassesTheCheck) {
    const Bytes old = test_packages::standard_package({.id = 1}, test_packages::sample_payload(50));
    write_package(old);
    const Bytes fresh = test_packages::standard_package({.id = 2}, test_packages::sample_payload(3000));
    ScriptedServer server({{read_request(), send_bytes(reply_with(fresh)), close_connection()}});
    set_url(server.url("scripts/orvel.sdb"));

    ScriptPackageInfo cached{};
    ASSERT_EQ(script_verify(&session_, &cached), ORV_OK);
    EXPECT_EQ(script_download(&session_, &cached), ORV_OK);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("GET /scripts/orvel.sdb "), std::string::npos);
    EXPECT_EQ(server.requests()[0].find("If-Modified-Since"), std::string::npos)
        << "a package without a timestamp is asked for unconditionally";
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(file_bytes(u"orvel.sdb"), old) << "the download goes beside the package";
    EXPECT_EQ(file_bytes(u"orvel.sdb.tmp"), fresh);

    ASSERT_EQ(script_take_download(&session_, &cached), ORV_OK);
    EXPECT_EQ(cached.valid, 1);
    EXPECT_EQ(cached.id, 2);
    ASSERT_NE(cached.payload, nullptr);
    EXPECT_EQ(Bytes(cached.payload, cached.payload + 3000), test_packages::sample_payload(3000));
    EXPECT_EQ(live_blocks, 1) << "the cached payload went back";
    script_release(&session_, &cached);
    EXPECT_EQ(file_bytes(u"orvel.sdb"), fresh);
    EXPECT_FALSE(exists(u"orvel.sdb.tmp"));
}

TEST_F(ScriptDownloadTest, FetchedPackageThatFailsTheCheckIsDeleted) {
    const Bytes old = test_packages::standard_package({.id = 1}, test_packages::sample_payload(50));
    write_package(old);
    ScriptPackageInfo cached{};
    ASSERT_EQ(script_verify(&session_, &cached), ORV_OK);
    const uint8_t* const cached_payload = cached.payload;
    Bytes broken = test_packages::standard_package({.id = 2}, test_packages::sample_payload(3000));
    broken.back() ^= 1;
    write_file(u"orvel.sdb.tmp", std::string(broken.begin(), broken.end()));

    EXPECT_EQ(script_take_download(&session_, &cached), ORV_ERR_CHECKSUM);
    EXPECT_EQ(g_lines, std::vector<std::string>{"32 script_download(): refused [-10]"});
    EXPECT_EQ(cached.id, 1);
    EXPECT_EQ(cached.payload, cached_payload);
    script_release(&session_, &cached);
    EXPECT_EQ(file_bytes(u"orvel.sdb"), old);
    EXPECT_FALSE(exists(u"orvel.sdb.tmp"));
    EXPECT_EQ(live_blocks, 0);
}

TEST_F(ScriptDownloadTest, WithoutADownloadFileNothingChanges) {
    ScriptPackageInfo cached{};
    cached.id = 5;
    EXPECT_EQ(script_take_download(&session_, &cached), ORV_OK);
    EXPECT_EQ(cached.id, 5);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(ScriptDownloadTest, AsksOnlyForAPackageNewerThanTheCachedOne) {
    ScriptedServer server(
        {{read_request(), send_bytes("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n"),
          close_connection()}});
    set_url(server.url("orvel.sdb"));
    ScriptPackageInfo cached{};
    cached.timestamp = 784111777;  // 1994-11-06 08:49:37 UTC
    EXPECT_EQ(script_download(&session_, &cached), ORV_OK);
    ASSERT_TRUE(server.wait_until_done(std::chrono::seconds(30)));
    ASSERT_EQ(server.requests().size(), 1u);
    // The date's form is the HTTP client's matter; the time must be the package's.
    const std::string request = server.requests()[0];
    const size_t field = request.find("If-Modified-Since: ");
    ASSERT_NE(field, std::string::npos) << request;
    const std::string date = request.substr(field, request.find('\r', field) - field);
    EXPECT_NE(date.find("1994"), std::string::npos) << date;
    EXPECT_NE(date.find("08:49:37"), std::string::npos) << date;
}

TEST_F(ScriptDownloadTest, FailureIsLoggedAndReturnedAndLeavesNoDownloadFile) {
    uint16_t closed_port = 0;
    {
        ScriptedServer gone({});
        closed_port = gone.port();
    }
    set_url("http://127.0.0.1:" + std::to_string(closed_port) + "/orvel.sdb");
    ScriptPackageInfo cached{};
    const int32_t result = script_download(&session_, &cached);
    EXPECT_NE(result, ORV_OK);
    // The HTTP client logs its own line first; the download's comes last, at the network level.
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.back(), "32 script_download(): failed [" + std::to_string(result) + "]");
    EXPECT_FALSE(exists(u"orvel.sdb.tmp"));
}

TEST_F(ScriptDownloadTest, CutDownloadLeavesNoDownloadFile) {
    const Bytes fresh = test_packages::standard_package({.id = 2}, test_packages::sample_payload(3000));
    const std::string reply = reply_with(fresh);
    ScriptedServer server(
        {{read_request(), send_bytes(reply.substr(0, reply.size() - 100)), close_connection()}});
    set_url(server.url("orvel.sdb"));
    ScriptPackageInfo cached{};
    EXPECT_EQ(script_download(&session_, &cached), ORV_ERR_NETWORK);
    EXPECT_FALSE(exists(u"orvel.sdb.tmp"));
    EXPECT_FALSE(exists(u"orvel.sdb"));
}

}  // namespace
