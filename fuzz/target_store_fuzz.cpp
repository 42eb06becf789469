// Arbitrary target files, loaded the way session start loads them: every field stays terminated
// within its size and the user id within the 32-bit range. A file whose user id survives is saved
// and loaded again by a fresh session, which must read back the same values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "crypto/rsa.h"
#include "fuzz_check.h"
#include "platform/files.h"
#include "store/target_store.h"

namespace {

struct Scratch {
    Scratch() {
        std::random_device random;
        directory =
            std::filesystem::temp_directory_path() / ("corvane-tdb-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(directory);
        const std::u16string wide = directory.u16string();
        FUZZ_CHECK(wide.size() < std::size(session.cache_dir));
        std::copy(wide.begin(), wide.end(), session.cache_dir);
        target = wide + u"/orvel.tdb";
        FUZZ_CHECK(rsa_load_key());
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // A fresh record as session start hands it over.
    void begin_session() {
        internal = ORVINTERNAL{};
        std::strcpy(internal.script_filename, "orvel.sdb");
        std::strcpy(internal.target_filename, "orvel.tdb");
        session.internal = &internal;
    }

    std::filesystem::path directory;
    std::u16string target;
    ORVSESSION session{};
    ORVINTERNAL internal{};
};

template <size_t N>
bool terminated(const char (&field)[N]) {
    return strnlen(field, N) < N;
}

void check_fields(const ORVINTERNAL& internal) {
    FUZZ_CHECK(terminated(internal.script_filename));
    FUZZ_CHECK(terminated(internal.target_filename));
    FUZZ_CHECK(terminated(internal.client_key_text));
    FUZZ_CHECK(internal.target_id >= INT32_MIN && internal.target_id <= INT32_MAX);
    FUZZ_CHECK(std::strcmp(internal.target_filename, "orvel.tdb") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    std::FILE* file = platform::open_wide(scratch.target.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    scratch.begin_session();
    FUZZ_CHECK(store::tdb_load(&scratch.session) == 1);
    check_fields(scratch.internal);
    if (scratch.internal.target_id == 0) {
        return 0;
    }

    const ORVINTERNAL loaded = scratch.internal;
    FUZZ_CHECK(store::tdb_save(&scratch.session));
    scratch.begin_session();
    FUZZ_CHECK(store::tdb_load(&scratch.session) == 1);
    check_fields(scratch.internal);
    FUZZ_CHECK(scratch.internal.target_id == loaded.target_id);
    // The reader cuts a line break that ends a line, so a name that ends in one comes back cut.
    const std::string name = loaded.script_filename;
    if (name.back() != '\n' && name.back() != '\r') {
        FUZZ_CHECK(name == scratch.internal.script_filename);
    }
    FUZZ_CHECK(std::memcmp(scratch.internal.target_key, loaded.target_key, 16) == 0);
    return 0;
}
