// RC4 stream cipher. The state carries its own key-stream functions so that holders of the
// state (the script's rc4 objects) draw bytes through it rather than by calling a fixed routine.
#ifndef CORVANE_CRYPTO_RC4_H
#define CORVANE_CRYPTO_RC4_H

#include <cstdint>

struct Rc4State {
    uint8_t (*next_byte)(Rc4State* state);
    uint16_t (*next_word)(Rc4State* state);
    uint8_t S[256];  // the permutation
    uint8_t K[256];  // the key repeated to 256 bytes
    int32_t ready;   // 1 once keyed
    int32_t i;
    int32_t j;
    int32_t scratch;  // the byte being swapped; after a step, the index of the output byte
};

// Keys the state and sets its key-stream functions. An empty key (length 0 or less) is refused:
// the state is left unkeyed (ready 0, permutation and key cleared), its key stream yields zeros
// without advancing and rc4_crypt leaves data untouched, so no predictable stream ever
// enciphers anything. Returns whether the state was keyed. Keys longer than 256 bytes add nothing.
bool rc4_setup(Rc4State* state, const void* key, int32_t key_length);

uint8_t rc4_next_byte(Rc4State* state);
// Two key-stream bytes, the first in the high half.
uint16_t rc4_next_word(Rc4State* state);

// XORs length bytes of buffer with the key stream, in place; nothing for a length of 0 or less
// or an unkeyed state.
void rc4_crypt(Rc4State* state, void* buffer, int32_t length);

#endif
