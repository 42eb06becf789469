#include "handshake_endpoint.h"

#include <chrono>
#include <string_view>

namespace {

// Waits are cut into slices this long, so that the end of the demo is seen promptly.
constexpr std::chrono::milliseconds kSlice(50);
// A client that sends no complete request head within this many slices is dropped.
constexpr int kPatienceSlices = 100;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int32_t kAnswerMessageId = 500;

}  // namespace

std::unique_ptr<HandshakeEndpoint> HandshakeEndpoint::start(uint16_t port, std::string answer) {
    platform::socket_startup();
    const platform::SocketHandle listener =
        platform::socket_listen(platform::Ipv4Address{platform::kLoopbackHost, port});
    if (listener == platform::kNoSocket) return nullptr;
    return std::unique_ptr<HandshakeEndpoint>(new HandshakeEndpoint(listener, std::move(answer)));
}

HandshakeEndpoint::HandshakeEndpoint(platform::SocketHandle listener, std::string answer)
    : listener_(listener),
      reply_("HTTP/1.1 200 OK\r\nmessage_id: " + std::to_string(kAnswerMessageId) +
             "\r\nContent-Length: " + std::to_string(answer.size()) +
             "\r\nConnection: close\r\n\r\n" + answer) {
    thread_ = std::thread([this] { serve(); });
}

HandshakeEndpoint::~HandshakeEndpoint() {
    stop_ = true;
    thread_.join();
    platform::socket_close(listener_);
}

void HandshakeEndpoint::serve() {
    while (!stop_.load()) {
        const platform::SocketHandle connection = platform::socket_accept(listener_, kSlice);
        if (connection == platform::kNoSocket) continue;
        answer(connection);
        platform::socket_close(connection);
    }
}

void HandshakeEndpoint::answer(platform::SocketHandle connection) {
    std::string request;
    for (int slice = 0; slice < kPatienceSlices && request.find(kHeadEnd) == std::string::npos &&
                        !stop_.load();
         ++slice) {
        if (platform::socket_wait_readable(connection, kSlice) != platform::WaitResult::kReady) {
            continue;
        }
        char piece[1024];
        const int count = platform::socket_recv(connection, piece, sizeof piece);
        if (count <= 0) return;
        request.append(piece, static_cast<size_t>(count));
    }
    // Only the handshake is answered; anything else (a package download) finds nothing here.
    if (request.find("MessageId=100") == std::string::npos) {
        platform::socket_send_all(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (platform::socket_send_all(connection, reply_)) {
        ++answered_;
    }
    // The client closes first once it has the whole reply, so that the closed connection's wait
    // stays on its side and does not keep the next demo run from this port.
    for (int slice = 0; slice < kPatienceSlices && !stop_.load(); ++slice) {
        if (platform::socket_wait_readable(connection, kSlice) != platform::WaitResult::kReady) {
            continue;
        }
        char scratch[256];
        if (platform::socket_recv(connection, scratch, sizeof scratch) <= 0) return;
    }
}
