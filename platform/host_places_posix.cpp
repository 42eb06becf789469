#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_places.h"
#include "platform/pipe_signal.h"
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

// "/a/./b/../c" -> "/a/c", as text: the folder need not exist.
std::string lexically_normal(const std::string& absolute) {
    std::vector<std::string_view> steps;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view step = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    std::string normal;
    for (const std::string_view step : steps) normal.append("/").append(step);
    return normal.empty() ? "/" : normal;
}

}  // namespace

std::u16string own_module_folder() {
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
    // The loader keeps the name it was given, which may be relative to a former working directory;
    // the file itself is what counts.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
    if (real == nullptr) return {};
    std::string folder(real.get());
    folder.resize(folder.find_last_of('/'));
    return to_wide(folder.empty() ? "/" : folder);
}

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::u16string absolute_path(const std::u16string& path) {
    const auto native = posix_path(path.c_str());
    if (!native) return path;
    std::string absolute = *native;
    if (absolute.empty() || absolute[0] != '/') {
        char directory[PATH_MAX];
        if (getcwd(directory, sizeof directory) == nullptr) return path;
        absolute = std::string(directory) + "/" + absolute;
    }
    const std::u16string wide = to_wide(lexically_normal(absolute));
    return wide.empty() ? path : wide;
}

namespace {

void write_to_standard_error(void* text) {
    const char* line = static_cast<const char*>(text);
    std::size_t left = std::strlen(line);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, line, left);
        if (written <= 0) return;
        line += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

// Standard error piped into a reader that quit must not end the game.
void write_diagnostic(const char* line) {
    without_pipe_signal(write_to_standard_error, const_cast<char*>(line));
}

}  // namespace platform
