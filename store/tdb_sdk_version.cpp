#include <cstdio>
#include <cstring>

#include "store/target_store.h"

namespace store {

namespace {

constexpr int kMajorVersion = 1;
constexpr int kBuildNumber = 2200;
constexpr char kReleaseName[] = "ORVSDK_RELEASE";

}  // namespace

void build_sdk_version(char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%d.%d.%.32s", kMajorVersion, kBuildNumber, kReleaseName);
    if (length > 0 && length <= size - 1) {
        std::memcpy(out, text, static_cast<size_t>(length));
    }
}

}  // namespace store
