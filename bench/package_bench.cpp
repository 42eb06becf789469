// The package check of a script with a 256 KiB payload against the same work done with OpenSSL:
// read the file, the public-key operation on each header block, RC4 over the payload, MD5 over
// the payload and the salt.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "corvane/build_settings.h"
#include "crypto/rsa.h"
#include "pack/file_bytes.h"
#include "pack/package_builder.h"
#include "package/script_package.h"
#include "platform/files.h"

namespace {

constexpr size_t kPayloadSize = 256 * 1024;
const pack::Rc4Key kRc4Key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// A package of the benchmark data in a directory of its own, as a session's cache holds it.
struct PackageInCache {
    PackageInCache() {
        directory = std::filesystem::temp_directory_path() / "corvane-package-bench";
        std::filesystem::create_directories(directory);
        pack::Bytes pem;
        pack::SigningKey key;
        std::string error;
        const pack::Bytes payload(bench::random_buffer().begin(),
                                  bench::random_buffer().begin() + kPayloadSize);
        ok = pack::read_file(CORVANE_BENCH_PRIVATE_KEY, &pem) &&
             pack::read_signing_key_pem(std::string(pem.begin(), pem.end()), &key, &error) &&
             pack::build_package(payload, {.id = 1}, key, {CORVANE_CHECKSUM_SALT_BYTES}, kRc4Key, &file,
                                 &error) &&
             pack::write_file(directory / "orvel.sdb", file) && rsa_load_key();
        const std::u16string wide = directory.u16string();
        std::copy(wide.begin(), wide.end(), session.cache_dir);
        std::strcpy(internal.script_filename, "orvel.sdb");
        session.internal = &internal;
        path = wide + u"/orvel.sdb";
    }
    ~PackageInCache() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    bool ok = false;
    std::filesystem::path directory;
    std::u16string path;
    pack::Bytes file;
    ORVSESSION session{};
    ORVINTERNAL internal{};
};

PackageInCache& package() {
    static PackageInCache cached;
    return cached;
}

void package_verify(benchmark::State& state) {
    PackageInCache& cache = package();
    if (!cache.ok) {
        state.SkipWithError("cannot build the package (no development key?)");
        return;
    }
    for (auto _ : state) {
        ScriptPackageInfo info{};
        if (script_verify(&cache.session, &info) != ORV_OK) {
            state.SkipWithError("the package does not pass");
            break;
        }
        benchmark::DoNotOptimize(info.payload);
        script_release(&cache.session, &info);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPayloadSize));
}

using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// OpenSSL's raw public operation with the key of the build settings.
PkeyContext openssl_public_operation() {
    const uint8_t modulus[] = {CORVANE_RSA_MODULUS_BYTES};
    const uint8_t exponent[] = {CORVANE_RSA_EXPONENT_BYTES};
    std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_bin2bn(modulus, sizeof modulus, nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_bin2bn(exponent, sizeof exponent, nullptr), BN_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                            OSSL_PARAM_BLD_free);
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    PkeyContext from_data(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(from_data.get()) != 1 ||
        EVP_PKEY_fromdata(from_data.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return PkeyContext(nullptr, EVP_PKEY_CTX_free);
    }
    PkeyContext context(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_free(key);
    if (context == nullptr || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) != 1) {
        return PkeyContext(nullptr, EVP_PKEY_CTX_free);
    }
    return context;
}

void openssl_package_verify(benchmark::State& state) {
    PackageInCache& cache = package();
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const fallback = OSSL_PROVIDER_load(nullptr, "default");
    const PkeyContext rsa = openssl_public_operation();
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> rc4(EVP_CIPHER_fetch(nullptr, "RC4", nullptr),
                                                                EVP_CIPHER_free);
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md5(EVP_MD_fetch(nullptr, "MD5", nullptr), EVP_MD_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                           EVP_CIPHER_CTX_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!cache.ok || legacy == nullptr || fallback == nullptr || rsa == nullptr || rc4 == nullptr ||
        md5 == nullptr) {
        state.SkipWithError("cannot set up the package or OpenSSL's primitives");
        return;
    }
    const uint8_t salt[] = {CORVANE_CHECKSUM_SALT_BYTES};
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload(kPayloadSize);
    for (auto _ : state) {
        std::FILE* file = platform::open_wide(cache.path.c_str(), "rb");
        uint8_t length_bytes[4];
        std::fread(length_bytes, 1, sizeof length_bytes, file);
        header.resize(static_cast<size_t>(length_bytes[0] | length_bytes[1] << 8));
        std::fread(header.data(), 1, header.size(), file);
        for (size_t offset = 0; offset < header.size(); offset += kRsaBlockSize) {
            uint8_t opened[kRsaBlockSize];
            size_t opened_length = sizeof opened;
            EVP_PKEY_encrypt(rsa.get(), opened, &opened_length, header.data() + offset, kRsaBlockSize);
            std::memcpy(header.data() + offset, opened, sizeof opened);
        }
        std::fread(payload.data(), 1, payload.size(), file);
        std::fclose(file);
        int written = 0;
        EVP_EncryptInit_ex2(cipher.get(), rc4.get(), kRc4Key.data(), nullptr, nullptr);
        EVP_EncryptUpdate(cipher.get(), payload.data(), &written, payload.data(),
                          static_cast<int>(payload.size()));
        uint8_t sum[EVP_MAX_MD_SIZE];
        unsigned int sum_length = 0;
        EVP_DigestInit_ex2(digest.get(), md5.get(), nullptr);
        EVP_DigestUpdate(digest.get(), payload.data(), payload.size());
        EVP_DigestUpdate(digest.get(), salt, sizeof salt);
        EVP_DigestFinal_ex(digest.get(), sum, &sum_length);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPayloadSize));
}

}  // namespace

BENCHMARK(package_verify);
BENCHMARK(openssl_package_verify);
CORVANE_COMPARE_TO_ANCHOR(package_verify, openssl_package_verify);
