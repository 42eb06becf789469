#include "server_context.h"

#include "platform/clock.h"

namespace server {

ServerContext::ServerContext(Store& store, DataDirectory directory, pack::SigningKey key)
    : store_(store),
      directory_(std::move(directory)),
      key_(std::move(key)),
      session_ids_(key_),
      clock_([] { return platform::calendar_seconds(); }),
      started_(platform::calendar_seconds()),
      random_(std::random_device{}()) {}

void ServerContext::set_address(std::string address, uint16_t port) {
    address_ = std::move(address);
    port_ = port;
}

uint64_t ServerContext::random_below(uint64_t bound) {
    std::lock_guard lock(random_mutex_);
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random_);
}

void ServerContext::seed_random(uint64_t seed) {
    std::lock_guard lock(random_mutex_);
    random_.seed(seed);
}

}  // namespace server
