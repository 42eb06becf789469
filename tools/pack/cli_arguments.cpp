#include "pack_cli/cli_arguments.h"

#include <charconv>

namespace pack {

bool parse_arguments(const std::vector<std::string>& words, const std::set<std::string>& value_options,
                     const std::set<std::string>& flag_options, CliArguments* arguments, std::string* error) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.rfind("--", 0) != 0) {
            arguments->positional.push_back(word);
        } else if (flag_options.count(word) != 0) {
            arguments->flags.insert(word);
        } else if (value_options.count(word) != 0) {
            if (i + 1 == words.size()) {
                *error = word + " needs a value";
                return false;
            }
            if (!arguments->options.emplace(word, words[i + 1]).second) {
                *error = word + " is given twice";
                return false;
            }
            ++i;
        } else {
            *error = "unknown option " + word;
            return false;
        }
    }
    return true;
}

std::optional<int32_t> parse_int32(const std::string& text) {
    int32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace pack
