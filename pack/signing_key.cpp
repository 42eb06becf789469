#include "pack/signing_key.h"

#include <cstddef>

#include "crypto/base64.h"

namespace pack {
namespace {

constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagSequence = 0x30;
constexpr size_t kModulusBytes = 128;

// Walks DER type-length-value items of a key; every length is checked against what is left.
class DerReader {
public:
    DerReader() = default;
    DerReader(const uint8_t* bytes, size_t size) : bytes_(bytes), left_(size) {}

    // The next item, which must have the tag; content reads what it holds.
    bool read(uint8_t tag, DerReader* content) {
        if (left_ < 2 || bytes_[0] != tag) {
            return false;
        }
        size_t length = bytes_[1];
        size_t header = 2;
        if (length & 0x80) {
            const size_t length_bytes = length & 0x7f;
            if (length_bytes == 0 || length_bytes > sizeof(size_t) || left_ < 2 + length_bytes) {
                return false;
            }
            length = 0;
            for (size_t i = 0; i < length_bytes; ++i) {
                length = length << 8 | bytes_[2 + i];
            }
            header += length_bytes;
        }
        if (length > left_ - header) {
            return false;
        }
        *content = DerReader(bytes_ + header, length);
        bytes_ += header + length;
        left_ -= header + length;
        return true;
    }

    // A non-negative integer as big-endian bytes without leading zeros.
    bool read_unsigned(Bytes* value) {
        DerReader content;
        if (!read(kTagInteger, &content) || content.left_ == 0 || (content.bytes_[0] & 0x80)) {
            return false;
        }
        size_t skip = 0;
        while (skip < content.left_ && content.bytes_[skip] == 0) {
            ++skip;
        }
        value->assign(content.bytes_ + skip, content.bytes_ + content.left_);
        return true;
    }

    bool skip(uint8_t tag) {
        DerReader ignored;
        return read(tag, &ignored);
    }

    size_t left() const { return left_; }

private:
    const uint8_t* bytes_ = nullptr;
    size_t left_ = 0;
};

// RSAPrivateKey: version, modulus, public exponent, private exponent, then the CRT values.
bool read_rsa_private_key(DerReader reader, SigningKey* key) {
    DerReader fields;
    Bytes version;
    return reader.read(kTagSequence, &fields) && fields.read_unsigned(&version) && version.empty() &&
           fields.read_unsigned(&key->modulus) && fields.read_unsigned(&key->public_exponent) &&
           fields.read_unsigned(&key->private_exponent);
}

// PrivateKeyInfo: version, algorithm, and the RSAPrivateKey in an octet string.
bool read_private_key_info(DerReader reader, SigningKey* key) {
    DerReader fields;
    DerReader inner;
    Bytes version;
    return reader.read(kTagSequence, &fields) && fields.read_unsigned(&version) && version.empty() &&
           fields.skip(kTagSequence) && fields.read(kTagOctetString, &inner) &&
           read_rsa_private_key(inner, key);
}

// The Base64 body between the BEGIN and END lines of the label, white space removed.
bool pem_body(std::string_view pem, std::string_view label, std::string* body) {
    const std::string begin = "-----BEGIN " + std::string(label) + "-----";
    const std::string end = "-----END " + std::string(label) + "-----";
    const size_t start = pem.find(begin);
    if (start == std::string_view::npos) {
        return false;
    }
    const size_t body_start = start + begin.size();
    const size_t stop = pem.find(end, body_start);
    if (stop == std::string_view::npos) {
        return false;
    }
    body->clear();
    for (const char c : pem.substr(body_start, stop - body_start)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            body->push_back(c);
        }
    }
    return true;
}

bool decode_base64(const std::string& text, Bytes* out) {
    for (const char c : text) {
        const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                 (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!in_alphabet) {
            return false;
        }
    }
    out->resize(static_cast<size_t>(base64_decoded_bound(static_cast<int32_t>(text.size()))));
    out->resize(static_cast<size_t>(base64_decode(text.c_str(), out->data())));
    return true;
}

}  // namespace

bool read_signing_key_pem(std::string_view pem, SigningKey* key, std::string* error) {
    std::string body;
    bool pkcs8 = true;
    if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos) {
        *error = "the key is encrypted; give the tool an unencrypted PEM key";
        return false;
    }
    if (!pem_body(pem, "PRIVATE KEY", &body)) {
        pkcs8 = false;
        if (!pem_body(pem, "RSA PRIVATE KEY", &body)) {
            *error = "no PEM private key found";
            return false;
        }
    }
    Bytes der;
    if (!decode_base64(body, &der)) {
        *error = "the PEM body is not Base64";
        return false;
    }
    const DerReader reader(der.data(), der.size());
    SigningKey read;
    if (!(pkcs8 ? read_private_key_info(reader, &read) : read_rsa_private_key(reader, &read))) {
        *error = "not an RSA private key";
        return false;
    }
    if (read.modulus.size() != kModulusBytes || (read.modulus[0] & 0x80) == 0) {
        *error = "the key is not a 1024-bit RSA key";
        return false;
    }
    if (read.public_exponent.empty() || read.private_exponent.empty()) {
        *error = "the key has a zero exponent";
        return false;
    }
    *key = std::move(read);
    return true;
}

}  // namespace pack
