#include "session_id.h"

#include "client_key.h"
#include "hmac_md5.h"

namespace server {
namespace {

// Half of the id is random, half the mark: 64 bits a forger would have to guess blind.
constexpr size_t kRandomDigits = 16;
constexpr size_t kMarkDigits = 16;

}  // namespace

// A secret of its own, drawn from the private key, so that the mark reveals nothing of the key
// and no other use of the key can stand in for it.
SessionIds::SessionIds(const pack::SigningKey& key)
    : secret_(hmac_md5_hex(std::string_view(reinterpret_cast<const char*>(key.private_exponent.data()),
                                            key.private_exponent.size()),
                           "session ids")) {}

std::string SessionIds::mark(std::string_view random_digits, int32_t user, int32_t app) const {
    const std::string message =
        std::string(random_digits) + "&user=" + std::to_string(user) + "&app=" + std::to_string(app);
    return hmac_md5_hex(secret_, message).substr(0, kMarkDigits);
}

std::string SessionIds::issue(int32_t user, int32_t app) const {
    const std::string random_digits = random_hex_digits().substr(0, kRandomDigits);
    return random_digits + mark(random_digits, user, app);
}

bool SessionIds::vouches_for(std::string_view session, int32_t user, int32_t app) const {
    if (session.size() != kRandomDigits + kMarkDigits) return false;
    return same_text(mark(session.substr(0, kRandomDigits), user, app), session.substr(kRandomDigits));
}

}  // namespace server
