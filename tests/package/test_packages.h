// Package files for the tests, built with the package tool's own code and the development key.
#ifndef CORVANE_TESTS_PACKAGE_TEST_PACKAGES_H
#define CORVANE_TESTS_PACKAGE_TEST_PACKAGES_H

#include <optional>
#include <string>

#include "pack/package_builder.h"

namespace test_packages {

using pack::Bytes;

// The private half of the built-in key, when this build has one at hand.
const std::optional<pack::SigningKey>& signing_key();
// The salt built into the library.
const pack::Salt& built_in_salt();

inline const pack::Rc4Key kRc4Key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr const char* kRc4KeyText = "00112233445566778899aabbccddeeff";

// Some bytes standing for a precompiled script.
Bytes sample_payload(size_t size);
// The lowercase checksum that the library expects for the payload.
std::string checksum_of(const Bytes& payload);

// A package as the tool builds it.
Bytes standard_package(const pack::PackageFields& fields, const Bytes& payload);
// A package with a header text of the test's own, the payload encrypted with kRc4Key.
Bytes package_with_header(const std::string& text, const Bytes& payload);
// A package whose plain header blocks are given whole (a multiple of 128 bytes).
Bytes package_with_blocks(const Bytes& plain_blocks, const Bytes& payload);
// A package made without the private key, as anyone can write one: a single header block of a
// 0xff byte, above the built-in modulus, followed by the tag in the clear with the payload's
// length, its checksum and kRc4Key; the payload encrypted with kRc4Key.
Bytes forged_package(const Bytes& payload);

}  // namespace test_packages

#endif
