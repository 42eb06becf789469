// The reply header parser fed through a real loopback connection: the input is what the server
// sends before it closes. The parse must end (the close ends every wait), with 0, -6 or -14; the
// fields must point into the line area; nothing may be written behind the area.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvane/records.h"
#include "fuzz_check.h"
#include "net/http_header.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace {

// Far below what a loopback connection buffers, so the whole input is sent before the parse.
constexpr size_t kMaxReply = 64 * 1024;
constexpr unsigned char kGuardByte = 0xA5;

struct GuardedHeader {
    net::HTTPHEADER header;
    unsigned char guard[64];
};

struct Loopback {
    platform::SocketHandle listener = platform::kNoSocket;
    platform::Ipv4Address address{};
};

const Loopback& loopback() {
    static const Loopback instance = [] {
        Loopback made;
        platform::socket_startup();
        made.listener = platform::socket_listen({platform::kLoopbackHost, 0});
        FUZZ_CHECK(made.listener != platform::kNoSocket);
        FUZZ_CHECK(platform::socket_local_address(made.listener, &made.address));
        return made;
    }();
    return instance;
}

bool inside_lines(const net::HTTPHEADER& header, const char* text) {
    return text >= header.lines && text < header.lines + sizeof header.lines &&
           std::memchr(text, 0, static_cast<size_t>(header.lines + sizeof header.lines - text)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min(size, kMaxReply);
    const Loopback& server = loopback();
    const platform::SocketHandle client = platform::socket_open_tcp();
    FUZZ_CHECK(client != platform::kNoSocket);
    FUZZ_CHECK(platform::socket_connect(client, server.address) == platform::ConnectStart::kConnected);
    const platform::SocketHandle peer = platform::socket_accept(server.listener, std::chrono::seconds(10));
    FUZZ_CHECK(peer != platform::kNoSocket);
    FUZZ_CHECK(platform::socket_send_all(peer, {reinterpret_cast<const char*>(data), size}));
    platform::socket_close(peer);

    ORVINTERNAL internal{};
    internal.http_socket = client;
    ORVSESSION session{};
    session.internal = &internal;
    GuardedHeader guarded;
    std::memset(&guarded, kGuardByte, sizeof guarded);
    net::HTTPHEADER& header = guarded.header;
    // A deadline only as a backstop: the closed connection ends the parse long before it.
    const auto deadline = static_cast<int32_t>(platform::calendar_seconds() + 30);
    const int32_t result = net::parse_http_header(&session, client, &header, deadline);
    platform::socket_close(client);

    FUZZ_CHECK(result == ORV_OK || result == ORV_ERR_NETWORK || result == ORV_ERR_ABORTED);
    FUZZ_CHECK(internal.http_abort_request == 0);
    for (const unsigned char byte : guarded.guard) FUZZ_CHECK(byte == kGuardByte);
    FUZZ_CHECK(header.fields.count >= 0 && header.fields.count <= net::kKvMaxPairs);
    for (int i = 0; i < header.fields.count; ++i) {
        FUZZ_CHECK(inside_lines(header, header.fields.pairs[i].name));
        FUZZ_CHECK(inside_lines(header, header.fields.pairs[i].value));
    }
    if (result == ORV_OK) {
        FUZZ_CHECK(header.status == 200 || header.status == 206 || header.status == 304);
        FUZZ_CHECK(inside_lines(header, header.lines));
    }
    return 0;
}
