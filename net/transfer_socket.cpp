#include "transfer_socket.h"

#include <mutex>

#include "http_session.h"
#include "net/http_connection.h"

namespace net {
namespace {

// Constant-initialised and never destroyed before the transfers that use it: a game may exit
// while a transfer runs on another thread.
std::mutex g_transfers_lock;
TransferSocket* g_first_transfer = nullptr;

}  // namespace

TransferSocket::TransferSocket(ORVSESSION* session)
    : session_(session), socket_(platform::socket_open_tcp()), held_(socket_) {
    std::lock_guard lock(g_transfers_lock);
    next_ = g_first_transfer;
    if (next_ != nullptr) next_->previous_ = this;
    g_first_transfer = this;
}

TransferSocket::~TransferSocket() {
    close();
    std::lock_guard lock(g_transfers_lock);
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        g_first_transfer = next_;
    }
    if (next_ != nullptr) next_->previous_ = previous_;
}

void TransferSocket::close() { close_http_socket(held_.exchange(platform::kNoSocket)); }

// With the transfers' lock held.
void TransferSocket::close_listed(ORVSESSION* session) {
    for (TransferSocket* transfer = g_first_transfer; transfer != nullptr; transfer = transfer->next_) {
        if (transfer->session_ != session) continue;
        transfer->aborted_.store(true);
        transfer->close();
    }
}

void close_transfer_sockets(ORVSESSION* session) {
    // Orders every call that the transfers completed on their sockets before these closes.
    take_socket_uses(session);
    std::lock_guard lock(g_transfers_lock);
    TransferSocket::close_listed(session);
}

void abort_transfers_in_flight(ORVSESSION* session) {
    take_socket_uses(session);
    std::lock_guard lock(g_transfers_lock);
    bool in_flight = false;
    for (TransferSocket* transfer = g_first_transfer; transfer != nullptr && !in_flight;
         transfer = transfer->next_) {
        in_flight = transfer->session_ == session && transfer->held_.load() != platform::kNoSocket;
    }
    if (!in_flight) return;
    // The flag first: the woken transfer must find it when its wait ends.
    request_abort(session);
    TransferSocket::close_listed(session);
}

}  // namespace net
