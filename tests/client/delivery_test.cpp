// The client script's delivery of impression files on its own: which replies count as the
// server's refusals, what of a reply body reaches the log, and which files set aside are kept.
#include <gtest/gtest.h>

#include <string>

#include "client/client_script_host.h"
#include "platform/registry_sandbox.h"

namespace {

constexpr char kDriver[] = R"lua(
-- input: "<message_id>|<body>"; the refusal named, or "none".
function refusal_case()
  local id, body = string.match(input, "^(%d+)|(.*)$")
  return delivery.refusal_of(tonumber(id), body) or "none"
end

function loggable_case() return delivery.loggable(input) end

-- input: the sequences of files already set aside, "|", then those set aside now, in that order;
-- returns the sequences of the files set aside that are left, in name order.
function set_aside_case()
  local before, now = string.match(input, "^(.*)|(.*)$")
  fs.mkdir("ads")
  for _, path in ipairs(files.list("ads", "")) do os.remove(path) end
  delivery.kept_aside = nil
  for seq in string.gmatch(before, "%d+") do
    files.replace(string.format("ads/i-%010d.imp.rejected", tonumber(seq)), "x")
  end
  for seq in string.gmatch(now, "%d+") do
    local name = string.format("ads/i-%010d.imp", tonumber(seq))
    files.replace(name, "x")
    delivery.set_aside(name, "is a test")
  end
  local left = {}
  for _, path in ipairs(files.list("ads", "%.rejected$")) do left[#left + 1] = string.match(path, "i%-0*(%d+)") end
  return table.concat(left, " ")
end
)lua";

class Delivery : public testing::Test {
protected:
    RegistrySandbox registry_;
    client_test::ClientScriptHost host_{kDriver};
};

// Anyone on the path can answer 400 or 403; only the server's reply id and first body line make
// a refusal its own.
TEST_F(Delivery, OnlyTheServersMarkedRefusalsCount) {
    const struct {
        const char* input;
        const char* refusal;
    } cases[] = {
        {"600|refusal=forged\nimpressions: user 5: signature does not match\n", "forged"},
        {"600|refusal=too_large\n", "too_large"},
        {"0|refusal=forged\n", "none"},
        {"500|refusal=forged\n", "none"},
        {"600|impressions: signature does not match\n", "none"},
        {"600|<html>refusal=forged\n", "none"},
        {"600|refusal=forged", "none"},
        {"600|", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(host_.call("refusal_case", c.input), c.refusal);
    }
}

// The server chooses the bytes of a reply body: the log gets a short run of printable ASCII.
TEST_F(Delivery, AReplyBodyReachesTheLogShortAndPrintable) {
    const struct {
        std::string body;
        std::string logged;
    } cases[] = {
        {"stored=1&duplicates=0", "stored=1&duplicates=0"},
        {"stored=1\n\x1b[2J\r\x7f\xff", "stored=1??[2J???"},
        {std::string(80, 'a'), std::string(80, 'a')},
        {std::string(81, 'a'), std::string(80, 'a') + "..."},
        {std::string(5000, 'b'), std::string(80, 'b') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(host_.call("loggable_case", c.body), c.logged);
    }
}

// The newest 20 files set aside are kept, by sequence, whatever order they were set aside in
// and whatever the folder held at the start.
TEST_F(Delivery, TheNewestFilesSetAsideAreKept) {
    const struct {
        const char* input;
        const char* left;
    } cases[] = {
        {"|9 10 11", "9 10 11"},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25|26",
         "7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26"},
        {"|30 3 29 4 28 5 27 6 26 7 25 8 24 9 23 10 22 11 21 12 20 13 19 14 18",
         "8 9 10 11 12 13 14 18 19 20 21 22 23 24 25 26 27 28 29 30"},
        {"100 101|99 1 102", "1 99 100 101 102"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(host_.call("set_aside_case", c.input), c.left);
    }
}

}  // namespace
