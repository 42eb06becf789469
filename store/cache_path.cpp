#include "store/cache_path.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace store {

std::u16string_view cache_directory(const ORVSESSION* session) {
    const auto begin = std::begin(session->cache_dir);
    const auto end = std::find(begin, std::end(session->cache_dir), u'\0');
    return {begin, static_cast<size_t>(end - begin)};
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_wide_separator(char16_t c) { return c == u'/' || c == u'\\'; }

// Whether text is the upper-case word in any letter case.
bool is_word(std::u16string_view text, std::u16string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char16_t c, char16_t w) {
               return (c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c) == w;
           });
}

// The port digits Windows reserves after COM and LPT: 1 to 9 and the superscripts one to three.
bool is_port_digit(char16_t c) {
    return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Windows opens a device, not a file, for these names with any extension and in any letter case
// (a download to "nul.bik" would report success and store nothing); they are refused on every
// target, so that a name means the same file everywhere. Judged on UTF-16, the text Windows
// judges: a superscript digit is one byte in the ANSI code page and two in UTF-8.
bool names_a_device(std::u16string_view component) {
    std::u16string_view stem = component.substr(0, component.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (is_word(stem, device)) return true;
    }
    return stem.size() == 4 && (is_word(stem.substr(0, 3), u"COM") || is_word(stem.substr(0, 3), u"LPT")) &&
           is_port_digit(stem[3]);
}

}  // namespace

bool path_is_safe(const char* name) {
    if (name == nullptr) {
        return false;
    }
    if (name[0] == '.' || is_separator(name[0])) {
        return false;
    }
    if (std::strstr(name, "..") != nullptr || std::strpbrk(name, "$:") != nullptr) {
        return false;
    }
    // A name whose UTF-16 form fits no path names no file either.
    char16_t wide[platform::kMaxPathUnits];
    const int wide_length = platform::narrow_to_wide(name, wide, platform::kMaxPathUnits);
    if (wide_length < 0) {
        return false;
    }
    const std::u16string_view path(wide, static_cast<size_t>(wide_length));
    for (size_t begin = 0; begin <= path.size();) {
        size_t end = begin;
        while (end < path.size() && !is_wide_separator(path[end])) ++end;
        if (names_a_device(path.substr(begin, end - begin))) return false;
        begin = end + 1;
    }
    return true;
}

bool build_cache_path(std::u16string_view cache_dir, const char* name, char16_t* out) {
    if (!path_is_safe(name)) {
        return false;
    }
    // Built aside and copied only when whole: a cut path could name another file that passes.
    char16_t path[platform::kMaxPathUnits];
    const size_t directory_length = cache_dir.size();
    if (directory_length + 1 > static_cast<size_t>(platform::kMaxPathUnits)) {
        return false;
    }
    std::copy(cache_dir.begin(), cache_dir.end(), path);
    size_t length = directory_length;
    if (name[0] != 0) {
        if (directory_length + 2 > static_cast<size_t>(platform::kMaxPathUnits)) {
            return false;
        }
        path[length++] = u'/';
        const int name_length =
            platform::narrow_to_wide(name, path + length,
                                     platform::kMaxPathUnits - static_cast<int>(length));
        if (name_length < 0) {
            return false;
        }
        length += static_cast<size_t>(name_length);
    }
    path[length] = 0;
    std::copy(path, path + length + 1, out);
    return true;
}

}  // namespace store
