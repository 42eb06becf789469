#include "support/fake_session_server.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace test_support {
namespace {

using platform::SocketHandle;
using platform::WaitResult;

// Waits are cut into slices this long, so that a stop is seen promptly.
constexpr std::chrono::milliseconds kSlice(20);
// A client that sends nothing for this long has given up.
constexpr int kIdleSlices = 250;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value of a head field, letter case of the name ignored; empty when absent.
std::string field_value(const std::string& head, std::string_view name) {
    const std::string wanted = "\r\n" + lower(name) + ":";
    const std::string lowered = lower(head);
    const size_t at = lowered.find(wanted);
    if (at == std::string::npos) return {};
    size_t begin = at + wanted.size();
    while (begin < head.size() && head[begin] == ' ') ++begin;
    const size_t end = head.find("\r\n", begin);
    return head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string read_head(SocketHandle connection, const std::atomic<bool>& stop) {
    std::string received;
    int idle = 0;
    while (received.find(kHeadEnd) == std::string::npos && !stop.load() && idle < kIdleSlices) {
        const WaitResult ready = platform::socket_wait_readable(connection, kSlice);
        if (ready == WaitResult::kTimeout) {
            ++idle;
            continue;
        }
        char piece[2048];
        const int count =
            ready == WaitResult::kReady ? platform::socket_recv(connection, piece, sizeof piece) : -1;
        if (count <= 0) break;
        received.append(piece, static_cast<size_t>(count));
    }
    return received;
}

SeenRequest parse_request(std::string head) {
    SeenRequest request;
    const size_t method_end = head.find(' ');
    const size_t target_end = head.find(' ', method_end + 1);
    if (method_end != std::string::npos && target_end != std::string::npos) {
        request.method = head.substr(0, method_end);
        request.target = head.substr(method_end + 1, target_end - method_end - 1);
    }
    request.head = std::move(head);
    return request;
}

bool is_handshake(const SeenRequest& request) {
    return request.target.find("MessageId=100") != std::string::npos;
}

std::string reply(std::string_view status, const std::string& fields, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

int month_number(const char* name) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(kMonths[i], name) == 0) return i + 1;
    }
    return 0;
}

}  // namespace

int64_t parse_http_time(std::string_view text) {
    const std::string copy(text);
    char weekday[4] = {};
    char month[4] = {};
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    const bool client_form = std::sscanf(copy.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month, &day,
                                         &hour, &minute, &second, &year) == 7;
    const bool http_form = !client_form && std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", weekday,
                                                       &day, month, &year, &hour, &minute, &second) == 7;
    const int month_index = month_number(month);
    if ((!client_form && !http_form) || month_index == 0) return -1;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month_index)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return -1;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(days).count() + hour * 3600 + minute * 60 +
           second;
}

FakeSessionServer::FakeSessionServer() {
    thread_ = std::thread([this] { serve(); });
}

FakeSessionServer::~FakeSessionServer() {
    stop_ = true;
    thread_.join();
}

void FakeSessionServer::answer_handshake(int32_t message_id, std::string body) {
    std::lock_guard lock(mutex_);
    handshake_message_id_ = message_id;
    handshake_body_ = std::move(body);
}

void FakeSessionServer::serve_file(std::string path, std::vector<uint8_t> bytes, int64_t last_modified) {
    std::lock_guard lock(mutex_);
    files_["/" + path] = File{std::move(bytes), last_modified};
}

std::vector<SeenRequest> FakeSessionServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<SeenRequest> FakeSessionServer::handshakes() const {
    std::vector<SeenRequest> found;
    for (SeenRequest& request : requests()) {
        if (is_handshake(request)) found.push_back(std::move(request));
    }
    return found;
}

void FakeSessionServer::serve() {
    for (SocketHandle connection; (connection = listener_.accept(stop_)) != platform::kNoSocket;) {
        answer(connection);
        platform::socket_close(connection);
    }
}

void FakeSessionServer::answer(SocketHandle connection) {
    SeenRequest request = parse_request(read_head(connection, stop_));
    if (request.method.empty()) return;
    const std::string bytes = reply_to(request);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    platform::socket_send_all(connection, bytes);
}

std::string FakeSessionServer::reply_to(const SeenRequest& request) {
    std::lock_guard lock(mutex_);
    if (is_handshake(request)) {
        return reply("200 OK", "message_id: " + std::to_string(handshake_message_id_) + "\r\n",
                     handshake_body_);
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    const auto file = files_.find(path);
    if (request.method != "GET" || file == files_.end()) {
        return reply("404 Not Found", "", "");
    }
    const std::string since = field_value(request.head, "If-Modified-Since");
    const int64_t since_time = since.empty() ? -1 : parse_http_time(since);
    if (since_time >= 0 && file->second.last_modified <= since_time) {
        return reply("304 Not Modified", "", "");
    }
    const std::vector<uint8_t>& bytes = file->second.bytes;
    return reply("200 OK", "", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace test_support
