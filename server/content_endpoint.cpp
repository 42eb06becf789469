// Creatives from the content folder, resumable (Range) and cacheable (If-Modified-Since).
#include <algorithm>

#include "byte_range.h"
#include "content_name.h"
#include "endpoints.h"
#include "file_text.h"
#include "http_time.h"

namespace server {

Reply content(const Target& target, const Request& request, ServerContext& context) {
    constexpr std::string_view kPrefix = "/content/";
    const std::string name = target.path.substr(kPrefix.size());
    if (!is_content_name(name)) return refused(404, "content: no content by that name");
    const auto known = context.store().content(name);
    if (!known) return refused(404, "content: no content " + name);

    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.fields.emplace_back("Last-Modified", http_time_text(known->added));
    reply.fields.emplace_back("Accept-Ranges", "bytes");
    const auto range = parse_byte_range(request.range);
    if (!range && not_modified_since(request.if_modified_since, known->added)) {
        reply.status = 304;
        return reply;
    }
    auto bytes = read_file_text(context.directory().content() / name);
    if (!bytes) return refused(500, "content: cannot read " + name);
    const auto size = static_cast<int64_t>(bytes->size());
    if (range) {
        if (range->first >= size) {
            Reply unsatisfiable = refused(416, "content: range starts beyond " + std::to_string(size) + " bytes");
            unsatisfiable.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return unsatisfiable;
        }
        const int64_t last = std::min(range->last.value_or(size - 1), size - 1);
        reply.status = 206;
        reply.fields.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size));
        reply.body = bytes->substr(static_cast<size_t>(range->first), static_cast<size_t>(last - range->first + 1));
    } else {
        reply.body = std::move(*bytes);
    }
    context.store().add_content_download(name);
    return reply;
}

}  // namespace server
