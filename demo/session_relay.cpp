#include "session_relay.h"

#include <chrono>
#include <string>
#include <string_view>

namespace {

// Waits are cut into slices this long, so that the end of the demo is seen promptly.
constexpr std::chrono::milliseconds kSlice(50);
// A peer that sends nothing within this many slices is dropped.
constexpr int kPatienceSlices = 200;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// Handshakes and package requests are small; anything larger is no session request.
constexpr size_t kRequestLimit = 8192;

// Bytes from the socket until the request head ends (stop_at_head) or the peer closes.
bool receive(platform::SocketHandle socket, bool stop_at_head, const std::atomic<bool>& stop,
             std::string* bytes) {
    for (int idle = 0; idle < kPatienceSlices && !stop.load();) {
        if (stop_at_head && bytes->find(kHeadEnd) != std::string::npos) return true;
        if (platform::socket_wait_readable(socket, kSlice) != platform::WaitResult::kReady) {
            ++idle;
            continue;
        }
        char piece[4096];
        const int count = platform::socket_recv(socket, piece, sizeof piece);
        if (count <= 0) return !stop_at_head && count == 0;
        bytes->append(piece, static_cast<size_t>(count));
        if (stop_at_head && bytes->size() > kRequestLimit) return false;
        idle = 0;
    }
    return false;
}

}  // namespace

std::unique_ptr<SessionRelay> SessionRelay::start(uint16_t listen_port, uint16_t server_port) {
    platform::socket_startup();
    const platform::SocketHandle listener =
        platform::socket_listen(platform::Ipv4Address{platform::kLoopbackHost, listen_port});
    if (listener == platform::kNoSocket) return nullptr;
    return std::unique_ptr<SessionRelay>(new SessionRelay(listener, server_port));
}

SessionRelay::SessionRelay(platform::SocketHandle listener, uint16_t server_port)
    : listener_(listener), server_port_(server_port) {
    thread_ = std::thread([this] { serve(); });
}

SessionRelay::~SessionRelay() {
    stop_ = true;
    thread_.join();
    platform::socket_close(listener_);
}

void SessionRelay::serve() {
    while (!stop_.load()) {
        const platform::SocketHandle client = platform::socket_accept(listener_, kSlice);
        if (client == platform::kNoSocket) continue;
        relay(client);
        platform::socket_close(client);
    }
}

void SessionRelay::relay(platform::SocketHandle client) {
    std::string request;
    if (!receive(client, true, stop_, &request)) return;
    const platform::SocketHandle server = platform::socket_open_tcp();
    if (server == platform::kNoSocket) return;
    std::string reply;
    // The ad server closes after every reply, which ends the reply.
    if (platform::socket_connect(server, platform::Ipv4Address{platform::kLoopbackHost, server_port_}) ==
            platform::ConnectStart::kConnected &&
        platform::socket_send_all(server, request) && receive(server, false, stop_, &reply) &&
        platform::socket_send_all(client, reply)) {
        ++relayed_;
    }
    platform::socket_close(server);
    // The client closes first once it has the whole reply, so that the closed connection's wait
    // stays on its side and does not keep the next demo run from this port.
    std::string rest;
    receive(client, false, stop_, &rest);
}
