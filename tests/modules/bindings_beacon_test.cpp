// The beacon binding: its fields, and a user_data that points into a script string the binding
// keeps alive until the beacon is given another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bindings_fixture.h"

namespace bindings_test {
namespace {

class BeaconFields : public Bindings, public testing::WithParamInterface<FieldCase> {};

TEST_P(BeaconFields, ReadBackWhatTheFieldKept) {
    const FieldCase& row = GetParam();
    EXPECT_EQ(set_then_get("orvbeacon", "BEACON", row), row.read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, BeaconFields,
    testing::Values(FieldCase{"beacon_id", "2.9", "2"}, FieldCase{"beacon_id", "2^31", "-2147483648"},
                    FieldCase{"data_size", "-1", "4294967295"}, FieldCase{"user_data", "'abc'", "abc"},
                    FieldCase{"user_data", "42", "42"}, FieldCase{"user_data", "{}", "nil"}));

TEST_F(Bindings, UserDataPointsAtTheScriptsOwnCharacters) {
    run("TEXT = string.rep('t', 5) orvbeacon.set(BEACON, 'user_data', TEXT)");
    lua_State* L = state_.get();
    lua_getglobal(L, "TEXT");
    EXPECT_EQ(beacon_.user_data, lua_tostring(L, -1));
    lua_pop(L, 1);
    run("orvbeacon.set(BEACON, 'user_data', nil)");
    EXPECT_EQ(beacon_.user_data, nullptr);
}

TEST_F(Bindings, UserDataStringLivesUntilTheBeaconTakesAnother) {
    constexpr std::size_t kLength = 1 << 20;
    const std::string collect = "collectgarbage('collect') collectgarbage('collect') ";
    const double with_big =
        std::stod(run("orvbeacon.set(BEACON, 'user_data', string.rep('u', " + std::to_string(kLength - 1) +
                      ") .. '!') " + collect + "return collectgarbage('count')"));
    // Nothing in the script refers to the string any more; the beacon's characters are intact.
    ASSERT_NE(beacon_.user_data, nullptr);
    EXPECT_EQ(std::strlen(beacon_.user_data), kLength);
    EXPECT_EQ(beacon_.user_data[kLength - 1], '!');
    EXPECT_GE(with_big, kLength / 1024.0);

    const double with_small = std::stod(
        run("orvbeacon.set(BEACON, 'user_data', 'small') " + collect + "return collectgarbage('count')"));
    EXPECT_STREQ(beacon_.user_data, "small");
    EXPECT_LT(with_small, with_big - kLength / 2048.0) << "the replaced string was not let go";
}

}  // namespace
}  // namespace bindings_test
