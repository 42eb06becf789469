#include "wrapper/session_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host_places.h"
#include "wrapper/client_settings.h"

namespace {

constexpr uint32_t kErrorBit = 128;
constexpr uint32_t kNetworkBit = 32;

// "2027-01-03 07:05:09", UTC.
std::string timestamp() {
    using namespace std::chrono;
    const sys_seconds now{seconds{platform::calendar_seconds()}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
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
    std::lock_guard lock(mutex_);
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
        const std::string line = "Corvane client: the log file \"" + utf8_of(path) + "\" cannot be opened" +
                                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
                                 "; the session logs nothing\n";
        platform::write_diagnostic(line.c_str());
    }
    return file_ != nullptr;
}

bool SessionLog::is_open() {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void SessionLog::write(uint32_t level, const char* text) {
    std::string_view message(text != nullptr ? text : "");
    while (!message.empty() && (message.front() == '\n' || message.front() == '\r')) message.remove_prefix(1);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
    if (message.empty()) return;
    // A message of several lines stays one entry: its later lines are indented under it.
    std::string line = timestamp() + " " + kind_of(level) + " ";
    for (const char c : message) {
        line += c;
        if (c == '\n') line += "    ";
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}
