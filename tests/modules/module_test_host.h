// The host side that module tests share: a session whose log callback records its lines, and
// the script that catches the error of one module call inside a function of the script.
#ifndef CORVANE_TESTS_MODULES_MODULE_TEST_HOST_H
#define CORVANE_TESTS_MODULES_MODULE_TEST_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/records.h"

namespace module_test {

struct LogLine {
    uint32_t level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << line.level << " " << testing::PrintToString(line.text);
}

// The session comes first, so that the callback finds the list from the session's address.
struct RecordingSession {
    ORVSESSION session{};
    std::vector<LogLine> log;
};

inline void record_log(ORVSESSION* session, uint32_t level, const char* text) {
    reinterpret_cast<RecordingSession*>(session)->log.push_back({level, text});
}

// Returns the message of the error that call raises; an argument error's message then starts
// with the position of the script's calling line, "test:1: ".
inline std::string caught_error_script(const std::string& call) {
    return "local ok, message = pcall(function() local r = " + call + " end) return message";
}

}  // namespace module_test

#endif
