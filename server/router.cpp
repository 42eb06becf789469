// Which endpoint a request is for. Every failure inside an endpoint becomes a reply here, so
// that no request can take the server down.
#include <exception>

#include "endpoints.h"
#include "log_text.h"

namespace server {
namespace {

constexpr int kHandshakeRequest = 100;
constexpr int kPackageRequest = 250;
constexpr size_t kLoggedError = 300;

Reply route(const Request& request, const Target& target, ServerContext& context) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (target.path == "/impressions") {
        if (request.method != "POST") return refused(405, "impressions: only POST uploads");
        return impressions(target, request, context);
    }
    if (!get) return refused(405, request.method + " is not served here");
    // A person at the server's address gets the dashboard; a client's request always names its message.
    if (target.path == "/" && target.query.empty()) return status_page(target, context);
    if (target.path == "/") {
        const auto message = target.query.find("MessageId");
        if (message == target.query.end()) return refused(400, "/ needs a MessageId");
        if (message->second == std::to_string(kHandshakeRequest)) return handshake(target, context);
        if (message->second == std::to_string(kPackageRequest))
            return script_package(target, request, context);
        return refused(400, "unknown MessageId " + message->second);
    }
    if (target.path == "/decision") return decision(target, context);
    if (target.path.rfind("/content/", 0) == 0) return content(target, request, context);
    if (target.path == "/status") return status_page(target, context);
    if (target.path == "/status.json") return status_json(context);
    if (target.path == "/report.json") return report_json(target, context);
    return refused(404, "nothing at " + target.path);
}

}  // namespace

void note_error(ServerContext& context, const std::string& text) {
    context.store().add_error(context.now(), loggable_text(text, kLoggedError));
}

Reply handle_request(const Request& request, ServerContext& context) {
    const auto target = parse_target(request.target);
    Reply reply;
    try {
        reply =
            target ? route(request, *target, context) : refused(400, "the request target does not parse");
        // Unknown paths are what browsers and scanners ask for; they are no error of a client.
        if (!reply.refusal.empty() && reply.status != 404) note_error(context, reply.refusal);
    } catch (const std::exception& error) {
        reply = refused(500, std::string("internal error: ") + error.what());
        try {
            note_error(context, reply.refusal);
        } catch (const std::exception&) {
            // The store itself is failing; the reply and the log line still say why.
        }
    }
    return reply;
}

}  // namespace server
