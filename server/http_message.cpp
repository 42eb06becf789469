#include "http_message.h"

namespace server {

Reply refused(int status, std::string reason) {
    Reply reply;
    reply.status = status;
    reply.body = reason + "\n";
    reply.refusal = std::move(reason);
    return reply;
}

void set_message_id(Reply& reply, int message_id) {
    reply.fields.emplace_back("message_id", std::to_string(message_id));
}

}  // namespace server
