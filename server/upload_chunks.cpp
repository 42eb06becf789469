#include "upload_chunks.h"

#include <algorithm>

namespace server {
namespace {

// A size line holds hexadecimal digits and perhaps an extension; nothing sensible is longer.
constexpr size_t kMaxLine = 256;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void UploadChunks::fail(State state, std::string error) {
    state_ = state;
    error_ = std::move(error);
}

bool UploadChunks::end_size_line() {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view digits = line.substr(0, line.find(';'));
    if (digits.empty()) {
        fail(State::Broken, "a chunk size line without a size");
        return false;
    }
    size_t size = 0;
    for (const char c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            fail(State::Broken, "a chunk size that is not hexadecimal");
            return false;
        }
        size = size * 16 + static_cast<size_t>(digit);
        if (size > max_chunk_) {
            fail(State::TooLarge, "a chunk over the limit");
            return false;
        }
    }
    if (body_.size() + size > max_body_) {
        fail(State::TooLarge, "a body over the limit");
        return false;
    }
    line_.clear();
    remaining_ = size;
    phase_ = size == 0 ? Phase::Trailer : Phase::Data;
    return true;
}

size_t UploadChunks::feed(std::string_view bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && state_ == State::NeedMore) {
        if (phase_ == Phase::Data) {
            const size_t part = std::min(remaining_, bytes.size() - taken);
            body_.append(bytes.substr(taken, part));
            taken += part;
            remaining_ -= part;
            if (remaining_ == 0) phase_ = Phase::AfterData;
            continue;
        }
        const char c = bytes[taken];
        if (phase_ == Phase::AfterData) {
            // The client's form goes straight on with the next size line; the standard one puts a
            // line break first, which no size line can begin with.
            if (c == '\r' || c == '\n') {
                ++taken;
                ++framing_;
                if (c == '\n') phase_ = Phase::SizeLine;
                continue;
            }
            phase_ = Phase::SizeLine;
        }
        ++taken;
        // Framing is small beside the data it frames; more than the body limit of it is an attack.
        if (++framing_ > max_body_) {
            fail(State::TooLarge, "chunk framing over the limit");
            break;
        }
        if (c != '\n') {
            line_ += c;
            if (line_.size() > kMaxLine) fail(State::Broken, "a chunk line over the limit");
            continue;
        }
        if (phase_ == Phase::SizeLine) {
            end_size_line();
        } else if (line_.empty() || line_ == "\r") {
            state_ = State::Complete;
        } else {
            line_.clear();  // a trailer field, not used
        }
    }
    return taken;
}

}  // namespace server
