/*
 * Listens on a loopback port and gives each accepted connection a thread that reads one request,
 * answers it and closes. Uploads branch on the fault in force at that moment; other requests are
 * relayed to the server, and a handshake's reply is rewritten on its way back so that the client
 * uploads here. Tests change the fault, the needle and the hook while connections run, so these
 * are atomic or guarded by mutex_. Every blocking read polls stop_, which lets the destructor join
 * all threads.
 */
#include "client_e2e/fault_proxy.h"

#include <chrono>
#include <regex>

#include "platform/socket_test_calls.h"

namespace client_e2e {
namespace {

constexpr std::chrono::milliseconds kWaitSlice{50};
// Counted from the start of a read, not from the last byte, so a slow but steady sender is cut off
// too.
constexpr std::chrono::seconds kPatience{20};

// The bytes that arrive until the condition holds for what has arrived, the peer closes, the
// patience runs out or the stop comes.
template <typename Done>
std::string receive_until(platform::SocketHandle socket, const std::atomic<bool>& stop, Done done) {
    std::string received;
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!done(received) && !stop.load() && std::chrono::steady_clock::now() < give_up) {
        if (platform::socket_wait_readable(socket, kWaitSlice) != platform::WaitResult::kReady) continue;
        char piece[4096];
        const int got = platform::socket_recv(socket, piece, sizeof piece);
        // Zero or less, a close or an error, ends the read, and the caller gets whatever came
        // before it, possibly a partial request or nothing.
        if (got <= 0) break;
        received.append(piece, static_cast<size_t>(got));
    }
    return received;
}

// A request head, and for an upload its body up to the client's last chunk.
bool request_complete(const std::string& bytes) {
    const size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    // npos is greater than any position, so a request without the header counts as complete once
    // its head is in, as does one that holds the text only after the head.
    if (bytes.find("Transfer-Encoding: chunked") > head_end) return true;
    // The size check asks for at least one byte after the head, so that a head whose last line
    // ends in "0;" is not taken for the last chunk.
    return bytes.size() > head_end + 4 && bytes.ends_with("0;\r\n\r\n");
}

std::string reply_of(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Fault\r\nmessage_id: 600\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

FaultProxy::FaultProxy(uint16_t server_port)
    : server_port_(server_port),
      refused_port_(test_support::unused_loopback_port()),
      listener_("the fault proxy finds no loopback port"),
      acceptor_([this] { accept_connections(); }) {}

FaultProxy::~FaultProxy() {
    stop_.store(true);
    // The acceptor goes first: it alone appends to connections_, so after this join the vector can
    // be walked without a lock.
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
}

void FaultProxy::on_upload_passed(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FaultProxy::accept_connections() {
    for (;;) {
        const platform::SocketHandle client = listener_.accept(stop_);
        if (client == platform::kNoSocket) return;
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void FaultProxy::serve(platform::SocketHandle client) {
    const std::string request = receive_until(client, stop_, request_complete);
    // serve_upload takes over the socket and closes it on each of its paths, hence the return
    // before the close below.
    if (request.rfind("POST /impressions", 0) == 0) {
        serve_upload(client, request);
        return;
    }
    std::string reply = exchange(request);
    if (request.rfind("GET /?MessageId=100&", 0) == 0) reply = handshake_answer(reply);
    platform::socket_send_all(client, reply);
    platform::socket_close(client);
}

void FaultProxy::set_fault_for(const std::string& needle, UploadFault fault) {
    std::lock_guard lock(mutex_);
    needle_ = needle;
    needle_fault_ = fault;
}

void FaultProxy::serve_upload(platform::SocketHandle client, const std::string& request) {
    // Counted before the fault is chosen, so uploads that never reach the server have numbers too;
    // the first is 1.
    const int number = ++uploads_;
    UploadFault fault = fault_.load();
    {
        std::lock_guard lock(mutex_);
        // An empty needle would be found in every request, so it stands for no override. The
        // search covers the body as well as the head.
        if (!needle_.empty() && request.find(needle_) != std::string::npos) fault = needle_fault_;
    }
    std::string reply;
    switch (fault) {
        case UploadFault::kNone:
        // An upload can still arrive under this fault, for instance after a handshake answered
        // before it was set; it is then passed on as usual.
        case UploadFault::kRefused:
        case UploadFault::kUnopenedClientKey:
        case UploadFault::kResetAfterStored: {
            std::function<void(int)> hook;
            {
                std::lock_guard lock(mutex_);
                // Copied so that it runs without the lock: a hook may itself call set_fault_for or
                // on_upload_passed, which take mutex_.
                hook = hook_;
            }
            reply = exchange(request, [&] {
                if (hook) hook(number);
            });
            break;
        }
        case UploadFault::kCutReply:
            reply = reply_of(200, "stored=2&duplicates=0&refused=0");
            // The head announces 31 bytes, but only 19 follow, ending at "stored=2&duplicates".
            reply.resize(reply.size() - 12);
            break;
        case UploadFault::kStatus500:
            reply = reply_of(500, "impressions: the store failed");
            break;
        case UploadFault::kStatus503:
            reply = reply_of(503, "busy");
            break;
        case UploadFault::kForbidden:
            reply = reply_of(403, "impressions: signature does not match");
            break;
        case UploadFault::kBadRequest:
            reply = reply_of(400, "impressions: malformed");
            break;
        case UploadFault::kNotFound:
            reply = reply_of(404, "not found");
            break;
        case UploadFault::kMarkedTooLarge:
            reply = reply_of(413, "refusal=too_large\nimpressions: the body is over the limit\n");
            break;
        case UploadFault::kMarkedForbidden:
            reply = reply_of(403, "refusal=forged\nimpressions: signature does not match\n");
            break;
        case UploadFault::kResetBeforeReply:
        case UploadFault::kStall:
            break;
    }
    if (fault == UploadFault::kStall) {
        // Silent until the client gives up and closes.
        receive_until(client, stop_, [](const std::string&) { return false; });
    } else if (fault == UploadFault::kResetBeforeReply || fault == UploadFault::kResetAfterStored) {
        // For kResetAfterStored, exchange has already waited for the server's reply, which is
        // dropped here.
        platform::socket_close_with_reset(client);
        return;
    } else {
        platform::socket_send_all(client, reply);
    }
    platform::socket_close(client);
}

std::string FaultProxy::exchange(const std::string& request, const std::function<void()>& sent) const {
    const platform::SocketHandle server = platform::socket_open_tcp();
    if (server == platform::kNoSocket) return "";
    std::string reply;
    if (platform::socket_connect(server, {platform::kLoopbackHost, server_port_}) ==
            platform::ConnectStart::kConnected &&
        platform::socket_send_all(server, request)) {
        if (sent) sent();
        // The server closes the connection after its reply.
        reply = receive_until(server, stop_, [](const std::string&) { return false; });
    }
    platform::socket_close(server);
    return reply;
}

std::string FaultProxy::handshake_answer(const std::string& reply) const {
    const size_t head_end = reply.find("\r\n\r\n");
    // Covers the empty reply of an unreachable server, which goes back unchanged.
    if (head_end == std::string::npos) return reply;
    // Only the general fault counts here; one set for a needle leaves the handshake alone.
    const uint16_t upload_port = fault_.load() == UploadFault::kRefused ? refused_port_ : port();
    std::string body = std::regex_replace(reply.substr(head_end + 4), std::regex("ImpressionPort=[0-9]+"),
                                          "ImpressionPort=" + std::to_string(upload_port));
    // Base64 of 200 bytes: longer than a block, so it opens under no key.
    if (fault_.load() == UploadFault::kUnopenedClientKey)
        body +=
            "&ClientKey=QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE=";
    // The new port may have a different number of digits, and the key adds more: 8080 replaced by
    // 54321 makes the body one byte longer, and a stale length would cut it.
    const std::string head =
        std::regex_replace(reply.substr(0, head_end), std::regex("Content-Length: [0-9]+"),
                           "Content-Length: " + std::to_string(body.size()));
    return head + "\r\n\r\n" + body;
}

}  // namespace client_e2e
