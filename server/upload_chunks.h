// Reads the upload body in the client's chunk form, "%x;\r\n" and the bytes with no line break
// after them, ended by "0;\r\n\r\n"; standard chunks (a line break after the bytes, extensions
// after ";", trailer lines) read as well. Fed whatever the socket gives, in any pieces.
#ifndef CORVANE_SERVER_UPLOAD_CHUNKS_H
#define CORVANE_SERVER_UPLOAD_CHUNKS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

class UploadChunks {
public:
    enum class State { NeedMore, Complete, Broken, TooLarge };

    UploadChunks(size_t max_body, size_t max_chunk) : max_body_(max_body), max_chunk_(max_chunk) {}

    // Takes bytes until the body is complete or broken; returns how many it took (bytes after the
    // end are not taken).
    size_t feed(std::string_view bytes);
    State state() const { return state_; }
    const std::string& body() const { return body_; }
    // Why the form broke.
    const std::string& error() const { return error_; }

private:
    enum class Phase { SizeLine, Data, AfterData, Trailer };
    bool end_size_line();
    void fail(State state, std::string error);

    size_t max_body_;
    size_t max_chunk_;
    State state_ = State::NeedMore;
    Phase phase_ = Phase::SizeLine;
    std::string line_;
    size_t remaining_ = 0;
    size_t framing_ = 0;  // bytes of size lines, line breaks and trailers so far
    std::string body_;
    std::string error_;
};

}  // namespace server

#endif
