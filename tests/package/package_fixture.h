// A session whose cache directory is a fresh scratch directory, with host allocation callbacks
// that count the blocks in use and can refuse them, and the package check on files written there.
#ifndef CORVANE_TESTS_PACKAGE_PACKAGE_FIXTURE_H
#define CORVANE_TESTS_PACKAGE_PACKAGE_FIXTURE_H

#include <cstdint>

#include "corvane/records.h"
#include "package/script_package.h"
#include "platform/scratch_directory.h"
#include "test_packages.h"

class PackageTest : public ScratchDirectory {
public:
    // Host allocations of at least this many bytes fail.
    static inline uint32_t refuse_from_size = UINT32_MAX;
    static inline int live_blocks = 0;

protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the package as the session's package file.
    void write_package(const test_packages::Bytes& file) const;
    int32_t verify(const test_packages::Bytes& file);
    int32_t verify_at(const test_packages::Bytes& file, int32_t now);

    ORVSESSION session_{};
    ORVINTERNAL internal_{};
    ScriptPackageInfo info_{};
};

#endif
