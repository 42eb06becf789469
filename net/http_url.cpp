#include "net/http_url.h"

#include <cstring>

#include "corvane/records.h"
#include "text/decimal_text.h"

namespace net {
namespace {

// Copies [begin, end) with its terminating zero; false when that does not fit out_size.
bool copy_part(const char* begin, const char* end, char* out, size_t out_size) {
    const size_t length = static_cast<size_t>(end - begin);
    if (length >= out_size) return false;
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

}  // namespace

int32_t parse_http_url(const char* url, HttpUrl* out) {
    if (std::strncmp(url, "http", 4) != 0) return ORV_ERR_NETWORK;
    const char* scheme_end = std::strstr(url, "://");
    if (scheme_end == nullptr) return ORV_ERR_NETWORK;
    const char* host = scheme_end + 3;
    // The port is mandatory; its colon may be anywhere after the host's beginning.
    const char* colon = std::strchr(host, ':');
    if (colon == nullptr) return ORV_ERR_NETWORK;
    const char* slash = std::strchr(colon, '/');
    const char* path = slash != nullptr ? slash + 1 : colon + std::strlen(colon);
    if (!copy_part(host, colon, out->host, sizeof out->host) ||
        !copy_part(path, path + std::strlen(path), out->path, sizeof out->path)) {
        return ORV_ERR_NETWORK;
    }
    out->port = text::decimal_value(colon + 1);
    return ORV_OK;
}

bool resolve_host(platform::Ipv4Address* out, const char* host, int32_t port) {
    return platform::resolve_ipv4(host, static_cast<uint16_t>(port), out);
}

}  // namespace net
