// What the server's pages share: text made safe for HTML and SVG, and times as people read them.
#ifndef CORVANE_SERVER_HTML_TEXT_H
#define CORVANE_SERVER_HTML_TEXT_H

#include <cstdint>
#include <string>

namespace server {

// The text with < > & " ' as entities: safe in an element's text and in a quoted attribute, in
// HTML and in the SVG inside it.
std::string escaped_html(const std::string& text);

// A bucket's start in UTC: "24 Dec 13:00" by the hour, "24 Dec 2026" by the day.
std::string bucket_label(int64_t start, int64_t span);

// A report's range in words: "24 Dec 12:00 to 24 Dec 14:00" by the hour, "23 Dec 2026 to 27 Dec
// 2026" by the day (the last day included).
std::string range_text(int64_t from, int64_t to, int64_t span);

// "2026-12-24T13:00", the value of a browser's date and time field.
std::string form_time(int64_t time);

// A share as people read it: "80%", "2.5%", "-" when there is nothing to share.
std::string percent_text(int64_t part, int64_t whole);

}  // namespace server

#endif
