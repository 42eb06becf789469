// The cipher of the target store's lines: RC4 under the session's 16-byte target key.
#ifndef CORVANE_CRYPTO_TARGET_CIPHER_H
#define CORVANE_CRYPTO_TARGET_CIPHER_H

#include <cstdint>

#include "corvane/records.h"

constexpr int32_t kTargetKeySize = 16;

// Enciphers length bytes in place with a fresh key stream keyed by the first kTargetKeySize
// bytes of session->internal->target_key, so the same call also deciphers. The session must
// have its internal state attached. Returns bytes.
void* target_cipher(ORVSESSION* session, void* bytes, int32_t length);

#endif
