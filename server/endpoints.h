// The endpoints: plain functions from a parsed request to its reply, over the server's context.
#ifndef CORVANE_SERVER_ENDPOINTS_H
#define CORVANE_SERVER_ENDPOINTS_H

#include "http_message.h"
#include "query_text.h"
#include "server_context.h"

namespace server {

// GET /?MessageId=100&...
Reply handshake(const Target& target, ServerContext& context);
// GET /?MessageId=250&ScriptId=N
Reply script_package(const Target& target, const Request& request, ServerContext& context);
// GET /decision?app=&user=&session=&cell=
Reply decision(const Target& target, ServerContext& context);
// GET /content/<name>
Reply content(const Target& target, const Request& request, ServerContext& context);
// POST /impressions?user=, the body already taken from its chunks
Reply impressions(const Target& target, const Request& request, ServerContext& context);
// A refusal of an upload as the server marks its own: message_id 600 and a first body line
// "refusal=<refusal>" (malformed, unkeyed, forged, too_large), then the reason.
Reply refused_upload(int status, const char* refusal, const std::string& reason);
// GET /status.json
Reply status_json(ServerContext& context);
// GET /report.json?by=hour|day&from=&to=&app=&campaign= (all optional)
Reply report_json(const Target& target, ServerContext& context);
// GET /status (or / without a query): the dashboard, with the report's query
Reply status_page(const Target& target, ServerContext& context);

// Any request: the endpoint its method and target name, or the refusal.
Reply handle_request(const Request& request, ServerContext& context);

// Adds to the store's error log, made loggable first: errors quote what clients sent, and the
// figures must render whatever that was. Throws when the store fails.
void note_error(ServerContext& context, const std::string& text);

// An upload that ended before its last chunk: nothing of it is stored, and it is counted (unless
// the store fails; this never throws).
void note_cut_upload(ServerContext& context, const std::string& why);

}  // namespace server

#endif
