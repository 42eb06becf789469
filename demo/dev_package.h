// The development client script package that the build places beside the demo, installed into
// the session's cache directory as its client script package.
#ifndef CORVANE_DEMO_DEV_PACKAGE_H
#define CORVANE_DEMO_DEV_PACKAGE_H

#include <filesystem>

// Copies program_dir/corvane-dev.sdb to cache_dir/orvel.sdb, replacing an older one. False when
// the build placed no package there (a cross build has none) or the copy failed.
bool install_dev_package(const std::filesystem::path& program_dir, const std::filesystem::path& cache_dir);

#endif
