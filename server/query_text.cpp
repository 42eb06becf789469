#include "query_text.h"

#include <charconv>

namespace server {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes; "+" stays "+", as the client never writes a blank that way.
std::optional<std::string> decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<Target> parse_target(std::string_view target) {
    Target parsed;
    const size_t question = target.find('?');
    const auto path = decoded(target.substr(0, question));
    if (!path) return std::nullopt;
    parsed.path = *path;
    if (question == std::string_view::npos) return parsed;
    std::string_view rest = target.substr(question + 1);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        const auto name = decoded(pair.substr(0, equals));
        const auto value =
            decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value || !parsed.query.emplace(*name, *value).second) return std::nullopt;
    }
    return parsed;
}

std::string percent_escaped(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

std::optional<int64_t> parse_decimal(std::string_view text, int64_t minimum, int64_t maximum) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> parse_digits(std::string_view text, int64_t maximum) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    return parse_decimal(text, 0, maximum);
}

std::optional<int64_t> query_number(const Target& target, const std::string& key, int64_t minimum,
                                    int64_t maximum) {
    const auto found = target.query.find(key);
    if (found == target.query.end()) return std::nullopt;
    return parse_decimal(found->second, minimum, maximum);
}

}  // namespace server
