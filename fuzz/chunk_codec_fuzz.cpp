// The chunk codec on any bytes: it never reads outside them, and whatever it converts in one
// direction converts back to exactly the bytes it started from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "script/chunk_codec.h"

namespace {

void check_round_trip(const uint8_t* chunk, size_t size, size_t from_width, size_t to_width) {
    std::vector<uint8_t> converted;
    if (chunk_convert(chunk, size, from_width, to_width, converted) != ChunkStatus::kOk) {
        return;
    }
    FUZZ_CHECK(converted.size() >= kChunkHeaderSize);
    FUZZ_CHECK(converted[kChunkSizeWidthOffset] == to_width);
    std::vector<uint8_t> back;
    FUZZ_CHECK(chunk_convert(converted.data(), converted.size(), to_width, from_width, back) ==
               ChunkStatus::kOk);
    FUZZ_CHECK(back == std::vector<uint8_t>(chunk, chunk + size));
}

}  // namespace

// The first byte chooses the direction and whether the rest gets the right header in front, so
// that mutations reach the function bodies as well as the header check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool from_canonical = (data[0] & 1) == 0;
    const bool with_header = (data[0] & 2) != 0;
    const size_t from_width = from_canonical ? 4 : 8;
    const size_t to_width = from_canonical ? 8 : 4;

    // An exactly sized copy, so that the address sanitizer sees any read past the end.
    std::vector<uint8_t> chunk;
    if (with_header) {
        chunk.assign(kCanonicalChunkHeader, kCanonicalChunkHeader + kChunkHeaderSize);
        chunk[kChunkSizeWidthOffset] = static_cast<uint8_t>(from_width);
    }
    chunk.insert(chunk.end(), data + 1, data + size);
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[chunk.size()]);
    std::copy(chunk.begin(), chunk.end(), exact.get());
    check_round_trip(exact.get(), chunk.size(), from_width, to_width);
    return 0;
}
