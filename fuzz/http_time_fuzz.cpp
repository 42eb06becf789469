// The time reader on any text, and on the texts the server and the client write. A time read is
// the one its fields spell (the weekday is not checked against the date), and any time the server
// or the client writes reads back as itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http_date.h"
#include "http_time.h"

namespace {

// The first and the last second of the four-digit years.
constexpr int64_t kFirstTime = -62167219200;  // 0000-01-01 00:00:00
constexpr int64_t kLastTime = 253402300799;   // 9999-12-31 23:59:59

// The fields of either form in the order of the server's form after its weekday, "dd Mon yyyy
// hh:mm:ss GMT", so that a time read compares with the server's own text of it.
std::string fields_as_written(std::string_view text) {
    if (text.size() == 29) return std::string(text.substr(5));
    return std::string(text.substr(8, 2)) + " " + std::string(text.substr(4, 3)) + " " +
           std::string(text.substr(20, 4)) + " " + std::string(text.substr(11, 8)) + " GMT";
}

void check_read(std::string_view text) {
    const auto time = server::parse_http_time(text);
    if (!time) return;
    FUZZ_CHECK(*time >= kFirstTime && *time <= kLastTime + 1);
    std::string fields = fields_as_written(text);
    // A leap second reads as the first second of the next minute.
    const bool leap = fields.substr(18, 2) == "60";
    if (leap) fields.replace(18, 2, "59");
    FUZZ_CHECK(server::http_time_text(*time - (leap ? 1 : 0)).substr(5) == fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int64_t time = input.ConsumeIntegralInRange<int64_t>(kFirstTime, kLastTime);
    const auto client_time = input.ConsumeIntegral<int32_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    check_read(text);

    const std::string written = server::http_time_text(time);
    FUZZ_CHECK(server::parse_http_time(written) == time);
    char client_text[net::kHttpDateSize];
    net::http_date_text(client_time, client_text);
    FUZZ_CHECK(server::parse_http_time(client_text) == client_time);
    return 0;
}
