#include "crypto/rc4.h"

#include <bit>
#include <cstddef>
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

}  // namespace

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

uint8_t rc4_next_byte(Rc4State* state) { return state->ready == 1 ? rc4_step(state) : 0; }

uint16_t rc4_next_word(Rc4State* state) {
    const uint8_t high = rc4_next_byte(state);
    const uint8_t low = rc4_next_byte(state);
    return static_cast<uint16_t>((high << 8) | low);
}

void rc4_crypt(Rc4State* state, void* buffer, int32_t length) {
    if (length <= 0 || state->ready != 1) {
        return;
    }
    // The permutation is worked on as a local array of words and the indices as bytes: the
    // compiler then knows the data cannot alias it, keeps everything in registers, needs no
    // masking and no byte merges; eight key-stream bytes are XORed as one word.
    uint32_t S[256];
    for (int n = 0; n < 256; ++n) {
        S[n] = state->S[n];
    }
    auto* data = static_cast<uint8_t*>(buffer);
    auto i = static_cast<uint8_t>(state->i);
    auto j = static_cast<uint8_t>(state->j);
    uint8_t out_index = 0;
    auto step = [&]() -> uint64_t {
        ++i;
        const uint32_t si = S[i];
        j = static_cast<uint8_t>(j + si);
        const uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        out_index = static_cast<uint8_t>(si + sj);
        return S[out_index];
    };

    size_t n = 0;
    const auto total = static_cast<size_t>(length);
    for (; n + 8 <= total; n += 8) {
        uint64_t stream = 0;
        // Unrolled at every optimisation level: the shipped -O2 build otherwise keeps the loop
        // and runs at two thirds of the speed.
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            stream |= step() << (8 * k);
        }
        if constexpr (std::endian::native == std::endian::big) {
            stream = __builtin_bswap64(stream);
        }
        uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        word ^= stream;
        std::memcpy(data + n, &word, sizeof word);
    }
    for (; n < total; ++n) {
        data[n] ^= static_cast<uint8_t>(step());
    }

    for (int k = 0; k < 256; ++k) {
        state->S[k] = static_cast<uint8_t>(S[k]);
    }
    state->i = i;
    state->j = j;
    state->scratch = out_index;
}
