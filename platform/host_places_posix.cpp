#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/host_places.h"
#include "platform/text_encoding.h"
#include "posix_path.h"

namespace platform {
namespace {

// An address inside this library, for the loader to name the file it came from.
const char kAnchor = 0;

std::u16string to_wide(const std::string& text) {
    std::u16string wide(text.size() + 1, u'\0');
    const int length = narrow_to_wide(text.c_str(), wide.data(), static_cast<int>(wide.size()));
    if (length < 0) return {};
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

}  // namespace

std::u16string own_module_folder() {
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
    // The loader keeps the name it was given, which may be relative to a former working directory;
    // the file itself is what counts.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
    if (real == nullptr) return {};
    const std::string folder = std::filesystem::path(real.get()).parent_path().string();
    return to_wide(folder);
}

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::u16string absolute_path(const std::u16string& path) {
    const auto native = posix_path(path.c_str());
    if (!native) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*native, error);
    if (error) return path;
    std::string normal = absolute.lexically_normal().string();
    // "a/b/" comes back with its separator; the folder is the same without it.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    const std::u16string wide = to_wide(normal);
    return wide.empty() ? path : wide;
}

void write_diagnostic(const char* line) {
    std::size_t left = std::strlen(line);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, line, left);
        if (written <= 0) return;
        line += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace platform
