#include "modules/registry_values.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/registry.h"

namespace {

struct KeyCloser {
    void operator()(platform::RegistryKey* key) const { platform::registry_close_key(key); }
};
using Key = std::unique_ptr<platform::RegistryKey, KeyCloser>;

enum class Stored { kRead, kUnreadable, kAbsent };

Stored read_stored(const char* name, void* out, uint32_t out_size, uint32_t type) {
    const Key key(platform::registry_open_key(kRegistryKeyPath));
    uint32_t stored_type = 0;
    uint32_t stored_size = 0;
    // With no room, only a value with content asks for more; an empty one counts as missing.
    if (platform::registry_query_value(key.get(), name, &stored_type, out, 0, &stored_size) !=
        platform::RegistryQuery::kMoreData) {
        return Stored::kAbsent;
    }
    if (stored_type != type) {
        return Stored::kUnreadable;
    }
    const auto read =
        platform::registry_query_value(key.get(), name, &stored_type, out, out_size, &stored_size);
    return read == platform::RegistryQuery::kRead ? Stored::kRead : Stored::kUnreadable;
}

}  // namespace

bool reg_write_value(const char* name, const void* data, uint32_t size, uint32_t type) noexcept {
    const Key key(platform::registry_open_key(kRegistryKeyPath));
    return platform::registry_set_value(key.get(), name, type, data, size);
}

bool reg_read_value(const char* name, void* out, uint32_t out_size, const void* default_data,
                    uint32_t default_size, uint32_t type) noexcept {
    switch (read_stored(name, out, out_size, type)) {
        case Stored::kRead:
            return true;
        case Stored::kUnreadable:
            return false;
        case Stored::kAbsent:
            break;
    }
    // Whether the default could be stored does not change what the caller gets.
    reg_write_value(name, default_data, default_size, type);
    const uint32_t copied = std::min(default_size, out_size);
    if (copied > 0) {
        std::memcpy(out, default_data, copied);
    }
    return true;
}
