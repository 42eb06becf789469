// The upload's chunk form, whole and in every split, and what breaks it.
#include <gtest/gtest.h>

#include "running_server.h"
#include "upload_chunks.h"

namespace server_test {
namespace {

using server::UploadChunks;
using State = UploadChunks::State;

constexpr size_t kBody = 1 << 20;
constexpr size_t kChunk = 64 << 10;

std::string sample_body(size_t size) {
    std::string body;
    for (size_t i = 0; i < size; ++i) body += static_cast<char>("0123456789\r\n;abcdef"[i % 20]);
    return body;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(UploadChunksTest, TheClientsFormAndTheStandardFormReadInAnyPieces) {
    const std::string body = sample_body(2500);
    const struct {
        const char* name;
        std::string wire;
    } cases[] = {
        {"client form", client_form(body, 1024)},
        {"standard form", "400\r\n" + body.substr(0, 1024) + "\r\n5c4;ext=1\r\n" + body.substr(1024) +
                              "\r\n0\r\nTrailer: x\r\n\r\n"},
        {"upper-case sizes", "9C4;\r\n" + body + "0;\r\n\r\n"},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{1024}, c.wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            UploadChunks chunks(kBody, kChunk);
            size_t at = 0;
            while (at < c.wire.size() && chunks.state() == State::NeedMore) {
                at += chunks.feed(std::string_view(c.wire).substr(at, piece));
            }
            EXPECT_EQ(chunks.state(), State::Complete) << chunks.error();
            EXPECT_EQ(chunks.body(), body);
            EXPECT_EQ(at, c.wire.size());
        }
    }
}

TEST(UploadChunksTest, AnUploadCutAnywhereBeforeItsEndIsNotComplete) {
    const std::string wire = client_form(sample_body(2500), 1024);
    for (size_t cut = 0; cut < wire.size(); ++cut) {
        UploadChunks chunks(kBody, kChunk);
        chunks.feed(std::string_view(wire).substr(0, cut));
        ASSERT_EQ(chunks.state(), State::NeedMore) << "cut after " << cut << " bytes";
    }
}

TEST(UploadChunksTest, BytesAfterTheLastChunkAreNotTaken) {
    UploadChunks chunks(kBody, kChunk);
    const std::string wire = client_form("abc", 1024);
    EXPECT_EQ(chunks.feed(wire + "GET / HTTP/1.1\r\n"), wire.size());
    EXPECT_EQ(chunks.state(), State::Complete);
}

TEST(UploadChunksTest, BrokenOrOversizedFormsAreRefused) {
    const struct {
        const char* name;
        std::string wire;
        size_t max_body;
        State state;
    } cases[] = {
        {"size not hexadecimal", "zz;\r\nab0;\r\n\r\n", kBody, State::Broken},
        {"no size", ";\r\nab", kBody, State::Broken},
        {"endless size line", std::string(300, '1'), kBody, State::Broken},
        {"chunk over the limit", "10001;\r\n", kBody, State::TooLarge},
        {"huge size", "ffffffffffffffffffff;\r\n", kBody, State::TooLarge},
        {"body over the limit", client_form(std::string(300, 'x'), 100), 250, State::TooLarge},
        {"endless trailer line", "0;\r\n" + std::string(2000, 'x'), kBody, State::Broken},
        {"endless trailer", "0;\r\n" + repeated("X-Trailer: y\r\n", 100), 1000, State::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadChunks chunks(c.max_body, kChunk);
        chunks.feed(c.wire);
        EXPECT_EQ(chunks.state(), c.state);
        EXPECT_FALSE(chunks.error().empty());
    }
}

}  // namespace
}  // namespace server_test
