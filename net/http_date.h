// The time text of the If-Modified-Since line.
#ifndef CORVANE_NET_HTTP_DATE_H
#define CORVANE_NET_HTTP_DATE_H

#include <cstdint>

namespace net {

// "Thu Jan 01 00:00:00 1970": 24 characters and a terminating zero.
inline constexpr int kHttpDateSize = 25;

// The time in UTC, which is how HTTP reads this form (it names no zone).
void http_date_text(int32_t time, char out[kHttpDateSize]);

}  // namespace net

#endif
