// The current user's registry, each key opened with full access and created when missing.
#include <windows.h>

#include "platform/registry.h"

namespace platform {

namespace {

HKEY to_handle(RegistryKey* key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

RegistryKey* registry_open_key(const char* path) noexcept {
    if (path == nullptr) {
        return nullptr;
    }
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return result == ERROR_SUCCESS ? reinterpret_cast<RegistryKey*>(key) : nullptr;
}

void registry_close_key(RegistryKey* key) noexcept {
    if (key != nullptr) {
        RegCloseKey(to_handle(key));
    }
}

RegistryQuery registry_query_value(RegistryKey* key, const char* name, uint32_t* type, void* data,
                                   uint32_t room, uint32_t* size) noexcept {
    if (key == nullptr || name == nullptr || (data == nullptr && room > 0)) {
        return RegistryQuery::kFailed;
    }
    // Without a buffer the registry answers success with the size rather than asking for room.
    BYTE no_room = 0;
    DWORD stored_type = 0;
    DWORD stored_size = room;
    const LONG result =
        RegQueryValueExA(to_handle(key), name, nullptr, &stored_type,
                         data != nullptr ? static_cast<BYTE*>(data) : &no_room, &stored_size);
    if (result == ERROR_FILE_NOT_FOUND) {
        return RegistryQuery::kMissing;
    }
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        return RegistryQuery::kFailed;
    }
    if (type != nullptr) {
        *type = stored_type;
    }
    if (size != nullptr) {
        *size = stored_size;
    }
    return result == ERROR_MORE_DATA ? RegistryQuery::kMoreData : RegistryQuery::kRead;
}

bool registry_set_value(RegistryKey* key, const char* name, uint32_t type, const void* data,
                        uint32_t size) noexcept {
    if (key == nullptr || name == nullptr || (data == nullptr && size > 0)) {
        return false;
    }
    return RegSetValueExA(to_handle(key), name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

}  // namespace platform
