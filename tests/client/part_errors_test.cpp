// The packed client script is compiled part by part: an error raised inside a part names that
// part's file and the line of the part's own source, not a line of the parts joined together.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lua.h"
#include "script/chunk_codec.h"
#include "script/runtime_session.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number of the first line of the part's source that holds the text; 0 when none does.
int line_of(const std::string& part, const std::string& text) {
    std::ifstream in(std::string(CORVANE_TEST_CLIENT_PARTS_DIR) + "/" + part + ".lua");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    return 0;
}

struct PartFailure {
    const char* name;
    const char* part;
    // A function of the part's table, or a global when the part returns none.
    const char* function;
    bool global;
    // The text of the line that fails when the function is called without arguments.
    const char* failing_line;
};

const PartFailure kFailures[] = {
    {"entry_point", "entry_points", "orv_select_content", true, "for i = 1, cells_table.n do"},
    {"view_clock_sample", "view_clock", "sample", false, "local view = clock.view"},
    {"view_clock_in_view", "view_clock", "in_view", false, "return size >= rule.min_size"},
    {"impression_file_text", "impressions", "file_text", false, "local dropped = (header.dropped"},
};

class PartErrors : public ::testing::TestWithParam<PartFailure> {
protected:
    static void SetUpTestSuite() {
        const std::string native = file_text(CORVANE_TEST_CLIENT_CHUNK);
        ASSERT_FALSE(native.empty()) << "cannot read " CORVANE_TEST_CLIENT_CHUNK;
        std::vector<uint8_t> canonical;
        ASSERT_EQ(chunk_convert(reinterpret_cast<const uint8_t*>(native.data()), native.size(),
                                sizeof(size_t), kCanonicalSizeWidth, canonical),
                  ChunkStatus::kOk);
        runtime_ = new RuntimeSession();
        ASSERT_EQ(runtime_->start_chunk(canonical), 0);
    }
    static void TearDownTestSuite() {
        delete runtime_;
        runtime_ = nullptr;
    }

    // The message of the error that calling the function without arguments raises.
    static std::string failure_of(const PartFailure& failure) {
        lua_State* state = runtime_->state();
        const int base = lua_gettop(state);
        if (failure.global) {
            lua_getglobal(state, failure.function);
        } else {
            lua_getglobal(state, "require");
            lua_pushstring(state, failure.part);
            if (lua_pcall(state, 1, 1, 0) != 0)
                return std::string("require failed: ") + lua_tostring(state, -1);
            lua_getfield(state, -1, failure.function);
        }
        std::string message = lua_pcall(state, 0, 0, 0) == 0 ? "no error" : lua_tostring(state, -1);
        lua_settop(state, base);
        return message;
    }

    static inline RuntimeSession* runtime_ = nullptr;
};

TEST_P(PartErrors, NameThePartAndTheLineOfItsOwnSource) {
    const PartFailure& failure = GetParam();
    const int line = line_of(failure.part, failure.failing_line);
    ASSERT_GT(line, 0) << "the part no longer holds: " << failure.failing_line;
    const std::string where = std::string("client/") + failure.part + ".lua:" + std::to_string(line) + ":";
    EXPECT_EQ(failure_of(failure).rfind(where, 0), 0u) << failure_of(failure);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartErrors, ::testing::ValuesIn(kFailures), ByCaseName());

}  // namespace
