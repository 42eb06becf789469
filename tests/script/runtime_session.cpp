#include "script/runtime_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "core/internal_record.h"
#include "core/memory.h"
#include "modules/module_registry.h"
#include "script/call_threads.h"
#include "script/protected_call.h"
#include "script/script_runtime.h"
#include "support/lua_chunks.h"

namespace {

std::set<void*>& live() {
    static std::set<void*> blocks;
    return blocks;
}

}  // namespace

void CountingHost::reset() {
    const std::lock_guard<std::mutex> guard(mutex);
    allocations = 0;
    frees = 0;
    grants_left = -1;
    logged.clear();
    live().clear();
}

void* CountingHost::alloc(uint32_t size) {
    const std::lock_guard<std::mutex> guard(mutex);
    if (grants_left == 0) {
        return nullptr;
    }
    if (grants_left > 0) {
        --grants_left;
    }
    ++allocations;
    void* block = std::malloc(size == 0 ? 1 : size);
    live().insert(block);
    return block;
}

void CountingHost::free(void* block) {
    const std::lock_guard<std::mutex> guard(mutex);
    if (block == nullptr) {
        return;
    }
    ++frees;
    live().erase(block);
    std::free(block);
}

void CountingHost::log(ORVSESSION*, uint32_t, const char* text) {
    const std::lock_guard<std::mutex> guard(mutex);
    logged.emplace_back(text);
}

std::vector<std::string> CountingHost::lines() {
    const std::lock_guard<std::mutex> guard(mutex);
    return logged;
}

long CountingHost::live_blocks() {
    const std::lock_guard<std::mutex> guard(mutex);
    return static_cast<long>(live().size());
}

RuntimeSession::RuntimeSession() {
    CountingHost::reset();
    std::random_device random;
    cache_dir_ = std::filesystem::temp_directory_path() /
                 ("corvane-runtime-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directory(cache_dir_);
    const std::u16string dir = cache_dir_.u16string();
    std::memcpy(session.cache_dir, dir.c_str(), (dir.size() + 1) * sizeof(char16_t));
    session.app_id = 1;
    session.debug_level = 0xFFFFFFFF;
    session.log_callback = CountingHost::log;
    session.alloc_callback = CountingHost::alloc;
    session.free_callback = CountingHost::free;
    session.internal = static_cast<ORVINTERNAL*>(sdk_alloc(&session, sizeof(ORVINTERNAL)));
    std::memset(session.internal, 0, sizeof(ORVINTERNAL));
    session.internal->sdk_state = ORV_STATE_RUNNING;
}

RuntimeSession::~RuntimeSession() {
    if (session.internal != nullptr) {
        script_close(&session);
        free_internal(&session);
    }
    std::error_code ignored;
    std::filesystem::remove_all(cache_dir_, ignored);
}

ScriptPackageInfo RuntimeSession::package(const std::vector<uint8_t>& bytes) {
    ScriptPackageInfo info{};
    info.valid = 1;
    info.content_length = static_cast<int32_t>(bytes.size());
    info.payload = static_cast<uint8_t*>(sdk_alloc(&session, static_cast<uint32_t>(bytes.size() + 1)));
    if (info.payload != nullptr) {
        std::copy(bytes.begin(), bytes.end(), info.payload);
        info.payload[bytes.size()] = 0;
    }
    return info;
}

int32_t RuntimeSession::start(std::string_view source) {
    return start_chunk(test_support::compile_lua(source, "clientscript"));
}

int32_t RuntimeSession::start_chunk(const std::vector<uint8_t>& chunk) {
    ScriptPackageInfo info = package(chunk);
    if (const int32_t result = script_run(&session, &info)) {
        return result;
    }
    if (const int32_t result = script_register_modules(&session)) {
        return result;
    }
    return script_create_call_threads(&session);
}

std::string RuntimeSession::call(const char* global, int slot) {
    lua_State* thread = call_thread(slot);
    const int base = lua_gettop(thread);
    lua_getglobal(thread, global);
    std::string error;
    if (vek_lua_pcall_safe(&session, thread, 0, LUA_MULTRET, 0, &error) != 0) {
        if (session.internal != nullptr) {
            lua_settop(thread, base);
        }
        return "error: " + error;
    }
    if (session.internal == nullptr) {
        return "torn down";
    }
    std::string text;
    for (int index = base + 1; index <= lua_gettop(thread); ++index) {
        lua_getglobal(thread, "tostring");
        lua_pushvalue(thread, index);
        lua_call(thread, 1, 1);
        text.append(index > base + 1 ? "," : "").append(lua_tostring(thread, -1));
        lua_pop(thread, 1);
    }
    lua_settop(thread, base);
    return text;
}

lua_State* RuntimeSession::state() const {
    return session.internal != nullptr ? static_cast<lua_State*>(session.internal->script_state) : nullptr;
}
