// The reply header parser fed through a real stream socket: the input is what the server sends
// before it closes. The parse must end (the close ends every wait), with 0, -6 or -14; the fields
// must point into the line area; nothing may be written behind the area.
//
// The two ends are a local socket pair rather than a TCP connection: a run makes hundreds of
// thousands of connections, and the TIME_WAIT entries they leave make a loopback connect fail
// once the ephemeral ports run short, which is no finding of the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>

#include "corvane/records.h"
#include "fuzz_check.h"
#include "net/http_header.h"
#include "net/transfer_clock.h"
#include "platform/socket.h"

namespace {

// Well below what a socket pair buffers, so the whole input is sent before the parse.
constexpr size_t kMaxReply = 64 * 1024;
constexpr unsigned char kGuardByte = 0xA5;

struct GuardedHeader {
    net::HTTPHEADER header;
    unsigned char guard[64];
};

bool inside_lines(const net::HTTPHEADER& header, const char* text) {
    return text >= header.lines && text < header.lines + sizeof header.lines &&
           std::memchr(text, 0, static_cast<size_t>(header.lines + sizeof header.lines - text)) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min(size, kMaxReply);
    int ends[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    const platform::SocketHandle client = ends[0];
    const platform::SocketHandle peer = ends[1];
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
    const auto deadline = static_cast<int32_t>(net::now_seconds() + 30);
    const int32_t result = net::parse_http_header(&session, client, &header, deadline);
    platform::socket_close(client);

    FUZZ_CHECK(result == ORV_OK || result == ORV_ERR_NETWORK || result == ORV_ERR_ABORTED);
    FUZZ_CHECK(internal.http_abort_request == 0);
    for (const unsigned char byte : guarded.guard) FUZZ_CHECK(byte == kGuardByte);
    FUZZ_CHECK(header.fields.count >= 0 && header.fields.count <= text::kKvMaxPairs);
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
