#include <cstring>

#include "crypto/base64.h"
#include "crypto/hex.h"
#include "crypto/rsa.h"
#include "crypto/target_cipher.h"
#include "store/target_store.h"

namespace store {

namespace {

// Hexadecimal digits of the whole target key.
constexpr size_t kMaxKeyDigits = 2 * kTargetKeySize;

// What the server's private key makes a block of: the key's hexadecimal digits, then zero bytes
// to the end. The public key opens any number below the modulus, so a block of random or altered
// bytes opens too, into bytes without that form: no key.
bool is_hex_digit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool has_key_layout(const uint8_t* block) {
    for (size_t i = 0; i < static_cast<size_t>(kRsaBlockSize); ++i) {
        const bool digit = is_hex_digit(block[i]);
        if (i < kMaxKeyDigits ? !digit : block[i] != 0) return false;
    }
    return true;
}

static_assert(base64_decoded_bound(sizeof(ORVINTERNAL::client_key_text) - 1) <=
                  int32_t{sizeof(ORVINTERNAL::client_key)},
              "every client key text that fits its field decodes within client_key");

}  // namespace

void apply_client_key(ORVSESSION* session, const char* text) {
    ORVINTERNAL* internal = session->internal;
    const size_t length = strnlen(text, sizeof internal->client_key_text);
    // A cut text would be another key; keeping the earlier one is the sound choice.
    if (length == sizeof internal->client_key_text) {
        return;
    }
    std::memcpy(internal->client_key_text, text, length + 1);
    // Nothing to decode: the key already in place, if any, stays as it is rather than being opened
    // a second time.
    if (length == 0) {
        return;
    }

    auto* block = reinterpret_cast<uint8_t*>(internal->client_key);
    base64_decode(text, block);
    const size_t signed_length = strnlen(internal->client_key, sizeof internal->client_key);
    if (signed_length > 0) {
        // Only the server's private key makes a block that the public key opens into a key;
        // bytes that did not open (too long for a block, or not below the modulus) or opened
        // into something else are nobody's key, and a key left in place would keep the server's
        // next one out.
        int32_t block_length = kRsaBlockSize;
        if (signed_length > static_cast<size_t>(kRsaBlockSize) ||
            rsa_public_block(block, &block_length, block, kRsaBlockSize) != 0 || !has_key_layout(block)) {
            std::memset(internal->client_key, 0, sizeof internal->client_key);
            return;
        }
    }
    const size_t digits = strnlen(internal->client_key, sizeof internal->client_key);
    if (digits >= 1 && digits <= kMaxKeyDigits) {
        hex_decode(internal->client_key, internal->target_key);
    }
}

}  // namespace store
