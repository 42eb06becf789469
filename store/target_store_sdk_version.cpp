#include <cstring>

#include "store/target_store.h"

namespace store {

namespace {

// Major version, build number and release name.
constexpr char kSdkVersion[] = "1.2200.ORVSDK_RELEASE";

}  // namespace

void build_sdk_version(char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    if (sizeof kSdkVersion <= static_cast<size_t>(size)) {
        std::memcpy(out, kSdkVersion, sizeof kSdkVersion);
    }
}

}  // namespace store
