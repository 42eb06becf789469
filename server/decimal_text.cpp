/*
 * Formats through std::to_chars, which ignores the locale, and falls back to "0" on an error.
 */
#include "decimal_text.h"

#include <charconv>

namespace server {

std::string decimal_text(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

}  // namespace server
