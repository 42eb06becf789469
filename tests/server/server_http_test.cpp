// The server on a socket: the upload read whole or not at all, the limits, and a server that
// goes on after every malformed request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "file_text.h"
#include "running_server.h"

namespace server_test {
namespace {

class ServerHttpTest : public RunningServerTest {
protected:
    std::string signed_file(int records) {
        std::vector<std::string> lines;
        for (int i = 0; i < records; ++i)
            lines.push_back(record_line(std::to_string(user_) + "-" + std::to_string(i)));
        return impression_file(user_, lines, key_of(user_));
    }
    int handshake_status() {
        RawClient client(port_);
        client.send("GET /?MessageId=100&ApplicationId=317 HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.status();
    }
    void SetUp() override {
        RunningServerTest::SetUp();
        if (stopped()) return;
        user_ = new_user();
    }
    int32_t user_ = 0;
};

// The serving threads' sockets share the server's port: every one of them serves, no other server
// gets in among them, and the port is free again once the server stops.
TEST_P(ServerHttpTest, ThePortIsSharedByTheServingThreadsAloneUntilTheServerStops) {
    http_->stop();
    http_ = std::make_unique<server::HttpServer>(*context_, server::ServerLimits{},
                                                 server::LogLevel::Silent, log_);
    std::string error;
    ASSERT_TRUE(http_->listen("127.0.0.1", port_, &error)) << error;
    server::HttpServer other(*context_, server::ServerLimits{}, server::LogLevel::Silent, log_);
    EXPECT_FALSE(other.listen("127.0.0.1", port_, &error));
    http_->start(4);
    EXPECT_FALSE(other.listen("127.0.0.1", port_, &error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port_)), std::string::npos)
        << error;

    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int client = 0; client < 8; ++client) {
        clients.emplace_back([&] {
            for (int i = 0; i < 16; ++i) served += handshake_status() == 200 ? 1 : 0;
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(served, 8 * 16);

    http_->stop();
    EXPECT_TRUE(other.listen("127.0.0.1", port_, &error)) << error;
}

TEST_P(ServerHttpTest, AnUploadCutAtAnyChunkBoundaryStoresNothing) {
    const std::string file = signed_file(40);
    const std::vector<std::string> chunks = client_chunks(file);
    ASSERT_GE(chunks.size(), 4u);
    // After the head, after every whole chunk, and inside the end marker.
    std::vector<std::string> cut_uploads = {upload_head(user_)};
    for (const std::string& chunk : chunks) cut_uploads.push_back(cut_uploads.back() + chunk);
    cut_uploads.back().resize(cut_uploads.back().size() - 2);
    for (size_t i = 0; i < cut_uploads.size(); ++i) {
        SCOPED_TRACE("cut after " + std::to_string(cut_uploads[i].size()) + " bytes");
        {
            RawClient client(port_);
            ASSERT_TRUE(client.connected());
            ASSERT_TRUE(client.send(cut_uploads[i]));
        }
        ASSERT_TRUE(eventually(
            [&](const server::Figures& f) { return f.cut_uploads == static_cast<int64_t>(i + 1); }));
        EXPECT_EQ(store_->figures().impressions.total, 0);
    }
    RawClient whole(port_);
    ASSERT_TRUE(whole.send(upload_head(user_) + client_form(file)));
    EXPECT_EQ(whole.status(), 200);
    EXPECT_EQ(store_->figures().impressions.total, 40);
}

TEST_P(ServerHttpTest, AnUploadSentTwiceCountsOnce) {
    const std::string upload = upload_head(user_) + client_form(signed_file(5));
    for (int i = 0; i < 2; ++i) {
        RawClient client(port_);
        ASSERT_TRUE(client.send(upload));
        EXPECT_EQ(client.status(), 200);
    }
    const server::Figures figures = store_->figures();
    EXPECT_EQ(figures.impressions.total, 5);
    EXPECT_EQ(figures.duplicates, 5);
}

TEST_P(ServerHttpTest, MalformedRequestsGetTheirRefusalAndTheServerGoesOn) {
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"bad version", "GET / HTTP/9\r\n\r\n", 400},
        {"header over the limit", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"body over the limit", "POST /impressions?user=1 HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
         413},
        {"chunk form broken", upload_head(1) + "zz;\r\n", 400},
        {"chunk over the limit", upload_head(1) + "fffff;\r\n", 413},
        {"unknown path", "GET /nothing HTTP/1.1\r\n\r\n", 404},
        {"HEAD of the status", "HEAD /status.json HTTP/1.1\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send(c.request));
        EXPECT_EQ(client.status(), c.status);
        EXPECT_EQ(handshake_status(), 200);
    }
}

TEST_P(ServerHttpTest, AQuietConnectionIsClosedAndOthersAreServedMeanwhile) {
    server::ServerLimits limits;
    limits.header_time = std::chrono::milliseconds(200);
    restart(limits);
    RawClient quiet(port_);
    ASSERT_TRUE(quiet.send("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(handshake_status(), 200);
    EXPECT_EQ(quiet.read_to_end(), "");
}

// At the cap, a new connection closes the oldest that has not sent a request yet.
TEST_P(ServerHttpTest, AtTheCapTheOldestConnectionWithoutARequestMakesRoom) {
    server::ServerLimits limits;
    limits.max_connections = 2;
    restart(limits);
    RawClient first(port_);
    ASSERT_TRUE(first.send("GET / HTTP/1.1\r\n"));
    // Each serving thread accepts on a socket of its own, so connections made at once may be taken
    // in either order; the first is given time to be taken first. (Were it not, the test would
    // only wait for the header limit.)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient second(port_);
    ASSERT_TRUE(second.send("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(handshake_status(), 200);
    EXPECT_EQ(first.read_to_end(), "");
}

// A content larger than any block goes out whole and in parts, FIFOs hold no thread, and the
// downloads are counted exactly once the server stops.
TEST_P(ServerHttpTest, ContentIsSentFromItsFileAndEveryDownloadIsCounted) {
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    const std::filesystem::path folder = directory_.content();
    ASSERT_TRUE(server::replace_file(folder / "large.bik", bytes));
    store_->put_content({"large.bik", static_cast<int64_t>(bytes.size()), std::string(32, '0'), kNow});
    ASSERT_EQ(std::system(("mkfifo '" + (folder / "fifo.bik").string() + "'").c_str()), 0);
    store_->put_content({"fifo.bik", 1, std::string(32, '0'), kNow});
    const auto body_of = [&](const std::string& head) {
        RawClient client(port_);
        client.send(head);
        const std::string reply = client.read_to_end();
        const size_t end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string("none") : reply.substr(end + 4);
    };
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(body_of("GET /content/fifo.bik HTTP/1.1\r\n\r\n"),
                  "content: fifo.bik is not a regular file inside the content folder\n");
    }
    EXPECT_EQ(handshake_status(), 200);
    EXPECT_TRUE(body_of("GET /content/large.bik HTTP/1.1\r\n\r\n") == bytes);
    EXPECT_TRUE(body_of("GET /content/large.bik HTTP/1.1\r\nRange: bytes=300000-\r\n\r\n") ==
                bytes.substr(300000));
    EXPECT_EQ(body_of("HEAD /content/large.bik HTTP/1.1\r\n\r\n"), "");
    for (int i = 0; i < 20; ++i) body_of("GET /content/large.bik HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n");
    http_->stop();
    int64_t downloads = -1;
    for (const auto& content : store_->figures().contents) {
        if (content.content.name == "large.bik") downloads = content.downloads;
    }
    EXPECT_EQ(downloads, 23);
}

// The idle limit is a limit on each wait for the reader, not on the whole download: one that
// reads slowly yet steadily gets the whole file, one that stops reading is given up and the others
// are served meanwhile. The file is far larger than what the sockets' buffers hold.
TEST_P(ServerHttpTest, ADownloadIsGivenUpOnlyWhenItsReaderStops) {
    server::ServerLimits limits;
    limits.idle = std::chrono::milliseconds(1000);
    restart(limits);
    const std::string bytes(32 * 1024 * 1024, 'c');
    ASSERT_TRUE(server::replace_file(directory_.content() / "huge.bik", bytes));
    store_->put_content({"huge.bik", static_cast<int64_t>(bytes.size()), std::string(32, '0'), kNow});
    // The body's bytes that came, read 128 KiB at a time with the pause between, after the wait.
    const auto download = [&](std::chrono::milliseconds wait, std::chrono::milliseconds pause) {
        RawClient client(port_);
        client.send("GET /content/huge.bik HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(wait);
        std::string received;
        for (std::string piece; !(piece = client.read_some(128 * 1024)).empty();) {
            received += piece;
            std::this_thread::sleep_for(pause);
        }
        const size_t end = received.find("\r\n\r\n");
        return end == std::string::npos ? 0 : received.size() - end - 4;
    };
    // About two and a half seconds of steady reading, a download far longer than the limit.
    EXPECT_EQ(download(std::chrono::milliseconds(0), std::chrono::milliseconds(10)), bytes.size());
    size_t stalled = 0;
    std::thread stalling(
        [&] { stalled = download(std::chrono::seconds(4), std::chrono::milliseconds(0)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(handshake_status(), 200);
    stalling.join();
    EXPECT_LT(stalled, bytes.size());
}

// Readers that leave mid-download, unread bytes left behind, take nothing else down with them.
TEST_P(ServerHttpTest, ReadersThatLeaveMidDownloadLeaveTheServerServing) {
    const std::string bytes(8 * 1024 * 1024, 'c');
    ASSERT_TRUE(server::replace_file(directory_.content() / "huge.bik", bytes));
    store_->put_content({"huge.bik", static_cast<int64_t>(bytes.size()), std::string(32, '0'), kNow});
    for (int i = 0; i < 8; ++i) {
        RawClient client(port_);
        client.send("GET /content/huge.bik HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(client.read_some(1024).empty());
        client.close();
    }
    EXPECT_EQ(handshake_status(), 200);
}

TEST_P(ServerHttpTest, EveryRequestLogsOneLine) {
    EXPECT_EQ(handshake_status(), 200);
    RawClient client(port_);
    client.send("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.status(), 404);
    http_->stop();
    const std::string log = log_.str();
    EXPECT_NE(log.find("GET /?MessageId=100&ApplicationId=317 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /nothing 404 "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

CORVANE_ON_BOTH_STORES(ServerHttpTest);

}  // namespace
}  // namespace server_test
