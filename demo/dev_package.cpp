#include "dev_package.h"

#include <system_error>

bool install_dev_package(const std::filesystem::path& program_dir, const std::filesystem::path& cache_dir) {
    const std::filesystem::path package = program_dir / "corvane-dev.sdb";
    std::error_code error;
    if (!std::filesystem::is_regular_file(package, error)) return false;
    return std::filesystem::copy_file(package, cache_dir / "orvel.sdb",
                                      std::filesystem::copy_options::overwrite_existing, error);
}
