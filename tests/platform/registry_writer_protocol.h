// What the registry tests and their writer process agree on.
#ifndef CORVANE_TESTS_PLATFORM_REGISTRY_WRITER_PROTOCOL_H
#define CORVANE_TESTS_PLATFORM_REGISTRY_WRITER_PROTOCOL_H

#include <cstddef>
#include <string>

inline constexpr const char* kSharedName = "shared text";
inline constexpr std::size_t kSharedTextLength = 1000;

inline std::string numbered_name(const std::string& prefix, int index) {
    return prefix + "-" + std::to_string(index);
}

#endif
