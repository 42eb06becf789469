// The operations that answer at once, and the view that track requests carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wrapper/wrapper_cell.h"
#include "wrapper_fixture.h"

namespace {

using ::testing::ElementsAre;

class WrapperInterface : public WrapperFixture {};

TEST_F(WrapperInterface, AnswersAtOnceFromTheRightSlots) {
    const char* text = game().Text(0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(game().Text(12345), text) << "the same text on every call";

    EXPECT_EQ(game().State(nullptr), 3);
    EXPECT_EQ(game().Flag(nullptr), 0u);
    game().Mark(nullptr);
    game().Unused2();
    game().Unused3(7);

    WrapperCell* cell = create_cell("A");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(game().State(cell), 0);
    EXPECT_EQ(game().Flag(cell), 0u);
    game().Mark(cell);
    EXPECT_EQ(game().Flag(cell), 1u);
    game().Mark(cell);
    EXPECT_EQ(game().Flag(cell), 1u);

    // No worker exists yet, so nothing may have reached the session API or the game.
    free_cell(cell);
    EXPECT_TRUE(history().empty());
}

TEST_F(WrapperInterface, NullCellsQueueNothing) {
    start_session();
    game().Track(nullptr);
    game().Free(nullptr);
    game().View(nullptr, 640, 480, 320, 240, 1);
    loaded_cell("marker");
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "select marker", "selected marker",
                                       "load marker", "ready marker bik", "free_content marker"));
}

struct ViewCase {
    int32_t reference_width, reference_height, cell_width, cell_height;
    uint8_t facing;
    float size_ratio;
    float angle;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const ViewCase kViewCases[] = {
    {640, 480, 320, 240, 1, 0.25f, 0.0f},
    {640, 480, 320, 240, 0, 0.25f, 90.0f},
    {640, 480, 640, 480, 255, 1.0f, 0.0f},
    {100, 100, 1000, 1000, 2, 100.0f, 0.0f},
    {-640, 480, 320, 240, 1, -0.25f, 0.0f},
    // The cell's area is a double product: 10^10 does not wrap.
    {1, 1, 100000, 100000, 1, 1e10f, 0.0f},
    // The reference area is a 32-bit product: 2^32 wraps to 0, 2^31 to -2^31.
    {65536, 65536, 1, 1, 1, kInf, 0.0f},
    {65536, 32768, 1, 1, 1, -0x1p-31f, 0.0f},
    // A zero reference area is not guarded.
    {0, 480, 10, 10, 1, kInf, 0.0f},
    {640, 0, -10, 10, 0, -kInf, 90.0f},
    {0, 0, 0, 0, 0, kNaN, 90.0f},
};

bool same_float(float actual, float expected) {
    return std::isnan(expected) ? std::isnan(actual) : actual == expected;
}

TEST_F(WrapperInterface, TrackCarriesTheViewSetLast) {
    start_session();
    WrapperCell* cell = loaded_cell("A");
    size_t tracks = 0;
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(::testing::Message()
                     << c.reference_width << "x" << c.reference_height << " " << c.cell_width << "x"
                     << c.cell_height << " facing " << int(c.facing));
        game().View(cell, c.reference_width, c.reference_height, c.cell_width, c.cell_height, c.facing);
        game().Track(cell);
        ASSERT_TRUE(log_.wait_for_count("track", ++tracks));
        const Call track = log_.calls().back();
        EXPECT_EQ(track.cell, cell);
        EXPECT_PRED2(same_float, track.size, c.size_ratio);
        EXPECT_EQ(track.angle, c.angle);
    }
}

}  // namespace
