// One connection: reads one request (the upload's own chunk form included), hands it to the
// endpoints, writes the reply and closes.
#ifndef CORVANE_SERVER_CONNECTION_H
#define CORVANE_SERVER_CONNECTION_H

#include <utility>

#include <atomic>
#include <mutex>
#include <ostream>

#include <boost/asio/ip/tcp.hpp>

#include "http_server.h"

namespace server {

// What every connection of one server shares.
struct ConnectionShared {
    ServerContext& context;
    ServerLimits limits;
    LogLevel level;
    std::ostream& log;
    std::mutex log_mutex;
    std::atomic<size_t> active{0};
};

void serve_connection(boost::asio::ip::tcp::socket socket, ConnectionShared& shared);

}  // namespace server

#endif
