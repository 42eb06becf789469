// The RSA public-key operation on one block, with the key built into the library. It opens
// what the session server transformed with its private key (package headers, client keys).
#ifndef CORVANE_CRYPTO_RSA_H
#define CORVANE_CRYPTO_RSA_H

#include <cstdint>

constexpr int32_t kRsaBits = 1024;
constexpr int32_t kRsaBlockSize = (kRsaBits + 7) / 8;

// Fills the one process-wide key (RsaPublicKey) from the build's 128-byte big-endian modulus and
// exponent. Every load yields the same values, so loading again leaves a loaded key as it is.
// Returns false only when memory for the key could not be had; the key then stays unloaded.
bool rsa_load_key();

// Gives the key's memory back, so that a game loading and unloading the library leaves nothing
// behind. Only for the library's own teardown, once no session can use the key any more: a
// static object's destructor would free it while exit handlers run, with the worker still
// verifying a package.
void rsa_unload_key();

// Reads in_length bytes of in as an unsigned big-endian number c and writes c to the power of
// the exponent, modulo the modulus, into out as exactly kRsaBlockSize bytes, zero-padded on the
// left, and sets *out_length to kRsaBlockSize. No padding scheme is applied or removed.
// *out_length on entry is the room in out. out and in may be the same buffer.
// Returns 0 on success, and -1 with out and *out_length untouched when c is not below the
// modulus, out has room for fewer than kRsaBlockSize bytes, in_length is negative, the key is
// not loaded, or memory ran out.
int32_t rsa_public_block(uint8_t* out, int32_t* out_length, const uint8_t* in, int32_t in_length);

#endif
