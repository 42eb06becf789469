#include <string>

#include "corvane/build_settings.h"
#include "pack/file_bytes.h"
#include "pack/header_decoder.h"
#include "pack/raw_rsa.h"
#include "pack_cli/cli_arguments.h"
#include "pack_cli/pack_cli.h"
#include "package/package_header.h"
#include "package/package_tag.h"

namespace pack {
namespace {

// The key to open the header with: the build's unless the command line names another.
bool public_key(const CliArguments& arguments, Bytes* modulus, Bytes* exponent, std::string* error) {
    *modulus = {CORVANE_RSA_MODULUS_BYTES};
    *exponent = {CORVANE_RSA_EXPONENT_BYTES};
    const std::pair<const char*, Bytes*> numbers[] = {{"--modulus-hex", modulus},
                                                      {"--exponent-hex", exponent}};
    for (const auto& [name, number] : numbers) {
        const auto given = arguments.options.find(name);
        if (given != arguments.options.end() && !parse_hex(given->second, kBlockSize, number)) {
            *error = std::string(name) + " takes 256 hexadecimal digits";
            return false;
        }
    }
    return true;
}

void print_attributes(const DecodedHeader& header, std::ostream& out) {
    std::string text = header.text;
    PackageTag tag;
    tag_parse(text.data(), &tag);
    out << "tag: " << tag.name << "\n";
    for (int i = 0; i < tag.attributes.count; ++i) {
        const char* const name = tag.attributes.pairs[i].name;
        const char* const value = tag_attribute(&tag, name);
        out << "  " << name << " = " << (value != nullptr ? value : "(unclosed quote)") << "\n";
    }
}

}  // namespace

int inspect_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    CliArguments arguments;
    std::string error;
    Bytes modulus;
    Bytes exponent;
    if (!parse_arguments(words, {"--modulus-hex", "--exponent-hex"}, {}, &arguments, &error) ||
        !public_key(arguments, &modulus, &exponent, &error) ||
        !check_positional({"the package file"}, arguments.positional, &error)) {
        return usage_error("inspect", error, err);
    }
    Bytes file;
    DecodedHeader header;
    if (!read_file(arguments.positional[0], &file)) {
        err << "corvane-pack inspect: " << unreadable(arguments.positional[0]) << "\n";
        return kExitBadInput;
    }
    if (!decode_header(file, modulus, exponent, &header, &error)) {
        err << "corvane-pack inspect: " << error << "\n";
        return kExitBadInput;
    }
    out << "header: " << header.header_length << " bytes, " << header.header_length / kBlockSize
        << " blocks\n"
        << "payload bytes in the file: " << header.payload_bytes << "\n";
    if (header.refused_blocks != 0 || !header.text_terminated) {
        err << "corvane-pack inspect: the header does not open with this key (" << header.refused_blocks
            << " blocks not below the modulus" << (header.text_terminated ? "" : ", no end of text")
            << ")\n";
        return kExitCheckFailed;
    }
    out << "text: " << header.text << "\n";
    // A header opened with the wrong key is noise that may still hold a "<...>" by chance:
    // only the attributes every package carries tell a real header.
    std::string checked = header.text;
    HeaderFields fields;
    if (!read_header_fields(checked.data(), static_cast<int32_t>(checked.size() + 1), &fields)) {
        err << "corvane-pack inspect: the header text is not a package tag with a checksum and an rc4key\n";
        return kExitCheckFailed;
    }
    print_attributes(header, out);
    return kExitOk;
}

}  // namespace pack
