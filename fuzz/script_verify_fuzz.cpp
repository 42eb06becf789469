// Mutated package files, checked the way session start checks them: written as the package file
// of a session whose cache directory is a scratch directory. The check must end with one of its
// results and, when it passes, hand over a terminated payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "crypto/rsa.h"
#include "fuzz_check.h"
#include "package/script_package.h"
#include "platform/files.h"

namespace {

constexpr int32_t kNow = 1700000000;

struct Scratch {
    Scratch() {
        std::random_device random;
        directory =
            std::filesystem::temp_directory_path() / ("corvane-verify-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(directory);
        const std::u16string wide = directory.u16string();
        FUZZ_CHECK(wide.size() < std::size(session.cache_dir));
        std::copy(wide.begin(), wide.end(), session.cache_dir);
        std::strcpy(internal.script_filename, "orvel.sdb");
        session.internal = &internal;
        package = directory.u16string() + u"/orvel.sdb";
        FUZZ_CHECK(rsa_load_key());
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::filesystem::path directory;
    std::u16string package;
    ORVSESSION session{};
    ORVINTERNAL internal{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    std::FILE* file = platform::open_wide(scratch.package.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    ScriptPackageInfo info{};
    const int32_t result = script_verify_at(&scratch.session, &info, kNow);
    FUZZ_CHECK(result == ORV_OK || result == ORV_ERR_PACKAGE || result == ORV_ERR_CHECKSUM ||
               result == ORV_ERR_FILE);
    if (result == ORV_OK) {
        FUZZ_CHECK(info.valid == 1 && info.payload != nullptr && info.content_length >= 0);
        FUZZ_CHECK(info.payload[info.content_length] == 0);
    } else {
        FUZZ_CHECK(info.valid == 0 && info.payload == nullptr);
    }
    script_release(&scratch.session, &info);
    return 0;
}
