// The records the library has handed to an interpreter as light values, by kind: the cells that
// the session's calls pass to the script and the beacons a host gives it. A light value is only
// an address, so this is what tells a record from any other address a script gets hold of; the
// session itself is told apart by its published value.
//
// Process-wide: the worker, the game's threads and script threads register, check and forget
// records at once. An access runs with the records locked, so that forgetting a record (before
// its memory goes) waits for an access that found it live.
#ifndef CORVANE_SCRIPT_LIVE_RECORDS_H
#define CORVANE_SCRIPT_LIVE_RECORDS_H

#include <cstdint>

#include "lua.h"

enum class RecordKind : uint8_t { kCell, kBeacon };

// Registers the record as a live record of kind for the state's interpreter, replacing what the
// address was before; false when there was no memory to register it.
bool remember_live_record(lua_State* state, const void* record, RecordKind kind) noexcept;

// Forgets the record, for whichever interpreter held it. Returns once no access to it runs.
void forget_live_record(const void* record) noexcept;

// Forgets every record of the interpreter: at its close, before its identity can be reused.
void forget_live_records_of(const void* interpreter) noexcept;

// Calls access(record) with the records locked when record is a live record of kind for the
// state's interpreter, and returns whether it did. access must neither raise nor block.
template <typename Access>
bool access_live_record(lua_State* state, void* record, RecordKind kind, Access&& access) noexcept;

// Gives back the records' memory when the library unloads, once no script can run any more.
void release_live_record_storage() noexcept;

namespace live_records_detail {

// Locks the records and checks the record; on true the caller must call unlock_records.
bool lock_if_live(lua_State* state, const void* record, RecordKind kind) noexcept;
void unlock_records() noexcept;

}  // namespace live_records_detail

template <typename Access>
bool access_live_record(lua_State* state, void* record, RecordKind kind, Access&& access) noexcept {
    if (!live_records_detail::lock_if_live(state, record, kind)) {
        return false;
    }
    access(record);
    live_records_detail::unlock_records();
    return true;
}

#endif
