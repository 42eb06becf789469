// The client script's content cache: which contents make room for a new one within the cache
// size, least recently used first, and what the next session finds of them.
#include <gtest/gtest.h>

#include <string>

#include "client/client_script_host.h"

namespace {

// input: "<limit> <new size> <kept name or -> |" and then "<name>:<size>:<last use>" per content;
// a name written "!name" is a file that never reached the index, as after a crash.
constexpr char kDriver[] = R"lua(
function eviction_case()
  local limit, size, kept, listing = string.match(input, "^(%d+) (%d+) (%S+) |(.*)$")
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  content_cache.entries = {}
  local unindexed = {}
  for name, bytes, used in string.gmatch(listing, "(%S+):(%d+):(%d+)") do
    local bare = string.gsub(name, "^!", "")
    local file = io.open(content_cache.path(bare), "wb")
    file:write(string.rep("x", tonumber(bytes)))
    file:close()
    if bare == name then
      content_cache.entries[name] = { size = tonumber(bytes), used = tonumber(used) }
    end
  end
  content_cache.save()
  -- A session starts on that cache and makes room; the session after it reads what is left.
  content_cache.load()
  local fits = content_cache.make_room(tonumber(size), tonumber(limit), { [kept] = true })
  content_cache.load()
  local names = {}
  for name in pairs(content_cache.entries) do
    if files.size(content_cache.path(name)) ~= nil then names[#names + 1] = name end
  end
  table.sort(names)
  return tostring(fits) .. " " .. table.concat(names, ",")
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

}  // namespace
