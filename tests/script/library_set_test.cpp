// What the client script finds once the libraries are registered: the library set, the one
// loader behind every way of loading code, and the io and os libraries confined to the cache
// directory.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lauxlib.h"
#include "modules/module_registry.h"
#include "script/call_threads.h"
#include "script/runtime_session.h"
#include "script/script_runtime.h"
#include "script/session_global.h"
#include "support/lua_chunks.h"

namespace {

// Runs body as the function probe of a started client script, on the select slot's call thread.
std::string probe(RuntimeSession& runtime, const std::string& body) {
    if (runtime.start("function probe() " + body + " end") != ORV_OK) {
        return "start failed";
    }
    return runtime.call("probe", kSelectContentSlot);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProbeCase {
    const char* name;
    const char* body;
    const char* expected;
};

class ScriptLibraries : public testing::TestWithParam<ProbeCase> {};

TEST_P(ScriptLibraries, Answer) {
    RuntimeSession runtime;
    EXPECT_EQ(probe(runtime, GetParam().body), GetParam().expected);
}

#define WRITE_A_TXT "local w = assert(io.open('a.txt', 'w')) w:write('one\\ntwo\\n') w:close() "

const ProbeCase kLibraryCases[] = {
    {"no_package_library", "return type(require), type(package), type(module)", "nil,nil,nil"},
    {"no_standard_debug", "return debug and debug.getinfo, debug and debug.sethook", "nil,nil"},
    {"no_execute_or_exit", "return os.execute, os.exit", "nil,nil"},
    {"os_functions",
     "local t = {} for k in pairs(os) do t[#t + 1] = k end table.sort(t) return table.concat(t, ' ')",
     "clock date difftime getenv remove rename replace setlocale system_time time tmpname"},
    {"standard_libraries",
     "return type(print), type(coroutine.create), type(table.concat), type(io.write), "
     "type(string.rep), type(math.floor)",
     "function,function,function,function,function,function"},
    {"socket_core", "return type(socket.tcp), type(socket.gettime)", "function,function"},
    {"session_global", "return type(sess)", "userdata"},
    {"runs_on_a_call_thread", "return coroutine.running() ~= nil", "true"},
    {"coroutine_results",
     "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c, 'end' end) "
     "local r, s = {coroutine.resume(co, 1, 2)}, {coroutine.resume(co, 10)} "
     "return r[1], r[2], s[1], s[2], s[3], coroutine.resume(co)",
     "true,3,true,10,end,false,cannot resume dead coroutine"},
    {"coroutine_resumes_itself",
     "local co co = coroutine.create(function() return coroutine.resume(co) end) "
     "return coroutine.resume(co)",
     "true,false,cannot resume running coroutine"},
    {"coroutine_resumes_its_resumer",
     "local outer outer = coroutine.create(function() "
     "return coroutine.resume(coroutine.create(function() return coroutine.resume(outer) end)) end) "
     "return coroutine.resume(outer)",
     "true,true,false,cannot resume normal coroutine"},
    {"coroutine_fails",
     "local e = {} local ok, got = coroutine.resume(coroutine.create(function() error(e) end)) "
     "return ok, got == e",
     "false,true"},
    {"wrap_raises_with_the_callers_position",
     "local f = coroutine.wrap(function(x) coroutine.yield(x * 2) error('inside') end) "
     "local first = f(21) return first, pcall(function() f() end)",
     "42,false,[string \"clientscript\"]:1: [string \"clientscript\"]:1: inside"},
    {"wrap_of_a_dead_coroutine",
     "local f = coroutine.wrap(function() end) f() return pcall(function() f() end)",
     "false,[string \"clientscript\"]:1: cannot resume dead coroutine"},
    {"system_time_never_decreases",
     "local last = os.system_time() for i = 1, 1000 do local now = os.system_time() "
     "if now < last then return 'decreased' end last = now end return type(last)",
     "number"},
};
INSTANTIATE_TEST_SUITE_P(Set, ScriptLibraries, testing::ValuesIn(kLibraryCases), ByCaseName());

const ProbeCase kLoaderCases[] = {
    {"loadstring_text", "return loadstring('return 1')", "nil,parser not loaded"},
    {"load_text",
     "local done return load(function() if done then return nil end done = true "
     "return 'return 1' end)",
     "nil,parser not loaded"},
    {"load_nothing", "return load(function() return nil end)", "nil,parser not loaded"},
    {"dump_round_trip",
     "local function f(a, b) return a * b + 1 end local g = loadstring(string.dump(f)) "
     "return g(6, 7), g ~= f",
     "43,true"},
    {"dump_is_canonical",
     "return string.dump(function() end):sub(1, 12) == '\\27Lua\\81\\0\\1\\4\\4\\4\\8\\0'", "true"},
    {"load_in_pieces",
     "local d = string.dump(function() return 'pieces' end) local i = 0 "
     "return load(function() i = i + 1 return d:sub(i, i) end)()",
     "pieces"},
    {"load_bad_reader", "return load(function() return {} end)",
     "nil,reader function must return a string"},
    {"bad_header_unnamed",
     "local d = string.dump(function() end) return loadstring(d:sub(1, 8) .. '\\8' .. d:sub(10))",
     "nil,binary string: bad header in precompiled chunk"},
    {"bad_header_named",
     "local d = string.dump(function() end) "
     "return loadstring(d:sub(1, 8) .. '\\8' .. d:sub(10), '=named')",
     "nil,named: bad header in precompiled chunk"},
    {"dump_of_a_c_function", "return pcall(string.dump, print)", "false,unable to dump given function"},
    {"loadfile_missing", "return loadfile('/nonexistent-corvane/x.luac')",
     "nil,cannot open /nonexistent-corvane/x.luac: No such file or directory"},
};
INSTANTIATE_TEST_SUITE_P(Loaders, ScriptLibraries, testing::ValuesIn(kLoaderCases), ByCaseName());

const ProbeCase kConfinedFileCases[] = {
    {"remove_missing", "return os.remove('nofile.txt')", "nil,nofile.txt: No such file or directory,2"},
    {"open_missing", "return io.open('missing.txt')", "nil,missing.txt: No such file or directory,2"},
    {"open_refused_name", "return io.open('../escape.txt', 'w')",
     "nil,../escape.txt: No such file or directory,2"},
    {"open_refused_absolute", "return io.open('/etc/passwd')",
     "nil,/etc/passwd: No such file or directory,2"},
    {"write_then_read",
     WRITE_A_TXT "local r = io.open('a.txt') local s = r:read('*a') r:close() "
                 "return s == 'one\\ntwo\\n', io.type(r)",
     "true,closed file"},
    {"lines_of_a_name",
     WRITE_A_TXT "local t = {} for l in io.lines('a.txt') do t[#t + 1] = l end "
                 "return table.concat(t, '+')",
     "one+two"},
    {"lines_close_at_the_end",
     WRITE_A_TXT "local it = io.lines('a.txt') it() it() it() "
                 "local ok, e = pcall(function() return it() end) return e",
     "[string \"clientscript\"]:1: file is already closed"},
    {"lines_of_a_missing_name",
     "local ok, e = pcall(function() return io.lines('missing.txt') end) return e",
     "[string \"clientscript\"]:1: bad argument #1 to 'lines' (missing.txt: No such file or directory)"},
    {"input_by_name", WRITE_A_TXT "io.input('a.txt') return io.read('*l')", "one"},
    {"output_by_name",
     "io.output('named.txt') io.write('x') io.close() local r = io.open('named.txt') "
     "local s = r:read('*a') r:close() return s",
     "x"},
    {"input_of_a_missing_name",
     "local ok, e = pcall(function() return io.input('missing.txt') end) return e",
     "[string \"clientscript\"]:1: bad argument #1 to 'input' (missing.txt: No such file or directory)"},
    {"output_of_no_file", "local ok, e = pcall(function() return io.output({}) end) return e",
     "[string \"clientscript\"]:1: bad argument #1 to 'output' (FILE* expected, got table)"},
    {"rename",
     WRITE_A_TXT "return os.rename('a.txt', 'b.txt'), io.open('a.txt') == nil, "
                 "io.open('b.txt') ~= nil",
     "true,true,true"},
    {"rename_to_a_refused_name", WRITE_A_TXT "return os.rename('a.txt', '../b.txt')",
     "nil,a.txt: No such file or directory,2"},
    {"rename_onto_an_existing_file",
     WRITE_A_TXT "io.open('b.txt', 'w'):close() local ok, message = os.rename('a.txt', 'b.txt') "
                 "return ok, message:sub(1, 7)",
     "nil,a.txt: "},
};
INSTANTIATE_TEST_SUITE_P(ConfinedFiles, ScriptLibraries, testing::ValuesIn(kConfinedFileCases),
                         ByCaseName());

TEST(ConfinedFiles, RemoveDeletesAFileOfTheCacheDirectory) {
    RuntimeSession runtime;
    std::ofstream(runtime.file("old.txt")) << "stale";
    EXPECT_EQ(probe(runtime, "return os.remove('old.txt')"), "true");
    EXPECT_FALSE(std::filesystem::exists(runtime.file("old.txt")));
}

TEST(ConfinedFiles, AFileObjectBecomesTheDefaultOutput) {
    RuntimeSession runtime;
    EXPECT_EQ(probe(runtime,
                    "local f = assert(io.open('out.txt', 'w')) io.output(f) io.write('hi') "
                    "local same = io.output() == f io.close() return same, io.type(f)"),
              "true,closed file");
    EXPECT_EQ(read_file(runtime.file("out.txt")), "hi");
}

TEST(ConfinedFiles, AFileNobodyClosesIsClosedByTheCollector) {
    RuntimeSession runtime;
    EXPECT_EQ(probe(runtime,
                    "io.open('kept.txt', 'w'):write('flushed') collectgarbage() "
                    "return io.open('kept.txt'):read('*a')"),
              "flushed");
}

// loadfile and dofile are not confined: the script names the file by its full path.
TEST(ChunkFiles, LoadAndRunThroughTheOneLoader) {
    RuntimeSession runtime;
    ASSERT_EQ(runtime.start(R"(
        local function write(name, text)
            local f = assert(io.open(name, 'wb')) f:write(text) f:close()
        end
        function probe()
            local chunk = string.dump(function(...) return 'ran', select('#', ...) end)
            write('plain.luac', chunk)
            write('marked.luac', '#!/usr/bin/env lua\n' .. chunk)
            write('text.lua', 'return 1')
            local ran, count = loadfile(dir .. '/plain.luac')(1, 2)
            local text_ok, text_error = pcall(dofile, dir .. '/text.lua')
            local no_function, load_error = loadfile(dir .. '/text.lua')
            return ran, count, (dofile(dir .. '/marked.luac')), no_function, load_error,
                   text_ok, text_error
        end)"),
              ORV_OK);
    const std::string dir = std::filesystem::path(runtime.file("")).parent_path().string();
    lua_pushstring(runtime.state(), dir.c_str());
    lua_setglobal(runtime.state(), "dir");
    EXPECT_EQ(runtime.call("probe", kSelectContentSlot),
              "ran,2,ran,nil,parser not loaded,false,parser not loaded");
}

TEST(SessionGlobal, CarriesTheRegisteredSessionMetatable) {
    RuntimeSession runtime;
    ScriptPackageInfo info = runtime.package(test_support::compile_lua("x = 1", "clientscript"));
    ASSERT_EQ(script_run(&runtime.session, &info), ORV_OK);
    lua_State* state = runtime.state();
    // A binding that registered the metatable first keeps it.
    luaL_newmetatable(state, kSessionMetatable);
    lua_pushboolean(state, 1);
    lua_setfield(state, -2, "from_binding");
    lua_pop(state, 1);
    ASSERT_EQ(script_register_modules(&runtime.session), ORV_OK);

    lua_getglobal(state, kSessionGlobal);
    EXPECT_EQ(lua_touserdata(state, -1), &runtime.session);
    EXPECT_EQ(script_session(state), &runtime.session);
    ASSERT_TRUE(lua_getmetatable(state, -1));
    lua_getfield(state, -1, "from_binding");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 3);
}

TEST(SessionGlobal, AReplacedGlobalFindsNoSession) {
    RuntimeSession runtime;
    ASSERT_EQ(runtime.start("function probe() sess = 5 return io.open('a.txt', 'w') end"), ORV_OK);
    EXPECT_EQ(runtime.call("probe", kSelectContentSlot), "nil,a.txt: No such file or directory,2");
    EXPECT_EQ(script_session(runtime.state()), nullptr);
}

}  // namespace
