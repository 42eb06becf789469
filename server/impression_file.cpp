#include "impression_file.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "content_name.h"
#include "query_text.h"

namespace server {
namespace {

constexpr size_t kMaxRecordId = 64;
constexpr size_t kMaxSessionText = 127;
constexpr std::string_view kSignaturePrefix = "hmac=";

using Pairs = std::map<std::string, std::string, std::less<>>;

// Lines without their "\n" (and a "\r" before it); the text must end with "\n" or not at all.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "a=1&b=2" with exactly the names given, each once, and any of the optional names at most once.
std::optional<Pairs> pairs_of(std::string_view line, std::initializer_list<std::string_view> names,
                              std::initializer_list<std::string_view> optional_names = {}) {
    size_t optional_found = 0;
    Pairs pairs;
    while (!line.empty()) {
        const size_t amp = line.find('&');
        const std::string_view pair = line.substr(0, amp);
        line = amp == std::string_view::npos ? std::string_view() : line.substr(amp + 1);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, equals);
        const bool optional =
            std::find(optional_names.begin(), optional_names.end(), name) != optional_names.end();
        if (!optional && std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
        if (!pairs.emplace(std::string(name), std::string(pair.substr(equals + 1))).second)
            return std::nullopt;
        if (optional) ++optional_found;
    }
    if (pairs.size() != names.size() + optional_found) return std::nullopt;
    return pairs;
}

std::optional<int32_t> int32_of(const Pairs& pairs, std::string_view name) {
    const auto value = parse_decimal(pairs.find(name)->second, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<int32_t>(*value);
}

bool is_record_id(std::string_view id) {
    return !id.empty() && id.size() <= kMaxRecordId && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

bool is_signature(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<ImpressionRecord> record_of(std::string_view line) {
    const auto pairs =
        pairs_of(line, {"id", "campaign", "content", "cell", "served", "viewable", "in_view_ms"});
    if (!pairs) return std::nullopt;
    ImpressionRecord record;
    record.id = pairs->find("id")->second;
    record.content = pairs->find("content")->second;
    const auto campaign = int32_of(*pairs, "campaign");
    const auto cell = int32_of(*pairs, "cell");
    const auto in_view = int32_of(*pairs, "in_view_ms");
    const auto served =
        parse_decimal(pairs->find("served")->second, 0, std::numeric_limits<int64_t>::max());
    const std::string& viewable = pairs->find("viewable")->second;
    if (!is_record_id(record.id) || !is_content_name(record.content) || !campaign || !cell || !in_view ||
        *in_view < 0 || !served || (viewable != "0" && viewable != "1")) {
        return std::nullopt;
    }
    record.campaign = *campaign;
    record.cell = *cell;
    record.in_view_ms = *in_view;
    record.served = *served;
    record.viewable = viewable == "1";
    return record;
}

}  // namespace

std::optional<ImpressionFile> parse_impression_file(std::string_view text, std::string* error) {
    // The signature line is the last line; everything before it, its line break included, is signed.
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    const size_t last_break = body.rfind('\n');
    if (last_break == std::string_view::npos) {
        *error = "no signature line after the first line";
        return std::nullopt;
    }
    const std::string_view signature_line = body.substr(last_break + 1);
    if (signature_line.substr(0, kSignaturePrefix.size()) != kSignaturePrefix ||
        !is_signature(signature_line.substr(kSignaturePrefix.size()))) {
        *error = "the last line is not hmac=<32 lowercase hexadecimal digits>";
        return std::nullopt;
    }
    ImpressionFile file;
    file.signed_part = text.substr(0, last_break + 1);
    file.signature = std::string(signature_line.substr(kSignaturePrefix.size()));

    const std::vector<std::string_view> lines = lines_of(file.signed_part);
    // dropped: records the client's full queue lost before this file; files without it are older.
    const auto head = pairs_of(lines.front(), {"v", "user", "session", "app"}, {"dropped"});
    if (!head || head->find("v")->second != "1") {
        *error = "the first line is not v=1&user=..&session=..&app=..[&dropped=..]";
        return std::nullopt;
    }
    const auto user = int32_of(*head, "user");
    const auto app = int32_of(*head, "app");
    file.upload.session = head->find("session")->second;
    if (!user || !app || file.upload.session.size() > kMaxSessionText) {
        *error = "the first line's user, app or session is malformed";
        return std::nullopt;
    }
    if (const auto dropped = head->find("dropped"); dropped != head->end()) {
        const auto count = parse_decimal(dropped->second, 0, std::numeric_limits<int32_t>::max());
        if (!count) {
            *error = "the first line's dropped is not a count";
            return std::nullopt;
        }
        file.upload.dropped = *count;
    }
    file.upload.user = *user;
    file.upload.app = *app;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto record = record_of(lines[i]);
        if (!record) {
            *error = "record line " + std::to_string(i + 1) + " is malformed";
            return std::nullopt;
        }
        file.upload.records.push_back(std::move(*record));
    }
    return file;
}

bool written_for_another_user(const std::string& id, int32_t user) {
    const size_t start = !id.empty() && id[0] == '-' ? 1 : 0;
    const size_t dash = id.find_first_not_of("0123456789", start);
    if (dash == std::string::npos || dash == start || id[dash] != '-') return false;
    return id.compare(0, dash, std::to_string(user)) != 0;
}

}  // namespace server
