#include "session_fixture.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "corvane/api.h"
#include "core/internal_record.h"
#include "support/loopback_listener.h"

namespace session_test {

const char kAnsweringScript[] = R"lua(
local function answer_of(name)
  last_call = name
  if hold then hold() end
  if failure ~= nil then error(failure, 0) end
  if no_result then return end
  return answer
end

function orv_start_session()
  debug.print(64, "script: start")
  if fail_start then error(fail_start, 0) end
end
function orv_stop_session()
  debug.print(64, "script: stop")
  if fail_stop then error(fail_stop, 0) end
  return 0
end
function orv_refresh_cache(deadline)
  seen_deadline = deadline
  return answer_of("orv_refresh_cache")
end
function orv_select_content(cells)
  seen_cells = cells
  probe = select(2, pcall(function() return sess.app_id end))
  return answer_of("orv_select_content")
end
function orv_load_content(cells)
  seen_cells = cells
  return answer_of("orv_load_content")
end
function orv_free_content(cells)
  seen_cells = cells
  return answer_of("orv_free_content")
end
function orv_track_cell(cell, size, angle)
  seen_cell, seen_size, seen_angle = cell, size, angle
  return answer_of("orv_track_cell")
end
function orv_commit_impressions()
  return answer_of("orv_commit_impressions")
end
function orv_send_impressions()
  return answer_of("orv_send_impressions")
end
)lua";

namespace {

std::atomic<int> g_live_blocks{0};
std::mutex g_log_mutex;
std::vector<std::string> g_log;

void* count_alloc(uint32_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) ++g_live_blocks;
    return block;
}

void count_free(void* block) {
    if (block != nullptr) --g_live_blocks;
    std::free(block);
}

void record_log(ORVSESSION*, uint32_t level, const char* text) {
    std::lock_guard lock(g_log_mutex);
    g_log.push_back(std::to_string(level) + " " + text);
}

}  // namespace

int SessionTest::live_blocks() { return g_live_blocks.load(); }

void SessionTest::SetUp() {
    clear_log();
    session_.app_id = 7;
    std::strcpy(session_.server, "127.0.0.1");
    session_.port = server_.port();
    session_.debug_level = ORV_LOG_NET | ORV_LOG_SESSION;
    session_.log_callback = record_log;
    session_.alloc_callback = count_alloc;
    session_.free_callback = count_free;
    const std::u16string directory = root_.u16string();
    ASSERT_LT(directory.size(), std::size(session_.cache_dir));
    std::copy(directory.begin(), directory.end(), session_.cache_dir);
    server_.answer_handshake(500, "SessionID=s1&ScriptURL=none");
}

void SessionTest::TearDown() {
    if (session_.internal != nullptr && session_.internal->sdk_state != ORV_STATE_DISABLED &&
        session_.internal->sdk_state != ORV_STATE_NONE) {
        orv_stop_session(&session_);
    }
    // Disabled, or left in state 0 by a failed start: the host's to drop.
    release_unstarted_internal(&session_);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(live_blocks(), 0) << "blocks of the session were not given back";
    g_live_blocks = 0;
}

void SessionTest::install_package(std::string_view source, const pack::PackageFields& fields) {
    const std::vector<uint8_t> file = script_package(source, fields);
    write_file(u"orvel.sdb", std::string(file.begin(), file.end()));
}

std::vector<std::string> SessionTest::log_lines() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

void SessionTest::clear_log() {
    std::lock_guard lock(g_log_mutex);
    g_log.clear();
}

bool SessionTest::logged(std::string_view line) {
    for (const std::string& seen : log_lines()) {
        if (seen == line) return true;
    }
    return false;
}

lua_State* SessionTest::main_state() const {
    return static_cast<lua_State*>(session_.internal->script_state);
}

double SessionTest::number_global(const char* name) const {
    lua_getglobal(main_state(), name);
    const double value = lua_tonumber(main_state(), -1);
    lua_pop(main_state(), 1);
    return value;
}

std::string SessionTest::text_global(const char* name) const {
    lua_getglobal(main_state(), name);
    size_t size = 0;
    const char* text = lua_tolstring(main_state(), -1, &size);
    std::string value = text != nullptr ? std::string(text, size) : "<not text>";
    lua_pop(main_state(), 1);
    return value;
}

void SessionTest::set_number_global(const char* name, double value) const {
    lua_pushnumber(main_state(), value);
    lua_setglobal(main_state(), name);
}

void SessionTest::set_text_global(const char* name, std::string_view value) const {
    lua_pushlstring(main_state(), value.data(), value.size());
    lua_setglobal(main_state(), name);
}

void SessionTest::set_function_global(const char* name, lua_CFunction function) const {
    lua_pushcfunction(main_state(), function);
    lua_setglobal(main_state(), name);
}

void SessionTest::push_global(const char* name) const { lua_getglobal(main_state(), name); }

bool SessionTest::has_file(const char* name) const { return std::filesystem::exists(root_ / name); }

std::vector<uint8_t> SessionTest::file_bytes(const char* name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string escaped(std::string_view url) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : url) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        } else {
            out += '%';
            out += kDigits[static_cast<unsigned char>(c) >> 4];
            out += kDigits[static_cast<unsigned char>(c) & 15];
        }
    }
    return out;
}

void SessionTest::go_offline() { session_.port = test_support::unused_loopback_port(); }

}  // namespace session_test
