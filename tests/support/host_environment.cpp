#include "support/host_environment.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace test_support {

int open_descriptor_count() {
    constexpr std::string_view kDescriptorDirectory = CORVANE_TEST_DESCRIPTOR_DIRECTORY;
    if (kDescriptorDirectory.empty()) return -1;
    std::error_code error;
    std::filesystem::directory_iterator entries(kDescriptorDirectory, error);
    if (error) return -1;
    int count = 0;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace test_support
