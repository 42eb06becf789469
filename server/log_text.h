// Texts made from what a client sent, before they go into a log line or the error log: the
// status page's JSON must stay valid UTF-8 and a log line one line, whatever bytes came.
#ifndef CORVANE_SERVER_LOG_TEXT_H
#define CORVANE_SERVER_LOG_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// Printable ASCII kept, every other byte written '?', cut after limit bytes with "...".
std::string loggable_text(std::string_view text, size_t limit);

}  // namespace server

#endif
