// Values kept for the current user across processes: the Windows registry under
// HKEY_CURRENT_USER, or on POSIX an SQLite file standing in for it (CORVANE_REGISTRY_PATH names
// the file; by default it is registry.db in the user's configuration directory, under
// "corvane"). Keys and value names compare without regard to ASCII case, as the registry's do.
#ifndef CORVANE_PLATFORM_REGISTRY_H
#define CORVANE_PLATFORM_REGISTRY_H

#include <cstdint>

namespace platform {

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kRegistryString = 1;  // text with its terminating zero byte
inline constexpr uint32_t kRegistryDword = 4;   // 32-bit little-endian
inline constexpr uint32_t kRegistryQword = 11;  // 64-bit little-endian

// The environment variable that names the POSIX stand-in's database file.
inline constexpr const char* kRegistryPathVariable = "CORVANE_REGISTRY_PATH";

struct RegistryKey;

// Opens the key at path (components separated by "\") under the current user, creating it when
// it is missing. Null on failure.
RegistryKey* registry_open_key(const char* path) noexcept;
void registry_close_key(RegistryKey* key) noexcept;

enum class RegistryQuery {
    kRead,      // the value fitted into the room given and is in data
    kMoreData,  // the value exists and is larger than the room given (also with room 0)
    kMissing,   // no value of that name
    kFailed     // the store could not be read
};

// Reads the value called name into data, at most room bytes. With kRead and kMoreData, type and
// size receive the stored type and size; a value of zero bytes reads as kRead with size 0. After
// kMoreData the content of data is unspecified. data may be null when room is 0.
RegistryQuery registry_query_value(RegistryKey* key, const char* name, uint32_t* type, void* data,
                                   uint32_t room, uint32_t* size) noexcept;

// Stores size bytes of data under name with the given type, replacing a value of any type. The
// value is replaced as a whole or not at all.
bool registry_set_value(RegistryKey* key, const char* name, uint32_t type, const void* data,
                        uint32_t size) noexcept;

}  // namespace platform

#endif
