// Times in reply and request fields.
#ifndef CORVANE_SERVER_HTTP_TIME_H
#define CORVANE_SERVER_HTTP_TIME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// "Thu, 24 Dec 2026 09:32:55 GMT"
std::string http_time_text(int64_t time);

// Reads "Thu, 24 Dec 2026 09:32:55 GMT" and the form the client sends, "Thu Dec 24 09:32:55 2026",
// both as UTC; nothing for anything else.
std::optional<int64_t> parse_http_time(std::string_view text);

// Whether a copy of that time is still current for the asker.
bool not_modified_since(std::string_view if_modified_since, int64_t modified);

}  // namespace server

#endif
