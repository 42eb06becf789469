#include "http_session.h"
#include "net/http.h"
#include "net/http_connection.h"

namespace net {

void http_abort(ORVSESSION* session) {
    // The flag first: the woken transfer must find it when its wait ends.
    request_abort(session);
    close_http_socket(take_http_socket(session));
}

}  // namespace net
