// The upload's chunk reader on any bytes, fed in pieces the fuzzer chooses: every split of the
// same bytes reads the same, no body outgrows its limit or the bytes it came in, and a body
// written out in chunks of either form reads back exactly, whatever follows its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "upload_chunks.h"

namespace {

using server::UploadChunks;

// The server's limits; small ones are drawn as well, so that the limit checks are reached too.
constexpr size_t kMaxBody = 1 << 20;
constexpr size_t kMaxChunk = 64 << 10;

struct Reading {
    UploadChunks::State state;
    std::string body;
    std::string error;
    size_t taken;
};

// Feeds the bytes in pieces of the given sizes (the last piece takes the rest), as a connection
// does: what a feed leaves is offered again with the next bytes.
Reading read_in_pieces(std::string_view wire, size_t max_body, size_t max_chunk,
                       FuzzedDataProvider& pieces) {
    UploadChunks chunks(max_body, max_chunk);
    size_t at = 0;
    while (at < wire.size() && chunks.state() == UploadChunks::State::NeedMore) {
        const size_t piece =
            pieces.remaining_bytes() > 0 ? pieces.ConsumeIntegralInRange<size_t>(1, 64) : wire.size() - at;
        const std::string_view offered = wire.substr(at, piece);
        const size_t taken = chunks.feed(offered);
        FUZZ_CHECK(taken <= offered.size());
        // A reader that still needs more has taken all it was offered.
        FUZZ_CHECK(chunks.state() != UploadChunks::State::NeedMore || taken == offered.size());
        at += taken;
    }
    // Once done, a reader takes nothing more.
    FUZZ_CHECK(chunks.state() == UploadChunks::State::NeedMore || chunks.feed(wire.substr(at)) == 0);
    FUZZ_CHECK(chunks.body().size() <= at);
    FUZZ_CHECK(chunks.body().size() <= max_body);
    FUZZ_CHECK((chunks.state() == UploadChunks::State::Broken ||
                chunks.state() == UploadChunks::State::TooLarge) == !chunks.error().empty());
    return {chunks.state(), chunks.body(), chunks.error(), at};
}

void check_any_bytes(FuzzedDataProvider& input) {
    const size_t max_body = input.ConsumeBool() ? kMaxBody : input.ConsumeIntegralInRange<size_t>(0, 4096);
    const size_t max_chunk =
        input.ConsumeBool() ? kMaxChunk : input.ConsumeIntegralInRange<size_t>(0, 4096);
    const std::string wire = input.ConsumeRandomLengthString(1 << 16);
    FuzzedDataProvider whole(nullptr, 0);
    const Reading at_once = read_in_pieces(wire, max_body, max_chunk, whole);
    const Reading in_pieces = read_in_pieces(wire, max_body, max_chunk, input);
    FUZZ_CHECK(in_pieces.state == at_once.state);
    FUZZ_CHECK(in_pieces.body == at_once.body);
    FUZZ_CHECK(in_pieces.error == at_once.error);
    FUZZ_CHECK(in_pieces.taken == at_once.taken);
}

std::string size_line(size_t size, const char* format) {
    char line[32];
    std::snprintf(line, sizeof line, format, size);
    return line;
}

// The fuzzer's body in chunks of its sizes, in the client's form or the standard one (with
// extensions, upper-case digits and trailer fields), then bytes that belong to no upload.
void check_written_body(FuzzedDataProvider& input) {
    const bool standard = input.ConsumeBool();
    const std::string body = input.ConsumeRandomLengthString(1 << 14);
    std::string wire;
    for (size_t at = 0; at < body.size();) {
        const size_t size = std::min(body.size() - at, input.ConsumeIntegralInRange<size_t>(1, kMaxChunk));
        if (standard) {
            wire += size_line(size, input.ConsumeBool() ? "%zX" : "%zx");
            if (input.ConsumeBool()) wire += ";name=value";
            wire += "\r\n" + body.substr(at, size) + "\r\n";
        } else {
            wire += size_line(size, "%zx;\r\n") + body.substr(at, size);
        }
        at += size;
    }
    if (standard) {
        wire += "0\r\n";
        if (input.ConsumeBool()) wire += "X-Trailer: value\r\n";
        wire += "\r\n";
    } else {
        wire += "0;\r\n\r\n";
    }
    const size_t end = wire.size();
    wire += input.ConsumeRandomLengthString(64);
    const Reading reading = read_in_pieces(wire, kMaxBody, kMaxChunk, input);
    FUZZ_CHECK(reading.state == UploadChunks::State::Complete);
    FUZZ_CHECK(reading.body == body);
    FUZZ_CHECK(reading.taken == end);
}

}  // namespace

// The first byte chooses between any bytes and a body written out in chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        check_written_body(input);
    } else {
        check_any_bytes(input);
    }
    return 0;
}
