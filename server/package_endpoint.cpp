// The client script package of an application, with Last-Modified its own timestamp, so that the
// client's If-Modified-Since (the timestamp of the package it holds) answers itself.
#include <limits>

#include "endpoints.h"
#include "file_text.h"
#include "http_time.h"

namespace server {
namespace {

constexpr int kPackageReply = 250;

}  // namespace

Reply script_package(const Target& target, const Request& request, ServerContext& context) {
    const auto script = query_number(target, "ScriptId", std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
    if (!script) return refused(400, "package: ScriptId must be a decimal number");
    const auto package = context.store().package(static_cast<int32_t>(*script));
    if (!package) return refused(404, "package: no package published as script " + std::to_string(*script));

    Reply reply;
    set_message_id(reply, kPackageReply);
    reply.fields.emplace_back("Last-Modified", http_time_text(package->timestamp));
    if (not_modified_since(request.if_modified_since, package->timestamp)) {
        context.store().count(Counter::PackageNotModified);
        reply.status = 304;
        return reply;
    }
    auto bytes = read_file_text(context.directory().packages() / package->file);
    if (!bytes) return refused(500, "package: cannot read " + package->file);
    context.store().count(Counter::PackageDownload);
    reply.content_type = "application/octet-stream";
    reply.body = std::move(*bytes);
    return reply;
}

}  // namespace server
