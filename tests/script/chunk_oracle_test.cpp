// The chunk codec and the library's interpreter against Debian's stock Lua 5.1: its compiler's
// chunks convert to canonical and back to the same bytes, and run with the same output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/scratch_directory.h"
#include "script/chunk_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_bytes(const fs::path& path) {
    const std::string text = read_text(path);
    return Bytes(text.begin(), text.end());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> lua_files_under(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
        if (entry.is_regular_file() && entry.path().extension() == ".lua") {
            files.push_back(entry.path());
        }
    }
    return files;
}

class ChunkOracle : public ScratchDirectory {
protected:
    // The stock compiler's chunk of source, empty when it refuses the file (written for
    // a later Lua).
    Bytes stock_chunk(const fs::path& source, bool strip) {
        const fs::path chunk = root_ / "stock.luac";
        std::vector<std::string> argv = {CORVANE_TEST_STOCK_LUAC, "-o", chunk.string(), source.string()};
        if (strip) {
            argv.insert(argv.begin() + 1, "-s");
        }
        if (platform::run_process(argv, (root_ / "luac.txt").string()) != 0) {
            return {};
        }
        return read_bytes(chunk);
    }

    // What a program prints, standard output and error together.
    std::string output_of(const std::vector<std::string>& argv) {
        const fs::path output = root_ / "output.txt";
        const int exit_code = platform::run_process(argv, output.string());
        return "exit " + std::to_string(exit_code) + "\n" + read_text(output);
    }
};

TEST_F(ChunkOracle, StockChunksOfTheInstalledLuaFilesConvertToCanonicalAndBack) {
    std::vector<fs::path> files = lua_files_under(CORVANE_TEST_INSTALLED_LUA);
    const std::vector<fs::path> lua_tests = lua_files_under(CORVANE_TEST_LUA_TEST_FILES);
    files.insert(files.end(), lua_tests.begin(), lua_tests.end());
    int converted = 0;
    for (const fs::path& file : files) {
        for (const bool strip : {false, true}) {
            const Bytes native = stock_chunk(file, strip);
            if (native.empty()) {
                continue;
            }
            Bytes canonical;
            ASSERT_EQ(chunk_to_canonical(native.data(), native.size(), canonical), ChunkStatus::kOk)
                << file;
            ASSERT_TRUE(std::equal(kCanonicalChunkHeader, kCanonicalChunkHeader + kChunkHeaderSize,
                                   canonical.begin()))
                << file;
            Bytes back;
            ASSERT_EQ(chunk_to_native(canonical.data(), canonical.size(), back), ChunkStatus::kOk) << file;
            EXPECT_EQ(back, native) << file << (strip ? " stripped" : "");
            ++converted;
        }
    }
    // Most of them are Lua 5.1 code, each compiled twice; the count guards against a search or a
    // compiler that found nothing to do.
    EXPECT_GE(lua_tests.size(), 10u);
    EXPECT_GE(static_cast<size_t>(converted), files.size()) << "of " << files.size() << " files";
}

TEST_F(ChunkOracle, ConvertedChunksRunAsInTheStockInterpreter) {
    const fs::path inline_script = root_ / "computed.lua";
    {
        std::ofstream out(inline_script);
        out << "local t = {}\n"
               "for i = 1, 10 do t[i] = (i * 37) % 11 end\n"
               "table.sort(t, function(a, b) return a > b end)\n"
               "print(table.concat(t, ' '))\n"
               "print(string.format('%.14g %5.2f %d %s', math.pi, 2 / 3, 2^20, tostring(1e100)))\n"
               "print(('hello world'):gsub('o', '0'), ('%d items'):format(3), #'\\0abc')\n"
               "local function counter() local n = 0 return function() n = n + 1 return n end end\n"
               "local c = counter() c() c() print(c(), select('#', nil, nil), type(print))\n"
               "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
               "print(co(1), co(10))\n"
               "print(pcall(error, {code = 7}), pcall(error, 'plain', 0))\n"
               "print(setmetatable({}, {__index = function(_, k) return k .. '!' end}).key)\n"
               "print(string.rep('ab', 3), tostring(nil), next({}), 7 % -3, -7 % 3)\n";
    }
    std::vector<fs::path> scripts = {inline_script};
    for (const char* name : {"bisect", "cf", "factorial", "fibfor", "hello", "sieve", "sort"}) {
        scripts.push_back(fs::path(CORVANE_TEST_LUA_TEST_FILES) / (std::string(name) + ".lua"));
    }
    for (const fs::path& script : scripts) {
        const Bytes native = stock_chunk(script, false);
        ASSERT_FALSE(native.empty()) << script;
        const fs::path native_file = root_ / "native.luac";
        write_bytes(native_file, native);
        Bytes canonical;
        ASSERT_EQ(chunk_to_canonical(native.data(), native.size(), canonical), ChunkStatus::kOk);
        const fs::path canonical_file = root_ / "canonical.luac";
        write_bytes(canonical_file, canonical);

        const std::string stock = output_of({CORVANE_TEST_STOCK_LUA, native_file.string()});
        const std::string ours = output_of({CORVANE_TEST_CHUNK_RUNNER, canonical_file.string()});
        EXPECT_EQ(ours, stock) << script;
        EXPECT_GT(stock.size(), std::string("exit 0\n").size()) << script;
    }
}

}  // namespace
