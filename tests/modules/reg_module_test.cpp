// The reg module on the real registry store (on POSIX a temporary SQLite file; under Wine the
// prefix's registry): defaults stored for missing and empty values, type mismatches, the text
// room, number conversions, the log lines and the argument errors.
#include "modules/reg_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/records.h"
#include "module_test_host.h"
#include "modules/registry_values.h"
#include "platform/registry.h"
#include "platform/registry_sandbox.h"
#include "script/lua_test_state.h"
#include "script/session_global.h"

namespace {

using platform::kRegistryDword;
using platform::kRegistryQword;
using platform::kRegistryString;

using module_test::caught_error_script;
using module_test::LogLine;
using module_test::record_log;
using module_test::RecordingSession;

struct StoredValue {
    uint32_t type;
    std::string bytes;
    bool operator==(const StoredValue&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredValue& value) {
    out << "type " << value.type << ", " << value.bytes.size() << " bytes:";
    for (const unsigned char byte : value.bytes) {
        out << ' ' << static_cast<int>(byte);
    }
    return out;
}

struct KeyCloser {
    void operator()(platform::RegistryKey* key) const { platform::registry_close_key(key); }
};
using Key = std::unique_ptr<platform::RegistryKey, KeyCloser>;

void store(const std::string& name, const StoredValue& value) {
    const Key key(platform::registry_open_key(kRegistryKeyPath));
    // Windows counts a zero byte just past a text into it; a byte that is not zero keeps a text
    // without its zero byte as it is.
    const std::string data = value.bytes + 'X';
    ASSERT_TRUE(platform::registry_set_value(key.get(), name.c_str(), value.type, data.data(),
                                             static_cast<uint32_t>(value.bytes.size())));
}

std::optional<StoredValue> stored(const std::string& name) {
    const Key key(platform::registry_open_key(kRegistryKeyPath));
    uint32_t type = 0;
    uint32_t size = 0;
    std::string bytes(8192, '\0');
    if (platform::registry_query_value(key.get(), name.c_str(), &type, bytes.data(),
                                       static_cast<uint32_t>(bytes.size()),
                                       &size) != platform::RegistryQuery::kRead) {
        return std::nullopt;
    }
    bytes.resize(size);
    return StoredValue{type, bytes};
}

std::string le(uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

StoredValue dword(uint32_t value) { return {kRegistryDword, le(value, 4)}; }
StoredValue qword(uint64_t value) { return {kRegistryQword, le(value, 8)}; }
StoredValue text(const std::string& characters) { return {kRegistryString, characters + '\0'}; }

const LogLine kGetIntError{192, "vek_lua_reg_get_int(): error reading from registry\n"};
const LogLine kGetStringError{192, "vek_lua_reg_get_string(): error reading from registry\n"};

class RegModule : public testing::Test {
protected:
    RegModule() {
        host_.session.log_callback = record_log;
        host_.session.debug_level = 0xFFFFFFFF;
        lua_State* L = state_.get();
        open_reg_module(L);
        publish_session(L, &host_.session);
    }

    // Runs source with the global N holding name; its results as run_source joins them.
    std::string run(const std::string& source, const std::string& name = "unused") {
        lua_pushstring(state_.get(), name.c_str());
        lua_setglobal(state_.get(), "N");
        return lua_test::run_source(state_.get(), source);
    }

    RegistrySandbox sandbox_;
    RecordingSession host_;
    lua_test::StatePointer state_ = lua_test::open_state();
};

// One getter call on a name that holds `before` (or nothing), in `N`.
struct GetterCase {
    const char* label;
    std::optional<StoredValue> before;
    const char* call;
    const char* result;
    std::optional<StoredValue> after;
    std::vector<LogLine> log;
};

TEST_F(RegModule, GettersReturnTheStoredValueOrStoreTheDefault) {
    const std::string long_text(1023, 'L');
    const std::string room_without_zero(1024, 'R');
    const std::vector<GetterCase> cases = {
        // Missing values: the default, converted, is returned and stored.
        {"missing int", std::nullopt, "reg.get_int(N, 5)", "5", dword(5), {}},
        {"default truncated", std::nullopt, "reg.get_int(N, 2.9)", "2", dword(2), {}},
        {"negative default truncated", std::nullopt, "reg.get_int(N, -2.9)", "-2", dword(0xFFFFFFFE), {}},
        {"default cut to 32 bits", std::nullopt, "reg.get_int(N, 2^32 + 7)", "7", dword(7), {}},
        {"default beyond 64 bits", std::nullopt, "reg.get_int(N, 1e20)", "0", dword(0), {}},
        {"default as text", std::nullopt, "reg.get_int(N, ' 12 ')", "12", dword(12), {}},
        {"missing int64", std::nullopt, "reg.get_int64(N, 5)", "5", qword(5), {}},
        {"int64 beyond range",
         std::nullopt,
         "reg.get_int64(N, 2^63) == 2^63",
         "true",
         qword(0x8000000000000000ull),
         {}},
        {"missing text", std::nullopt, "reg.get_string(N, 'hello')", "hello", text("hello"), {}},
        {"empty default", std::nullopt, "reg.get_string(N, '')", "", text(""), {}},
        {"number as default text", std::nullopt, "reg.get_string(N, 42)", "42", text("42"), {}},
        {"default up to its zero byte", std::nullopt, "reg.get_string(N, 'a\\0b')", "a", text("a"), {}},
        // Stored values of the wanted type are read and left alone.
        {"stored int", dword(5), "reg.get_int(N, 7)", "5", dword(5), {}},
        {"int is signed", dword(0xFFFFFFFF), "reg.get_int(N, 7)", "-1", dword(0xFFFFFFFF), {}},
        {"short dword",
         StoredValue{kRegistryDword, le(0x0102, 2)},
         "reg.get_int(N, 7)",
         "258",
         StoredValue{kRegistryDword, le(0x0102, 2)},
         {}},
        {"stored int64", qword(1ull << 40), "reg.get_int64(N, 1) == 2^40", "true", qword(1ull << 40), {}},
        {"int64 is unsigned", qword(~0ull), "reg.get_int64(N, 1) == 2^64", "true", qword(~0ull), {}},
        {"stored text", text("abc"), "reg.get_string(N, 'z')", "abc", text("abc"), {}},
        {"one zero byte is a value", text(""), "reg.get_string(N, 'z')", "", text(""), {}},
        {"text filling the room",
         text(long_text),
         "reg.get_string(N, 'z') == string.rep('L', 1023)",
         "true",
         text(long_text),
         {}},
        {"room without a zero byte",
         StoredValue{kRegistryString, room_without_zero},
         "reg.get_string(N, 'z') == string.rep('R', 1024)",
         "true",
         StoredValue{kRegistryString, room_without_zero},
         {}},
        // Empty values count as missing: the default is stored over them.
        {"empty dword", StoredValue{kRegistryDword, ""}, "reg.get_int(N, 3)", "3", dword(3), {}},
        {"empty text", StoredValue{kRegistryString, ""}, "reg.get_string(N, 'd')", "d", text("d"), {}},
        // Another type, or a value too large for the room: 0 or "", logged, the value kept.
        {"text read as int", text("abc"), "reg.get_int(N, 5)", "0", text("abc"), {kGetIntError}},
        {"dword read as int64", dword(5), "reg.get_int64(N, 5)", "0", dword(5), {kGetIntError}},
        {"qword read as int", qword(5), "reg.get_int(N, 5)", "0", qword(5), {kGetIntError}},
        {"dword read as text", dword(5), "reg.get_string(N, 'd')", "", dword(5), {kGetStringError}},
        {"dword of eight bytes",
         StoredValue{kRegistryDword, le(9, 8)},
         "reg.get_int(N, 5)",
         "0",
         StoredValue{kRegistryDword, le(9, 8)},
         {kGetIntError}},
        {"text beyond the room",
         text(long_text + "L"),
         "reg.get_string(N, 'd')",
         "",
         text(long_text + "L"),
         {kGetStringError}},
    };
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = sandbox_.unique(c.label);
        if (c.before) {
            store(name, *c.before);
        }
        host_.log.clear();
        EXPECT_EQ(run(std::string("return ") + c.call, name), c.result);
        EXPECT_EQ(stored(name), c.after);
        EXPECT_EQ(host_.log, c.log);
    }
}

// The room holds 1024 bytes: a longer default is handed back cut to the room, though stored whole.
TEST_F(RegModule, ADefaultLongerThanTheRoomIsCutToIt) {
    const std::string name = sandbox_.unique("long default");
    EXPECT_EQ(run("return reg.get_string(N, string.rep('d', 2000)) == string.rep('d', 1024)", name),
              "true");
    EXPECT_EQ(stored(name), text(std::string(2000, 'd')));
}

TEST_F(RegModule, AStoredValueIsReadBackBySecondCall) {
    const std::string name = sandbox_.unique("twice");
    EXPECT_EQ(run("return reg.get_int(N, 5), reg.get_int(N, 7)", name), "5,5");
    EXPECT_EQ(run("return reg.get_string(N .. 's', ''), reg.get_string(N .. 's', 'x')", name), ",");
    EXPECT_EQ(stored(name + "s"), text(""));
}

struct SetterCase {
    const char* label;
    std::optional<StoredValue> before;
    const char* calls;  // the setter's result, then what a getter reads back
    const char* result;
    StoredValue after;
};

TEST_F(RegModule, SettersStoreAndReportSuccess) {
    const std::vector<SetterCase> cases = {
        {"int -1", std::nullopt, "reg.set_int(N, -1), reg.get_int(N, 0)", "true,-1", dword(0xFFFFFFFF)},
        {"int truncated", std::nullopt, "reg.set_int(N, -7.9), reg.get_int(N, 0)", "true,-7",
         dword(static_cast<uint32_t>(-7))},
        {"int cut to 32 bits", std::nullopt, "reg.set_int(N, 2^32 + 1), reg.get_int(N, 0)", "true,1",
         dword(1)},
        {"int from text", std::nullopt, "reg.set_int(N, '7'), reg.get_int(N, 0)", "true,7", dword(7)},
        {"int64 -1", std::nullopt, "reg.set_int64(N, -1), reg.get_int64(N, 0) == 2^64", "true,true",
         qword(~0ull)},
        {"int64 large", std::nullopt, "reg.set_int64(N, 2^53), reg.get_int64(N, 0) == 2^53", "true,true",
         qword(1ull << 53)},
        {"int64 beyond range", std::nullopt, "reg.set_int64(N, -1e30), reg.get_int64(N, 0) == 2^63",
         "true,true", qword(0x8000000000000000ull)},
        {"text", std::nullopt, "reg.set_string(N, 'value'), reg.get_string(N, '')", "true,value",
         text("value")},
        {"number as text", std::nullopt, "reg.set_string(N, 12.5), reg.get_string(N, '')", "true,12.5",
         text("12.5")},
        {"text up to its zero byte", std::nullopt, "reg.set_string(N, 'a\\0b'), reg.get_string(N, '')",
         "true,a", text("a")},
        {"empty text", std::nullopt, "reg.set_string(N, ''), reg.get_string(N, 'x')", "true,", text("")},
        // A setter replaces a value of any type.
        {"int over text", text("old"), "reg.set_int(N, 3), reg.get_int(N, 0)", "true,3", dword(3)},
        {"text over int64", qword(3), "reg.set_string(N, 'new'), reg.get_string(N, '')", "true,new",
         text("new")},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = sandbox_.unique(c.label);
        if (c.before) {
            store(name, *c.before);
        }
        host_.log.clear();
        EXPECT_EQ(run(std::string("return ") + c.calls, name), c.result);
        EXPECT_EQ(stored(name), c.after);
        EXPECT_TRUE(host_.log.empty());
    }
}

TEST_F(RegModule, ReportsArgumentErrorsInTheStandardForm) {
    struct Case {
        const char* call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"reg.get_int()", "bad argument #1 to 'get_int' (string expected, got no value)"},
        {"reg.get_int('x')", "bad argument #2 to 'get_int' (number expected, got no value)"},
        {"reg.get_int({}, nil)", "bad argument #1 to 'get_int' (string expected, got table)"},
        {"reg.get_int64('x', 'five')", "bad argument #2 to 'get_int64' (number expected, got string)"},
        {"reg.get_string('x', {})", "bad argument #2 to 'get_string' (string expected, got table)"},
        {"reg.set_int(nil, 1)", "bad argument #1 to 'set_int' (string expected, got nil)"},
        {"reg.set_int64('x')", "bad argument #2 to 'set_int64' (number expected, got no value)"},
        {"reg.set_string('x', true)", "bad argument #2 to 'set_string' (string expected, got boolean)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The position is the script's calling line.
        EXPECT_EQ(run(caught_error_script(c.call)), std::string("test:1: ") + c.message);
    }
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(RegModule, RefusesASessGlobalThatHoldsNoSession) {
    for (const char* replacement : {"5", "nil", "{}"}) {
        SCOPED_TRACE(replacement);
        EXPECT_EQ(run(std::string("sess = ") + replacement +
                      " local ok, message = pcall(reg.get_int, 'x', 1) return message"),
                  "the global \"sess\" holds no session");
    }
}

TEST_F(RegModule, LogsOnlyUnderTheSessionsMask) {
    const std::string name = sandbox_.unique("masked");
    store(name, text("abc"));
    for (const uint32_t mask : {ORV_LOG_NET, ORV_LOG_ERROR, ORV_LOG_SESSION}) {
        SCOPED_TRACE(mask);
        host_.session.debug_level = mask;
        host_.log.clear();
        EXPECT_EQ(run("return reg.get_int(N, 1)", name), "0");
        EXPECT_EQ(host_.log.size(), mask == ORV_LOG_NET ? 0u : 1u);
    }
}

TEST_F(RegModule, RegistersTheSixFunctionsWithoutChangingTheStack) {
    lua_State* L = state_.get();
    lua_pushinteger(L, 7);
    open_reg_module(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    EXPECT_EQ(run("local n = 0 for _ in pairs(reg) do n = n + 1 end\n"
                  "for _, f in ipairs({'get_int', 'get_int64', 'get_string', 'set_int', 'set_int64',\n"
                  "  'set_string'}) do if type(reg[f]) ~= 'function' then return f end end\n"
                  "return n"),
              "6");
}

// A type mismatch leaves the caller's output as it was; a missing value gets the default bytes.
TEST_F(RegModule, ReadValueLeavesTheOutputAloneOnAMismatch) {
    const std::string name = sandbox_.unique("native");
    store(name, text("abc"));
    unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const uint32_t fallback = 0x01020304;
    EXPECT_FALSE(reg_read_value(name.c_str(), out, sizeof out, &fallback, sizeof fallback, kRegistryDword));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string(4, '\xAA'));

    const std::string missing = sandbox_.unique("native missing");
    EXPECT_TRUE(
        reg_read_value(missing.c_str(), out, sizeof out, &fallback, sizeof fallback, kRegistryDword));
    EXPECT_EQ(std::memcmp(out, &fallback, 4), 0);
    EXPECT_EQ(stored(missing), dword(fallback));
}

#if !CORVANE_TEST_WINDOWS_BUILD

// A store that cannot be opened: getters hand back their defaults unlogged, setters log.
TEST_F(RegModule, WithoutAStoreGettersGiveDefaultsAndSettersFail) {
    const std::filesystem::path blocker = sandbox_.root() / "file";
    std::FILE* file = std::fopen(blocker.string().c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const ScopedVariable blocked(platform::kRegistryPathVariable, (blocker / "registry.db").string());

    EXPECT_EQ(run("return reg.get_int('a', 5), reg.get_int64('a', 6), reg.get_string('a', 'd')"), "5,6,d");
    EXPECT_TRUE(host_.log.empty());
    EXPECT_EQ(run("return reg.set_int('a', 1), reg.set_int64('a', 1), reg.set_string('a', 'x')"),
              "false,false,false");
    const std::vector<LogLine> expected = {
        {192, "vek_lua_reg_set_int(): error setting value in registry\n"},
        {192, "vek_lua_reg_set_int64(): error setting value in registry\n"},
        {192, "vek_lua_reg_set_string(): error setting value in registry\n"},
    };
    EXPECT_EQ(host_.log, expected);
}

#endif

}  // namespace
