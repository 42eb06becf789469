// Takes an impression upload whole or not at all: a forged, altered or unkeyed upload is refused
// and counted; a record sent before is skipped, so a resend after a crash counts once; a record
// for something the server does not know is refused alone, and the reply says how many were.
#include <algorithm>
#include <exception>
#include <limits>

#include "endpoints.h"
#include "hmac_md5.h"
#include "impression_file.h"

namespace server {
namespace {

constexpr int kUploadReply = 600;

Reply rejected(ServerContext& context, int status, const char* refusal, const std::string& reason) {
    context.store().count(Counter::RejectedUpload);
    return refused_upload(status, refusal, reason);
}

}  // namespace

Reply refused_upload(int status, const char* refusal, const std::string& reason) {
    Reply reply = refused(status, "impressions: " + reason);
    // Anyone on the path can answer 400 or 403; the client acts only on a refusal marked as the
    // server's own, by the reply's id and the first line of the body.
    set_message_id(reply, kUploadReply);
    reply.body = "refusal=" + std::string(refusal) + "\n" + reply.body;
    return reply;
}

Reply impressions(const Target& target, const Request& request, ServerContext& context) {
    const auto user = query_number(target, "user", std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max());
    if (!user) return rejected(context, 400, "malformed", "user must be a decimal number");
    std::string error;
    auto file = parse_impression_file(request.body, &error);
    if (!file) return rejected(context, 400, "malformed", "user " + std::to_string(*user) + ": " + error);
    if (file->upload.user != *user) {
        return rejected(context, 400, "malformed",
                        "user " + std::to_string(*user) + ": the file names another user");
    }
    const auto key = context.store().user_key(file->upload.user);
    if (!key)
        return rejected(context, 403, "unkeyed", "user " + std::to_string(*user) + " was never keyed");
    if (!same_text(hmac_md5_hex(*key, file->signed_part), file->signature)) {
        return rejected(context, 403, "forged",
                        "user " + std::to_string(*user) + ": signature does not match");
    }
    ImpressionUpload& upload = file->upload;
    // A view cannot have begun after it reached the server: a record dated later (a player's clock
    // ahead, or a made-up time) counts at its arrival, so that it lands in a bucket of the report
    // and the buckets keep adding up to the totals.
    const int64_t received = context.now();
    for (ImpressionRecord& record : upload.records) record.served = std::min(record.served, received);
    upload.oldest_kept = context.oldest_kept();
    upload.session_vouched = context.session_ids().vouches_for(upload.session, upload.user, upload.app);
    const UploadCount count = context.store().add_impressions(upload);

    Reply reply;
    set_message_id(reply, kUploadReply);
    reply.body = "stored=" + std::to_string(count.stored) +
                 "&duplicates=" + std::to_string(count.duplicates) +
                 "&refused=" + std::to_string(count.refused);
    if (count.refused > 0) {
        note_error(context,
                   "impressions: user " + std::to_string(*user) + ": " + std::to_string(count.refused) +
                       " records for an unknown application, session or campaign, or older than the"
                       " records kept");
    }
    return reply;
}

void note_cut_upload(ServerContext& context, const std::string& why) {
    try {
        context.store().count(Counter::CutUpload);
        note_error(context, "impressions: upload cut: " + why);
    } catch (const std::exception&) {
        // Nothing of the upload was stored; only its count is lost with the failing store.
    }
}

}  // namespace server
