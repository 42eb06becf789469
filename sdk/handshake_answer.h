// Taking over the values of the session server's answer. Names are matched in any letter case;
// values are taken as they stand and cut to their fields, the script URL after its escapes are
// decoded.
#ifndef CORVANE_SDK_HANDSHAKE_ANSWER_H
#define CORVANE_SDK_HANDSHAKE_ANSWER_H

#include "corvane/records.h"
#include "text/kv_list.h"

// Ports, user id, server time, session id, server addresses and file names, each with its default
// when absent; then the client key whenever the answer carries one (a new identity). A file name
// that could lead out of the cache directory is refused like an absent one.
void take_session_values(ORVSESSION* session, const text::KVLIST& answer);

// The user data, when the answer has some, and the script URL (the loopback default when absent).
// User data replaces any earlier copy; when no memory is left for it, the session has none.
void take_script_values(ORVSESSION* session, const text::KVLIST& answer);

// Whether the answer disables advertising for this session.
bool answer_disables(const text::KVLIST& answer);

#endif
