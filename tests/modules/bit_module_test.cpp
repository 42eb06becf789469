// The bit module: its fixed answers (conversion of non-integers and huge values, shifts by
// counts outside 0..31, argument errors) and, on integers, the stock interpreter's bit library.
#include "modules/bit_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "script/lua_test_state.h"

namespace {

class BitModule : public testing::Test {
protected:
    BitModule() { open_bit_module(state_.get()); }

    std::string run(const std::string& source) { return lua_test::run_source(state_.get(), source); }

    lua_test::StatePointer state_ = lua_test::open_state();
};

struct Answer {
    const char* expression;
    const char* result;
};

// Every row is one expression; all of them run in one script, each result on its own line.
std::string script_of(const std::vector<Answer>& answers) {
    std::string source = "local r = {}\n";
    for (const Answer& answer : answers) {
        source += "r[#r + 1] = tostring(" + std::string(answer.expression) + ")\n";
    }
    return source + "return table.concat(r, '\\n')\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST_F(BitModule, GivesTheDocumentedAnswers) {
    const std::vector<Answer> answers = {
        // The conversion: truncation toward zero, then the low 32 bits read as signed.
        {"bit.cast(4294967295)", "-1"},
        {"bit.cast(2147483648)", "-2147483648"},
        {"bit.cast(-1.5)", "-1"},
        {"bit.cast(1.9)", "1"},
        {"bit.cast(-0.5)", "0"},
        {"bit.cast(2^52 + 3)", "3"},
        {"bit.cast(-(2^52 + 3))", "-3"},
        {"bit.cast(2^62 + 2^31)", "-2147483648"},
        // Beyond the 64-bit range, infinities and NaN all read as -2^63, whose low bits are 0.
        {"bit.cast(1e20)", "0"},
        {"bit.cast(-1e20)", "0"},
        {"bit.cast(2^63)", "0"},
        {"bit.cast(-2^63)", "0"},
        {"bit.cast(1/0)", "0"},
        {"bit.cast(-1/0)", "0"},
        {"bit.cast(0/0)", "0"},
        {"bit.bnot(1e20)", "-1"},
        // Texts that read as numbers are numbers.
        {"bit.cast('12')", "12"},
        {"bit.cast(' 0x10 ')", "16"},
        {"bit.band('255', 15.7)", "15"},
        {"bit.bnot(0)", "-1"},
        {"bit.bnot(-1)", "0"},
        {"bit.band(-1, 255)", "255"},
        {"bit.bor(1, 2, 4)", "7"},
        {"bit.bxor(5)", "5"},
        {"bit.band(0xf0f0, 0xff00, 0xfff0)", "61440"},
        {"bit.bxor(1, 3, 7, 15)", "10"},
        {"bit.bor(2^31)", "-2147483648"},
        // The count's low five bits: 32 shifts by 0, -1 by 31, fractions truncate.
        {"bit.lshift(1, 31)", "-2147483648"},
        {"bit.lshift(1, 32)", "1"},
        {"bit.lshift(1, -1)", "-2147483648"},
        {"bit.lshift(3, 2.9)", "12"},
        {"bit.rshift(-1, 1)", "2147483647"},
        {"bit.rshift(-1, 0)", "-1"},
        {"bit.rshift(-1, 31)", "1"},
        {"bit.rshift(-1, 63)", "1"},
        {"bit.arshift(-8, 1)", "-4"},
        {"bit.arshift(-1, 31)", "-1"},
        {"bit.arshift(2^31, 4)", "-134217728"},
        {"bit.arshift(8, 33)", "4"},
        // The aliases; irshift is the arithmetic shift.
        {"bit.irshift(-8, 1)", "-4"},
        {"bit.ilshift(1, 4)", "16"},
        {"bit.iband(6, 3)", "2"},
        {"bit.ibor(6, 3)", "7"},
        {"bit.ibxor(6, 3)", "5"},
    };
    const std::vector<std::string> results = lines_of(run(script_of(answers)));
    ASSERT_EQ(results.size(), answers.size()) << results[0];
    for (size_t k = 0; k < answers.size(); ++k) {
        EXPECT_EQ(results[k], answers[k].result) << answers[k].expression;
    }
}

TEST_F(BitModule, RegistersExactlyTheThirteenFunctions) {
    EXPECT_EQ(run("local names = {'cast', 'bnot', 'band', 'bor', 'bxor', 'lshift', 'rshift',\n"
                  "  'arshift', 'irshift', 'ilshift', 'iband', 'ibor', 'ibxor'}\n"
                  "local n = 0 for _ in pairs(bit) do n = n + 1 end\n"
                  "for _, name in ipairs(names) do\n"
                  "  if type(bit[name]) ~= 'function' then return name end\n"
                  "end\n"
                  "return n"),
              "13");
}

TEST_F(BitModule, OpensWithoutChangingTheStack) {
    lua_State* L = state_.get();
    lua_pushinteger(L, 7);
    open_bit_module(L);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 7);
}

// The calls are made from a local assignment, not a tail call, so that the error names the
// function as the script called it; the position is the calling line of the script.
TEST_F(BitModule, ReportsArgumentErrorsInTheStandardForm) {
    const std::vector<Answer> errors = {
        {"bit.rshift(1)", "bad argument #2 to 'rshift' (number expected, got no value)"},
        // The count is checked before the value.
        {"bit.lshift({}, nil)", "bad argument #2 to 'lshift' (number expected, got nil)"},
        {"bit.irshift('x', 1)", "bad argument #1 to 'irshift' (number expected, got string)"},
        {"bit.band()", "bad argument #1 to 'band' (number expected, got no value)"},
        {"bit.bor(1, 2, {})", "bad argument #3 to 'bor' (number expected, got table)"},
        {"bit.cast('abc')", "bad argument #1 to 'cast' (number expected, got string)"},
        {"bit.bnot(true)", "bad argument #1 to 'bnot' (number expected, got boolean)"},
    };
    for (const Answer& error : errors) {
        EXPECT_EQ(run("local r = " + std::string(error.expression) + " return r"),
                  "error: test:1: " + std::string(error.result))
            << error.expression;
    }
}

// Random integers of every magnitude up to 2^51, where the stock library converts as ours does,
// and shift counts beyond 0..31 in both directions.
class RandomCases {
public:
    std::string script() {
        std::string source =
            "local cast = bit.cast or bit.tobit\n"
            "local ops = {cast = cast, bnot = bit.bnot, band = bit.band, bor = bit.bor,\n"
            "             bxor = bit.bxor, lshift = bit.lshift, rshift = bit.rshift,\n"
            "             arshift = bit.arshift}\n"
            "local cases = {\n";
        const char* folds[] = {"band", "bor", "bxor"};
        const char* shifts[] = {"lshift", "rshift", "arshift"};
        for (int k = 0; k < 600; ++k) {
            source += "{'cast', " + operand() + "},\n";
            source += "{'bnot', " + operand() + "},\n";
            std::string fold = std::string("{'") + folds[k % 3] + "'";
            for (int n = 0; n <= k % 4; ++n) {
                fold += ", " + operand();
            }
            source += fold + "},\n";
            source += std::string("{'") + shifts[k % 3] + "', " + operand() + ", " + count() + "},\n";
        }
        return source +
               "}\n"
               "local r = {}\n"
               "for i, c in ipairs(cases) do r[i] = tostring(ops[c[1]](unpack(c, 2))) end\n"
               "return table.concat(r, '\\n')\n";
    }

private:
    std::string operand() {
        const int64_t limit = int64_t{1} << std::uniform_int_distribution<int>(0, 51)(random_);
        return std::to_string(std::uniform_int_distribution<int64_t>(-limit, limit)(random_));
    }
    std::string count() { return std::to_string(std::uniform_int_distribution<int>(-70, 70)(random_)); }

    std::mt19937_64 random_{20240517};
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stock interpreter runs the script's chunk as a function, with its own bit library loaded as
// the global "bit", and writes what it returns.
std::string stock_results(const std::string& source) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("corvane-bit-oracle-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(directory);
    const std::filesystem::path script = directory / "cases.lua";
    const std::filesystem::path output = directory / "output.txt";
    std::ofstream(script, std::ios::binary) << "io.write((function()\n" << source << "\nend)())\n";
    const int status =
        platform::run_process({CORVANE_TEST_STOCK_LUA, "-l", "bit", script.string()}, output.string());
    std::string results = read_file(output);
    std::filesystem::remove_all(directory);
    return status == 0 ? results : "stock lua5.1 failed: " + results;
}

TEST_F(BitModule, AgreesWithTheStockBitLibraryOnIntegers) {
    if (std::string(CORVANE_TEST_STOCK_LUA).empty()) {
        GTEST_SKIP() << "the stock interpreter runs natively only";
    }
    const std::string source = RandomCases().script();
    const std::vector<std::string> expected = lines_of(stock_results(source));
    const std::vector<std::string> actual = lines_of(run(source));
    ASSERT_EQ(actual.size(), expected.size()) << expected[0] << "\n" << actual[0];
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(actual[k], expected[k]) << "case " << k + 1;
    }
}

}  // namespace
