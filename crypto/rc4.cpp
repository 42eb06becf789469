#include "crypto/rc4.h"

#include <cstring>

namespace {

// One key-stream step on the state's own fields.
uint8_t rc4_step(Rc4State* state) {
    state->i = (state->i + 1) & 0xff;
    state->j = (state->j + state->S[state->i]) & 0xff;
    state->scratch = state->S[state->i];
    state->S[state->i] = state->S[state->j];
    state->S[state->j] = static_cast<uint8_t>(state->scratch);
    state->scratch = (state->S[state->i] + state->S[state->j]) & 0xff;
    return state->S[state->scratch];
}

} // namespace

bool rc4_setup(Rc4State* state, const void* key, int32_t key_length) {
    state->next_byte = rc4_next_byte;
    state->next_word = rc4_next_word;
    state->ready = 0;
    state->i = 0;
    state->j = 0;
    state->scratch = 0;
    if (key_length <= 0) {
        std::memset(state->S, 0, sizeof state->S);
        std::memset(state->K, 0, sizeof state->K);
        return false;
    }

    const auto* key_bytes = static_cast<const uint8_t*>(key);
    for (int n = 0; n < 256; ++n) {
        state->S[n] = static_cast<uint8_t>(n);
        state->K[n] = key_bytes[n % key_length];
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + state->S[i] + state->K[i]) & 0xff;
        state->scratch = state->S[i];
        state->S[i] = state->S[j];
        state->S[j] = static_cast<uint8_t>(state->scratch);
    }
    state->scratch = 0;
    state->ready = 1;
    return true;
}

uint8_t rc4_next_byte(Rc4State* state) {
    return state->ready == 1 ? rc4_step(state) : 0;
}

uint16_t rc4_next_word(Rc4State* state) {
    const uint8_t high = rc4_next_byte(state);
    const uint8_t low = rc4_next_byte(state);
    return static_cast<uint16_t>((high << 8) | low);
}

void rc4_crypt(Rc4State* state, void* buffer, int32_t length) {
    if (length <= 0 || state->ready != 1) {
        return;
    }
    // The indices and the permutation's base live in locals so the compiler keeps them in
    // registers instead of reloading the fields after every store into S.
    uint8_t* const S = state->S;
    auto* data = static_cast<uint8_t*>(buffer);
    uint32_t i = static_cast<uint32_t>(state->i);
    uint32_t j = static_cast<uint32_t>(state->j);
    uint32_t out_index = 0;
    for (int32_t n = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        const uint32_t si = S[i];
        j = (j + si) & 0xff;
        const uint32_t sj = S[j];
        S[i] = static_cast<uint8_t>(sj);
        S[j] = static_cast<uint8_t>(si);
        out_index = (si + sj) & 0xff;
        data[n] ^= S[out_index];
    }
    state->i = static_cast<int32_t>(i);
    state->j = static_cast<int32_t>(j);
    state->scratch = static_cast<int32_t>(out_index);
}
