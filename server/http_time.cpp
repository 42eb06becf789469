#include "http_time.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "query_text.h"

namespace server {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<unsigned> month_number(std::string_view name) {
    for (unsigned i = 0; i < kMonths.size(); ++i) {
        if (kMonths[i] == name) return i + 1;
    }
    return std::nullopt;
}

bool is_weekday(std::string_view name) {
    for (const auto day : kWeekdays) {
        if (day == name) return true;
    }
    return false;
}

std::optional<int64_t> number(std::string_view text, size_t width, int64_t maximum) {
    if (text.size() != width) return std::nullopt;
    return parse_digits(text, maximum);
}

// "hh:mm:ss" to seconds of the day.
std::optional<int64_t> clock_time(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto hours = number(text.substr(0, 2), 2, 23);
    const auto minutes = number(text.substr(3, 2), 2, 59);
    const auto seconds = number(text.substr(6, 2), 2, 60);
    if (!hours || !minutes || !seconds) return std::nullopt;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<int64_t> moment(std::optional<int64_t> year, std::optional<unsigned> month,
                              std::optional<int64_t> day, std::optional<int64_t> time_of_day) {
    if (!year || !month || !day || !time_of_day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(*month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count() * int64_t{86400} + *time_of_day;
}

}  // namespace

std::string http_time_text(int64_t time) {
    const std::chrono::sys_days days{std::chrono::days(time >= 0 ? time / 86400 : (time - 86399) / 86400)};
    const int64_t seconds = time - days.time_since_epoch().count() * int64_t{86400};
    const std::chrono::year_month_day date{days};
    const std::chrono::weekday weekday{days};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kWeekdays[weekday.c_encoding()].data(), static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1].data(), static_cast<int>(date.year()),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::optional<int64_t> parse_http_time(std::string_view text) {
    // "Thu, 24 Dec 2026 09:32:55 GMT"
    if (text.size() == 29 && text[3] == ',' && text.substr(25) == " GMT" && is_weekday(text.substr(0, 3)) &&
        text[4] == ' ' && text[7] == ' ' && text[11] == ' ' && text[16] == ' ') {
        return moment(number(text.substr(12, 4), 4, 9999), month_number(text.substr(8, 3)),
                      number(text.substr(5, 2), 2, 31), clock_time(text.substr(17, 8)));
    }
    // "Thu Dec 24 09:32:55 2026"
    if (text.size() == 24 && is_weekday(text.substr(0, 3)) && text[3] == ' ' && text[7] == ' ' &&
        text[10] == ' ' && text[19] == ' ') {
        return moment(number(text.substr(20, 4), 4, 9999), month_number(text.substr(4, 3)),
                      number(text.substr(8, 2), 2, 31), clock_time(text.substr(11, 8)));
    }
    return std::nullopt;
}

bool not_modified_since(std::string_view if_modified_since, int64_t modified) {
    if (if_modified_since.empty()) return false;
    const auto since = parse_http_time(if_modified_since);
    return since && *since >= modified;
}

}  // namespace server
