#include "wrapper/session_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "corvane/records.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host_places.h"
#include "platform/pipe_signal.h"
#include "wrapper/client_settings.h"

namespace {

// A game's log lives on its players' disks for years: past this size the file becomes the
// previous log (the one before it goes) and a new one begins, so that two files bound it.
constexpr long kMaxLogBytes = 4L * 1024 * 1024;
constexpr char16_t kPreviousLogSuffix[] = u".old";

// "2027-01-03 07:05:09", UTC: the civil date of the day count, by Howard Hinnant's algorithm.
void format_timestamp(char (&text)[32]) {
    // Times before 1970 read as 1970: the log is no calendar.
    const auto now = static_cast<uint64_t>(std::max<int64_t>(platform::calendar_seconds(), 0));
    const auto days = static_cast<uint32_t>(now / 86400);
    const auto second_of_day = static_cast<uint32_t>(now - uint64_t{days} * 86400);
    const uint32_t shifted = days + 719468;
    const uint32_t era = shifted / 146097;
    const uint32_t day_of_era = shifted - era * 146097;
    const uint32_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint32_t month_index = (5 * day_of_year + 2) / 153;
    const uint32_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const uint32_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const uint32_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(year % 10000),
                  static_cast<unsigned>(month), static_cast<unsigned>(day),
                  static_cast<unsigned>(second_of_day / 3600),
                  static_cast<unsigned>(second_of_day / 60 % 60),
                  static_cast<unsigned>(second_of_day % 60));
}

const char* kind_of(uint32_t level) {
    if ((level & ORV_LOG_ERROR) != 0) return "error";
    if ((level & ORV_LOG_NET) != 0) return "net  ";
    return "info ";
}

void close_file(void* file) { std::fclose(static_cast<std::FILE*>(file)); }

// A log that is a pipe whose reader quit fails its writes instead of ending the game; closing
// flushes what a failed write left buffered, so it is held the same way.
void close_quietly(std::FILE* file) { platform::without_pipe_signal(close_file, file); }

struct Entry {
    std::FILE* file;
    const char* stamp;
    const char* kind;
    std::string_view message;
};

void put_entry(void* context) {
    Entry& entry = *static_cast<Entry*>(context);
    std::string_view message = entry.message;
    std::fprintf(entry.file, "%s %s ", entry.stamp, entry.kind);
    // A message of several lines stays one entry: its later lines are indented under it.
    for (std::size_t end; (end = message.find('\n')) != std::string_view::npos;
         message.remove_prefix(end + 1)) {
        std::fwrite(message.data(), 1, end + 1, entry.file);
        std::fputs("    ", entry.file);
    }
    std::fwrite(message.data(), 1, message.size(), entry.file);
    std::fputc('\n', entry.file);
    std::fflush(entry.file);
}

}  // namespace

SessionLog::~SessionLog() {
    if (file_ != nullptr) close_quietly(file_);
}

std::FILE* SessionLog::open_sized() {
    std::FILE* file = platform::open_wide(path_.c_str(), "ab");
    // A pipe or a device has no size to bound: it is never set aside.
    size_ = file != nullptr && std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    bound_ = kMaxLogBytes;
    return file;
}

void SessionLog::set_aside_when_full() {
    if (size_ < bound_) return;
    close_quietly(file_);
    // A file that cannot be set aside (another program holds it without sharing its deletion)
    // takes the lines on, and the next try comes a full file later.
    const std::u16string previous = path_ + kPreviousLogSuffix;
    const bool set_aside = platform::replace_file(path_.c_str(), previous.c_str()) == 0;
    file_ = open_sized();
    if (!set_aside) bound_ = size_ + kMaxLogBytes;
}

bool SessionLog::use(const std::u16string& path) {
    platform::CriticalSectionLock lock(section_);
    // Opened again at each start even under the same name: a file removed or moved since (a
    // developer clearing the log while the game keeps the library) would take the lines unseen.
    const bool already_said = file_ == nullptr && !path_.empty() && path == path_;
    if (file_ != nullptr) {
        close_quietly(file_);
        file_ = nullptr;
    }
    path_ = path;
    if (path.empty()) return false;
    errno = 0;
    file_ = open_sized();
    // A file left full by earlier sessions is set aside before this one's first line.
    if (file_ != nullptr) set_aside_when_full();
    if (file_ == nullptr && !already_said) {
        const int error = errno;
        char line[platform::kMaxPathUnits * 3 + 160];
        std::snprintf(
            line, sizeof line,
            "Corvane client: the log file \"%s\" cannot be opened%s%s; the session logs nothing\n",
            utf8_of(path).c_str(), error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
        platform::write_diagnostic(line);
    }
    return file_ != nullptr;
}

void SessionLog::write(uint32_t level, const char* text) {
    std::string_view message(text != nullptr ? text : "");
    while (!message.empty() && (message.front() == '\n' || message.front() == '\r'))
        message.remove_prefix(1);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    if (message.empty()) return;
    char stamp[32];
    format_timestamp(stamp);
    platform::CriticalSectionLock lock(section_);
    if (file_ == nullptr) return;
    Entry entry{file_, stamp, kind_of(level), message};
    platform::without_pipe_signal(put_entry, &entry);
    if (size_ >= 0) {
        size_ = std::ftell(file_);
        set_aside_when_full();
    }
}
