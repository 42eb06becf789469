#include "script/chunk_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "script/chunk_codec.h"

namespace {

// Long enough for a chunk name that Lua itself would show whole; longer ones are cut.
constexpr size_t kMessageSize = 512;

// A status whose message is not yet on the stack: it is pushed once every C++ object is gone.
struct Refusal {
    int status = 0;
    char message[kMessageSize] = {};

    void set(int refusal_status, const char* text) {
        status = refusal_status;
        std::snprintf(message, sizeof message, "%s", text);
    }
};

struct NativeReader {
    const std::vector<uint8_t>* bytes;
    bool done;
};

const char* read_native(lua_State*, void* data, size_t* size) {
    auto* reader = static_cast<NativeReader*>(data);
    if (reader->done) {
        *size = 0;
        return nullptr;
    }
    reader->done = true;
    *size = reader->bytes->size();
    return reinterpret_cast<const char*>(reader->bytes->data());
}

bool is_precompiled(const uint8_t* chunk, size_t size) {
    return size > 0 && chunk[0] == kCanonicalChunkHeader[0];
}

// lua_load does its work in protected mode and raises nothing; the converted chunk is freed before
// any later call that could.
int convert_and_load(lua_State* state, const uint8_t* chunk, size_t size, const char* chunk_name,
                     Refusal& refusal) noexcept {
    if (!is_precompiled(chunk, size)) {
        refusal.set(LUA_ERRSYNTAX, kParserNotLoaded);
        return refusal.status;
    }
    try {
        std::vector<uint8_t> native;
        const ChunkStatus status = chunk_to_native(chunk, size, native);
        if (status != ChunkStatus::kOk) {
            refusal.set(status == ChunkStatus::kNotEnoughMemory ? LUA_ERRMEM : LUA_ERRSYNTAX,
                        chunk_error_message(status, chunk_name).c_str());
            return refusal.status;
        }
        NativeReader reader{&native, false};
        return lua_load(state, read_native, &reader, chunk_name);
    } catch (...) {
        refusal.set(LUA_ERRMEM, chunk_status_reason(ChunkStatus::kNotEnoughMemory));
    }
    return refusal.status;
}

struct PendingText {
    const char* text;
};

int raise_text(lua_State* state) {
    lua_pushstring(state, static_cast<PendingText*>(lua_touserdata(state, 1))->text);
    return lua_error(state);
}

// Leaves the refusal's message on top without raising: the push runs protected, and should its
// memory be refused, Lua's own memory message (made at start-up) takes its place.
int push_refusal(lua_State* state, const Refusal& refusal) {
    PendingText pending{refusal.message};
    const int status = lua_cpcall(state, raise_text, &pending);
    return status == LUA_ERRMEM ? LUA_ERRMEM : refusal.status;
}

// A first line beginning with "#" (a Unix interpreter line) is skipped with its end, as
// luaL_loadfile skips it before a precompiled chunk.
void skip_comment_line(std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes[0] != '#') {
        return;
    }
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
    if (end != bytes.end()) {
        ++end;
    }
    bytes.erase(bytes.begin(), end);
}

bool read_all(std::FILE* file, std::vector<uint8_t>& bytes) {
    uint8_t block[4096];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + count);
    }
    return std::ferror(file) == 0;
}

void refuse_file(Refusal& refusal, const char* what, const char* shown_name, int error_number) {
    refusal.status = LUA_ERRFILE;
    std::snprintf(refusal.message, sizeof refusal.message, "cannot %s %s: %s", what, shown_name,
                  std::strerror(error_number));
}

int load_file_bytes(lua_State* state, const char* filename, const char* chunk_name,
                    Refusal& refusal) noexcept {
    // Lua's messages name the file as the chunk name shows it: without its "@" or "=".
    const char* shown_name = chunk_name + 1;
    std::FILE* file = filename != nullptr ? std::fopen(filename, "rb") : stdin;
    if (file == nullptr) {
        refuse_file(refusal, "open", shown_name, errno);
        return refusal.status;
    }
    int status = 0;
    try {
        std::vector<uint8_t> bytes;
        if (read_all(file, bytes)) {
            skip_comment_line(bytes);
            status = convert_and_load(state, bytes.data(), bytes.size(), chunk_name, refusal);
        } else {
            refuse_file(refusal, "read", shown_name, errno);
            status = refusal.status;
        }
    } catch (...) {
        refusal.set(LUA_ERRMEM, chunk_status_reason(ChunkStatus::kNotEnoughMemory));
        status = refusal.status;
    }
    if (filename != nullptr) {
        std::fclose(file);
    }
    return status;
}

}  // namespace

int load_chunk(lua_State* state, const void* chunk, size_t size, const char* chunk_name) {
    Refusal refusal;
    const int status = convert_and_load(state, static_cast<const uint8_t*>(chunk), size,
                                        chunk_name != nullptr ? chunk_name : "?", refusal);
    return refusal.status != 0 ? push_refusal(state, refusal) : status;
}

int load_chunk_file(lua_State* state, const char* filename) {
    if (filename != nullptr) {
        lua_pushfstring(state, "@%s", filename);
    } else {
        lua_pushliteral(state, "=stdin");
    }
    const int name_index = lua_gettop(state);
    Refusal refusal;
    int status = load_file_bytes(state, filename, lua_tostring(state, name_index), refusal);
    if (refusal.status != 0) {
        status = push_refusal(state, refusal);
    }
    lua_remove(state, name_index);
    return status;
}
