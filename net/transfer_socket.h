// The socket of one transfer, listed with every other transfer in flight so that an abort reaches
// each of them, while each transfer closes only its own socket. A session may run several
// transfers at once (script threads), so one socket field per session cannot hold them.
#ifndef CORVANE_NET_TRANSFER_SOCKET_H
#define CORVANE_NET_TRANSFER_SOCKET_H

#include <atomic>

#include "corvane/records.h"
#include "platform/socket.h"

namespace net {

class TransferSocket {
public:
    // Opens a TCP socket (kNoSocket when none can be had) and lists it under the session.
    explicit TransferSocket(ORVSESSION* session);
    ~TransferSocket();
    TransferSocket(const TransferSocket&) = delete;
    TransferSocket& operator=(const TransferSocket&) = delete;

    // The transfer's own copy: after an abort the number may already name something else, so
    // a transfer checks the abort flag before it uses the socket again.
    platform::SocketHandle get() const { return socket_; }
    // Closes the socket unless an abort has closed it already; later calls do nothing.
    void close();
    // True once an abort has closed the socket. The abort flag alone cannot tell: the first of
    // several aborted transfers to end clears it.
    bool aborted() const { return aborted_.load(); }

private:
    friend void close_transfer_sockets(ORVSESSION* session);
    friend void abort_transfers_in_flight(ORVSESSION* session);

    // Marks and closes every listed socket of the session; the transfers' lock is held.
    static void close_listed(ORVSESSION* session);

    ORVSESSION* const session_;
    const platform::SocketHandle socket_;
    // Emptied by whichever of the transfer's close and an abort comes first; that one closes.
    std::atomic<platform::SocketHandle> held_;
    std::atomic<bool> aborted_{false};
    TransferSocket* previous_ = nullptr;
    TransferSocket* next_ = nullptr;
};

// Closes the socket of every transfer of the session in flight, which wakes a transfer that
// waits on it.
void close_transfer_sockets(ORVSESSION* session);

// Sets the abort flag and closes as close_transfer_sockets does, only when a transfer of the
// session holds its socket: with none in flight, the flag is left alone for the next one.
void abort_transfers_in_flight(ORVSESSION* session);

}  // namespace net

#endif
