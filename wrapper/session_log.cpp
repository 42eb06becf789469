#include "wrapper/session_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host_places.h"
#include "wrapper/client_settings.h"

namespace {

constexpr uint32_t kErrorBit = 128;
constexpr uint32_t kNetworkBit = 32;

// "2027-01-03 07:05:09", UTC: the civil date of the day count, by Howard Hinnant's algorithm.
void format_timestamp(char (&text)[32]) {
    // Times before 1970 read as 1970: the log is no calendar.
    const auto now = static_cast<uint64_t>(std::max<int64_t>(platform::calendar_seconds(), 0));
    const auto days = static_cast<uint32_t>(now / 86400);
    const auto second_of_day = static_cast<uint32_t>(now - uint64_t{days} * 86400);
    const uint32_t shifted = days + 719468;
    const uint32_t era = shifted / 146097;
    const uint32_t day_of_era = shifted - era * 146097;
    const uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint32_t month_index = (5 * day_of_year + 2) / 153;
    const uint32_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const uint32_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const uint32_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(year % 10000),
                  static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(second_of_day / 3600),
                  static_cast<unsigned>(second_of_day / 60 % 60), static_cast<unsigned>(second_of_day % 60));
}

const char* kind_of(uint32_t level) {
    if ((level & kErrorBit) != 0) return "error";
    if ((level & kNetworkBit) != 0) return "net  ";
    return "info ";
}

}  // namespace

SessionLog::~SessionLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool SessionLog::use(const std::u16string& path) {
    platform::CriticalSectionLock lock(section_);
    if (file_ != nullptr && path == path_) return true;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    const bool already_said = !path_.empty() && path == path_;
    path_ = path;
    if (path.empty()) return false;
    errno = 0;
    file_ = platform::open_wide(path.c_str(), "ab");
    if (file_ == nullptr && !already_said) {
        const int error = errno;
        char line[platform::kMaxPathUnits * 3 + 160];
        std::snprintf(line, sizeof line,
                      "Corvane client: the log file \"%s\" cannot be opened%s%s; the session logs nothing\n",
                      utf8_of(path).c_str(), error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
        platform::write_diagnostic(line);
    }
    return file_ != nullptr;
}

void SessionLog::write(uint32_t level, const char* text) {
    std::string_view message(text != nullptr ? text : "");
    while (!message.empty() && (message.front() == '\n' || message.front() == '\r')) message.remove_prefix(1);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    if (message.empty()) return;
    char stamp[32];
    format_timestamp(stamp);
    platform::CriticalSectionLock lock(section_);
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s %s ", stamp, kind_of(level));
    // A message of several lines stays one entry: its later lines are indented under it.
    for (std::size_t end; (end = message.find('\n')) != std::string_view::npos; message.remove_prefix(end + 1)) {
        std::fwrite(message.data(), 1, end + 1, file_);
        std::fputs("    ", file_);
    }
    std::fwrite(message.data(), 1, message.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}
