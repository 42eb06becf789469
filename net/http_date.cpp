#include "http_date.h"

#include <chrono>
#include <cstdio>

namespace net {

void http_date_text(int32_t time, char out[kHttpDateSize]) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const sys_seconds moment{seconds{time}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{moment - day};
    // A 32-bit time lies between 1901 and 2038, so the text is always 24 characters long.
    std::snprintf(out, kHttpDateSize, "%s %s %02u %02d:%02d:%02d %04d",
                  kWeekdays[weekday{day}.c_encoding()], kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                  static_cast<int>(date.year()));
}

}  // namespace net
