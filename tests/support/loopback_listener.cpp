#include "support/loopback_listener.h"

#include <chrono>
#include <stdexcept>

#include "platform/socket_test_calls.h"

namespace test_support {
namespace {

constexpr std::chrono::milliseconds kAcceptSlice(20);

}  // namespace

uint16_t unused_loopback_port() { return LoopbackListener("cannot find a free loopback port").port(); }

LoopbackListener::LoopbackListener(const char* failure) {
    platform::socket_startup();
    socket_ = platform::socket_listen(platform::Ipv4Address{platform::kLoopbackHost, 0});
    platform::Ipv4Address bound{};
    if (socket_ == platform::kNoSocket || !platform::socket_local_address(socket_, &bound)) {
        if (socket_ != platform::kNoSocket) platform::socket_close(socket_);
        throw std::runtime_error(failure);
    }
    port_ = bound.port;
}

LoopbackListener::~LoopbackListener() { platform::socket_close(socket_); }

std::string LoopbackListener::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

platform::SocketHandle LoopbackListener::accept(const std::atomic<bool>& stop) const {
    platform::SocketHandle connection = platform::kNoSocket;
    while (connection == platform::kNoSocket && !stop.load()) {
        connection = platform::socket_accept(socket_, kAcceptSlice);
    }
    if (connection != platform::kNoSocket) platform::socket_set_no_delay(connection);
    return connection;
}

}  // namespace test_support
