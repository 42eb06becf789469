// A request and its reply as the handlers see them: plain values, no sockets, no HTTP library,
// so that every endpoint can be driven by a test directly.
#ifndef CORVANE_SERVER_HTTP_MESSAGE_H
#define CORVANE_SERVER_HTTP_MESSAGE_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class SendableFile;
}

namespace server {

struct Request {
    std::string method;             // "GET", "HEAD", "POST"...
    std::string target;             // as sent: path and query
    std::string if_modified_since;  // the field's value, empty when absent
    std::string range;              // the field's value, empty when absent
    std::string body;               // for an upload, the decoded chunks
};

struct Reply {
    int status = 200;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> fields;  // beyond Content-Type and -Length
    std::string body;
    // When set, the body is file_length bytes of this file from file_offset, sent from the file
    // by the system rather than held here: opened_file, the file as it was opened and checked.
    std::filesystem::path file;
    std::shared_ptr<platform::SendableFile> opened_file;
    uint64_t file_offset = 0;
    uint64_t file_length = 0;
    // Why a request was refused, for the log and the status page; empty when it was served.
    std::string refusal;
};

// A text/plain reply with the reason as its body.
Reply refused(int status, std::string reason);

// The reply field the client reads to tell its replies apart.
void set_message_id(Reply& reply, int message_id);

}  // namespace server

#endif
