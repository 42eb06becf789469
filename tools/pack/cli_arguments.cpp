#include "pack_cli/cli_arguments.h"

#include <charconv>

namespace pack {
namespace {

// "-" alone (standard input) and "-5" (a number) are arguments; "-k" is a mistyped option.
bool is_option_word(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

bool parse_arguments(const std::vector<std::string>& words, const std::set<std::string>& value_options,
                     const std::set<std::string>& flag_options, CliArguments* arguments,
                     std::string* error) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!is_option_word(word)) {
            arguments->positional.push_back(word);
        } else if (flag_options.count(word) != 0) {
            arguments->flags.insert(word);
        } else if (value_options.count(word) != 0) {
            if (i + 1 == words.size()) {
                *error = word + " needs a value";
                return false;
            }
            if (words[i + 1].rfind("--", 0) == 0) {
                *error = word + " needs a value before " + words[i + 1];
                return false;
            }
            if (words[i + 1].empty()) {
                *error = word + " needs a value, not an empty text";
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

bool check_positional(const std::vector<std::string>& names, const std::vector<std::string>& given,
                      std::string* error) {
    if (given.size() < names.size()) {
        *error = names[given.size()] + " is missing";
        return false;
    }
    if (given.size() > names.size()) {
        *error = "unexpected argument '" + given[names.size()] + "'";
        return false;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (given[i].empty()) {
            *error = names[i] + " is an empty text";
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
