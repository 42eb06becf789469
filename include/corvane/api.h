// The native session API. Every function takes the session record first and returns 0 or a
// negative code of records.h; a call answered by the client script returns the script's number.
#ifndef CORVANE_API_H
#define CORVANE_API_H

#include "corvane/records.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t orv_start_session(ORVSESSION* session);
int32_t orv_refresh_cache(ORVSESSION* session, int32_t seconds);
int32_t orv_select_content(ORVSESSION* session, int32_t count, ORVCELL* cells);
int32_t orv_load_content(ORVSESSION* session, int32_t count, ORVCELL* cells);
int32_t orv_free_content(ORVSESSION* session, int32_t count, ORVCELL* cells);
int32_t orv_track_cell(ORVSESSION* session, ORVCELL* cell, float size, float angle);
int32_t orv_commit_impressions(ORVSESSION* session);
int32_t orv_send_impressions(ORVSESSION* session);
int32_t orv_stop_session(ORVSESSION* session);

#ifdef __cplusplus
}
#endif

#endif
