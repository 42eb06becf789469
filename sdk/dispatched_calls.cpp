// The calls that the client script answers: each checks the session, hands its arguments to the
// script function of its own name and returns what the script answered.
#include "core/log.h"
#include "corvane/api.h"
#include "entry_checks.h"
#include "platform/clock.h"
#include "script/call_threads.h"
#include "script/live_records.h"
#include "script/section_list.h"
#include "sdk/served_views.h"
#include "script_call.h"

namespace {

enum class ResultUse { kScriptResult, kAlwaysZero };

int32_t dispatch(ApiCall api_call, ORVSESSION* session, const void* cell, const ScriptCall& call,
                 ResultUse use) {
    if (const int32_t refused = check_entry(api_call, session, cell)) {
        return refused;
    }
    const ScriptAnswer answer = call_script(session, call);
    if (answer.failed) {
        vek_lua_leave_critical_sections();
        sdk_log(session, ORV_LOG_SESSION, "%s(): %s\n", call.function, answer.error.c_str());
        return ORV_ERR_SCRIPT;
    }
    return use == ResultUse::kScriptResult ? answer.result : ORV_OK;
}

ScriptCall cell_table_call(const char* function, int slot, int32_t count, ORVCELL* cells) {
    return {.function = function,
            .slot = slot,
            .arguments = ScriptArguments::kCellTable,
            .count = count,
            .cells = cells};
}

}  // namespace

extern "C" {

int32_t orv_refresh_cache(ORVSESSION* session, int32_t seconds) {
    const double deadline =
        seconds != 0 ? static_cast<double>(platform::calendar_seconds()) + seconds : 0.0;
    return dispatch(ApiCall::kRefreshCache, session, nullptr,
                    {.function = "orv_refresh_cache",
                     .slot = kRefreshCacheSlot,
                     .arguments = ScriptArguments::kDeadline,
                     .deadline = deadline},
                    ResultUse::kScriptResult);
}

int32_t orv_select_content(ORVSESSION* session, int32_t count, ORVCELL* cells) {
    return dispatch(ApiCall::kSelectContent, session, cells,
                    cell_table_call("orv_select_content", kSelectContentSlot, count, cells),
                    ResultUse::kScriptResult);
}

int32_t orv_load_content(ORVSESSION* session, int32_t count, ORVCELL* cells) {
    return dispatch(ApiCall::kLoadContent, session, cells,
                    cell_table_call("orv_load_content", kLoadContentSlot, count, cells),
                    ResultUse::kScriptResult);
}

int32_t orv_free_content(ORVSESSION* session, int32_t count, ORVCELL* cells) {
    const int32_t result = dispatch(ApiCall::kFreeContent, session, cells,
                                    cell_table_call("orv_free_content", kFreeContentSlot, count, cells),
                                    ResultUse::kAlwaysZero);
    // The script has seen the cells for the last time: the host may release them now, and a
    // script thread that kept one may no longer reach it.
    if (cells != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            forget_live_record(&cells[i]);
        }
    }
    return result;
}

int32_t orv_track_cell(ORVSESSION* session, ORVCELL* cell, float size, float angle) {
    return orv_track_cell_views(session, cell, size, angle, nullptr);
}

int32_t orv_commit_impressions(ORVSESSION* session) {
    return dispatch(ApiCall::kCommitImpressions, session, nullptr,
                    {.function = "orv_commit_impressions", .slot = kCommitImpressionsSlot},
                    ResultUse::kAlwaysZero);
}

int32_t orv_send_impressions(ORVSESSION* session) {
    return dispatch(ApiCall::kSendImpressions, session, nullptr,
                    {.function = "orv_send_impressions", .slot = kSendImpressionsSlot},
                    ResultUse::kScriptResult);
}

}  // extern "C"

int32_t orv_track_cell_views(ORVSESSION* session, ORVCELL* cell, float size, float angle,
                             const ServedViews* views) {
    return dispatch(ApiCall::kTrackCell, session, cell,
                    {.function = "orv_track_cell",
                     .slot = kTrackCellSlot,
                     .arguments = ScriptArguments::kTrackedCell,
                     .cells = cell,
                     .size = size,
                     .angle = angle,
                     .views = views},
                    ResultUse::kScriptResult);
}
