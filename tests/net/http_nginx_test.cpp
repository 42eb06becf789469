// The client against a real server: what nginx does with Range, If-Modified-Since and
// Content-Length, and a large download.
#include <gtest/gtest.h>

#include <string>

#include "http_test_support.h"
#include "net/http.h"
#include "support/nginx_fixture.h"

namespace {

class AgainstNginx : public http_test::DescriptorCheckedTest<> {
protected:
    void SetUp() override {
        http_test::DescriptorCheckedTest<>::SetUp();
        if (!nginx_.running()) GTEST_SKIP() << "no nginx: " << nginx_.not_running_reason();
    }

    int32_t download(const std::string& name, int32_t if_modified_since, int32_t resume_offset) {
        return net::get_http_file(session_.get(), nginx_.url(name).c_str(), &header_,
                                  files_.path(name).c_str(), if_modified_since, 10, resume_offset, 0);
    }

    test_support::NginxServer nginx_;
    http_test::ScratchFiles files_;
    http_test::TestSession session_;
    net::HTTPHEADER header_{};
};

TEST_F(AgainstNginx, ResumedDownloadEqualsTheSource) {
    const std::string source = http_test::patterned_bytes(300000, 11);
    nginx_.put_file("resume.bin", source);
    files_.write("resume.bin", source.substr(0, 123457));
    ASSERT_EQ(download("resume.bin", 0, 123457), 0);
    EXPECT_EQ(header_.status, 206);
    EXPECT_TRUE(http_test::same_bytes(files_.read("resume.bin"), source));
}

TEST_F(AgainstNginx, UnchangedFileIsNotSentAgain) {
    nginx_.put_file("same.bin", "server copy");
    files_.write("same.bin", "local copy");
    platform::FileTimes served{};
    ASSERT_TRUE(platform::stat_wide((nginx_.document_root() / "same.bin").u16string().c_str(), &served));
    ASSERT_EQ(download("same.bin", served.modification_time, 0), 0);
    EXPECT_EQ(header_.status, 304);
    EXPECT_EQ(files_.read("same.bin"), "local copy");
    // An older copy is replaced.
    ASSERT_EQ(download("same.bin", served.modification_time - 3600, 0), 0);
    EXPECT_EQ(header_.status, 200);
    EXPECT_EQ(files_.read("same.bin"), "server copy");
}

TEST_F(AgainstNginx, ContentLengthIsHonouredIntoMemory) {
    const std::string source = http_test::patterned_bytes(5000, 12);
    nginx_.put_file("small.bin", source);
    std::string buffer(8000, '#');
    int32_t received = -1;
    // The server keeps the connection open after the body: only the length ends the transfer.
    ASSERT_EQ(net::get_http_buffer(session_.get(), nginx_.url("small.bin").c_str(), &header_, buffer.data(),
                                   static_cast<int32_t>(buffer.size()), &received, 10, 0),
              0);
    EXPECT_EQ(received, 5000);
    EXPECT_TRUE(http_test::same_bytes(buffer.substr(0, 5000), source));
    EXPECT_TRUE(http_test::same_bytes(buffer.substr(5000), std::string(3000, '#')));
}

TEST_F(AgainstNginx, LargeFileArrivesIntact) {
    const std::string source = http_test::patterned_bytes(8 * 1024 * 1024, 13);
    nginx_.put_file("large.bin", source);
    ASSERT_EQ(download("large.bin", 0, 0), 0);
    EXPECT_EQ(header_.status, 200);
    EXPECT_TRUE(http_test::same_bytes(files_.read("large.bin"), source));
}

TEST_F(AgainstNginx, MissingFileFails) {
    EXPECT_EQ(download("missing.bin", 0, 0), -6);
    EXPECT_EQ(header_.status, 404);
    EXPECT_FALSE(files_.exists("missing.bin"));
    EXPECT_EQ(session_.failure_lines(),
              std::vector<std::string>{"get_http_file(): error parsing http header\n"});
}

}  // namespace
