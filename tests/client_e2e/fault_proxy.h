// A loopback proxy between the library and the development ad server that injects faults into
// impression uploads: it passes every request to the server, rewrites the handshake answer so
// that uploads come to it, and does to each upload what the fault says. One thread per
// connection, so that a stalled upload holds nothing else up.
#ifndef CORVANE_TESTS_CLIENT_E2E_FAULT_PROXY_H
#define CORVANE_TESTS_CLIENT_E2E_FAULT_PROXY_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/loopback_listener.h"

namespace client_e2e {

enum class UploadFault {
    kNone,               // passed on, the reply relayed
    kRefused,            // the handshake names a port nothing listens on
    kResetBeforeReply,   // read whole, never passed on, the connection reset
    kResetAfterStored,   // passed on and stored, the connection reset instead of the reply
    kCutReply,           // never passed on; a 200 reply whose body stops short of its length
    kStatus500,          // never passed on; 500
    kStatus503,          // never passed on; 503
    kStall,              // read whole, never passed on, no reply while the client waits
    kForbidden,          // never passed on; 403, as anyone on the path can answer
    kBadRequest,         // never passed on; 400, as anyone on the path can answer
    kNotFound,           // never passed on; 404, as a misrouted path answers every upload
    kMarkedForbidden,    // never passed on; 403 marked as the server marks its own refusals
    kMarkedTooLarge,     // never passed on; 413 marked as the server marks its own refusals
    kUnopenedClientKey,  // passed on; the handshake answer gains a ClientKey no key opens
};

class FaultProxy {
public:
    explicit FaultProxy(uint16_t server_port);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t port() const { return listener_.port(); }
    // For the uploads and handshakes from now on.
    void set_fault(UploadFault fault) { fault_.store(fault); }
    // For the uploads from now on whose request holds needle, in place of the fault above.
    void set_fault_for(const std::string& needle, UploadFault fault);
    // Runs on the proxy's thread once the n-th upload (from 1) has gone to the server whole,
    // before its reply is read.
    void on_upload_passed(std::function<void(int)> hook);
    // Uploads that reached the proxy.
    int uploads() const { return uploads_.load(); }

private:
    void accept_connections();
    void serve(platform::SocketHandle client);
    void serve_upload(platform::SocketHandle client, const std::string& request);
    // The server's whole reply to the request ("" when it cannot be reached); the hook, if any,
    // runs once the request has gone to the server, before the reply is read.
    std::string exchange(const std::string& request, const std::function<void()>& sent = {}) const;
    std::string handshake_answer(const std::string& reply) const;

    const uint16_t server_port_;
    const uint16_t refused_port_;
    test_support::LoopbackListener listener_;
    std::atomic<UploadFault> fault_{UploadFault::kNone};
    std::atomic<int> uploads_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::function<void(int)> hook_;
    std::string needle_;
    UploadFault needle_fault_ = UploadFault::kNone;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace client_e2e

#endif
