// The picture of a run's views: what it marks for each cell, and its texts escaped.
#include "views_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "camera_path.h"

namespace demo_test {
namespace {

// Every cell served, and the server storing what the path makes.
std::vector<CellOutcome> outcomes_of(const CameraPath& path) {
    std::vector<CellOutcome> outcomes;
    for (size_t i = 0; i < path.cells().size(); ++i) {
        CellOutcome outcome;
        outcome.id = static_cast<int>(i) + 1;
        outcome.name = path.cells()[i].name;
        outcome.content = "harbour.bik";
        outcome.expected = {path.expected_views(i, path.seconds()),
                            path.expected_viewable(i, path.seconds())};
        outcome.stored = outcome.expected;
        outcomes.push_back(outcome);
    }
    return outcomes;
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string row_of(const std::string& svg, int cell) {
    const size_t start = svg.find("<g class=\"cell\" data-cell=\"" + std::to_string(cell) + "\"");
    return start == std::string::npos ? "" : svg.substr(start, svg.find("</g>", start) - start);
}

struct Case {
    const char* what;
    std::function<void(CellOutcome&)> change;  // to every cell's outcome
    bool stored_marks, differs;
};

TEST(ViewsPictureTest, MarksEachCellsViewsAsTheRuleAndTheServerSawThem) {
    const std::vector<Case> cases = {
        {"the server stored what the path makes", [](CellOutcome&) {}, true, false},
        {"the server stored a viewable record more",
         [](CellOutcome& c) {
             ++c.stored->viewable;
             ++c.stored->total;
         },
         false, true},
        {"the server stored a record more, none viewable", [](CellOutcome& c) { ++c.stored->total; }, false,
         false},
        {"offline", [](CellOutcome& c) { c.stored.reset(); }, false, false},
    };
    for (const double seconds : {5.0, 10.0}) {
        const CameraPath path(seconds);
        for (const Case& c : cases) {
            std::vector<CellOutcome> outcomes = outcomes_of(path);
            for (CellOutcome& outcome : outcomes) c.change(outcome);
            const std::string svg = views_picture(path, outcomes);
            for (size_t i = 0; i < outcomes.size(); ++i) {
                const std::string row = row_of(svg, outcomes[i].id);
                const std::string where =
                    std::string(c.what) + ", " + std::to_string(seconds) + " s, " + outcomes[i].name;
                ASSERT_FALSE(row.empty()) << where;
                const int views = path.expected_views(i, seconds),
                          viewable = path.expected_viewable(i, seconds);
                EXPECT_EQ(occurrences(row, "class=\"view viewable\""), viewable) << where;
                EXPECT_EQ(occurrences(row, "class=\"view short\""), views - viewable) << where;
                EXPECT_EQ(occurrences(row, "class=\"second-mark\""), views) << where;
                EXPECT_EQ(occurrences(row, "class=\"stored viewable\""), c.stored_marks ? viewable : 0)
                    << where;
                EXPECT_EQ(occurrences(row, "class=\"stored\""), c.stored_marks ? views - viewable : 0)
                    << where;
                EXPECT_EQ(occurrences(row, "differs"), c.differs ? 1 : 0) << where;
            }
        }
    }
}

TEST(ViewsPictureTest, ACellWithoutContentHasViewsButNoImpressions) {
    const CameraPath path(10);
    std::vector<CellOutcome> outcomes = outcomes_of(path);
    outcomes[0].content.clear();
    outcomes[0].expected = {};
    outcomes[0].stored = ImpressionFigures{};
    const std::string row = row_of(views_picture(path, outcomes), 1);
    EXPECT_EQ(occurrences(row, "class=\"view unserved\""), path.expected_views(0, 10));
    EXPECT_EQ(occurrences(row, "class=\"view viewable\""), 0);
    EXPECT_EQ(occurrences(row, "class=\"stored"), 0);
    EXPECT_NE(row.find("no content"), std::string::npos);
}

// The level's views all happen in its first ten seconds: a longer run draws its track as far as
// they go, not squashed into the start of a track as long as the run, and says so.
TEST(ViewsPictureTest, ALongRunIsDrawnAsFarAsItsViewsGo) {
    for (const double seconds : {5.0, 10.0, 20.0, 60.0, 600.0}) {
        SCOPED_TRACE(seconds);
        const CameraPath path(seconds);
        double last_view = 0;
        for (const LevelCell& cell : path.cells()) {
            for (const Window& window : cell.windows) last_view = std::max(last_view, window.to_s);
        }
        const std::string svg = views_picture(path, outcomes_of(path));
        const std::regex tick(">([0-9]+) s</text>");
        double last_tick = 0;
        for (auto at = std::sregex_iterator(svg.begin(), svg.end(), tick); at != std::sregex_iterator();
             ++at) {
            last_tick = std::max(last_tick, std::stod((*at)[1].str()));
        }
        EXPECT_GE(last_tick, last_view);
        EXPECT_LE(last_tick, std::min(seconds, last_view + 3));
        EXPECT_EQ(svg.find("nothing comes into view after that") != std::string::npos, last_tick < seconds);
        for (size_t i = 0; i < path.cells().size(); ++i) {
            EXPECT_EQ(occurrences(row_of(svg, static_cast<int>(i) + 1), "class=\"second-mark\""),
                      path.expected_views(i, seconds));
        }
    }
}

TEST(ViewsPictureTest, EscapesTheTextsItIsGiven) {
    const CameraPath path(5);
    std::vector<CellOutcome> outcomes = outcomes_of(path);
    outcomes[0].content = "<script>a&b</script>";
    outcomes[1].name = "\"quoted\" 'cell'";
    const std::string svg = views_picture(path, outcomes);
    EXPECT_EQ(svg.find("<script>"), std::string::npos);
    EXPECT_EQ(svg.find("a&b"), std::string::npos);
    EXPECT_NE(svg.find("&lt;script&gt;a&amp;b&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(svg.find("&quot;quoted&quot; &#39;cell&#39;"), std::string::npos);
}

}  // namespace
}  // namespace demo_test
