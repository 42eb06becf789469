#include "content_name.h"

#include <algorithm>

namespace server {

bool is_content_name(std::string_view name) {
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // The client takes no other first character: a name it refuses would publish a campaign
    // that no client ever shows.
    return !name.empty() && name.size() <= kMaxContentName && alphanumeric(name.front()) &&
           std::all_of(name.begin(), name.end(),
                       [&](char c) { return alphanumeric(c) || c == '.' || c == '-' || c == '_'; });
}

std::string content_name_rule(std::string_view name) {
    // Appended in place: GCC 12 at -O3 takes "'" + std::string(name) for an overlapping copy
    // (-Wrestrict), which fails the Release build.
    std::string rule = "'";
    rule.append(name).append(
        "' is no content name (letters, digits, '.', '-', '_'; at most 64; a letter or digit first)");
    return rule;
}

}  // namespace server
