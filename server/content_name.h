// The names content goes by: in URLs, file names and decision answers alike, so they are kept to
// characters that need no escaping anywhere.
#ifndef CORVANE_SERVER_CONTENT_NAME_H
#define CORVANE_SERVER_CONTENT_NAME_H

#include <string>
#include <string_view>

namespace server {

inline constexpr size_t kMaxContentName = 64;

// Letters, digits, ".", "-" and "_", at most kMaxContentName, not beginning with ".".
bool is_content_name(std::string_view name);

// What a name that is not one is told: the name and the rule.
std::string content_name_rule(std::string_view name);

}  // namespace server

#endif
