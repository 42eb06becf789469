// The query of a request target, read strictly: every endpoint names its keys, and a key that is
// missing, repeated or not the number it must be makes the request a 400.
#ifndef CORVANE_SERVER_QUERY_TEXT_H
#define CORVANE_SERVER_QUERY_TEXT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Target {
    std::string path;                          // percent-decoded
    std::map<std::string, std::string> query;  // names and values percent-decoded
};

// Nothing when an escape is broken or a key is given twice.
std::optional<Target> parse_target(std::string_view target);

// "%XX" for every byte outside A-Z a-z 0-9 - . _ ~
std::string percent_escaped(std::string_view text);

// A whole decimal number within [minimum, maximum]: optional "-", digits, nothing else.
std::optional<int64_t> parse_decimal(std::string_view text, int64_t minimum, int64_t maximum);

// Digits alone, within [0, maximum]: the numbers of fields that have no sign, where even "-0" is
// another form.
std::optional<int64_t> parse_digits(std::string_view text, int64_t maximum);

// The query's value of the key as such a number; nothing when it is absent or not one.
std::optional<int64_t> query_number(const Target& target, const std::string& key, int64_t minimum,
                                    int64_t maximum);

}  // namespace server

#endif
