#include <algorithm>

#include "http_get.h"
#include "http_session.h"
#include "http_text.h"
#include "net/http.h"

namespace net {
namespace {

constexpr size_t kRequestSize = 512;
constexpr int32_t kPieceSize = 1024;

}  // namespace

int32_t get_http_buffer(ORVSESSION* session, const char* url, HTTPHEADER* header, char* buffer,
                        int32_t capacity, int32_t* received, int32_t timeout, int32_t deadline) {
    *received = 0;
    HttpUrl parts;
    platform::Ipv4Address address;
    if (!locate_server(url, &parts, &address)) return ORV_ERR_NETWORK;
    char request[kRequestSize];
    if (!compose_text(request, sizeof request, "GET /%s HTTP/1.1\r\nHost: %s:%d\r\n\r\n", parts.path,
                      parts.host, parts.port)) {
        return ORV_ERR_NETWORK;
    }

    deadline = transfer_deadline(deadline);
    GetConnection connection(session, "get_http_buffer");
    if (const int32_t result = connection.connect(address, timeout, deadline); result != ORV_OK) {
        return result;
    }
    if (const int32_t result = connection.exchange(request, header, deadline); result != ORV_OK) {
        return result;
    }
    while (*received < capacity && !connection.body_complete()) {
        const int piece =
            connection.body_round(buffer + *received, std::min(kPieceSize, capacity - *received), timeout,
                                  deadline);
        if (piece == kBodyEnded) break;
        *received += piece;
        if (abort_requested(session)) break;
    }
    return connection.finish();
}

}  // namespace net
