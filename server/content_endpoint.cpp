// Creatives from the content folder, resumable (Range) and cacheable (If-Modified-Since).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "byte_range.h"
#include "content_name.h"
#include "endpoints.h"
#include "http_time.h"
#include "platform/sendable_file.h"

namespace server {
namespace {

struct ServedFile {
    std::filesystem::path path;
    std::shared_ptr<platform::SendableFile> opened;
};

// Only a regular file that is inside the folder once links are followed: a FIFO would hold the
// thread that opens it, and a link could lead anywhere on the machine. The file is opened here
// and checked by what was opened, so nothing swapped in after the check is sent. A content name
// has no separator: an entry that opens as a regular file itself is inside, and only a link needs
// resolving.
std::optional<ServedFile> served_file(const std::filesystem::path& folder, const std::string& name) {
    ServedFile served{folder / name, std::make_shared<platform::SendableFile>()};
    if (served.opened->open(served.path.u16string().c_str())) return served;
    std::error_code code;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(served.path, code)))
        return std::nullopt;
    const auto real_folder = std::filesystem::canonical(folder, code);
    if (code) return std::nullopt;
    served.path = std::filesystem::canonical(served.path, code);
    if (code || served.path.parent_path() != real_folder) return std::nullopt;
    if (!served.opened->open(served.path.u16string().c_str())) return std::nullopt;
    return served;
}

}  // namespace

Reply content(const Target& target, const Request& request, ServerContext& context) {
    constexpr std::string_view kPrefix = "/content/";
    const std::string name = target.path.substr(kPrefix.size());
    if (!is_content_name(name)) return refused(404, "content: no content by that name");
    const auto known = context.recent_content(name);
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
    const auto file = served_file(context.directory().content(), name);
    if (!file) return refused(500, "content: " + name + " is not a regular file inside the content folder");
    const auto size = static_cast<int64_t>(file->opened->size());
    if (range) {
        if (range->first >= size) {
            Reply unsatisfiable =
                refused(416, "content: range starts beyond " + std::to_string(size) + " bytes");
            unsatisfiable.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return unsatisfiable;
        }
        const int64_t last = std::min(range->last.value_or(size - 1), size - 1);
        reply.status = 206;
        reply.fields.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size));
        reply.file_offset = static_cast<uint64_t>(range->first);
        reply.file_length = static_cast<uint64_t>(last - range->first + 1);
    } else {
        reply.file_length = file->opened->size();
    }
    reply.file = file->path;
    reply.opened_file = file->opened;
    context.downloads().add(name);
    return reply;
}

}  // namespace server
