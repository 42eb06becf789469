#include "pack/file_bytes.h"

#include <fstream>
#include <iterator>

namespace pack {

bool read_file(const std::filesystem::path& path, Bytes* bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string why_unreadable(const std::filesystem::path& path) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "it is a folder";
    return code ? code.message() : "a read failed";
}

std::string unreadable(const std::filesystem::path& path) {
    return "cannot read " + path.string() + ": " + why_unreadable(path);
}

bool write_file(const std::filesystem::path& path, const Bytes& bytes, bool private_file) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    if (private_file) {
        std::error_code ignored;
        std::filesystem::permissions(path,
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ignored);
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace pack
