// What the session, cell and beacon bindings share: record references taken from script values,
// the answer to an unknown key, the conversion of an address into a record reference, and the
// registration of a record kind.
//
// A record reference is a light value, the bare address of a native record. Lua gives all light
// values one metatable, so setting it for one reference (converting an address, passing cells,
// publishing "sess") sets it for every other, "sess" included: indexing a reference resolves
// through whichever record kind's metatable was set last. The module functions get and set do not
// depend on it.
//
// Since a light value is only an address, one taken as a record must be a live record of the
// kind the call names (script/live_records.h); any other is refused with an argument error. So
// indexing a light value through the shared metatable reaches only a record of the metatable's
// kind.
#ifndef CORVANE_SCRIPT_MODULES_RECORD_BINDING_H
#define CORVANE_SCRIPT_MODULES_RECORD_BINDING_H

#include <cstddef>
#include <string_view>

#include "lauxlib.h"
#include "lua.h"
#include "script/live_records.h"

// The address of the light or full userdata at index; null for any other value.
void* userdata_address(lua_State* L, int index);

// The record at index: a light value's address (the host's records are light values), or a full
// userdata's when it carries the kind's metatable and holds a whole record; null for any other
// value. Any other full userdata (a crypt state, a thread handle...) is no record: writing fields
// into it would overwrite the object or run past its end.
void* record_address(lua_State* L, int index, const char* metatable_name, std::size_t record_size);

// A kind of record as the bindings take it from script values.
struct RecordKindInfo {
    const char* metatable_name;
    std::size_t record_size;
    RecordKind kind;
    const char* name;  // in the refusal: "not a live <name>"
};

// The record argument at index, as record_address takes it; light tells that it is a light value,
// which access_record checks before every use.
struct RecordArgument {
    void* address = nullptr;
    bool light = false;
};

RecordArgument record_argument(lua_State* L, int index, const RecordKindInfo& kind);

// Raises the argument error for a light value that is no live record of the kind.
[[noreturn]] void refuse_record(lua_State* L, int index, const RecordKindInfo& kind);

// Calls access(record) on the argument's record, which must not be null: a full userdata
// directly, a light value with the live records locked (so access must neither raise nor block),
// and refuses a light value that is no live record of the kind.
template <typename Record, typename Access>
void access_record(lua_State* L, int index, const RecordArgument& argument, const RecordKindInfo& kind,
                   Access&& access) {
    if (!argument.light) {
        access(static_cast<Record*>(argument.address));
    } else if (!access_live_record(L, argument.address, kind.kind,
                                   [&access](void* record) { access(static_cast<Record*>(record)); })) {
        refuse_record(L, index, kind);
    }
}

// The key argument of get and set; a key that is no text is an argument error.
std::string_view check_record_key(lua_State* L, int index);

// Pushes what reading a key no field has gives: "<KIND.key:Unknown>", cut to 79 characters.
void push_unknown_key(lua_State* L, const char* kind, std::string_view key);

// convert: the record in argument 1 (as record_address takes it) as a light value carrying the
// metatable registered as metatable_name, which so becomes the metatable of every light value.
int convert_record_reference(lua_State* L, const char* metatable_name, std::size_t record_size);

// Registers the global module table module_name with functions, among them get and set, and the
// metatable metatable_name with __index = get and __newindex = set. Leaves the stack as it was.
void register_record_kind(lua_State* L, const char* metatable_name, const char* module_name,
                          const luaL_Reg* functions);

#endif
