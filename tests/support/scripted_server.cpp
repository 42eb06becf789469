#include "support/scripted_server.h"

#include <cctype>
#include <utility>

#include "platform/socket_test_calls.h"

namespace test_support {
namespace {

using platform::SocketHandle;
using platform::WaitResult;

// Every wait is cut into slices this long, so that a stop is seen promptly.
constexpr std::chrono::milliseconds kSlice(20);
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

bool contains_ignoring_case(std::string_view text, std::string_view wanted) {
    for (size_t at = 0; at + wanted.size() <= text.size(); ++at) {
        size_t matched = 0;
        while (matched < wanted.size() && std::tolower(static_cast<unsigned char>(text[at + matched])) ==
                                              std::tolower(static_cast<unsigned char>(wanted[matched]))) {
            ++matched;
        }
        if (matched == wanted.size()) return true;
    }
    return false;
}

// Whether a chunked body starting at `at` has arrived up to its last chunk. Chunk data may be
// followed by a line break (the standard coding) or not (the client's uploads).
bool chunked_body_complete(std::string_view received, size_t at) {
    for (;;) {
        if (received.substr(at, kLineEnd.size()) == kLineEnd) at += kLineEnd.size();
        const size_t line_end = received.find(kLineEnd, at);
        if (line_end == std::string_view::npos) return false;
        size_t size = 0;
        size_t digits = 0;
        for (size_t i = at; i < line_end && std::isxdigit(static_cast<unsigned char>(received[i]));
             ++i, ++digits) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(received[i])));
            size = size * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // Not a chunk size line: only the peer closing can end this body.
        if (digits == 0) return false;
        at = line_end + kLineEnd.size();
        if (size == 0) return received.size() >= at + kLineEnd.size();
        if (received.size() - at < size) return false;
        at += size;
    }
}

bool request_complete(std::string_view received) {
    const size_t head_end = received.find(kHeadEnd);
    if (head_end == std::string_view::npos) return false;
    const std::string_view head = received.substr(0, head_end);
    if (!contains_ignoring_case(head, "transfer-encoding: chunked")) return true;
    return chunked_body_complete(received, head_end + kHeadEnd.size());
}

// Unread bytes make a close send a reset; the peer would then lose the reply it has not read.
void drain(SocketHandle connection) {
    char scratch[1024];
    while (platform::socket_wait_readable(connection, std::chrono::microseconds(0)) == WaitResult::kReady &&
           platform::socket_recv(connection, scratch, sizeof scratch) > 0) {
    }
}

}  // namespace

ScriptStep send_bytes(std::string bytes) { return {ScriptStep::Kind::kSend, std::move(bytes)}; }
ScriptStep send_bytewise(std::string bytes) { return {ScriptStep::Kind::kSendBytewise, std::move(bytes)}; }
ScriptStep send_urgent(char byte) { return {ScriptStep::Kind::kSendUrgent, std::string(1, byte)}; }
ScriptStep pause_ms(int milliseconds) { return {ScriptStep::Kind::kPause, {}, milliseconds}; }
ScriptStep wait_until(std::function<bool()> condition) {
    return {ScriptStep::Kind::kWaitUntil, {}, 0, std::move(condition)};
}
ScriptStep read_request() { return {ScriptStep::Kind::kReadRequest, {}}; }
ScriptStep close_connection() { return {ScriptStep::Kind::kClose, {}}; }
ScriptStep reset_connection() { return {ScriptStep::Kind::kReset, {}}; }

ScriptedServer::ScriptedServer(std::vector<ConnectionScript> connections)
    : connections_(std::move(connections)) {
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ScriptedServer::wait_until_done(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedServer::serve() {
    for (const ConnectionScript& script : connections_) {
        const SocketHandle connection = listener_.accept(stop_);
        if (connection == platform::kNoSocket) break;
        run_script(connection, script);
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

void ScriptedServer::run_script(SocketHandle connection, const ConnectionScript& script) {
    bool open = true;
    for (const ScriptStep& step : script) {
        if (stopping()) break;
        bool go_on = true;
        switch (step.kind) {
            case ScriptStep::Kind::kSend:
                go_on = platform::socket_send_all(connection, step.bytes);
                break;
            case ScriptStep::Kind::kSendBytewise:
                for (size_t i = 0; i < step.bytes.size() && go_on; ++i) {
                    go_on =
                        platform::socket_send_all(connection, std::string_view(step.bytes).substr(i, 1));
                }
                break;
            case ScriptStep::Kind::kSendUrgent:
                go_on = platform::socket_send_urgent(connection, step.bytes.at(0));
                break;
            case ScriptStep::Kind::kPause:
                go_on = sleep_unless_stopped(std::chrono::milliseconds(step.milliseconds));
                break;
            case ScriptStep::Kind::kWaitUntil:
                while (go_on && !step.condition()) go_on = sleep_unless_stopped(kSlice);
                break;
            case ScriptStep::Kind::kReadRequest: {
                std::string request = read_one_request(connection);
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
                break;
            }
            case ScriptStep::Kind::kClose:
                drain(connection);
                platform::socket_close(connection);
                open = false;
                break;
            case ScriptStep::Kind::kReset:
                platform::socket_close_with_reset(connection);
                open = false;
                break;
        }
        if (!open || !go_on) break;
    }
    if (open) {
        drain(connection);
        platform::socket_close(connection);
    }
}

std::string ScriptedServer::read_one_request(SocketHandle connection) {
    std::string received;
    while (!request_complete(received) && !stopping()) {
        const WaitResult ready = platform::socket_wait_readable(connection, kSlice);
        if (ready == WaitResult::kTimeout) continue;
        if (ready == WaitResult::kError) break;
        char piece[4096];
        const int count = platform::socket_recv(connection, piece, sizeof piece);
        if (count <= 0) break;
        received.append(piece, static_cast<size_t>(count));
    }
    return received;
}

bool ScriptedServer::sleep_unless_stopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping(); });
}

}  // namespace test_support
