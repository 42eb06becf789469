// Taking an http URL apart and finding the IPv4 address of its host.
#ifndef CORVANE_NET_HTTP_URL_H
#define CORVANE_NET_HTTP_URL_H

#include <cstdint>

#include "platform/socket.h"

namespace net {

// A DNS name has at most 253 characters; the path fits the client's largest request buffer.
inline constexpr int kHttpHostSize = 256;
inline constexpr int kHttpPathSize = 1024;

struct HttpUrl {
    char host[kHttpHostSize];
    int32_t port;
    // Without the "/" that begins it: "a/b.bin" for "http://h:80/a/b.bin".
    char path[kHttpPathSize];
};

// "http" first (https is treated as plain http), then "://", the host, a mandatory ":" with
// the port, and optionally "/" and the path. The URL itself is not changed. 0, or -6 for a
// malformed URL and for a host or path too long for HttpUrl.
int32_t parse_http_url(const char* url, HttpUrl* out);

// The dotted form first, else the first IPv4 address of a name lookup. True when one was found.
bool resolve_host(platform::Ipv4Address* out, const char* host, int32_t port);

}  // namespace net

#endif
