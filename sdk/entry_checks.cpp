#include "entry_checks.h"

namespace {

struct EntryRule {
    bool takes_cell;
    // What the call gives while the session runs without its session server.
    int32_t offline_result;
};

EntryRule rule_for(ApiCall call) {
    switch (call) {
        case ApiCall::kSelectContent:
        case ApiCall::kLoadContent:
        case ApiCall::kFreeContent:
        case ApiCall::kTrackCell:
            return {true, ORV_OK};
        case ApiCall::kRefreshCache:
        case ApiCall::kSendImpressions:
            return {false, ORV_ERR_NETWORK};
        case ApiCall::kCommitImpressions:
        case ApiCall::kStopSession:
            break;
    }
    return {false, ORV_OK};
}

}  // namespace

int32_t check_entry(ApiCall call, const ORVSESSION* session, const void* cell) {
    const EntryRule rule = rule_for(call);
    if (rule.takes_cell && cell == nullptr) {
        return ORV_ERR_NO_CELL;
    }
    if (session == nullptr || session->internal == nullptr) {
        return ORV_ERR_NO_SESSION;
    }
    // The script may write any state; unknown ones run like a running session.
    switch (session->internal->sdk_state) {
        case ORV_STATE_NONE:
            return ORV_ERR_NO_SESSION;
        case ORV_STATE_DISABLED:
            return ORV_ERR_DISABLED;
        case ORV_STATE_OFFLINE:
            return rule.offline_result;
        case ORV_STATE_STOPPING:
            return ORV_ERR_ABORTED;
        default:
            return ORV_OK;
    }
}
