#include "core/current_session.h"

#include <atomic>

namespace {

// Read from script threads while the worker may start a session.
std::atomic<ORVSESSION*> g_current_session{nullptr};

}  // namespace

void set_current_session(ORVSESSION* session) { g_current_session.store(session); }

ORVSESSION* current_session() { return g_current_session.load(); }
