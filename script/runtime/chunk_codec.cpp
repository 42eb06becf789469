#include "script/chunk_codec.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr uint8_t kChunkSignatureByte = 0x1B;
constexpr size_t kIntSize = 4;
constexpr size_t kInstructionSize = 4;
constexpr size_t kNumberSize = 8;
// nups, numparams, is_vararg, maxstacksize.
constexpr size_t kFunctionFlagBytes = 4;

// Constant type tags of Lua 5.1.
constexpr uint8_t kConstantNil = 0;
constexpr uint8_t kConstantBoolean = 1;
constexpr uint8_t kConstantNumber = 3;
constexpr uint8_t kConstantString = 4;

bool is_supported_width(size_t width) { return width == 4 || width == 8; }

void header_for_width(size_t width, uint8_t (&header)[kChunkHeaderSize]) {
    std::memcpy(header, kCanonicalChunkHeader, kChunkHeaderSize);
    header[kChunkSizeWidthOffset] = static_cast<uint8_t>(width);
}

// Walks one prototype tree in the order Lua's loader reads it, copying every field and rewriting
// the string lengths. Stops at the first failure, which it keeps.
class ChunkRewriter {
public:
    ChunkRewriter(const uint8_t* chunk, size_t size, size_t from_width, size_t to_width,
                  std::vector<uint8_t>& out)
        : next_(chunk), left_(size), from_width_(from_width), to_width_(to_width), out_(out) {}

    ChunkStatus run() {
        uint8_t header[kChunkHeaderSize];
        header_for_width(to_width_, header);
        out_.insert(out_.end(), header, header + kChunkHeaderSize);
        skip(kChunkHeaderSize);
        if (function(1)) {
            copy(left_);
        }
        return status_;
    }

private:
    bool fail(ChunkStatus status) {
        status_ = status;
        return false;
    }

    bool skip(size_t count) {
        if (count > left_) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        next_ += count;
        left_ -= count;
        return true;
    }

    bool copy(size_t count) {
        if (count > left_) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        out_.insert(out_.end(), next_, next_ + count);
        return skip(count);
    }

    uint64_t little_endian(const uint8_t* bytes, size_t width) {
        uint64_t value = 0;
        for (size_t i = width; i > 0; --i) {
            value = value << 8 | bytes[i - 1];
        }
        return value;
    }

    // An int field that Lua reads as a count or a line: negative values are refused as there.
    bool integer(uint32_t& value) {
        if (left_ < kIntSize) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        value = static_cast<uint32_t>(little_endian(next_, kIntSize));
        if (value > 0x7FFFFFFFu) {
            return fail(ChunkStatus::kBadInteger);
        }
        return copy(kIntSize);
    }

    bool byte(uint8_t& value) {
        if (left_ < 1) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        value = *next_;
        return copy(1);
    }

    // A count followed by that many fixed-size elements.
    bool vector(size_t element_size) {
        uint32_t count = 0;
        if (!integer(count)) {
            return false;
        }
        const uint64_t bytes = static_cast<uint64_t>(count) * element_size;
        if (bytes > left_) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        return copy(static_cast<size_t>(bytes));
    }

    // Lua's loader turns a string of no bytes (not even its terminating zero) into a null string.
    // Only a function's source may be one, and Lua replaces it; a null constant, local name or
    // upvalue name is dereferenced later, the names by the first error message that shows them.
    bool string(bool required) {
        if (left_ < from_width_) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        const uint64_t length = little_endian(next_, from_width_);
        skip(from_width_);
        if (required && length == 0) {
            return fail(ChunkStatus::kMissingString);
        }
        if (to_width_ < sizeof(uint64_t) && length >> (8 * to_width_) != 0) {
            return fail(ChunkStatus::kStringTooLong);
        }
        if (length > left_) {
            return fail(ChunkStatus::kUnexpectedEnd);
        }
        for (size_t i = 0; i < to_width_; ++i) {
            out_.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        return copy(static_cast<size_t>(length));
    }

    bool constants() {
        uint32_t count = 0;
        if (!integer(count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t type = 0;
            if (!byte(type)) {
                return false;
            }
            bool ok = true;
            switch (type) {
                case kConstantNil:
                    break;
                case kConstantBoolean:
                    ok = copy(1);
                    break;
                case kConstantNumber:
                    ok = copy(kNumberSize);
                    break;
                case kConstantString:
                    ok = string(true);
                    break;
                default:
                    return fail(ChunkStatus::kBadConstant);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    bool nested_functions(int depth) {
        uint32_t count = 0;
        if (!integer(count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!function(depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool local_variables() {
        uint32_t count = 0;
        if (!integer(count)) {
            return false;
        }
        uint32_t start_pc = 0;
        uint32_t end_pc = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (!string(true) || !integer(start_pc) || !integer(end_pc)) {
                return false;
            }
        }
        return true;
    }

    bool upvalue_names() {
        uint32_t count = 0;
        if (!integer(count)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!string(true)) {
                return false;
            }
        }
        return true;
    }

    bool function(int depth) {
        if (depth > kChunkMaxNesting) {
            return fail(ChunkStatus::kTooDeep);
        }
        uint32_t line_defined = 0;
        uint32_t last_line_defined = 0;
        return string(false) && integer(line_defined) && integer(last_line_defined) &&
               copy(kFunctionFlagBytes) && vector(kInstructionSize) && constants() &&
               nested_functions(depth) && vector(kIntSize) && local_variables() && upvalue_names();
    }

    const uint8_t* next_;
    size_t left_;
    const size_t from_width_;
    const size_t to_width_;
    std::vector<uint8_t>& out_;
    ChunkStatus status_ = ChunkStatus::kOk;
};

ChunkStatus check_header(const uint8_t* chunk, size_t size, size_t width) {
    if (size < kChunkHeaderSize) {
        return ChunkStatus::kUnexpectedEnd;
    }
    uint8_t header[kChunkHeaderSize];
    header_for_width(width, header);
    return std::memcmp(chunk, header, kChunkHeaderSize) == 0 ? ChunkStatus::kOk : ChunkStatus::kBadHeader;
}

}  // namespace

const char* chunk_status_reason(ChunkStatus status) {
    switch (status) {
        case ChunkStatus::kOk:
            return "no error";
        case ChunkStatus::kBadHeader:
            return "bad header";
        case ChunkStatus::kUnexpectedEnd:
            return "unexpected end";
        case ChunkStatus::kBadInteger:
            return "bad integer";
        case ChunkStatus::kBadConstant:
            return "bad constant";
        case ChunkStatus::kTooDeep:
            return "code too deep";
        case ChunkStatus::kStringTooLong:
            return "string too long";
        case ChunkStatus::kMissingString:
            return "missing string";
        case ChunkStatus::kNotEnoughMemory:
            return "not enough memory";
    }
    return "unknown error";
}

std::string chunk_error_message(ChunkStatus status, std::string_view chunk_name) {
    if (status == ChunkStatus::kNotEnoughMemory) {
        return chunk_status_reason(status);
    }
    std::string_view shown = chunk_name;
    if (!shown.empty() && (shown.front() == '@' || shown.front() == '=')) {
        shown.remove_prefix(1);
    } else if (!shown.empty() && static_cast<uint8_t>(shown.front()) == kChunkSignatureByte) {
        shown = "binary string";
    }
    std::string message(shown);
    message += ": ";
    message += chunk_status_reason(status);
    message += " in precompiled chunk";
    return message;
}

ChunkStatus chunk_convert(const uint8_t* chunk, size_t size, size_t from_width, size_t to_width,
                          std::vector<uint8_t>& out) noexcept {
    if (!is_supported_width(from_width) || !is_supported_width(to_width)) {
        return ChunkStatus::kBadHeader;
    }
    const ChunkStatus header_status = check_header(chunk, size, from_width);
    if (header_status != ChunkStatus::kOk) {
        return header_status;
    }
    try {
        out.clear();
        out.reserve(size);
        return ChunkRewriter(chunk, size, from_width, to_width, out).run();
    } catch (const std::bad_alloc&) {
        return ChunkStatus::kNotEnoughMemory;
    } catch (const std::length_error&) {
        return ChunkStatus::kNotEnoughMemory;
    }
}

ChunkStatus chunk_to_native(const uint8_t* chunk, size_t size, std::vector<uint8_t>& native) noexcept {
    return chunk_convert(chunk, size, kCanonicalSizeWidth, kNativeSizeWidth, native);
}

ChunkStatus chunk_to_canonical(const uint8_t* chunk, size_t size,
                               std::vector<uint8_t>& canonical) noexcept {
    return chunk_convert(chunk, size, kNativeSizeWidth, kCanonicalSizeWidth, canonical);
}
