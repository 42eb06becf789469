#include "pack/raw_rsa.h"

#include <algorithm>

#include <tommath.h>

namespace pack {
namespace {

class BigNumbers {
public:
    BigNumbers() : ok_(mp_init_multi(&base, &exponent, &modulus, &result, nullptr) == MP_OKAY) {}
    ~BigNumbers() {
        if (ok_) {
            mp_clear_multi(&base, &exponent, &modulus, &result, nullptr);
        }
    }
    BigNumbers(const BigNumbers&) = delete;
    BigNumbers& operator=(const BigNumbers&) = delete;
    bool ok() const { return ok_; }

    mp_int base{};
    mp_int exponent{};
    mp_int modulus{};
    mp_int result{};

private:
    bool ok_;
};

}  // namespace

bool rsa_raw_block(const uint8_t* in, const Bytes& exponent, const Bytes& modulus, uint8_t* out) {
    BigNumbers n;
    if (!n.ok() || mp_from_ubin(&n.base, in, kBlockSize) != MP_OKAY ||
        mp_from_ubin(&n.exponent, exponent.data(), exponent.size()) != MP_OKAY ||
        mp_from_ubin(&n.modulus, modulus.data(), modulus.size()) != MP_OKAY ||
        mp_cmp(&n.base, &n.modulus) != MP_LT ||
        mp_exptmod(&n.base, &n.exponent, &n.modulus, &n.result) != MP_OKAY) {
        return false;
    }
    const size_t size = mp_ubin_size(&n.result);
    if (size > kBlockSize) {
        return false;
    }
    uint8_t block[kBlockSize] = {};
    size_t written = 0;
    if (mp_to_ubin(&n.result, block + kBlockSize - size, size, &written) != MP_OKAY || written != size) {
        return false;
    }
    std::copy(block, block + kBlockSize, out);
    return true;
}

}  // namespace pack
