#include "platform/socket.h"

namespace platform {

bool socket_send_all(SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = socket_send(socket, bytes.data(), static_cast<int>(bytes.size()));
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace platform
