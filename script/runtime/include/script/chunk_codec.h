// The chunk codec: between canonical precompiled chunks (Lua 5.1 chunks of a 32-bit interpreter,
// 4-byte size fields) and the host interpreter's native form, whose size fields are as wide as
// its size_t. Only the string lengths differ between the two; every other byte is kept. Chunks come
// from outside (packages, scripts), so every length is checked against the bytes that are there.
#ifndef CORVANE_SCRIPT_RUNTIME_CHUNK_CODEC_H
#define CORVANE_SCRIPT_RUNTIME_CHUNK_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kChunkHeaderSize = 12;
// Signature, version 5.1, official format, little-endian, 4-byte int, 4-byte size_t, 4-byte
// instruction, 8-byte number, numbers not integral.
inline constexpr uint8_t kCanonicalChunkHeader[kChunkHeaderSize] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00,
                                                                    0x01, 0x04, 0x04, 0x04, 0x08, 0x00};
// Offset of the size_t width in the header: the only byte in which native headers differ.
inline constexpr size_t kChunkSizeWidthOffset = 8;
inline constexpr size_t kCanonicalSizeWidth = 4;
inline constexpr size_t kNativeSizeWidth = sizeof(size_t);
// Prototypes nest at most this deep, as in Lua's own loader.
inline constexpr int kChunkMaxNesting = 200;

// The first failure found, its reason worded as Lua's loader words its own; kMissingString is a
// fault that Lua's loader lets through.
enum class ChunkStatus {
    kOk,
    kBadHeader,       // "bad header"
    kUnexpectedEnd,   // "unexpected end"
    kBadInteger,      // "bad integer": a negative count or line
    kBadConstant,     // "bad constant": an unknown constant type
    kTooDeep,         // "code too deep"
    kStringTooLong,   // "string too long": does not fit a 4-byte size field
    kMissingString,   // "missing string": a string constant, local name or upvalue name of no
                      // bytes, which Lua's loader would leave null for the host to crash on
    kNotEnoughMemory  // "not enough memory"
};

const char* chunk_status_reason(ChunkStatus status);

// The message Lua's loader gives for the same failure of a chunk loaded under chunk_name:
// "<name>: <reason> in precompiled chunk", the name shown as Lua shows it (without a leading "@"
// or "=", "binary string" for a name that is itself a chunk). For kNotEnoughMemory it is
// Lua's memory error text alone.
std::string chunk_error_message(ChunkStatus status, std::string_view chunk_name);

// Rewrites a chunk whose size fields are from_width bytes wide into one with to_width-byte fields
// (each 4 or 8). The input must carry the header for from_width; the output carries the header
// for to_width. Bytes after the main function are kept as they are, as Lua ignores them. With
// equal widths the chunk is checked all the same and comes out as it went in. out is replaced; on
// failure its content is unspecified.
ChunkStatus chunk_convert(const uint8_t* chunk, size_t size, size_t from_width, size_t to_width,
                          std::vector<uint8_t>& out) noexcept;

// Canonical to the host's native form, for loading.
ChunkStatus chunk_to_native(const uint8_t* chunk, size_t size, std::vector<uint8_t>& native) noexcept;

// The host's native form (lua_dump's output) to canonical.
ChunkStatus chunk_to_canonical(const uint8_t* chunk, size_t size, std::vector<uint8_t>& canonical) noexcept;

#endif
