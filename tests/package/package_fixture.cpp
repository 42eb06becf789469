#include "package_fixture.h"

#include <cstdlib>
#include <cstring>

#include "crypto/rsa.h"

namespace {

void* counting_alloc(uint32_t size) {
    if (size >= PackageTest::refuse_from_size) {
        return nullptr;
    }
    ++PackageTest::live_blocks;
    return std::malloc(size);
}

void counting_free(void* block) {
    if (block != nullptr) {
        --PackageTest::live_blocks;
    }
    std::free(block);
}

}  // namespace

void PackageTest::SetUp() {
    if (!test_packages::signing_key()) {
        GTEST_SKIP() << "this build has no private key for its built-in public key";
    }
    ASSERT_TRUE(rsa_load_key());
    refuse_from_size = UINT32_MAX;
    live_blocks = 0;
    const std::u16string directory = root_.u16string();
    ASSERT_LT(directory.size(), std::size(session_.cache_dir));
    std::copy(directory.begin(), directory.end(), session_.cache_dir);
    std::strcpy(internal_.script_filename, "orvel.sdb");
    session_.internal = &internal_;
    session_.alloc_callback = counting_alloc;
    session_.free_callback = counting_free;
}

void PackageTest::TearDown() {
    script_release(&session_, &info_);
    EXPECT_EQ(live_blocks, 0) << "blocks from the host allocator not returned";
}

void PackageTest::write_package(const test_packages::Bytes& file) const {
    write_file(u"orvel.sdb", std::string(file.begin(), file.end()));
}

int32_t PackageTest::verify(const test_packages::Bytes& file) {
    write_package(file);
    return script_verify(&session_, &info_);
}

int32_t PackageTest::verify_at(const test_packages::Bytes& file, int32_t now) {
    write_package(file);
    return script_verify_at(&session_, &info_, now);
}
