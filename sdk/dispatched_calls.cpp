// The calls that the client script answers. Until the script runtime is in place, a call that
// passes its checks has no script to answer it and fails as a script failure would.
#include "corvane/api.h"
#include "entry_checks.h"

namespace {

int32_t answer_without_script(ApiCall call, const ORVSESSION* session, const void* cell) {
    if (const int32_t refused = check_entry(call, session, cell)) {
        return refused;
    }
    return ORV_ERR_SCRIPT;
}

}  // namespace

extern "C" {

int32_t orv_refresh_cache(ORVSESSION* session, int32_t /*seconds*/) {
    return answer_without_script(ApiCall::kRefreshCache, session, nullptr);
}

int32_t orv_select_content(ORVSESSION* session, int32_t /*count*/, ORVCELL* cells) {
    return answer_without_script(ApiCall::kSelectContent, session, cells);
}

int32_t orv_load_content(ORVSESSION* session, int32_t /*count*/, ORVCELL* cells) {
    return answer_without_script(ApiCall::kLoadContent, session, cells);
}

int32_t orv_free_content(ORVSESSION* session, int32_t /*count*/, ORVCELL* cells) {
    return answer_without_script(ApiCall::kFreeContent, session, cells);
}

int32_t orv_track_cell(ORVSESSION* session, ORVCELL* cell, float /*size*/, float /*angle*/) {
    return answer_without_script(ApiCall::kTrackCell, session, cell);
}

int32_t orv_commit_impressions(ORVSESSION* session) {
    return answer_without_script(ApiCall::kCommitImpressions, session, nullptr);
}

int32_t orv_send_impressions(ORVSESSION* session) {
    return answer_without_script(ApiCall::kSendImpressions, session, nullptr);
}

int32_t orv_stop_session(ORVSESSION* session) {
    return answer_without_script(ApiCall::kStopSession, session, nullptr);
}

}  // extern "C"
