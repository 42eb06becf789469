/*
 * Turns raw values into the text that pages show. Times are seconds since the Unix epoch, read as
 * UTC: moment_of splits one into calendar fields, bucket_label and form_time print them, and
 * range_text joins two labels. Escaping and percentages stand apart from this, and no function
 * keeps state between calls.
 */
#include "html_text.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "store.h"

namespace server {
namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Moment {
    int year;
    unsigned month, day;
    int64_t hour, minute;
};

// Splits off the day first, then the time within it: 90061 is day 1 with 3661 seconds left, so 2
// Jan 1970, 01:01. Odd seconds are dropped.
Moment moment_of(int64_t time) {
    const int64_t day_start = bucket_start(time, kSecondsPerDay);
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days(day_start / kSecondsPerDay)}};
    const int64_t seconds = time - day_start;
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()), seconds / 3600, seconds % 3600 / 60};
}

}  // namespace

std::string escaped_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so that the & of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string bucket_label(int64_t start, int64_t span) {
    const Moment at = moment_of(start);
    char text[32];
    if (span == kSecondsPerDay) {
        std::snprintf(text, sizeof text, "%u %s %d", at.day, kMonths[at.month - 1], at.year);
    } else {
        std::snprintf(text, sizeof text, "%u %s %02lld:%02lld", at.day, kMonths[at.month - 1],
                      static_cast<long long>(at.hour), static_cast<long long>(at.minute));
    }
    return text;
}

std::string range_text(int64_t from, int64_t to, int64_t span) {
    // The end is exclusive. By the day, a range ending at midnight on 28 Dec is therefore labelled
    // 27 Dec; by the hour the end itself is shown.
    return bucket_label(from, span) + " to " + bucket_label(span == kSecondsPerDay ? to - span : to, span);
}

std::string form_time(int64_t time) {
    const Moment at = moment_of(time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld", at.year, at.month, at.day,
                  static_cast<long long>(at.hour), static_cast<long long>(at.minute));
    return text;
}

std::string percent_text(int64_t part, int64_t whole) {
    if (whole <= 0) return "-";
    const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    char text[32];
    // A share below 10 keeps one decimal, except zero: 1 of 40 gives "2.5%", 4 of 5 "80%", 0 of 5
    // "0%". The format is picked before rounding, so 9.97 reads "10.0%".
    std::snprintf(text, sizeof text, share >= 10 || share == 0 ? "%.0f%%" : "%.1f%%", share);
    return text;
}

}  // namespace server
