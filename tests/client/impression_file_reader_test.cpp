// The impression files the client script writes, read by the ad server's parser: the one reader
// of the format must take every file the one writer makes, field for field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/client_script_host.h"
#include "impression_file.h"

namespace {

// input: a line "header USER SESSION APP DROPPED", then lines
// "record SEQUENCE CAMPAIGN CONTENT CELL SERVED VIEWABLE IN_VIEW_MS"; the file the script writes.
constexpr char kDriver[] = R"lua(
function written_file()
  local header, records = nil, {}
  for line in string.gmatch(input, "[^\n]+") do
    local words = {}
    for word in string.gmatch(line, "%S+") do words[#words + 1] = word end
    if words[1] == "header" then
      header = { user = tonumber(words[2]), session = words[3], app = tonumber(words[4]),
                 dropped = tonumber(words[5]) }
    else
      records[#records + 1] = { sequence = tonumber(words[2]), campaign = tonumber(words[3]), content = words[4],
                                cell = tonumber(words[5]), served = tonumber(words[6]),
                                viewable = words[7] == "1", in_view_ms = tonumber(words[8]) }
    end
  end
  return impressions.file_text(header, records, "signing key")
end
)lua";

// One case, used from both ends: driver_input turns it into the script's input, and the test
// compares the parsed upload with it. The sequences stand apart because a record holds only its
// joined id, such as "17-41", while the script is given the bare 41. There must be one sequence
// per record, in the same order, since driver_input indexes both lists with the same i.
struct WrittenFile {
    const char* name;
    server::ImpressionUpload upload;
    std::vector<int> sequences;
};

// The driver splits each line at whitespace and takes words by position, so session and content
// must be non-empty and hold no spaces, or every later field shifts by one. The first record of
// the first case becomes "record 41 3 ad-3.bik 1 1798100001 1 1000".
std::string driver_input(const WrittenFile& file) {
    const server::ImpressionUpload& upload = file.upload;
    std::string input = "header " + std::to_string(upload.user) + " " + upload.session + " " +
                        std::to_string(upload.app) + " " + std::to_string(upload.dropped) + "\n";
    for (size_t i = 0; i < upload.records.size(); ++i) {
        const server::ImpressionRecord& record = upload.records[i];
        // The id itself is not passed on: the script has to join it from user and sequence, which
        // is what makes the later comparison of ids worth something.
        input += "record " + std::to_string(file.sequences[i]) + " " + std::to_string(record.campaign) +
                 " " + record.content + " " + std::to_string(record.cell) + " " +
                 std::to_string(record.served) + " " + (record.viewable ? "1" : "0") + " " +
                 std::to_string(record.in_view_ms) + "\n";
    }
    return input;
}

// Builds the id the reader should return: user 17 and sequence 41 give "17-41". The user must
// equal the one given to upload() and the sequence the one listed in the case, or the ids differ
// although the script and the parser agree.
server::ImpressionRecord record(int user, int sequence, int32_t campaign, const char* content, int32_t cell,
                                int64_t served, bool viewable, int32_t in_view_ms) {
    return {std::to_string(user) + "-" + std::to_string(sequence),
            campaign,
            content,
            cell,
            served,
            viewable,
            in_view_ms};
}

server::ImpressionUpload upload(int32_t user, const char* session, int32_t app, int64_t dropped,
                                std::vector<server::ImpressionRecord> records) {
    server::ImpressionUpload upload;
    upload.user = user;
    upload.session = session;
    upload.app = app;
    upload.dropped = dropped;
    upload.records = std::move(records);
    return upload;
}

// In widest_values the 32-bit fields hold 2147483647, the largest int32_t, and served is
// 4102444800, which no longer fits in a signed 32-bit integer. Its session and content mix in
// punctuation that has to come through unchanged.
const WrittenFile kFiles[] = {
    {"records_of_both_kinds",
     upload(17, "abc", 317, 0,
            {record(17, 41, 3, "ad-3.bik", 1, 1798100001, true, 1000),
             record(17, 42, 3, "ad-3.bik", 2, 1798100002, false, 0),
             record(17, 43, 4, "ad-4.bik", 3, 1798100003, true, 2500)}),
     {41, 42, 43}},
    {"dropped_records_reported",
     upload(5, "s-1", 2, 12, {record(5, 1, 1, "a.bik", 1, 1700000000, true, 1200)}),
     {1}},
    {"no_records", upload(9, "empty", 4, 0, {}), {}},
    {"widest_values",
     upload(2147483647, "a.b-c_d~e", 2147483647, 0,
            {record(2147483647, 2147483647, 2147483647, "Z_9.-x.bik", 2147483647, 4102444800, true,
                    2147483647)}),
     {2147483647}},
};

class ImpressionFileReader : public ::testing::TestWithParam<WrittenFile> {
protected:
    // One host serves the whole suite; written_file collects its header and records in locals, so
    // a case's input does not run into the next one's.
    static void SetUpTestSuite() { host_ = new client_test::ClientScriptHost(kDriver); }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    static inline client_test::ClientScriptHost* host_ = nullptr;
};

TEST_P(ImpressionFileReader, ReadsEveryFieldTheScriptWrote) {
    const WrittenFile& file = GetParam();
    const std::string text = host_->call("written_file", driver_input(file));
    std::string error;
    const auto parsed = server::parse_impression_file(text, &error);
    // Stops the case here, since everything below reads through parsed, which holds no upload
    // after a failed parse; the parser's error and the whole text are printed instead.
    ASSERT_TRUE(parsed.has_value()) << error << "\n" << text;
    const server::ImpressionUpload& upload = parsed->upload;
    EXPECT_EQ(upload.user, file.upload.user);
    EXPECT_EQ(upload.session, file.upload.session);
    EXPECT_EQ(upload.app, file.upload.app);
    EXPECT_EQ(upload.dropped, file.upload.dropped);
    // A fatal check, because the loop uses one index for both lists and would run past the
    // expected records if the parser returned more.
    ASSERT_EQ(upload.records.size(), file.upload.records.size()) << text;
    for (size_t i = 0; i < upload.records.size(); ++i) {
        const server::ImpressionRecord& got = upload.records[i];
        const server::ImpressionRecord& wrote = file.upload.records[i];
        EXPECT_EQ(got.id, wrote.id);
        EXPECT_EQ(got.campaign, wrote.campaign);
        EXPECT_EQ(got.content, wrote.content);
        EXPECT_EQ(got.cell, wrote.cell);
        EXPECT_EQ(got.served, wrote.served);
        EXPECT_EQ(got.viewable, wrote.viewable);
        EXPECT_EQ(got.in_view_ms, wrote.in_view_ms);
    }
    // The signature covers everything before its own line.
    EXPECT_EQ(std::string(parsed->signed_part) + "hmac=" + parsed->signature + "\n", text);
}

INSTANTIATE_TEST_SUITE_P(Files, ImpressionFileReader, ::testing::ValuesIn(kFiles), ByCaseName());

}  // namespace
