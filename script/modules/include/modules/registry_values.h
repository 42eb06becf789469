// The reg module's two native operations on the values under the client's own registry key.
// Each opens the key anew (creating it when missing) and closes it when done, so they keep no
// state and may run on any thread.
#ifndef CORVANE_SCRIPT_MODULES_REGISTRY_VALUES_H
#define CORVANE_SCRIPT_MODULES_REGISTRY_VALUES_H

#include <cstdint>

// Under the current user.
inline constexpr const char* kRegistryKeyPath = "Software\\VEK";

// Stores size bytes of data under name with the registry type; true when stored.
bool reg_write_value(const char* name, const void* data, uint32_t size, uint32_t type) noexcept;

// Fills out (out_size bytes of room) with the stored value, or, when the value is missing or
// empty or the key cannot be opened, stores the default under name and copies it into out (at
// most out_size bytes of it). False when the stored value has another type (out untouched) or
// does not fit into out (out unspecified).
bool reg_read_value(const char* name, void* out, uint32_t out_size, const void* default_data,
                    uint32_t default_size, uint32_t type) noexcept;

#endif
