// The chunk codec on chunks of the build's own compiler and on hand-made damaged ones.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "script/chunk_codec.h"
#include "support/lua_chunks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Functions, strings and counts of every kind, nested three deep.
constexpr const char* kVariedSource = R"(
local greeting, nothing, yes, pi = "hello", nil, true, 3.25
local function outer(a, ...)
    local count = select("#", ...)
    return function(b)
        local inner = function() return a .. b .. count end
        return inner() .. greeting
    end
end
t = { pi = pi, [1] = yes, nested = { "x", "" } }
return outer("a", 1, 2)("b"), nothing
)";

// Chunks put together field by field, to reach the faults that no compiler writes.
class ChunkBuilder {
public:
    explicit ChunkBuilder(size_t width) : width_(width) {
        bytes_.assign(kCanonicalChunkHeader, kCanonicalChunkHeader + kChunkHeaderSize);
        bytes_[kChunkSizeWidthOffset] = static_cast<uint8_t>(width);
    }
    ChunkBuilder& integer(uint32_t value) { return little_endian(value, 4); }
    ChunkBuilder& byte(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    ChunkBuilder& size_field(uint64_t value) { return little_endian(value, width_); }
    // Upvalue and parameter counts, the vararg mark and the stack size.
    ChunkBuilder& flags() { return byte(0).byte(0).byte(2).byte(2); }
    // Source, lines, flags and the code of a function, up to its constants.
    ChunkBuilder& function_start(uint32_t instructions) {
        size_field(0).integer(0).integer(0).flags().integer(instructions);
        for (uint32_t i = 0; i < instructions; ++i) {
            integer(0x1E);  // RETURN
        }
        return *this;
    }
    // No nested functions, no line info, no locals, no upvalues.
    ChunkBuilder& function_end() { return integer(0).integer(0).integer(0).integer(0); }
    const Bytes& bytes() const { return bytes_; }

private:
    ChunkBuilder& little_endian(uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }

    size_t width_;
    Bytes bytes_;
};

ChunkStatus widen(const Bytes& canonical, Bytes& wide) {
    return chunk_convert(canonical.data(), canonical.size(), 4, 8, wide);
}

ChunkStatus narrow(const Bytes& wide, Bytes& canonical) {
    return chunk_convert(wide.data(), wide.size(), 8, 4, canonical);
}

TEST(ChunkCodec, WideningAndNarrowingCompiledChunksRestoresEveryByte) {
    const Bytes canonical = test_support::compile_lua(kVariedSource, "=varied");
    Bytes wide;
    ASSERT_EQ(widen(canonical, wide), ChunkStatus::kOk);
    EXPECT_EQ(wide[kChunkSizeWidthOffset], 8);
    EXPECT_GT(wide.size(), canonical.size());
    Bytes back;
    ASSERT_EQ(narrow(wide, back), ChunkStatus::kOk);
    EXPECT_EQ(back, canonical);
}

TEST(ChunkCodec, HostFormIsCanonicalWidenedToTheHostsSizeT) {
    const Bytes canonical = test_support::compile_lua(kVariedSource, "=varied");
    Bytes native;
    ASSERT_EQ(chunk_to_native(canonical.data(), canonical.size(), native), ChunkStatus::kOk);
    Bytes expected;
    ASSERT_EQ(chunk_convert(canonical.data(), canonical.size(), 4, kNativeSizeWidth, expected),
              ChunkStatus::kOk);
    EXPECT_EQ(native, expected);
    Bytes back;
    ASSERT_EQ(chunk_to_canonical(native.data(), native.size(), back), ChunkStatus::kOk);
    EXPECT_EQ(back, canonical);
}

// The 32-bit host loads canonical chunks as they are, but only once they are checked.
TEST(ChunkCodec, EqualWidthsCheckTheChunkAndCopyIt) {
    const Bytes canonical = test_support::compile_lua(kVariedSource, "=varied");
    Bytes out;
    EXPECT_EQ(chunk_convert(canonical.data(), canonical.size(), 4, 4, out), ChunkStatus::kOk);
    EXPECT_EQ(out, canonical);
    Bytes wide;
    ASSERT_EQ(widen(canonical, wide), ChunkStatus::kOk);
    EXPECT_EQ(chunk_convert(wide.data(), wide.size(), 8, 8, out), ChunkStatus::kOk);
    EXPECT_EQ(out, wide);

    Bytes not_a_function = ChunkBuilder(4).bytes();
    not_a_function.push_back(0xFF);
    EXPECT_EQ(chunk_convert(not_a_function.data(), not_a_function.size(), 4, 4, out),
              ChunkStatus::kUnexpectedEnd);
    not_a_function[0] = 'x';
    EXPECT_EQ(chunk_convert(not_a_function.data(), not_a_function.size(), 4, 4, out),
              ChunkStatus::kBadHeader);
}

TEST(ChunkCodec, BytesAfterTheMainFunctionAreKept) {
    Bytes canonical = ChunkBuilder(4).function_start(1).integer(0).function_end().bytes();
    canonical.insert(canonical.end(), {'t', 'a', 'i', 'l'});
    Bytes wide;
    ASSERT_EQ(widen(canonical, wide), ChunkStatus::kOk);
    EXPECT_EQ(Bytes(wide.end() - 4, wide.end()), Bytes({'t', 'a', 'i', 'l'}));
    Bytes back;
    ASSERT_EQ(narrow(wide, back), ChunkStatus::kOk);
    EXPECT_EQ(back, canonical);
}

TEST(ChunkCodec, AnyDifferenceInTheHeaderIsABadHeader) {
    const Bytes canonical = test_support::compile_lua("return 1", "=header");
    for (size_t offset = 0; offset < kChunkHeaderSize; ++offset) {
        for (const uint8_t flip : {0x01, 0x80}) {
            Bytes damaged = canonical;
            damaged[offset] ^= flip;
            Bytes out;
            EXPECT_EQ(chunk_to_native(damaged.data(), damaged.size(), out), ChunkStatus::kBadHeader)
                << "offset " << offset << " flip " << int{flip};
        }
    }
}

TEST(ChunkCodec, ANativeHeaderIsNoCanonicalOne) {
    const Bytes canonical = test_support::compile_lua("return 1", "=header");
    Bytes wide;
    ASSERT_EQ(widen(canonical, wide), ChunkStatus::kOk);
    Bytes out;
    EXPECT_EQ(chunk_convert(wide.data(), wide.size(), 4, 8, out), ChunkStatus::kBadHeader);
    EXPECT_EQ(chunk_convert(canonical.data(), canonical.size(), 8, 4, out), ChunkStatus::kBadHeader);
}

TEST(ChunkCodec, EveryTruncationIsReportedInBothDirections) {
    const Bytes canonical = test_support::compile_lua(kVariedSource, "=truncated");
    Bytes wide;
    ASSERT_EQ(widen(canonical, wide), ChunkStatus::kOk);
    const std::tuple<const Bytes*, size_t, size_t> directions[] = {{&canonical, 4, 8}, {&wide, 8, 4}};
    for (const auto& [chunk, from, to] : directions) {
        for (size_t length = 0; length < chunk->size(); ++length) {
            Bytes out;
            const ChunkStatus status = chunk_convert(chunk->data(), length, from, to, out);
            EXPECT_EQ(status, ChunkStatus::kUnexpectedEnd)
                << "from " << from << ", " << length << " of " << chunk->size() << " bytes";
        }
    }
}

struct DamagedChunk {
    const char* name;
    Bytes bytes;
    ChunkStatus expected;
};

std::vector<DamagedChunk> damaged_chunks() {
    std::vector<DamagedChunk> cases = {
        {"negative line", ChunkBuilder(4).size_field(0).integer(0x80000000u).bytes(),
         ChunkStatus::kBadInteger},
        {"negative code count",
         ChunkBuilder(4).size_field(0).integer(0).integer(0).flags().integer(0xFFFFFFFFu).bytes(),
         ChunkStatus::kBadInteger},
        {"unknown constant type", ChunkBuilder(4).function_start(1).integer(1).byte(2).bytes(),
         ChunkStatus::kBadConstant},
        {"code count beyond the chunk",
         ChunkBuilder(4).size_field(0).integer(0).integer(0).flags().integer(0x7FFFFFFF).bytes(),
         ChunkStatus::kUnexpectedEnd},
        {"string length beyond the chunk", ChunkBuilder(4).size_field(0xFFFFFFFFu).bytes(),
         ChunkStatus::kUnexpectedEnd},
        {"constant count beyond the chunk",
         ChunkBuilder(4).function_start(1).integer(0x7FFFFFFF).byte(0).bytes(),
         ChunkStatus::kUnexpectedEnd},
        // Strings of no bytes, which Lua would load as null strings.
        {"string constant of no bytes",
         ChunkBuilder(4).function_start(1).integer(1).byte(4).size_field(0).bytes(),
         ChunkStatus::kMissingString},
        {"local name of no bytes",
         ChunkBuilder(4)
             .function_start(1)
             .integer(0)
             .integer(0)
             .integer(0)
             .integer(1)
             .size_field(0)
             .bytes(),
         ChunkStatus::kMissingString},
        {"upvalue name of no bytes",
         ChunkBuilder(4)
             .function_start(1)
             .integer(0)
             .integer(0)
             .integer(0)
             .integer(0)
             .integer(1)
             .size_field(0)
             .bytes(),
         ChunkStatus::kMissingString},
    };
    // The main function with kChunkMaxNesting more levels of functions inside it.
    ChunkBuilder deep(4);
    for (int level = 0; level <= kChunkMaxNesting; ++level) {
        deep.function_start(1).integer(0).integer(1);
    }
    cases.push_back({"nesting beyond the limit", deep.bytes(), ChunkStatus::kTooDeep});
    return cases;
}

TEST(ChunkCodec, DamagedChunksAreRefusedWithLuasReason) {
    for (const DamagedChunk& damaged : damaged_chunks()) {
        Bytes out;
        EXPECT_EQ(widen(damaged.bytes, out), damaged.expected) << damaged.name;
        EXPECT_EQ(chunk_convert(damaged.bytes.data(), damaged.bytes.size(), 4, 4, out), damaged.expected)
            << damaged.name << ", at equal widths";
    }
}

TEST(ChunkCodec, NamedLocalsAndUpvaluesAndAnUnnamedSourcePass) {
    const Bytes named = ChunkBuilder(4)
                            .function_start(1)
                            .integer(1)
                            .byte(4)
                            .size_field(2)
                            .byte('k')
                            .byte(0)
                            .integer(0)
                            .integer(0)
                            .integer(1)
                            .size_field(2)
                            .byte('x')
                            .byte(0)
                            .integer(0)
                            .integer(1)
                            .integer(1)
                            .size_field(2)
                            .byte('u')
                            .byte(0)
                            .bytes();
    Bytes wide;
    ASSERT_EQ(widen(named, wide), ChunkStatus::kOk);
    Bytes back;
    ASSERT_EQ(narrow(wide, back), ChunkStatus::kOk);
    EXPECT_EQ(back, named);
}

TEST(ChunkCodec, NestingUpToTheLimitIsAccepted) {
    ChunkBuilder deep(4);
    for (int level = 1; level < kChunkMaxNesting; ++level) {
        deep.function_start(1).integer(0).integer(1);
    }
    deep.function_start(1).integer(0).function_end();
    for (int level = 1; level < kChunkMaxNesting; ++level) {
        deep.integer(0).integer(0).integer(0);
    }
    Bytes wide;
    ASSERT_EQ(widen(deep.bytes(), wide), ChunkStatus::kOk);
    Bytes back;
    ASSERT_EQ(narrow(wide, back), ChunkStatus::kOk);
    EXPECT_EQ(back, deep.bytes());
}

TEST(ChunkCodec, AStringOverFourGigabytesCannotBeNarrowed) {
    const Bytes wide = ChunkBuilder(8).size_field(uint64_t{1} << 32).bytes();
    Bytes out;
    EXPECT_EQ(narrow(wide, out), ChunkStatus::kStringTooLong);
}

TEST(ChunkCodec, MessagesShowTheChunkNameAsLuaDoes) {
    const struct {
        std::string chunk_name;
        ChunkStatus status;
        std::string message;
    } cases[] = {
        {"=clientscript", ChunkStatus::kBadHeader, "clientscript: bad header in precompiled chunk"},
        {"@file.lua", ChunkStatus::kUnexpectedEnd, "file.lua: unexpected end in precompiled chunk"},
        {"\x1bLuaQ", ChunkStatus::kBadConstant, "binary string: bad constant in precompiled chunk"},
        {"plain", ChunkStatus::kTooDeep, "plain: code too deep in precompiled chunk"},
        {"plain", ChunkStatus::kBadInteger, "plain: bad integer in precompiled chunk"},
        {"=clientscript", ChunkStatus::kMissingString, "clientscript: missing string in precompiled chunk"},
        {"any", ChunkStatus::kNotEnoughMemory, "not enough memory"},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(chunk_error_message(expected.status, expected.chunk_name), expected.message);
    }
}

}  // namespace
