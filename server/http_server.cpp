#include "http_server.h"

// Boost.Asio's awaitable header uses std::exchange without including <utility> under C++20.
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "connection.h"
#include "platform/socket.h"

namespace server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// One serving thread with its own event loop and its own listening socket on the server's port,
// the system spreading new connections between the threads' sockets: a connection lives on the
// thread that accepted it until it closes, so that threads never queue for a shared loop, hand a
// connection to each other or all wake for each new one.
struct ServingThread {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    // Where the accept under way puts its peer's address.
    tcp::endpoint peer;
    std::thread thread;
};

// A handler that throws must not take its thread, and with it a share of the server, away.
void run_until_stopped(asio::io_context& io, ConnectionShared& shared) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            shared.write_log_line(std::string("corvane-server: ") + error.what());
        }
    }
}

// Opens the acceptor listening on the endpoint, its port shared with the server's other
// listening sockets.
void listen_shared(tcp::acceptor& acceptor, const tcp::endpoint& endpoint,
                   boost::system::error_code& code) {
    if (acceptor.open(endpoint.protocol(), code) ||
        acceptor.set_option(tcp::acceptor::reuse_address(true), code))
        return;
    if (!platform::socket_share_port(acceptor.native_handle())) {
        code = boost::system::error_code(platform::socket_last_error(), boost::system::system_category());
        return;
    }
    if (!acceptor.bind(endpoint, code)) acceptor.listen(asio::socket_base::max_listen_connections, code);
}

// Whether a socket that does not share its port can be bound to the endpoint: none can where
// anything listens, so that another server is never let in among this one's sockets unnoticed.
bool port_is_free(asio::io_context& io, const tcp::endpoint& endpoint, boost::system::error_code& code) {
    tcp::acceptor probe(io);
    return !probe.open(endpoint.protocol(), code) &&
           !probe.set_option(tcp::acceptor::reuse_address(true), code) && !probe.bind(endpoint, code);
}

}  // namespace

struct HttpServer::Impl {
    Impl(ServerContext& context, ServerLimits limits, LogLevel level, std::ostream& log)
        : shared{context, limits, level, log, {}, {}, {}, {}, {}} {}

    // Writes the downloads counted since the last time, every second.
    void flush_downloads_every_second() {
        flush_timer->expires_after(std::chrono::seconds(1));
        flush_timer->async_wait([this](boost::system::error_code error) {
            if (error) return;
            flush_downloads();
            flush_downloads_every_second();
        });
    }

    void flush_downloads() {
        try {
            shared.context.downloads().flush(shared.context.store());
        } catch (const std::exception& error) {
            shared.write_log_line(std::string("corvane-server: download counts kept for later: ") +
                                  error.what());
        }
    }

    // Removes the raw records older than the server keeps: once at the start, then every hour.
    void remove_old_records_every_hour() {
        if (shared.context.record_days() == 0) return;
        remove_old_records();
        retention_timer->expires_after(std::chrono::hours(1));
        retention_timer->async_wait([this](boost::system::error_code error) {
            if (!error) remove_old_records_every_hour();
        });
    }

    void remove_old_records() {
        try {
            const int64_t removed =
                shared.context.store().remove_records_before(shared.context.oldest_kept());
            if (removed == 0 || shared.level == LogLevel::Silent) return;
            shared.write_log_line(
                "corvane-server: removed " + std::to_string(removed) + " impression records older than " +
                std::to_string(shared.context.record_days()) + " days (the figures keep them)");
        } catch (const std::exception& error) {
            shared.write_log_line(std::string("corvane-server: old records kept for the next hour: ") +
                                  error.what());
        }
    }

    void accept_on(ServingThread& thread) {
        thread.acceptor.async_accept(thread.peer, [this, &thread](boost::system::error_code error,
                                                                  tcp::socket socket) {
            if (error == asio::error::operation_aborted || !thread.acceptor.is_open()) return;
            if (!error) {
                const auto peer = thread.peer.address();
                serve_connection(std::move(socket), peer.is_v4() ? peer.to_v4().to_uint() : 0, shared);
            }
            accept_on(thread);
        });
    }

    // Makes the serving threads' loops: the first takes the listening socket (and the connections
    // already waiting on it), the others listen on sockets of their own on the same port. The
    // timers run on the first. False with the reason when a socket cannot listen.
    bool make_serving(int threads, std::string* error) {
        boost::system::error_code code;
        for (int i = 0; i < std::max(threads, 1); ++i) {
            auto thread = std::make_unique<ServingThread>();
            if (i == 0) {
                thread->acceptor.assign(tcp::v4(), listener.release(code), code);
            } else {
                listen_shared(thread->acceptor, bound, code);
            }
            if (code) {
                *error = "cannot listen on a serving thread: " + code.message();
                return false;
            }
            serving.push_back(std::move(thread));
        }
        flush_timer.emplace(serving.front()->io);
        retention_timer.emplace(serving.front()->io);
        return true;
    }

    // Declared first: connections still queued in a loop when it goes refer to it.
    ConnectionShared shared;
    // The listening socket until the serving threads start, and the signals: run() turns this loop
    // on the calling thread until stopped.
    asio::io_context listening{1};
    tcp::acceptor listener{listening};
    tcp::endpoint bound;
    std::unique_ptr<asio::signal_set> signals;
    std::vector<std::unique_ptr<ServingThread>> serving;
    // Declared after the loops they wait on, so that they go first.
    std::optional<asio::steady_timer> flush_timer;
    std::optional<asio::steady_timer> retention_timer;
    std::mutex stop_mutex;
};

HttpServer::HttpServer(ServerContext& context, ServerLimits limits, LogLevel level, std::ostream& log)
    : impl_(std::make_unique<Impl>(context, limits, level, log)) {}

HttpServer::~HttpServer() { stop(); }

bool server_address(const std::string& address, std::string* error) {
    boost::system::error_code code;
    const auto ip = asio::ip::make_address_v4(address, code);
    if (code) {
        *error = "'" + address + "' is not a dotted IPv4 address";
        return false;
    }
    // The handshake hands this address to clients as every server's: it must be one they reach.
    if (ip.is_unspecified()) {
        *error = "listen on the address clients reach (it is sent to them in the handshake), not 0.0.0.0";
        return false;
    }
    return true;
}

bool HttpServer::listen(const std::string& address, uint16_t port, std::string* error) {
    if (!server_address(address, error)) return false;
    boost::system::error_code code;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(address, code), port);
    // An ephemeral port is this server's alone; a port asked for may already be another's.
    if (port == 0 || port_is_free(impl_->listening, endpoint, code))
        listen_shared(impl_->listener, endpoint, code);
    if (!code) impl_->bound = impl_->listener.local_endpoint(code);
    if (code) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + code.message();
        impl_->listener.close(code);
        return false;
    }
    impl_->shared.context.set_address(address, this->port());
    return true;
}

uint16_t HttpServer::port() const { return impl_->bound.port(); }

bool HttpServer::run(int threads) {
    if (!start(threads)) return false;
    const auto keep_running = asio::make_work_guard(impl_->listening);
    run_until_stopped(impl_->listening, impl_->shared);
    stop();
    return true;
}

bool HttpServer::start(int threads) {
    std::string error;
    if (!impl_->make_serving(threads, &error)) {
        // Nothing will accept on the sockets already made: closed, clients are refused, not held.
        boost::system::error_code ignored;
        for (auto& serving : impl_->serving) serving->acceptor.close(ignored);
        impl_->shared.write_log_line("corvane-server: " + error);
        return false;
    }
    impl_->flush_downloads_every_second();
    impl_->remove_old_records_every_hour();
    for (auto& serving : impl_->serving) {
        ServingThread& thread = *serving;
        impl_->accept_on(thread);
        thread.thread = std::thread([this, &thread] {
            const auto keep_running = asio::make_work_guard(thread.io);
            run_until_stopped(thread.io, impl_->shared);
        });
    }
    return true;
}

void HttpServer::stop_on_signals() {
    impl_->signals = std::make_unique<asio::signal_set>(impl_->listening, SIGINT, SIGTERM);
    impl_->signals->async_wait([this](boost::system::error_code error, int) {
        if (!error) impl_->listening.stop();
    });
}

void HttpServer::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->listening.stop();
    boost::system::error_code code;
    for (auto& serving : impl_->serving) {
        serving->io.stop();
        if (serving->thread.joinable() && serving->thread.get_id() != std::this_thread::get_id())
            serving->thread.join();
        serving->acceptor.close(code);
    }
    impl_->listener.close(code);
    impl_->flush_downloads();
}

}  // namespace server
