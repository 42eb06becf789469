#include "http_session.h"
#include "net/http.h"
#include "transfer_socket.h"

namespace net {

void http_abort(ORVSESSION* session) {
    // The flag first: the woken transfer must find it when its wait ends.
    request_abort(session);
    close_transfer_sockets(session);
}

void http_abort_in_flight(ORVSESSION* session) { abort_transfers_in_flight(session); }

}  // namespace net
