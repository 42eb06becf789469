// rsa_decrypt, rc4_update, b64_encode and b64_decode hand their results back by writing over
// the bytes of a string the script passed, because the client scripts are written that way.
// Lua keeps one object per distinct string content and hashes it once, so such a write is
// visible through every value sharing that object: a literal with the same content changes with
// it, and the changed string equals only itself (not a fresh string with the same bytes) and
// breaks any table it is a key of. Scripts therefore pass freshly made strings of the needed
// size and read them back (string.sub copies are ordinary strings again). Writes never go past
// the string's length; an out string too short for the result is an argument error.
#include "modules/crypt_module.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "crypto/adler32.h"
#include "crypto/base64.h"
#include "crypto/hex.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/rsa.h"
#include "lauxlib.h"
#include "modules/object_type.h"

namespace {

constexpr const char* kMd5Type = "md5context*";
constexpr const char* kRc4Type = "rc4*";
// Only this many key bytes can reach the RC4 schedule; longer keys add nothing.
constexpr size_t kRc4KeyReach = sizeof(Rc4State::K);

// A string argument whose length the primitives' 32-bit counts can carry.
const char* check_bytes(lua_State* L, int index, size_t* length) {
    const char* bytes = luaL_checklstring(L, index, length);
    luaL_argcheck(L, *length <= static_cast<size_t>(std::numeric_limits<int32_t>::max()), index,
                  "string too long");
    return bytes;
}

// The bytes of a string argument, to be written over in place.
char* check_writable(lua_State* L, int index, size_t* length) {
    return const_cast<char*>(check_bytes(L, index, length));
}

Md5Context* check_md5(lua_State* L, int index) {
    return static_cast<Md5Context*>(luaL_checkudata(L, index, kMd5Type));
}

Rc4State* check_rc4(lua_State* L, int index) {
    return static_cast<Rc4State*>(luaL_checkudata(L, index, kRc4Type));
}

int crypt_md5_start(lua_State* L) {
    auto* context = static_cast<Md5Context*>(lua_newuserdata(L, sizeof(Md5Context)));
    MD5Init(context);
    luaL_getmetatable(L, kMd5Type);
    lua_setmetatable(L, -2);
    return 1;
}

int crypt_md5_update(lua_State* L) {
    Md5Context* context = check_md5(L, 1);
    size_t length = 0;
    const char* data = check_bytes(L, 2, &length);
    MD5Update(context, data, static_cast<int32_t>(length));
    return 0;
}

// The digest bytes at keys 0 to 15, as the scripts index them.
int crypt_md5_finish(lua_State* L) {
    Md5Context* context = check_md5(L, 1);
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, context);
    lua_createtable(L, kMd5DigestSize - 1, 1);
    for (int index = 0; index < kMd5DigestSize; ++index) {
        lua_pushnumber(L, digest[index]);
        lua_rawseti(L, -2, index);
    }
    return 1;
}

// A block whose value is not below the modulus is left as it was: the primitive's refusal is
// the script's only sign, by design.
int crypt_rsa_decrypt(lua_State* L) {
    size_t length = 0;
    char* block = check_writable(L, 1, &length);
    luaL_argcheck(L, length >= static_cast<size_t>(kRsaBlockSize), 1,
                  "block of at least 128 bytes expected");
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    int32_t out_length = kRsaBlockSize;
    rsa_public_block(bytes, &out_length, bytes, kRsaBlockSize);
    return 0;
}

int crypt_adler_crc(lua_State* L) {
    size_t length = 0;
    const char* data = check_bytes(L, 1, &length);
    lua_pushnumber(L, static_cast<int32_t>(adler32(data, static_cast<int32_t>(length))));
    return 1;
}

bool is_hex_flag(lua_Number flag) { return std::trunc(flag) == 1.0; }

// The key bytes of rc4_start: the text itself, or with the hex flag its decoding, half the
// text's length (rounded down) long.
size_t rc4_key_length(size_t text_length, bool hex) { return hex ? text_length / 2 : text_length; }

// Only the key bytes that reach the schedule are prepared, hex digits from a bounded copy; a
// zero byte inside a hex text ends its digits, and the key bytes after it are zero.
void rc4_setup_from_text(Rc4State* state, const char* text, size_t text_length, bool hex) {
    const size_t full_length = rc4_key_length(text_length, hex);
    const size_t key_length = full_length < kRc4KeyReach ? full_length : kRc4KeyReach;
    if (!hex) {
        rc4_setup(state, text, static_cast<int32_t>(key_length));
        return;
    }
    char digits[2 * kRc4KeyReach + 1] = {};
    std::memcpy(digits, text, 2 * key_length);
    uint8_t key[kRc4KeyReach] = {};
    hex_decode(digits, key);
    rc4_setup(state, key, static_cast<int32_t>(key_length));
}

// An empty key (or a hex text shorter than two digits) is an argument error: the primitive
// refuses it and would leave a state that passes data through unenciphered.
int crypt_rc4_start(lua_State* L) {
    size_t text_length = 0;
    const char* text = luaL_checklstring(L, 1, &text_length);
    const bool hex = is_hex_flag(luaL_optnumber(L, 2, 0));
    luaL_argcheck(L, rc4_key_length(text_length, hex) > 0, 1, "key of at least one byte expected");
    auto* state = static_cast<Rc4State*>(lua_newuserdata(L, sizeof(Rc4State)));
    rc4_setup_from_text(state, text, text_length, hex);
    luaL_getmetatable(L, kRc4Type);
    lua_setmetatable(L, -2);
    return 1;
}

int crypt_rc4_update(lua_State* L) {
    Rc4State* state = check_rc4(L, 1);
    size_t length = 0;
    char* data = check_writable(L, 2, &length);
    rc4_crypt(state, data, static_cast<int32_t>(length));
    return 0;
}

int crypt_rc4_next_byte(lua_State* L) {
    Rc4State* state = check_rc4(L, 1);
    lua_pushnumber(L, state->next_byte(state));
    return 1;
}

// The out string must hold the text and its terminating zero: 4 per started group of three
// input bytes, plus one. Lengths are counted in size_t, which cannot overflow here.
int crypt_b64_encode(lua_State* L) {
    size_t length = 0;
    const char* data = check_bytes(L, 1, &length);
    size_t out_length = 0;
    char* out = check_writable(L, 2, &out_length);
    luaL_argcheck(L, out_length >= (length + 2) / 3 * 4 + 1, 2, "out string too short");
    base64_encode(data, static_cast<int32_t>(length), out);
    return 0;
}

// The text is read up to its first zero byte; the out string must hold 3 bytes per started
// group of four characters. Decoding into the text itself is safe: each group is written behind
// the characters still to be read.
int crypt_b64_decode(lua_State* L) {
    size_t length = 0;
    const char* text = check_bytes(L, 1, &length);
    size_t out_length = 0;
    char* out = check_writable(L, 2, &out_length);
    const size_t text_length = std::strlen(text);
    luaL_argcheck(L, out_length >= (text_length + 3) / 4 * 3, 2, "out string too short");
    base64_decode(text, reinterpret_cast<uint8_t*>(out));
    return 0;
}

const luaL_Reg kMd5Methods[] = {
    {"update", crypt_md5_update},
    {"finish", crypt_md5_finish},
    {nullptr, nullptr},
};

const luaL_Reg kRc4Methods[] = {
    {"update", crypt_rc4_update},
    {"next_byte", crypt_rc4_next_byte},
    {nullptr, nullptr},
};

const luaL_Reg kCryptFunctions[] = {
    {"md5_start", crypt_md5_start},   {"md5_update", crypt_md5_update},
    {"md5_finish", crypt_md5_finish}, {"rsa_decrypt", crypt_rsa_decrypt},
    {"adler_crc", crypt_adler_crc},   {"rc4_start", crypt_rc4_start},
    {"rc4_update", crypt_rc4_update}, {"b64_encode", crypt_b64_encode},
    {"b64_decode", crypt_b64_decode}, {nullptr, nullptr},
};

}  // namespace

int open_crypt_module(lua_State* L) {
    // The objects are plain memory of their userdata: no finaliser.
    register_object_type(L, kMd5Type, kMd5Methods, nullptr);
    register_object_type(L, kRc4Type, kRc4Methods, nullptr);
    luaL_register(L, "crypt", kCryptFunctions);
    lua_pop(L, 1);
    return 0;
}
