// The listening side: accepts connections on one address, serves each with one request and its
// reply, and holds the limits that keep a hostile or broken client from hurting the others.
#ifndef CORVANE_SERVER_HTTP_SERVER_H
#define CORVANE_SERVER_HTTP_SERVER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "server_context.h"

namespace server {

struct ServerLimits {
    size_t max_header = 8 * 1024;
    size_t max_body = 1024 * 1024;
    size_t max_chunk = 64 * 1024;
    // The whole request header must arrive within this time of the connection.
    std::chrono::milliseconds header_time{10000};
    // A body may start slowly for this long; after it, it must have come at this mean rate.
    std::chrono::milliseconds body_grace{5000};
    size_t min_body_rate = 1024;  // bytes per second
    // The longest wait for a peer that went quiet.
    std::chrono::milliseconds idle{10000};
    // Past this, a new connection closes the oldest one that has not sent its whole request yet,
    // or is turned away when every one has.
    size_t max_connections = 256;
    size_t max_per_address = 64;
};

enum class LogLevel { Silent, Requests, Verbose };

// Whether a server may listen on the address (and name it to clients): a dotted IPv4 address
// that clients reach. False with the reason otherwise.
bool server_address(const std::string& address, std::string* error);

class HttpServer {
public:
    // log receives the request lines (nothing at Silent); it must outlive the server.
    HttpServer(ServerContext& context, ServerLimits limits, LogLevel level, std::ostream& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on a dotted IPv4 address; port 0 takes an ephemeral one. Sets the context's
    // address to what it listens on. False with the reason otherwise.
    bool listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t port() const;

    // Serves on that many threads until stop; start returns at once, run when stopped. When the
    // threads cannot listen, both log why and return false at once.
    bool start(int threads);
    bool run(int threads);
    // Stops when SIGINT or SIGTERM arrives (for the command line).
    void stop_on_signals();
    // Stops accepting, ends every connection and joins the threads. Safe to call twice.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server

#endif
