#include "connection.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "endpoints.h"
#include "log_text.h"
#include "platform/sendable_file.h"
#include "upload_chunks.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kReadPiece = 4096;
// The most of a file sent before the thread turns to other connections: a fast reader of a large
// file would otherwise hold it for the whole download.
constexpr uint64_t kFileTurn = 4 * 1024 * 1024;
constexpr size_t kLoggedTarget = 200;

}  // namespace

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, uint32_t peer_address, ConnectionShared& shared)
        : address_(peer_address),
          stream_(std::move(socket)),
          shared_(shared),
          chunks_(shared.limits.max_body, shared.limits.max_chunk),
          started_(Clock::now()) {
        ++shared_.active;
    }
    ~Connection() {
        {
            std::lock_guard lock(shared_.gate_mutex);
            leave_waiting();
            if (counted_ && --shared_.per_address[address_] == 0) shared_.per_address.erase(address_);
        }
        --shared_.active;
    }

    tcp::socket::executor_type executor() { return stream_.socket().get_executor(); }

    // In the order the connections were accepted: counts the connection in; when the server is
    // full, closes the oldest one whose request has not come whole yet (header or body still
    // arriving) to make room, so that connections which trickle cannot hold out those that
    // finish. Marks it refused when there is no room.
    void admit() {
        std::shared_ptr<Connection> shed;
        {
            std::lock_guard lock(shared_.gate_mutex);
            counted_ = true;
            if (++shared_.per_address[address_] > shared_.limits.max_per_address) {
                no_room_ = "too many connections from one address";
            } else if (shared_.active > shared_.limits.max_connections) {
                // An entry that no longer locks is one being destroyed: its destructor, waiting
                // for this lock, takes it out.
                for (const auto& entry : shared_.waiting) {
                    if ((shed = entry.lock())) break;
                }
                if (shed) {
                    shed->leave_waiting();
                } else {
                    no_room_ = "too many connections";
                }
            }
            if (no_room_ == nullptr) {
                waiting_at_ = shared_.waiting.insert(shared_.waiting.end(), weak_from_this());
                waiting_ = true;
            }
        }
        if (shed) boost::asio::post(shed->executor(), [shed] { shed->close_unanswered(); });
    }

    void start() {
        // Non-blocking from the first: a file is sent by the system on the socket itself, which
        // must never wait, and the socket's mode is then set once, not again by the first read.
        beast::error_code ignored;
        stream_.socket().native_non_blocking(true, ignored);
        if (no_room_ != nullptr) {
            respond(refused(503, no_room_));
            return;
        }
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(shared_.limits.max_header));
        parser_->body_limit(shared_.limits.max_body);
        stream_.expires_after(shared_.limits.header_time);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, size_t) {
                                    self->on_header(error);
                                });
    }

private:
    // Under the gate's lock.
    void leave_waiting() {
        if (!waiting_) return;
        shared_.waiting.erase(waiting_at_);
        waiting_ = false;
    }

    // On the connection's thread: a request that has come whole since it was chosen is served.
    void close_unanswered() {
        if (request_done_) return;
        stream_.close();
    }

    Clock::time_point body_deadline() const {
        const size_t rate = std::max<size_t>(shared_.limits.min_body_rate, 1);
        const auto earned = std::chrono::milliseconds(body_received_ * 1000 / rate);
        return std::min(Clock::now() + shared_.limits.idle,
                        body_started_ + shared_.limits.body_grace + earned);
    }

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
        body_started_ = Clock::now();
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
            read_body();
        }
    }

    void read_body() {
        stream_.expires_at(body_deadline());
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code e, size_t count) {
                                  self->on_body(e, count);
                              });
    }

    void on_body(beast::error_code error, size_t count) {
        body_received_ += count;
        if (error) {
            refuse_broken(error);
            return;
        }
        if (!parser_->is_done()) {
            read_body();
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
        stream_.expires_at(body_deadline());
        stream_.async_read_some(buffer_.prepare(kReadPiece),
                                [self = shared_from_this()](beast::error_code error, size_t count) {
                                    self->on_chunk_bytes(error, count);
                                });
    }

    void on_chunk_bytes(beast::error_code error, size_t count) {
        buffer_.commit(count);
        body_received_ += count;
        if (error) {
            note_cut_upload(shared_.context,
                            "the connection ended before the last chunk (" + error.message() + ")");
            log_line(0, 0, "cut upload");
            return;
        }
        read_chunks();
    }

    void dispatch() {
        request_done_ = true;
        {
            std::lock_guard lock(shared_.gate_mutex);
            leave_waiting();
        }
        respond(handle_request(request_, shared_.context));
    }

    template <class Response>
    static void set_fields(Response& response, const Reply& reply) {
        response.set(http::field::server, "corvane-server");
        response.set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.fields) response.set(name, value);
        response.keep_alive(false);
    }

    void respond(Reply reply) {
        status_ = reply.status;
        refusal_ = std::move(reply.refusal);
        if (!reply.file.empty()) {
            respond_from_file(reply);
            return;
        }
        auto& response = response_.emplace(static_cast<http::status>(reply.status), 11);
        set_fields(response, reply);
        response.body() = std::move(reply.body);
        response.prepare_payload();
        if (request_.method == "HEAD") response.body().clear();
        const size_t bytes = response.body().size();
        stream_.expires_after(shared_.limits.idle);
        http::async_write(stream_, response, [self = shared_from_this(), bytes](beast::error_code, size_t) {
            self->finish(bytes);
        });
    }

    // The header, then the file's span sent by the system straight from the file: contents are
    // large, and copying each through memory would cost as much per download. The file is the
    // one the endpoint opened and checked, whatever was put in its place since.
    void respond_from_file(Reply& reply) {
        file_ = std::move(reply.opened_file);
        if (!file_ || file_->size() < reply.file_offset + reply.file_length) {
            file_.reset();
            respond(refused(500, "content: " + reply.file.filename().string() +
                                     " is not open as a regular file"));
            return;
        }
        auto& header = file_header_.emplace(static_cast<http::status>(reply.status), 11);
        set_fields(header, reply);
        header.content_length(reply.file_length);
        file_at_ = reply.file_offset;
        file_left_ = request_.method == "HEAD" ? 0 : reply.file_length;
        auto& serializer = file_serializer_.emplace(header);
        stream_.expires_after(shared_.limits.idle);
        http::async_write_header(stream_, serializer,
                                 [self = shared_from_this()](beast::error_code e, size_t) {
                                     self->send_file(e);
                                 });
    }

    // As much as the socket takes now, then a wait until it takes more: a peer that takes
    // nothing for the idle time is given up.
    void send_file(beast::error_code error) {
        file_wait_.cancel();
        uint64_t this_turn = 0;
        while (!error && file_left_ > 0) {
            if (this_turn >= kFileTurn) {
                boost::asio::post(stream_.get_executor(),
                                  [self = shared_from_this()] { self->send_file({}); });
                return;
            }
            const int64_t sent = file_->send_to(stream_.socket().native_handle(), file_at_, file_left_);
            if (sent == platform::kFileSendWouldBlock) {
                wait_to_send_file();
                return;
            }
            // 0: the file was cut short since it was opened; the peer sees a short body.
            if (sent <= 0) break;
            file_at_ += static_cast<uint64_t>(sent);
            file_left_ -= static_cast<uint64_t>(sent);
            file_sent_ += static_cast<size_t>(sent);
            this_turn += static_cast<uint64_t>(sent);
        }
        file_.reset();
        finish(file_sent_);
    }

    void wait_to_send_file() {
        file_wait_.expires_after(shared_.limits.idle);
        file_wait_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error) self->stream_.socket().cancel();
        });
        stream_.socket().async_wait(tcp::socket::wait_write,
                                    [self = shared_from_this()](beast::error_code e) {
                                        self->send_file(e);
                                    });
    }

    void finish(size_t bytes) {
        log_line(status_, bytes, refusal_);
        // Closed here, not when the last handler lets go: the peer reads until the end.
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

    void log_line(int status, size_t bytes, const std::string& note) {
        if (shared_.level == LogLevel::Silent) return;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
        std::string line = (request_.method.empty() ? "-" : request_.method) + " " +
                           (request_.target.empty() ? "-" : loggable_text(request_.target, kLoggedTarget)) +
                           " " + std::to_string(status) + " " + std::to_string(bytes) + " " +
                           std::to_string(micros / 1000) + "." + std::to_string(micros / 100 % 10) + "ms";
        if (shared_.level == LogLevel::Verbose && !note.empty()) line += " (" + note + ")";
        shared_.write_log_line(line);
    }

    const uint32_t address_;
    beast::tcp_stream stream_;
    ConnectionShared& shared_;
    // Under the gate's lock.
    bool counted_ = false;
    const char* no_room_ = nullptr;
    bool waiting_ = false;
    std::list<std::weak_ptr<Connection>>::iterator waiting_at_;
    // On the connection's thread.
    bool request_done_ = false;
    Clock::time_point body_started_;
    size_t body_received_ = 0;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    UploadChunks chunks_;
    Request request_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response<http::empty_body>> file_header_;
    std::optional<http::response_serializer<http::empty_body>> file_serializer_;
    std::shared_ptr<platform::SendableFile> file_;
    boost::asio::steady_timer file_wait_{stream_.get_executor()};
    uint64_t file_at_ = 0;
    uint64_t file_left_ = 0;
    size_t file_sent_ = 0;
    int status_ = 0;
    std::string refusal_;
    Clock::time_point started_;
};

void serve_connection(tcp::socket socket, uint32_t peer_address, ConnectionShared& shared) {
    auto connection = std::make_shared<Connection>(std::move(socket), peer_address, shared);
    connection->admit();
    // On its thread from here on: once it is counted in, another connection may close it.
    auto executor = connection->executor();
    boost::asio::post(executor, [connection = std::move(connection)] { connection->start(); });
}

}  // namespace server
