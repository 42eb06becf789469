/*
 * Turns the parameters of a report request into a ReportQuery whose range covers whole hour or day
 * buckets. Empty values are dropped and unknown keys refused, then the bucket length is chosen,
 * since the default range and the rounding both depend on it. Times and ids are read next, missing
 * ends are filled in from the current time, and the range is widened to bucket edges and checked
 * for size. A refusal leaves its message in *error and ends the parse.
 */
#include "report_query.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "query_text.h"

namespace server {
namespace {

// The length of the range, in buckets, when the request gives no "from".
constexpr int64_t kDefaultHours = 48;
constexpr int64_t kDefaultDays = 30;
// Far enough for any date a person types, near enough that no bucket arithmetic overflows.
constexpr int64_t kLatestTime = int64_t{253402300799};  // 9999-12-31 23:59:59

// The exact width refuses short or padded forms: with width 2, "07" passes while "7" and "007" do
// not.
std::optional<int64_t> fixed_number(std::string_view text, size_t width, int64_t maximum) {
    if (text.size() != width) return std::nullopt;
    return parse_digits(text, maximum);
}

// "hh:mm" or "hh:mm:ss" to seconds of the day.
std::optional<int64_t> time_of_day(std::string_view text) {
    // The length is tested first, so that reading text[2] and text[5] stays within the text.
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || (text.size() == 8 && text[5] != ':')) {
        return std::nullopt;
    }
    const auto hours = fixed_number(text.substr(0, 2), 2, 23);
    const auto minutes = fixed_number(text.substr(3, 2), 2, 59);
    const auto seconds =
        text.size() == 8 ? fixed_number(text.substr(6, 2), 2, 59) : std::optional<int64_t>(0);
    if (!hours || !minutes || !seconds) return std::nullopt;
    // "13:00" gives 13 * 3600 = 46800.
    return *hours * 3600 + *minutes * 60 + *seconds;
}

// The value of a key as a time, or an error naming the key.
bool time_value(const std::map<std::string, std::string>& query, const std::string& key,
                std::optional<int64_t>* time, std::string* error) {
    // An absent key is a success that leaves *time empty, which is how the caller knows to fill in
    // a default.
    const auto found = query.find(key);
    if (found == query.end()) return true;
    *time = parse_report_time(found->second);
    if (!*time) {
        *error = key + " must be seconds since 1970 or a UTC date such as 2026-12-24 or 2026-12-24T13:00";
        return false;
    }
    return true;
}

// Negative ids are accepted. The bounds are applied to the 64-bit value, so the cast below cannot
// lose anything.
bool id_value(const std::map<std::string, std::string>& query, const std::string& key,
              std::optional<int32_t>* id, std::string* error) {
    const auto found = query.find(key);
    if (found == query.end()) return true;
    const auto value = parse_decimal(found->second, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
    if (!value) {
        *error = key + " must be a whole number (an id)";
        return false;
    }
    *id = static_cast<int32_t>(*value);
    return true;
}

}  // namespace

// Text without a "-" is read as seconds, anything else as a date; "-5" therefore takes the date
// path and fails on its length.
std::optional<int64_t> parse_report_time(std::string_view text) {
    if (text.find('-') == std::string_view::npos) return parse_digits(text, kLatestTime);
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = fixed_number(text.substr(0, 4), 4, 9999);
    const auto month = fixed_number(text.substr(5, 2), 2, 12);
    const auto day = fixed_number(text.substr(8, 2), 2, 31);
    std::optional<int64_t> seconds = 0;
    // A bare date means midnight, while a "T" with nothing after it is refused by time_of_day.
    if (text.size() > 10) seconds = text[10] == 'T' ? time_of_day(text.substr(11)) : std::nullopt;
    if (!year || !month || !day || !seconds || *year < 1970) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches what the field limits let through: month or day 00, and days the month lacks, such
    // as 2026-02-30.
    if (!date.ok()) return std::nullopt;
    // 1970-01-02T01:00 is one day after the epoch plus 3600 seconds.
    return std::chrono::sys_days(date).time_since_epoch().count() * kSecondsPerDay + *seconds;
}

const char* span_name(int64_t span) { return span == kSecondsPerDay ? "day" : "hour"; }

std::optional<ReportQuery> parse_report_query(const std::map<std::string, std::string>& given, int64_t now,
                                              std::string* error) {
    // A form's field left empty asks for nothing.
    std::map<std::string, std::string> query;
    for (const auto& [key, value] : given) {
        if (!value.empty()) query.emplace(key, value);
    }
    // A mistyped name is refused, as ignoring it would quietly answer a different question.
    for (const auto& [key, value] : query) {
        if (key != "by" && key != "from" && key != "to" && key != "app" && key != "campaign") {
            *error = "unknown parameter '" + key + "': a report takes by, from, to, app and campaign";
            return std::nullopt;
        }
    }
    ReportQuery report;
    const auto by = query.find("by");
    if (by != query.end() && by->second != "hour" && by->second != "day") {
        *error = "by must be hour or day";
        return std::nullopt;
    }
    report.span = by != query.end() && by->second == "day" ? kSecondsPerDay : kSecondsPerHour;
    std::optional<int64_t> from, to;
    if (!time_value(query, "from", &from, error) || !time_value(query, "to", &to, error) ||
        !id_value(query, "app", &report.app, error) ||
        !id_value(query, "campaign", &report.campaign, error)) {
        return std::nullopt;
    }
    const int64_t span = report.span;
    const int64_t usual = (span == kSecondsPerDay ? kDefaultDays : kDefaultHours) * span;
    // Without "to" the range runs to the end of the current bucket; a "from" at or past that end
    // gets from + 1, which the rounding below widens to one full bucket.
    if (!to)
        to = from ? std::max(*from + 1, bucket_start(now, span) + span) : bucket_start(now, span) + span;
    // Comes after "to" is settled, as it counts back from it; the floor keeps an early "to" from
    // giving a time before 1970.
    if (!from) from = std::max<int64_t>(0, *to - usual);
    if (*from >= *to) {
        *error = "from must be before to";
        return std::nullopt;
    }
    report.from = bucket_start(*from, span);
    // "to" is exclusive, hence the - 1: by hour, from 5400 to 7200 becomes 3600 to 7200, one
    // bucket, whereas rounding 7200 itself would add an empty-handed second one.
    report.to = bucket_start(*to - 1, span) + span;
    const int64_t buckets = (report.to - report.from) / span;
    // Checked on the rounded range, so the count is the number of buckets the report would really
    // cover.
    if (buckets > kMaxReportBuckets) {
        *error = "the range holds " + std::to_string(buckets) + " " + span_name(span) +
                 "s; a report holds at most " + std::to_string(kMaxReportBuckets) +
                 (span == kSecondsPerHour ? " (ask by=day for more)" : "");
        return std::nullopt;
    }
    return report;
}

}  // namespace server
