#include "modules/bit_module.h"

#include <cstdint>

#include "lauxlib.h"
#include "modules/number_conversion.h"

namespace {

uint32_t check_bits(lua_State* L, int index) { return truncate_to_low32(luaL_checknumber(L, index)); }

int push_bits(lua_State* L, uint32_t bits) {
    lua_pushnumber(L, static_cast<int32_t>(bits));
    return 1;
}

int bit_cast(lua_State* L) { return push_bits(L, check_bits(L, 1)); }

int bit_bnot(lua_State* L) { return push_bits(L, ~check_bits(L, 1)); }

template <typename Combine>
int fold_arguments(lua_State* L, Combine combine) {
    const int count = lua_gettop(L);
    uint32_t bits = check_bits(L, 1);
    for (int index = 2; index <= count; ++index) {
        bits = combine(bits, check_bits(L, index));
    }
    return push_bits(L, bits);
}

int bit_band(lua_State* L) {
    return fold_arguments(L, [](uint32_t a, uint32_t b) { return a & b; });
}

int bit_bor(lua_State* L) {
    return fold_arguments(L, [](uint32_t a, uint32_t b) { return a | b; });
}

int bit_bxor(lua_State* L) {
    return fold_arguments(L, [](uint32_t a, uint32_t b) { return a ^ b; });
}

// The count is converted before the value, so a missing count is the error reported.
template <typename Shift>
int shift_arguments(lua_State* L, Shift shift) {
    const unsigned count = check_bits(L, 2) & 31u;
    const uint32_t bits = check_bits(L, 1);
    return push_bits(L, shift(bits, count));
}

int bit_lshift(lua_State* L) {
    return shift_arguments(L, [](uint32_t bits, unsigned count) { return bits << count; });
}

int bit_rshift(lua_State* L) {
    return shift_arguments(L, [](uint32_t bits, unsigned count) { return bits >> count; });
}

int bit_arshift(lua_State* L) {
    return shift_arguments(L, [](uint32_t bits, unsigned count) {
        return static_cast<uint32_t>(static_cast<int32_t>(bits) >> count);
    });
}

const luaL_Reg kBitFunctions[] = {
    {"cast", bit_cast},
    {"bnot", bit_bnot},
    {"band", bit_band},
    {"bor", bit_bor},
    {"bxor", bit_bxor},
    {"lshift", bit_lshift},
    {"rshift", bit_rshift},
    {"arshift", bit_arshift},
    // The "i" names are older spellings the scripts still use; irshift is the arithmetic shift.
    {"irshift", bit_arshift},
    {"ilshift", bit_lshift},
    {"iband", bit_band},
    {"ibor", bit_bor},
    {"ibxor", bit_bxor},
    {nullptr, nullptr},
};

}  // namespace

int open_bit_module(lua_State* L) {
    luaL_register(L, "bit", kBitFunctions);
    lua_pop(L, 1);
    return 0;
}
