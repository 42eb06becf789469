// A second process for the registry tests: writes count numbered values "<prefix>-<i>" = i and
// rewrites one shared text value of kSharedTextLength copies of fill each time, so that the
// parent can tell whether writes of two processes were lost or mixed.
// Usage: registry_writer <key> <prefix> <count> <fill>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/registry.h"
#include "registry_writer_protocol.h"

namespace {

bool write_value(const char* key_path, const std::string& name, uint32_t type, const void* data,
                 uint32_t size) {
    platform::RegistryKey* key = platform::registry_open_key(key_path);
    const bool stored = platform::registry_set_value(key, name.c_str(), type, data, size);
    platform::registry_close_key(key);
    return stored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: registry_writer <key> <prefix> <count> <fill>\n");
        return 2;
    }
    const char* key = argv[1];
    const std::string prefix = argv[2];
    const int count = std::stoi(argv[3]);
    const std::string shared(kSharedTextLength, argv[4][0]);
    for (int i = 0; i < count; ++i) {
        const uint32_t number = static_cast<uint32_t>(i);
        if (!write_value(key, numbered_name(prefix, i), platform::kRegistryDword, &number, sizeof number) ||
            !write_value(key, kSharedName, platform::kRegistryString, shared.c_str(),
                         static_cast<uint32_t>(shared.size() + 1))) {
            std::fprintf(stderr, "registry_writer: write %d failed\n", i);
            return 1;
        }
    }
    return 0;
}
