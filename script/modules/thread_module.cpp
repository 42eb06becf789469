// The interpreter lock is let go around every host function, so a host function that blocks (a
// wait, entering a section) lets other threads run script code as long as it makes no interpreter
// call while it blocks: each one below fetches its arguments, blocks, and only then pushes results.
//
// Anything that can raise comes before a thread is started or a section is made, so that an error
// never strands a running thread or an unlisted section.
#include "modules/thread_module.h"

#include <cstdint>
#include <new>
#include <string>

#include "core/log.h"
#include "lauxlib.h"
#include "modules/number_conversion.h"
#include "modules/object_type.h"
#include "modules/session_access.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "script/error_text.h"
#include "script/interpreter.h"
#include "script/section_list.h"
#include "script/session_global.h"

namespace {

// A script thread's stack before it runs: the session's main state, then the function to call.
constexpr int kMainStateSlot = 1;

struct SectionObject {
    alignas(platform::CriticalSection) unsigned char storage[sizeof(platform::CriticalSection)];
    // Null until the section is made in storage, and again once it is deleted.
    platform::CriticalSection* section;
};

// Values that must outlive every script reference to them are kept as registry entries under
// their own address.
void anchor(lua_State* L, void* key, int index) {
    const int value = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, value);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Raises nothing: clearing an existing entry needs no memory.
void release_anchor(lua_State* L, void* key) {
    lua_pushlightuserdata(L, key);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// A new full userdata of the type, value-initialised, on top of the stack.
template <typename Object>
Object* new_object(lua_State* L, const char* type) {
    auto* object = new (lua_newuserdata(L, sizeof(Object))) Object{};
    luaL_getmetatable(L, type);
    lua_setmetatable(L, -2);
    return object;
}

// Both waits: a number, or a text that reads as one, else 0; its low 32 bits, where 4294967295
// (which -1 also gives) waits without limit.
uint32_t wait_time(lua_State* L) { return truncate_to_low32(lua_tonumber(L, 2)); }

// Called protected on the script thread, which has nothing else to catch an error: reading "sess"
// may run a script's metamethod.
int log_thread_failure(lua_State* thread) {
    const auto* text = static_cast<const std::string*>(lua_touserdata(thread, 1));
    if (ORVSESSION* session = script_session(thread)) {
        sdk_log(session, ORV_LOG_SESSION, "vek_lua_threadfunc(): pcall() failed: %s\n", text->c_str());
    }
    return 0;
}

void report_thread_failure(lua_State* thread) noexcept {
    try {
        std::string text = error_text(thread, -1);
        lua_cpcall(thread, log_thread_failure, &text);
    } catch (...) {
        std::string text = "not enough memory";
        lua_cpcall(thread, log_thread_failure, &text);
    }
}

// The procedure of every script thread. Its protected call is not counted as a call in flight, and
// a failure leaves the sections as they are.
uint32_t vek_lua_threadfunc(void* argument) {
    auto* thread = static_cast<lua_State*>(argument);
    auto* main = static_cast<lua_State*>(lua_touserdata(thread, kMainStateSlot));
    const int status = lua_pcall(thread, 0, 0, 0);
    if (status != 0) {
        report_thread_failure(thread);
    }
    lua_settop(thread, kMainStateSlot);
    release_anchor(thread, thread);
    // A teardown asked for while this thread ran closes the interpreter here.
    interpreter_release(main);
    return status == 0 ? 1 : 0;
}

// The interpreter is held from before the thread starts until its procedure ends, so that no
// teardown closes it underneath. Null when the thread cannot be started.
platform::Thread* start_script_thread(lua_State* main, lua_State* thread) noexcept {
    try {
        interpreter_hold(main);
        platform::Thread* handle = platform::thread_create(vek_lua_threadfunc, thread);
        if (handle == nullptr) {
            interpreter_release(main);
        }
        return handle;
    } catch (...) {
        return nullptr;
    }
}

// The thread is made from the calling thread, which shares the main state's globals, rather than
// on the main state itself: another OS thread may be running on that state's stack, and an error
// raised there would unwind that thread's frames.
int thread_create_thread(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_State* main = check_script_interpreter(L, check_script_session(L));
    // Looked up now: what the global becomes later does not change what the thread runs.
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    auto* handle = new_object<platform::Thread*>(L, kThreadType);
    lua_State* thread = lua_newthread(L);
    anchor(L, thread, -1);
    lua_pop(L, 1);
    lua_pushlightuserdata(thread, main);
    lua_pushvalue(L, -2);
    lua_xmove(L, thread, 1);
    *handle = start_script_thread(main, thread);
    if (*handle == nullptr) {
        release_anchor(L, thread);
    }
    return 1;
}

platform::Thread** check_thread(lua_State* L) {
    return static_cast<platform::Thread**>(luaL_checkudata(L, 1, kThreadType));
}

int hthread_wait(lua_State* L) {
    platform::Thread* handle = *check_thread(L);
    const uint32_t timeout = wait_time(L);
    const uint32_t result = platform::thread_wait(handle, timeout);
    lua_pushnumber(L, result);
    return 1;
}

// The thread runs on after its handle is closed and cleans up after itself.
int hthread_close(lua_State* L) {
    platform::Thread** handle = check_thread(L);
    platform::thread_close(*handle);
    *handle = nullptr;
    return 0;
}

// Reset by hand and not signalled: nothing signals it, so a wait lasts its full time-out.
int thread_create_event(lua_State* L) {
    auto* handle = new_object<platform::Event*>(L, kEventType);
    *handle = platform::event_create(true, false);
    return 1;
}

platform::Event** check_event(lua_State* L) {
    return static_cast<platform::Event**>(luaL_checkudata(L, 1, kEventType));
}

int hevent_wait(lua_State* L) {
    platform::Event* handle = *check_event(L);
    const uint32_t timeout = wait_time(L);
    platform::event_wait(handle, timeout);
    return 0;
}

// Also the finaliser of an event the script never deleted; a deleted event waits no more.
int hevent_delete(lua_State* L) {
    platform::Event** handle = check_event(L);
    platform::event_close(*handle);
    *handle = nullptr;
    return 0;
}

// Makes the section inside the object and lists it; false, with nothing made, when memory for
// either is refused.
bool make_section(ORVSESSION* session, const void* interpreter, SectionObject* object) noexcept {
    platform::CriticalSection* section = nullptr;
    try {
        section = new (object->storage) platform::CriticalSection;
    } catch (...) {
        return false;
    }
    if (!vek_lua_add_critical_section(session, interpreter, section)) {
        section->~CriticalSection();
        return false;
    }
    object->section = section;
    return true;
}

// The section list refers to the object's storage, so the object is anchored until it is deleted;
// the interpreter's closing deletes what is still listed.
int thread_create_critical_section(lua_State* L) {
    ORVSESSION* session = check_script_session(L);
    auto* object = new_object<SectionObject>(L, kCriticalSectionType);
    anchor(L, object, -1);
    if (!make_section(session, interpreter_identity(L), object)) {
        release_anchor(L, object);
        return luaL_error(L, "not enough memory");
    }
    return 1;
}

SectionObject* check_live_section(lua_State* L) {
    auto* object = static_cast<SectionObject*>(luaL_checkudata(L, 1, kCriticalSectionType));
    if (object->section == nullptr) {
        luaL_error(L, "the critical section has been deleted");
    }
    return object;
}

int section_enter(lua_State* L) {
    platform::CriticalSection* section = check_live_section(L)->section;
    section->enter();
    vek_lua_mark_critical_section(section, 1);
    return 0;
}

// A thread that does not own the section leaves nothing: that would release another thread's
// hold. The owner clears the mark before it lets go, so that it never overwrites the mark of the
// thread that enters next.
int section_leave(lua_State* L) {
    platform::CriticalSection* section = check_live_section(L)->section;
    if (section->owned_by_current_thread()) {
        vek_lua_mark_critical_section(section, 0);
        section->leave();
    }
    return 0;
}

// Unlisted before it is destroyed, so that the list never holds a destroyed section. What the
// calling thread still holds of it is let go first: destroying a held lock is undefined for the
// POSIX lock behind a section, while a Windows section may be deleted by its owner.
int section_delete(lua_State* L) {
    SectionObject* object = check_live_section(L);
    ORVSESSION* session = check_script_session(L);
    vek_lua_remove_critical_section(session, object->section);
    while (object->section->leave()) {
    }
    object->section->~CriticalSection();
    object->section = nullptr;
    release_anchor(L, object);
    return 0;
}

constexpr luaL_Reg kThreadMethods[] = {
    {"wait", hthread_wait},
    {nullptr, nullptr},
};

constexpr luaL_Reg kEventMethods[] = {
    {"wait", hevent_wait},
    {"delete", hevent_delete},
    {nullptr, nullptr},
};

constexpr luaL_Reg kSectionMethods[] = {
    {"enter", section_enter},
    {"leave", section_leave},
    {"delete", section_delete},
    {nullptr, nullptr},
};

constexpr luaL_Reg kThreadFunctions[] = {
    {"create_thread", thread_create_thread},
    {"create_event", thread_create_event},
    {"create_critical_section", thread_create_critical_section},
    {nullptr, nullptr},
};

}  // namespace

int open_thread_module(lua_State* L) {
    register_object_type(L, kThreadType, kThreadMethods, hthread_close);
    register_object_type(L, kEventType, kEventMethods, hevent_delete);
    register_object_type(L, kCriticalSectionType, kSectionMethods, nullptr);
    luaL_register(L, "thread", kThreadFunctions);
    lua_pop(L, 1);
    return 0;
}
