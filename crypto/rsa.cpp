#include "crypto/rsa.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include <tommath.h>

#include "corvane/build_settings.h"

struct RsaPublicKey {
    mp_int modulus;
    mp_int exponent;
    int32_t bits;
};

namespace {

constexpr uint8_t kModulusBytes[kRsaBlockSize] = {CORVANE_RSA_MODULUS_BYTES};
constexpr uint8_t kExponentBytes[kRsaBlockSize] = {CORVANE_RSA_EXPONENT_BYTES};

RsaPublicKey g_key{};
std::mutex g_key_mutex;
// Set once the key is complete; block operations read the key only after seeing it.
std::atomic<bool> g_key_loaded{false};

// An mp_int that is released with its scope.
class BigNumber {
public:
    BigNumber() : init_status_(mp_init(&value_)) {}
    ~BigNumber() { mp_clear(&value_); }
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;

    bool ok() const { return init_status_ == MP_OKAY; }
    mp_int* get() { return &value_; }

private:
    mp_int value_{};
    mp_err init_status_;
};

}  // namespace

bool rsa_load_key() {
    std::lock_guard<std::mutex> lock(g_key_mutex);
    // The values are fixed by the build, so a reload would write what is there already; leaving
    // the key alone lets a block operation still running in an ending session read it safely.
    if (g_key_loaded.load(std::memory_order_relaxed)) {
        return true;
    }
    if (mp_init_multi(&g_key.modulus, &g_key.exponent, nullptr) != MP_OKAY) {
        return false;
    }
    if (mp_from_ubin(&g_key.modulus, kModulusBytes, sizeof kModulusBytes) != MP_OKAY ||
        mp_from_ubin(&g_key.exponent, kExponentBytes, sizeof kExponentBytes) != MP_OKAY) {
        mp_clear_multi(&g_key.modulus, &g_key.exponent, nullptr);
        return false;
    }
    g_key.bits = kRsaBits;
    g_key_loaded.store(true, std::memory_order_release);
    return true;
}

void rsa_unload_key() {
    std::lock_guard<std::mutex> lock(g_key_mutex);
    if (g_key_loaded.exchange(false)) {
        mp_clear_multi(&g_key.modulus, &g_key.exponent, nullptr);
    }
}

int32_t rsa_public_block(uint8_t* out, int32_t* out_length, const uint8_t* in, int32_t in_length) {
    if (out == nullptr || out_length == nullptr || *out_length < kRsaBlockSize || in_length < 0 ||
        (in == nullptr && in_length > 0) || !g_key_loaded.load(std::memory_order_acquire)) {
        return -1;
    }
    BigNumber c;
    BigNumber m;
    if (!c.ok() || !m.ok() || mp_from_ubin(c.get(), in, static_cast<std::size_t>(in_length)) != MP_OKAY ||
        mp_cmp(c.get(), &g_key.modulus) != MP_LT ||
        mp_exptmod(c.get(), &g_key.exponent, &g_key.modulus, m.get()) != MP_OKAY) {
        return -1;
    }
    // Built aside first: out may be the input, and must stay untouched if anything fails.
    const std::size_t block_size = static_cast<std::size_t>(g_key.bits + 7) / 8;
    uint8_t block[kRsaBlockSize] = {};
    const std::size_t size = mp_ubin_size(m.get());
    if (size > block_size || mp_to_ubin(m.get(), block + (block_size - size), size, nullptr) != MP_OKAY) {
        return -1;
    }
    std::memcpy(out, block, block_size);
    *out_length = static_cast<int32_t>(block_size);
    return 0;
}
