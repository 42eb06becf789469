// get_http_file of a 64 MiB file from nginx on loopback, against curl fetching the same file and
// against a bare loop of 1024-byte receives over a plain socket (the limit for the client's
// piece size). All three write nowhere (/dev/null), so only the transfer is measured.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "anchor_ratio.h"
#include "corvane/records.h"
#include "net/http.h"
#include "net/http_url.h"
#include "platform/socket.h"
#include "support/nginx_fixture.h"

namespace {

constexpr size_t kFileSize = 64 * 1024 * 1024;
constexpr const char* kFileName = "bench.bin";

const test_support::NginxServer& server() {
    static const std::unique_ptr<test_support::NginxServer> instance = [] {
        auto made = std::make_unique<test_support::NginxServer>();
        if (made->running()) {
            std::string content(kFileSize, '\0');
            std::mt19937_64 generator(42);
            for (size_t i = 0; i + 8 <= content.size(); i += 8) {
                const uint64_t word = generator();
                for (int b = 0; b < 8; ++b) content[i + b] = static_cast<char>(word >> (8 * b));
            }
            made->put_file(kFileName, content);
        }
        return made;
    }();
    return *instance;
}

bool skip_without_server(benchmark::State& state) {
    if (server().running()) return false;
    state.SkipWithError(server().not_running_reason().c_str());
    return true;
}

void get_http_file_64mib(benchmark::State& state) {
    if (skip_without_server(state)) return;
    ORVINTERNAL internal{};
    internal.http_socket = -1;
    ORVSESSION session{};
    session.internal = &internal;
    const std::string url = server().url(kFileName);
    for (auto _ : state) {
        net::HTTPHEADER header{};
        const int32_t result =
            net::get_http_file(&session, url.c_str(), &header, u"/dev/null", 0, 10, 0, 0);
        if (result != 0 || header.status != 200) state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void curl_64mib(benchmark::State& state) {
    if (skip_without_server(state)) return;
    const std::string command = "curl -s -f -o /dev/null '" + server().url(kFileName) + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void bare_receive_loop_64mib(benchmark::State& state) {
    if (skip_without_server(state)) return;
    const std::string request = "GET /" + std::string(kFileName) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Connection: close\r\n\r\n";
    for (auto _ : state) {
        const platform::SocketHandle socket = platform::socket_open_tcp();
        if (platform::socket_connect(socket, {platform::kLoopbackHost, server().port()}) !=
                platform::ConnectStart::kConnected ||
            platform::socket_send(socket, request.data(), static_cast<int>(request.size())) !=
                static_cast<int>(request.size())) {
            state.SkipWithError("the plain socket failed");
        }
        char piece[1024];
        size_t total = 0;
        for (int received; (received = platform::socket_recv(socket, piece, sizeof piece)) > 0;) {
            total += static_cast<size_t>(received);
        }
        platform::socket_close(socket);
        if (total < kFileSize) state.SkipWithError("the plain socket received too little");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

// Real time: curl works in a process of its own.
BENCHMARK(get_http_file_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(curl_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_receive_loop_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_COMPARE_TO_ANCHOR(get_http_file_64mib, curl_64mib);
CORVANE_COMPARE_TO_ANCHOR(get_http_file_64mib, bare_receive_loop_64mib);
