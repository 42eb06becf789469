// Address parsing and name lookup: the same calls on both targets, only the headers differ.
#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace platform {

bool ipv4_from_dotted(const char* text, uint32_t* host) {
    const auto value = inet_addr(text);
    if (value == INADDR_NONE) return false;
    *host = ntohl(value);
    return true;
}

bool resolve_ipv4(const char* host, uint16_t port, Ipv4Address* out) {
    uint32_t dotted = 0;
    if (ipv4_from_dotted(host, &dotted)) {
        *out = Ipv4Address{dotted, port};
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &answers) != 0) return false;
    bool found = false;
    for (const addrinfo* answer = answers; answer != nullptr && !found; answer = answer->ai_next) {
        if (answer->ai_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        *out = Ipv4Address{ntohl(address->sin_addr.s_addr), port};
        found = true;
    }
    freeaddrinfo(answers);
    return found;
}

}  // namespace platform
