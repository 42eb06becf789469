#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "corvane/build_settings.h"
#include "http_session.h"
#include "http_text.h"
#include "net/http.h"
#include "net/http_connection.h"
#include "net/http_url.h"
#include "platform/files.h"
#include "transfer_socket.h"
#include "upload_reply.h"

namespace net {
namespace {

constexpr size_t kRequestLineSize = 512;
constexpr size_t kChunkSize = 1024;
// "400;\r\n" for the largest chunk.
constexpr size_t kChunkLineSize = 16;

// The Host line names the configured ad-server host, whatever host the connection went to.
constexpr char kHostLine[] = "Host: " CORVANE_AD_SERVER_HOST "\r\n";
constexpr char kChunkedLine[] = "Transfer-Encoding: chunked\r\n\r\n";
constexpr char kLastChunk[] = "0;\r\n\r\n";

class InputFile {
public:
    explicit InputFile(const char16_t* path) : file_(platform::open_wide(path, "rb")) {}
    ~InputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    int32_t size() {
        std::fseek(file_, 0, SEEK_END);
        const long end = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
        return end > 0 ? static_cast<int32_t>(end) : 0;
    }
    size_t read(char* out, size_t size) { return std::fread(out, 1, size, file_); }

private:
    std::FILE* const file_;
};

// Everything or nothing: a short send means the connection has failed (or an abort came).
bool send_text(ORVSESSION* session, platform::SocketHandle socket, const char* bytes, size_t length,
               int32_t deadline) {
    const auto wanted = static_cast<int32_t>(length);
    return send_all(session, socket, bytes, wanted, deadline) == wanted;
}

}  // namespace

int32_t http_send_chunked_file(ORVSESSION* session, const char* host, int32_t port, const char* target,
                               const char16_t* path, int32_t* sent, int32_t* size, int32_t timeout,
                               UploadReply* reply) {
    reply->status = 0;
    reply->message_id = 0;
    reply->body_length = 0;
    const int32_t deadline = timeout != 0 ? static_cast<int32_t>(now_seconds() + timeout) : 0;
    *sent = 0;
    *size = 0;
    InputFile file(path);
    if (!file.is_open()) {
        log_file_failure(session, "http_send_chunked_file(): error opening file: %s\n", path);
        return ORV_ERR_FILE;
    }
    *size = file.size();
    char request_line[kRequestLineSize];
    if (!compose_text(request_line, sizeof request_line, "POST %s HTTP/1.1\r\n", target)) {
        return ORV_ERR_NETWORK;
    }

    TransferSocket socket(session);
    if (socket.get() == platform::kNoSocket) {
        sdk_log(session, kHttpFailureLevel, "http_send_chunked_file(): error creating socket\n");
        return ORV_ERR_NETWORK;
    }
    platform::Ipv4Address address;
    if (!resolve_host(&address, host, port)) return ORV_ERR_NETWORK;
    if (!connect_before(session, socket.get(), address, deadline)) {
        socket.close();
        if (take_abort_request(session) || socket.aborted()) return ORV_ERR_ABORTED;
        sdk_log(session, kHttpFailureLevel, "http_send_chunked_file(): error connecting to host\n");
        return ORV_ERR_NETWORK;
    }

    const auto send = [&](const char* bytes, size_t length) {
        return send_text(session, socket.get(), bytes, length, deadline);
    };
    bool delivered = send(request_line, std::strlen(request_line)) &&
                     send(kHostLine, sizeof kHostLine - 1) && send(kChunkedLine, sizeof kChunkedLine - 1);
    char chunk[kChunkSize];
    for (size_t length = file.read(chunk, sizeof chunk); delivered && length > 0;
         length = file.read(chunk, sizeof chunk)) {
        if (abort_requested(session)) break;
        char size_line[kChunkLineSize];
        compose_text(size_line, sizeof size_line, "%x;\r\n", static_cast<unsigned>(length));
        // No line break after the data: the receiving server reads chunks in this form.
        delivered = send(size_line, std::strlen(size_line)) && send(chunk, length);
        if (deadline_passed(deadline)) request_abort(session);
        if (delivered) *sent += static_cast<int32_t>(length);
    }
    // Also after an abort, so that the server sees a complete body.
    if (delivered) delivered = send(kLastChunk, sizeof kLastChunk - 1);
    // Only the server's reply tells whether it took the records: bytes in the socket may still
    // be lost with the connection or refused.
    if (delivered) delivered = read_upload_reply(session, socket.get(), deadline, reply);
    socket.close();
    if (take_abort_request(session) || socket.aborted()) return ORV_ERR_ABORTED;
    return delivered ? ORV_OK : ORV_ERR_NETWORK;
}

}  // namespace net
