#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/memory.h"
#include "crypto/hex.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"
#include "package/package_checksum.h"
#include "package/package_header.h"
#include "package/script_package.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr int32_t kHeaderLengthSize = 4;
constexpr int32_t kRc4KeySize = 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A block from the session's allocation rule, returned to it unless released.
class SessionBlock {
public:
    SessionBlock(ORVSESSION* session, uint32_t size)
        : session_(session), bytes_(static_cast<uint8_t*>(sdk_alloc(session, size))) {
        if (bytes_ != nullptr) {
            std::memset(bytes_, 0, size);
        }
    }
    ~SessionBlock() {
        if (bytes_ != nullptr) {
            sdk_free(session_, bytes_);
        }
    }
    SessionBlock(const SessionBlock&) = delete;
    SessionBlock& operator=(const SessionBlock&) = delete;

    uint8_t* get() const { return bytes_; }
    uint8_t* release() { return std::exchange(bytes_, nullptr); }

private:
    ORVSESSION* session_;
    uint8_t* bytes_;
};

// Bytes from the current position to the end, or -1 when the stream cannot tell.
long bytes_left(std::FILE* file) {
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long end = std::ftell(file);
    if (end < position || std::fseek(file, position, SEEK_SET) != 0) {
        return -1;
    }
    return end - position;
}

// The header length that leads the file, when it names whole blocks that the file holds.
bool read_header_length(std::FILE* file, int32_t* length) {
    uint8_t bytes[kHeaderLengthSize];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        return false;
    }
    const uint32_t raw =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    *length = static_cast<int32_t>(raw);
    const long left = bytes_left(file);
    return *length > 0 && *length % kRsaBlockSize == 0 && left >= 0 && *length <= left;
}

// Each block through the public-key operation in place. False when the operation refuses a
// block: a block that is not below the modulus was never transformed with the private key, and
// its bytes, left as they were, must not be read as the header text.
bool open_header_blocks(uint8_t* header, int32_t length) {
    for (int32_t offset = 0; offset < length; offset += kRsaBlockSize) {
        int32_t out_length = kRsaBlockSize;
        if (rsa_public_block(header + offset, &out_length, header + offset, kRsaBlockSize) != 0) {
            return false;
        }
    }
    return true;
}

// Reads what the file holds of the payload, deciphers it and compares its checksum. The part
// missing from a short file stays zero and takes part in the checksum.
int32_t read_payload(std::FILE* file, const HeaderFields& fields, uint8_t* payload) {
    const size_t length = static_cast<size_t>(fields.content_length);
    const size_t read = std::fread(payload, 1, length, file);
    uint8_t key[kRc4KeySize];
    hex_decode(fields.rc4key, key);
    Rc4State state;
    rc4_setup(&state, key, kRc4KeySize);
    rc4_crypt(&state, payload, static_cast<int32_t>(read));
    char checksum[kChecksumTextSize];
    package_checksum(payload, fields.content_length, checksum);
    return std::strcmp(fields.checksum, checksum) == 0 ? ORV_OK : ORV_ERR_CHECKSUM;
}

}  // namespace

int32_t script_verify(ORVSESSION* session, ScriptPackageInfo* info) {
    return script_verify_at(session, info, static_cast<int32_t>(platform::calendar_seconds()));
}

int32_t script_verify_at(ORVSESSION* session, ScriptPackageInfo* info, int32_t now) {
    char16_t path[platform::kMaxPathUnits];
    if (!script_path(session, path)) {
        return ORV_ERR_FILE;
    }
    return script_verify_file(session, path, info, now);
}

int32_t script_verify_file(ORVSESSION* session, const char16_t* path, ScriptPackageInfo* info,
                           int32_t now) {
    const File file(platform::open_wide(path, "rb"));
    if (file == nullptr) {
        return ORV_ERR_FILE;
    }
    *info = ScriptPackageInfo{};
    int32_t header_length = 0;
    if (!read_header_length(file.get(), &header_length)) {
        return ORV_ERR_FILE;
    }
    const SessionBlock header(session, static_cast<uint32_t>(header_length));
    if (header.get() == nullptr || std::fread(header.get(), 1, static_cast<size_t>(header_length),
                                              file.get()) != static_cast<size_t>(header_length)) {
        return ORV_ERR_FILE;
    }
    HeaderFields fields;
    if (!open_header_blocks(header.get(), header_length) ||
        !read_header_fields(reinterpret_cast<char*>(header.get()), header_length, &fields)) {
        return ORV_ERR_PACKAGE;
    }
    info->id = fields.id;
    info->timestamp = fields.timestamp;
    info->content_length = fields.content_length;
    info->is_debug = fields.is_debug;
    info->expiration = fields.expiration;
    if (fields.expiration != 0 && fields.expiration < now) {
        *info = ScriptPackageInfo{};
        return ORV_ERR_FILE;
    }
    // content_length is at most INT32_MAX, so one more byte still fits 32 unsigned bits.
    SessionBlock payload(session, static_cast<uint32_t>(fields.content_length) + 1);
    if (payload.get() == nullptr) {
        *info = ScriptPackageInfo{};
        return ORV_ERR_FILE;
    }
    const int32_t result = read_payload(file.get(), fields, payload.get());
    if (result != ORV_OK) {
        *info = ScriptPackageInfo{};
        return result;
    }
    info->payload = payload.release();
    info->valid = 1;
    return ORV_OK;
}

void script_release(ORVSESSION* session, ScriptPackageInfo* info) {
    if (info->payload != nullptr) {
        sdk_free(session, info->payload);
        info->payload = nullptr;
    }
}
