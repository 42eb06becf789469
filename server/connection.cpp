#include "connection.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "endpoints.h"
#include "upload_chunks.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kReadPiece = 4096;
constexpr size_t kLoggedTarget = 200;

// Hostile bytes stay out of the log: controls and anything past a sane length.
std::string loggable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, kLoggedTarget)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (text.size() > kLoggedTarget) out += "...";
    return out;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ConnectionShared& shared)
        : stream_(std::move(socket)),
          shared_(shared),
          chunks_(shared.limits.max_body, shared.limits.max_chunk),
          started_(Clock::now()) {
        ++shared_.active;
    }
    ~Connection() { --shared_.active; }

    void start() {
        if (shared_.active > shared_.limits.max_connections) {
            respond(refused(503, "too many connections"));
            return;
        }
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(shared_.limits.max_header));
        parser_->body_limit(shared_.limits.max_body);
        stream_.expires_after(shared_.limits.idle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
    }

private:
    // Whether the peer went away or went quiet; nothing can be answered then.
    static bool peer_gone(const beast::error_code& error) {
        return error == http::error::end_of_stream || error == beast::error::timeout ||
               error == boost::asio::error::eof || error == boost::asio::error::connection_reset ||
               error == boost::asio::error::operation_aborted;
    }

    // Answers what broke the request, unless the peer is gone and cannot hear it.
    void refuse_broken(const beast::error_code& error) {
        if (error == http::error::header_limit) {
            respond(refused(431, "the request header is over the limit"));
        } else if (error == http::error::body_limit) {
            respond(refused(413, "the request body is over the limit"));
        } else if (!peer_gone(error)) {
            respond(refused(400, "the request does not parse: " + error.message()));
        }
    }

    void on_header(beast::error_code error) {
        if (error) {
            refuse_broken(error);
            return;
        }
        const auto& header = parser_->get();
        request_.method = std::string(header.method_string());
        request_.target = std::string(header.target());
        request_.if_modified_since = std::string(header[http::field::if_modified_since]);
        request_.range = std::string(header[http::field::range]);
        if (parser_->chunked() && header.method() == http::verb::post) {
            read_chunks();
        } else if (parser_->is_done()) {
            dispatch();
        } else {
            stream_.expires_after(shared_.limits.idle);
            http::async_read(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code e, size_t) { self->on_body(e); });
        }
    }

    void on_body(beast::error_code error) {
        if (error) {
            refuse_broken(error);
            return;
        }
        request_.body = std::move(parser_->get().body());
        dispatch();
    }

    // The upload's own chunk form, read from the stream after the header; the parser would
    // refuse it.
    void read_chunks() {
        const auto data = buffer_.data();
        const size_t taken =
            chunks_.feed(std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer_.consume(taken);
        switch (chunks_.state()) {
            case UploadChunks::State::Complete:
                request_.body = chunks_.body();
                dispatch();
                return;
            case UploadChunks::State::Broken:
                note_cut_upload(shared_.context, chunks_.error());
                respond(refused(400, "impressions: " + chunks_.error()));
                return;
            case UploadChunks::State::TooLarge:
                note_cut_upload(shared_.context, chunks_.error());
                respond(refused_upload(413, "too_large", chunks_.error()));
                return;
            case UploadChunks::State::NeedMore:
                break;
        }
        stream_.expires_after(shared_.limits.idle);
        stream_.async_read_some(buffer_.prepare(kReadPiece),
                                [self = shared_from_this()](beast::error_code error, size_t count) {
                                    self->on_chunk_bytes(error, count);
                                });
    }

    void on_chunk_bytes(beast::error_code error, size_t count) {
        buffer_.commit(count);
        if (error) {
            note_cut_upload(shared_.context, "the connection ended before the last chunk (" + error.message() + ")");
            log_line(0, 0, "cut upload");
            return;
        }
        read_chunks();
    }

    void dispatch() { respond(handle_request(request_, shared_.context)); }

    void respond(Reply reply) {
        auto& response = response_.emplace(static_cast<http::status>(reply.status), 11);
        response.set(http::field::server, "corvane-server");
        response.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.fields) response.set(name, value);
        response.keep_alive(false);
        response.body() = std::move(reply.body);
        response.prepare_payload();
        if (request_.method == "HEAD") response.body().clear();
        const size_t bytes = response.body().size();
        refusal_ = std::move(reply.refusal);
        stream_.expires_after(shared_.limits.idle);
        http::async_write(stream_, response, [self = shared_from_this(), bytes](beast::error_code, size_t) {
            self->log_line(static_cast<int>(self->response_->result_int()), bytes, self->refusal_);
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    void log_line(int status, size_t bytes, const std::string& note) {
        if (shared_.level == LogLevel::Silent) return;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
        std::string line = (request_.method.empty() ? "-" : request_.method) + " " +
                           (request_.target.empty() ? "-" : loggable(request_.target)) + " " + std::to_string(status) +
                           " " + std::to_string(bytes) + " " + std::to_string(micros / 1000) + "." +
                           std::to_string(micros / 100 % 10) + "ms";
        if (shared_.level == LogLevel::Verbose && !note.empty()) line += " (" + note + ")";
        std::lock_guard lock(shared_.log_mutex);
        shared_.log << line << '\n' << std::flush;
    }

    beast::tcp_stream stream_;
    ConnectionShared& shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    UploadChunks chunks_;
    Request request_;
    std::optional<http::response<http::string_body>> response_;
    std::string refusal_;
    Clock::time_point started_;
};

}  // namespace

void serve_connection(tcp::socket socket, ConnectionShared& shared) {
    std::make_shared<Connection>(std::move(socket), shared)->start();
}

}  // namespace server
