// The client script's check of the ad server's decisions: every field as the server can send it,
// and nothing else, is used; a decision that fails is neither used nor kept for later sessions.
#include <gtest/gtest.h>

#include <string>

#include "client/client_script_host.h"

namespace {

constexpr char kDriver[] = R"lua(
function decision_case()
  local decision, wrong = decisions.parse(input, 7)
  if decision == false then return "nothing" end
  if decision == nil then return "refused " .. string.match(wrong, "^%S+") end
  return string.format("%d %s %d %s %s %s %d", decision.campaign, decision.content, decision.size,
                       decision.md5, decision.url, tostring(decision.min_size), decision.min_time)
end

-- A decision kept by an earlier session: used when valid; otherwise refused and removed.
function remembered_case()
  fs.mkdir("ads")
  files.replace("ads/cell-7.xml", input)
  local decision = decisions.remembered(7)
  return tostring(decision ~= nil) .. " " .. tostring(files.read("ads/cell-7.xml") ~= nil)
end
)lua";

constexpr char kMd5[] = "0123456789abcdef0123456789abcdef";

// The server's decision for cell 7 with one attribute replaced (or dropped, for a null value).
std::string decision_with(const std::string& name, const char* value) {
    const std::pair<std::string, std::string> fields[] = {
        {"cell", "7"},       {"campaign", "3"},   {"content", "ad-3.bik"},
        {"size", "12288"},   {"md5", kMd5},       {"url", "/content/ad-3.bik"},
        {"min_size", "1.5"}, {"min_time", "1000"}};
    std::string xml = "<decision";
    for (const auto& [field, usual] : fields) {
        if (field == name && value == nullptr) continue;
        xml += " " + field + "=\"" + (field == name ? std::string(value) : usual) + "\"";
    }
    return xml + "/>";
}

struct FieldCase {
    const char* name;
    const char* field;
    const char* value;  // null: the attribute is left out
    std::string outcome;
};

using DecisionFields = client_test::SharedHostTest<testing::TestWithParam<FieldCase>>;

TEST_P(DecisionFields, AreTakenOnlyAsTheServerSendsThem) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(host(kDriver).call("decision_case", decision_with(c.field, c.value)), c.outcome);
}

const std::string kUsual = std::string("3 ad-3.bik 12288 ") + kMd5 + " /content/ad-3.bik 1.5 1000";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecisionFields,
    testing::Values(FieldCase{"as_sent", "none", nullptr, kUsual},
                    FieldCase{"md5_in_capitals", "md5", "0123456789ABCDEF0123456789ABCDEF", kUsual},
                    FieldCase{"rule_left_out", "min_size", nullptr, kUsual},
                    FieldCase{"tiny_share", "min_size", "1e-05",
                              std::string("3 ad-3.bik 12288 ") + kMd5 + " /content/ad-3.bik 1e-05 1000"},
                    FieldCase{"nothing_to_show", "campaign", nullptr, "nothing"},
                    FieldCase{"another_cell", "cell", "8", "refused another"},
                    FieldCase{"cell_as_a_float", "cell", "7.0", "refused another"},
                    FieldCase{"campaign_huge", "campaign", "1e300", "refused campaign"},
                    FieldCase{"campaign_hex", "campaign", "0x10", "refused campaign"},
                    FieldCase{"campaign_spaced", "campaign", " 5", "refused campaign"},
                    FieldCase{"campaign_infinite", "campaign", "inf", "refused campaign"},
                    FieldCase{"campaign_zero", "campaign", "0", "refused campaign"},
                    FieldCase{"campaign_negative", "campaign", "-4", "refused campaign"},
                    FieldCase{"campaign_past_32_bits", "campaign", "2147483648", "refused campaign"},
                    FieldCase{"campaign_fraction", "campaign", "3.5", "refused campaign"},
                    FieldCase{"content_climbing", "content", "../x.bik", "refused content"},
                    FieldCase{"content_too_long", "content",
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                              "refused content"},
                    FieldCase{"size_negative", "size", "-1", "refused size"},
                    FieldCase{"size_exponent", "size", "1e4", "refused size"},
                    FieldCase{"size_past_a_cell", "size", "4294967296", "refused size"},
                    FieldCase{"size_left_out", "size", nullptr, "refused size"},
                    FieldCase{"md5_short", "md5", "0123456789abcdef0123456789abcde", "refused md5"},
                    FieldCase{"md5_not_hex", "md5", "0123456789abcdef0123456789abcdeg", "refused md5"},
                    FieldCase{"url_climbing", "url", "/content/../server.db", "refused url"},
                    FieldCase{"url_empty_segment", "url", "//ad-3.bik", "refused url"},
                    FieldCase{"url_elsewhere", "url", "http://example.invalid/ad-3.bik", "refused url"},
                    FieldCase{"min_size_over_100", "min_size", "101", "refused min_size"},
                    FieldCase{"min_size_nan", "min_size", "nan", "refused min_size"},
                    FieldCase{"min_size_negative", "min_size", "-1", "refused min_size"},
                    FieldCase{"min_size_hex", "min_size", "0x10", "refused min_size"},
                    FieldCase{"min_time_negative", "min_time", "-1", "refused min_time"},
                    FieldCase{"min_time_fraction", "min_time", "999.5", "refused min_time"},
                    FieldCase{"min_time_exponent", "min_time", "1e3", "refused min_time"},
                    FieldCase{"min_time_past_32_bits", "min_time", "2147483648", "refused min_time"}),
    ByCaseName());

using RememberedDecision = client_test::SharedHostTest<testing::Test>;

TEST_F(RememberedDecision, AValidOneIsUsedAndARefusedOneRemoved) {
    EXPECT_EQ(host(kDriver).call("remembered_case", decision_with("none", nullptr)), "true true");
    EXPECT_EQ(host(kDriver).call("remembered_case", decision_with("campaign", "1e300")), "false false");
}

}  // namespace
