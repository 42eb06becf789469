#include "http_server.h"

// Boost.Asio's awaitable header uses std::exchange without including <utility> under C++20.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "connection.h"

namespace server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// One serving thread with its own event loop: a connection lives on one thread from its accept to
// its close, so that threads never queue for a shared loop or hand a connection to each other.
struct ServingThread {
    // Declared before the loop: connections still queued in it when it goes count themselves out.
    std::atomic<size_t> connections{0};
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::thread thread;
};

// A handler that throws must not take its thread, and with it a share of the server, away.
void run_until_stopped(asio::io_context& io, ConnectionShared& shared) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& error) {
            std::lock_guard lock(shared.log_mutex);
            shared.log << "corvane-server: " << error.what() << '\n' << std::flush;
        }
    }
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
            std::lock_guard lock(shared.log_mutex);
            shared.log << "corvane-server: download counts kept for later: " << error.what() << '\n'
                       << std::flush;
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
            std::lock_guard lock(shared.log_mutex);
            shared.log << "corvane-server: removed " << removed << " impression records older than "
                       << shared.context.record_days() << " days (the figures keep them)\n"
                       << std::flush;
        } catch (const std::exception& error) {
            std::lock_guard lock(shared.log_mutex);
            shared.log << "corvane-server: old records kept for the next hour: " << error.what() << '\n'
                       << std::flush;
        }
    }

    // The thread with the fewest open connections, the search starting one further each time so
    // that ties spread: a thread held up by a slow store call gathers no new connections.
    ServingThread& least_busy() {
        const size_t count = serving.size();
        const size_t first = next_choice++ % count;
        ServingThread* chosen = serving[first].get();
        for (size_t i = 1; i < count; ++i) {
            ServingThread& candidate = *serving[(first + i) % count];
            if (candidate.connections < chosen->connections) chosen = &candidate;
        }
        return *chosen;
    }

    void accept() {
        ServingThread& target = least_busy();
        acceptor.async_accept(target.io,
                              [this, &target](boost::system::error_code error, tcp::socket socket) {
                                  if (error == asio::error::operation_aborted || !acceptor.is_open())
                                      return;
                                  if (!error)
                                      serve_connection(std::move(socket), shared, target.connections);
                                  accept();
                              });
    }

    // Makes the serving threads' loops; the timers run on the first one, away from the accepts.
    void make_serving(int threads) {
        for (int i = 0; i < std::max(threads, 1); ++i) serving.push_back(std::make_unique<ServingThread>());
        flush_timer.emplace(serving.front()->io);
        retention_timer.emplace(serving.front()->io);
    }

    // Declared first: connections still queued in a loop when it goes refer to it.
    ConnectionShared shared;
    // Accepts and the signals, on a thread of their own so that no store call holds them up.
    asio::io_context accepting{1};
    tcp::acceptor acceptor{accepting};
    std::unique_ptr<asio::signal_set> signals;
    std::thread accepting_thread;
    std::vector<std::unique_ptr<ServingThread>> serving;
    size_t next_choice = 0;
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
    auto& acceptor = impl_->acceptor;
    if (acceptor.open(endpoint.protocol(), code) ||
        acceptor.set_option(tcp::acceptor::reuse_address(true), code) || acceptor.bind(endpoint, code) ||
        acceptor.listen(asio::socket_base::max_listen_connections, code)) {
        *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + code.message();
        acceptor.close(code);
        return false;
    }
    impl_->shared.context.set_address(address, this->port());
    return true;
}

uint16_t HttpServer::port() const {
    boost::system::error_code code;
    return impl_->acceptor.local_endpoint(code).port();
}

void HttpServer::start(int threads) {
    start_serving(threads);
    impl_->accepting_thread = std::thread([this] { run_until_stopped(impl_->accepting, impl_->shared); });
}

void HttpServer::run(int threads) {
    start_serving(threads);
    run_until_stopped(impl_->accepting, impl_->shared);
    stop();
}

void HttpServer::start_serving(int threads) {
    impl_->make_serving(threads);
    impl_->accept();
    impl_->flush_downloads_every_second();
    impl_->remove_old_records_every_hour();
    for (auto& serving : impl_->serving) {
        ServingThread& thread = *serving;
        thread.thread = std::thread([this, &thread] { run_until_stopped(thread.io, impl_->shared); });
    }
}

void HttpServer::stop_on_signals() {
    impl_->signals = std::make_unique<asio::signal_set>(impl_->accepting, SIGINT, SIGTERM);
    impl_->signals->async_wait([this](boost::system::error_code error, int) {
        if (!error) impl_->accepting.stop();
    });
}

void HttpServer::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    const auto join = [](std::thread& thread) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    };
    impl_->accepting.stop();
    join(impl_->accepting_thread);
    for (auto& serving : impl_->serving) {
        serving->io.stop();
        join(serving->thread);
    }
    boost::system::error_code code;
    impl_->acceptor.close(code);
    impl_->flush_downloads();
}

}  // namespace server
