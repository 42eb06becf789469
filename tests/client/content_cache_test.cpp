// The client script's content cache: which contents make room for a new one within the cache
// size, least recently used first, and what the next session finds of them, from an index of an
// earlier version and from the journal that the index is now, also when a crash cut it.
#include <gtest/gtest.h>

#include <string>

#include "client/client_script_host.h"

namespace {

// eviction_case input: "<limit> <new size> <kept name or -> |" and then "<name>:<size>:<last use>"
// per content, in an index as an earlier version wrote it (sorted by name); a name written
// "!name" is a file that never reached the index, as after a crash.
//
// journal_case input: steps separated by ";", each a session's call on the same disk: "store N S"
// (a checked file of S bytes taken in as N), "use N S" (N found in the cache as its decision
// says), "room S L" (room for S more bytes within L), "session" (the next session starts), "cut B"
// (the index loses its last B bytes, as a crash in the middle of a write leaves it). Returns the
// next session's contents in order of use, least recent first, and the lines of the index.
constexpr char kDriver[] = R"lua(
local function empty_cache()
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
end

local function write_file(name, bytes)
  local file = io.open(name, "wb")
  file:write(bytes)
  file:close()
end

-- The contents the next session finds, with their files, in order of use.
local function next_session_finds()
  content_cache.open()
  content_cache.load()
  local names = {}
  for _, name in ipairs(content_cache.by_use()) do
    if files.size(content_cache.path(name)) ~= nil then names[#names + 1] = name end
  end
  return names
end

function eviction_case()
  local limit, size, kept, listing = string.match(input, "^(%d+) (%d+) (%S+) |(.*)$")
  empty_cache()
  local index = {}
  for name, bytes, used in string.gmatch(listing, "(%S+):(%d+):(%d+)") do
    local bare = string.gsub(name, "^!", "")
    write_file(content_cache.path(bare), string.rep("x", tonumber(bytes)))
    if bare == name then index[#index + 1] = string.format("%s %d %d\n", name, bytes, used) end
  end
  table.sort(index)
  write_file(content_cache.INDEX, table.concat(index))
  -- A session starts on that cache and makes room; the session after it reads what is left.
  content_cache.open()
  local fits = content_cache.make_room(tonumber(size), tonumber(limit), { [kept] = true })
  local names = next_session_finds()
  table.sort(names)
  return tostring(fits) .. " " .. table.concat(names, ",")
end

function journal_case()
  empty_cache()
  content_cache.open()
  for step in string.gmatch(input, "[^;]+") do
    local verb, first, second = string.match(step, "^%s*(%a+) ?(%S*) ?(%S*)%s*$")
    if verb == "store" then
      write_file("ads/p-" .. first, string.rep("x", tonumber(second)))
      assert(content_cache.store(first, "ads/p-" .. first, tonumber(second)))
    elseif verb == "use" then
      content_cache.touch(first, tonumber(second))
    elseif verb == "room" then
      assert(content_cache.make_room(tonumber(first), tonumber(second), {}))
    elseif verb == "session" then
      content_cache.open()
    elseif verb == "cut" then
      local text = files.read(content_cache.INDEX)
      write_file(content_cache.INDEX, string.sub(text, 1, #text - tonumber(first)))
    else
      error("unknown step " .. step)
    end
  end
  local lines = 0
  for _ in string.gmatch(files.read(content_cache.INDEX) or "", "\n") do lines = lines + 1 end
  return table.concat(next_session_finds(), ",") .. " | " .. lines
end
)lua";

struct EvictionCase {
    const char* name;
    const char* input;
    const char* left;
};

using ContentCacheEviction = client_test::SharedHostTest<testing::TestWithParam<EvictionCase>>;

TEST_P(ContentCacheEviction, DropsTheLeastRecentlyUsedFirst) {
    EXPECT_EQ(host(kDriver).call("eviction_case", GetParam().input), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCacheEviction,
    testing::Values(
        EvictionCase{"room_enough", "1000 100 - |a.bik:300:1 b.bik:300:2", "true a.bik,b.bik"},
        EvictionCase{"exactly_full", "700 100 - |a.bik:300:1 b.bik:300:2", "true a.bik,b.bik"},
        EvictionCase{"oldest_goes", "700 200 - |a.bik:300:5 b.bik:300:2 c.bik:100:9", "true a.bik,c.bik"},
        EvictionCase{"as_many_as_needed", "700 600 - |a.bik:300:5 b.bik:300:2 c.bik:100:9", "true c.bik"},
        EvictionCase{"kept_one_stays", "700 200 b.bik |a.bik:300:5 b.bik:300:2 c.bik:100:9",
                     "true b.bik,c.bik"},
        EvictionCase{"too_big_for_the_cache", "700 800 - |a.bik:300:5 b.bik:300:2", "false "},
        EvictionCase{"too_big_beside_the_kept_one", "700 500 a.bik |a.bik:300:5 b.bik:300:2",
                     "false a.bik"},
        EvictionCase{"unindexed_file_goes_first", "700 200 - |a.bik:300:1 !b.bik:300:0 c.bik:100:2",
                     "true a.bik,c.bik"},
        EvictionCase{"no_limit", "0 5000 - |a.bik:300:1 b.bik:300:2", "true a.bik,b.bik"}),
    ByCaseName());

struct JournalCase {
    const char* name;
    const char* steps;
    const char* found;  // the next session's contents in order of use | lines of the index
};

using ContentCacheJournal = client_test::SharedHostTest<testing::TestWithParam<JournalCase>>;

TEST_P(ContentCacheJournal, KeepsTheOrderOfUseAcrossSessions) {
    EXPECT_EQ(host(kDriver).call("journal_case", GetParam().steps), GetParam().found);
}

// Each index begins with a line of its own; a use adds one line to it rather than rewriting it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCacheJournal,
    testing::Values(
        JournalCase{"stored_in_order", "store a.bik 3; store b.bik 4", "a.bik,b.bik | 3"},
        JournalCase{"a_use_appends_a_line", "store a.bik 3; store b.bik 4; session; use a.bik 3",
                    "b.bik,a.bik | 4"},
        JournalCase{"a_later_session_drops_the_least_used",
                    "store a.bik 3; store b.bik 3; store c.bik 3; session; use a.bik 3; session; room 3 9",
                    "c.bik,a.bik | 6"},
        JournalCase{"a_cut_line_is_lost_alone", "store a.bik 3; store b.bik 4; session; use a.bik 3; cut 3",
                    "a.bik,b.bik | 3"},
        JournalCase{
            "a_cut_index_is_rewritten_before_the_next_line",
            "store a.bik 3; store b.bik 4; session; use b.bik 4; cut 2; session; use a.bik 3; store c.bik 5",
            "b.bik,a.bik,c.bik | 5"},
        JournalCase{"a_content_used_before_its_session_read_the_index",
                    "store a.bik 3; store b.bik 3; session; use a.bik 3; room 3 6", "a.bik | 5"}),
    ByCaseName());

// Uses that outnumber the contents by far are folded into a rewrite of the index, which still
// reads the same.
TEST(ContentCacheJournalSize, StaysWithinABoundOfTheContents) {
    client_test::ClientScriptHost host(kDriver);
    std::string steps = "store a.bik 3; store b.bik 4";
    for (int i = 0; i < 10000; ++i) steps += i % 2 == 0 ? "; use a.bik 3" : "; use b.bik 4";
    const std::string found = host.call("journal_case", steps);
    ASSERT_EQ(found.substr(0, found.find(" | ")), "a.bik,b.bik");
    EXPECT_LT(std::stoi(found.substr(found.find(" | ") + 3)), 10000) << "the index was never rewritten";
}

}  // namespace
