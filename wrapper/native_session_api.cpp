#include "core/internal_record.h"
#include "corvane/api.h"
#include "net/http.h"
#include "sdk/served_views.h"
#include "wrapper/session_api.h"

namespace {

void abort_transfers(ORVSESSION* session) { with_attached_internal(session, net::http_abort_in_flight); }

}  // namespace

const SessionApi& native_session_api() {
    static const SessionApi api{
        orv_start_session, orv_refresh_cache,    orv_select_content,         orv_load_content,
        orv_free_content,  orv_track_cell_views, orv_commit_impressions,     orv_send_impressions,
        orv_stop_session,  abort_transfers,      release_unstarted_internal,
    };
    return api;
}
