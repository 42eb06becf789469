// Key generation is the one place the tool needs OpenSSL: prime generation is not ours to write.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <memory>

#include "pack/file_bytes.h"
#include "pack/raw_rsa.h"
#include "pack/signing_key.h"
#include "pack_cli/cli_arguments.h"
#include "pack_cli/pack_cli.h"

namespace pack {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> generate_key() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (context == nullptr || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024) != 1 ||
        EVP_PKEY_generate(context.get(), &key) != 1) {
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// A number of the key as 128 big-endian bytes in hexadecimal and a line end.
bool parameter_hex(EVP_PKEY* key, const char* name, std::string* hex) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
        return false;
    }
    const std::unique_ptr<BIGNUM, BnFree> number(raw);
    Bytes bytes(kBlockSize);
    if (BN_bn2binpad(number.get(), bytes.data(), static_cast<int>(bytes.size())) < 0) {
        return false;
    }
    *hex = to_hex(bytes.data(), bytes.size()) + "\n";
    return true;
}

bool pem_text(EVP_PKEY* key, std::string* text) {
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (bio == nullptr ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return false;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    text->assign(data, static_cast<size_t>(size));
    return true;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

int keygen_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    CliArguments arguments;
    std::string error;
    if (!parse_arguments(words, {}, {}, &arguments, &error) ||
        !check_positional({"the output prefix"}, arguments.positional, &error)) {
        return usage_error("keygen", error, err);
    }
    const std::string prefix = arguments.positional[0];
    const std::filesystem::path files[] = {prefix + ".pem", prefix + "-modulus.hex",
                                           prefix + "-exponent.hex"};
    for (const auto& file : files) {
        std::error_code ignored;
        if (std::filesystem::exists(file, ignored)) {
            err << "corvane-pack keygen: " << file.string() << " exists; a key is never overwritten\n";
            return kExitCannotWrite;
        }
    }
    const auto key = generate_key();
    std::string pem;
    std::string modulus;
    std::string exponent;
    SigningKey check;
    if (key == nullptr || !pem_text(key.get(), &pem) ||
        !parameter_hex(key.get(), OSSL_PKEY_PARAM_RSA_N, &modulus) ||
        !parameter_hex(key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent) ||
        !read_signing_key_pem(pem, &check, &error)) {
        err << "corvane-pack keygen: the key could not be made" << (error.empty() ? "" : ": " + error)
            << "\n";
        return 1;
    }
    if (!write_file(files[0], bytes_of(pem), true) || !write_file(files[1], bytes_of(modulus)) ||
        !write_file(files[2], bytes_of(exponent))) {
        err << "corvane-pack keygen: cannot write the key files at " << prefix << "\n";
        return kExitCannotWrite;
    }
    out << "wrote " << files[0].string() << ", " << files[1].string() << ", " << files[2].string() << "\n";
    return kExitOk;
}

}  // namespace pack
