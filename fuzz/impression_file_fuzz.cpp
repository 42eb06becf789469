// The impression file reader on any text: what it accepts is cut where the signature line begins,
// and the file it read, written out again, reads back to the same upload, so that the records
// stored are the ones that were signed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "impression_file.h"

namespace {

using server::ImpressionFile;
using server::ImpressionUpload;

bool same_upload(const ImpressionUpload& a, const ImpressionUpload& b) {
    if (a.user != b.user || a.session != b.session || a.app != b.app || a.dropped != b.dropped ||
        a.records.size() != b.records.size()) {
        return false;
    }
    for (size_t i = 0; i < a.records.size(); ++i) {
        const auto& x = a.records[i];
        const auto& y = b.records[i];
        if (x.id != y.id || x.campaign != y.campaign || x.content != y.content || x.cell != y.cell ||
            x.served != y.served || x.viewable != y.viewable || x.in_view_ms != y.in_view_ms) {
            return false;
        }
    }
    return true;
}

// The client's form. A session that ends in "\r" needs "\r\n" line ends to keep that "\r".
std::string written(const ImpressionUpload& upload) {
    const std::string end = !upload.session.empty() && upload.session.back() == '\r' ? "\r\n" : "\n";
    std::string text = "v=1&user=" + std::to_string(upload.user) + "&session=" + upload.session +
                       "&app=" + std::to_string(upload.app) +
                       (upload.dropped > 0 ? "&dropped=" + std::to_string(upload.dropped) : "") + end;
    for (const auto& record : upload.records) {
        text += "id=" + record.id + "&campaign=" + std::to_string(record.campaign) +
                "&content=" + record.content + "&cell=" + std::to_string(record.cell) +
                "&served=" + std::to_string(record.served) + "&viewable=" + (record.viewable ? "1" : "0") +
                "&in_view_ms=" + std::to_string(record.in_view_ms) + end;
    }
    return text;
}

size_t count_of(std::string_view text, char c) {
    size_t count = 0;
    for (const char t : text) count += t == c;
    return count;
}

void check_accepted(std::string_view text, const ImpressionFile& file) {
    // The signed part is the start of the text itself, up to and with a line break.
    FUZZ_CHECK(file.signed_part.data() == text.data());
    FUZZ_CHECK(!file.signed_part.empty() && file.signed_part.back() == '\n');
    // After it comes the signature line and at most its line break.
    const std::string_view rest = text.substr(file.signed_part.size());
    const std::string line = "hmac=" + file.signature;
    FUZZ_CHECK(rest == line || rest == line + "\n" || rest == line + "\r" || rest == line + "\r\n");
    FUZZ_CHECK(file.signature.size() == 32);
    // One record per line after the first.
    FUZZ_CHECK(file.upload.records.size() + 1 == count_of(file.signed_part, '\n'));

    const std::string again = written(file.upload) + line + "\n";
    std::string error;
    const auto reread = server::parse_impression_file(again, &error);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(same_upload(reread->upload, file.upload));
    FUZZ_CHECK(reread->signed_part == written(file.upload));
    FUZZ_CHECK(reread->signature == file.signature);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exactly sized copy, so that the address sanitizer sees any read past the end.
    const std::unique_ptr<char[]> bytes(new char[size]);
    std::copy(data, data + size, bytes.get());
    const std::string_view text(bytes.get(), size);
    std::string error;
    const auto file = server::parse_impression_file(text, &error);
    if (file) {
        check_accepted(text, *file);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
