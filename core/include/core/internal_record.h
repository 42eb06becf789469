// Lifetime of the internal state record that session start attaches to a session.
#ifndef CORVANE_CORE_INTERNAL_RECORD_H
#define CORVANE_CORE_INTERNAL_RECORD_H

#include <cstdint>

#include "corvane/records.h"

// The release at the end of a stopping session's teardown: -12 when the session or its internal
// record is missing, -5 when the record is not stopping; otherwise the record is freed, internal
// is null again and the result is 0.
int32_t release_internal(ORVSESSION* session);

// The release when the host lets go of a session that never ran: a record left attached by a
// failed start (state 0) or a disabled one (state 2) is freed and internal is null again (0).
// -12 when there is no record; -16, and nothing changes, for a session that runs or is stopping,
// which only its stop may end.
int32_t release_unstarted_internal(ORVSESSION* session);

// Frees the attached internal record together with the user data it owns and detaches it.
// session and its internal record must not be null.
void free_internal(ORVSESSION* session);

// Attaches a new internal record. With free_internal, the one change of session->internal that
// another thread may watch through with_attached_internal.
void attach_internal(ORVSESSION* session, ORVINTERNAL* internal);

// Runs use on the session while its internal record can be neither attached nor freed; does
// nothing when none is attached. For a thread other than the one running the session (a game
// that quits); use must not call back into the host.
void with_attached_internal(ORVSESSION* session, void (*use)(ORVSESSION* session));

#endif
