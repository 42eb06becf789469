// One connection: reads one request (the upload's own chunk form included), hands it to the
// endpoints, writes the reply and closes.
#ifndef CORVANE_SERVER_CONNECTION_H
#define CORVANE_SERVER_CONNECTION_H

#include <utility>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http_server.h"

namespace server {

class Connection;

// What every connection of one server shares.
struct ConnectionShared {
    ServerContext& context;
    ServerLimits limits;
    LogLevel level;
    std::ostream& log;
    std::mutex log_mutex;
    std::atomic<size_t> active{0};

    // One whole line in the log, never interleaved with another thread's.
    void write_log_line(const std::string& line) {
        std::lock_guard lock(log_mutex);
        log << line << '\n' << std::flush;
    }

    // Under gate_mutex: the open connections of each client address, and those that have not sent
    // their whole request yet, oldest first (the ones that make room when the server is full).
    std::mutex gate_mutex;
    std::map<uint32_t, size_t> per_address;
    std::list<std::weak_ptr<Connection>> waiting;
};

// Serves the socket of a peer at an IPv4 address (0 for another) on its executor's thread.
void serve_connection(boost::asio::ip::tcp::socket socket, uint32_t peer_address, ConnectionShared& shared);

}  // namespace server

#endif
