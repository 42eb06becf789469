#include "views_picture.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "html_text.h"

namespace {

constexpr int kWidth = 1180;
constexpr int kLabelX = 12;
constexpr int kTrackX = 250;
constexpr int kTrackWidth = 640;
constexpr int kFiguresX = kTrackX + kTrackWidth + 24;
constexpr int kAxisY = 70;
constexpr int kRowsY = kAxisY + 10;
constexpr int kRowHeight = 38;
constexpr int kBarY = 14;  // within a row
constexpr int kBarHeight = 14;
constexpr int kLegendLine = 22;
constexpr int kLegendLines = 7;  // the four swatches, the mark, the stored marks and the note
constexpr int kMaxTicks = 20;
// Room a label needs inside a stretch of the track, per character of the small font.
constexpr double kSmallCharWidth = 5.6;

constexpr const char* kOnScreenFill = "#e4e4e4";
constexpr const char* kViewableFill = "#2e7d32";
constexpr const char* kShortFill = "#f0a030";
constexpr const char* kUnservedFill = "#9e9e9e";
constexpr const char* kMarkColour = "#202020";
constexpr const char* kStoredFill = "#1f4e9c";
constexpr const char* kDiffersColour = "#c62828";
constexpr const char* kQuietColour = "#606060";

std::string number(double value, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

std::string seconds_text(double seconds) { return number(seconds, 2) + " s"; }

std::string counted(int count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// One element; attribute values and texts are escaped on the way in.
class Element {
public:
    explicit Element(std::string name) : name_(std::move(name)), text_("<" + name_) {}
    Element& set(const char* attribute, const std::string& value) {
        text_ += std::string(" ") + attribute + "=\"" + server::escaped_html(value) + "\"";
        return *this;
    }
    Element& set(const char* attribute, double value) { return set(attribute, number(value, 1)); }
    Element& set(const char* attribute, int value) { return set(attribute, std::to_string(value)); }
    // A tooltip, which browsers show over the element.
    Element& titled(const std::string& title) {
        inner_ += "<title>" + server::escaped_html(title) + "</title>";
        return *this;
    }
    Element& holding(const std::string& text) {
        inner_ += server::escaped_html(text);
        return *this;
    }
    std::string done() const {
        return inner_.empty() ? text_ + "/>\n" : text_ + ">" + inner_ + "</" + name_ + ">\n";
    }
    // The element around children that are already written (and escaped).
    std::string around(const std::string& children) const {
        return text_ + ">\n" + children + "</" + name_ + ">\n";
    }

private:
    std::string name_, text_, inner_;
};

Element text_at(double x, double y, const std::string& text, const char* colour = kMarkColour) {
    Element element("text");
    element.set("x", x).set("y", y).set("fill", colour).holding(text);
    return element;
}

Element rect(double x, double y, double width, double height, const char* fill) {
    Element element("rect");
    element.set("x", x).set("y", y).set("width", width).set("height", height).set("fill", fill);
    return element;
}

Element vertical_line(double x, double from_y, double to_y, const char* colour) {
    Element element("line");
    element.set("x1", x).set("y1", from_y).set("x2", x).set("y2", to_y).set("stroke", colour);
    return element;
}

// Filled for a record stored as viewable, a ring for one stored as not.
Element stored_mark(double x, double y, bool viewable) {
    Element element("circle");
    element.set("class", viewable ? "stored viewable" : "stored")
        .set("cx", x)
        .set("cy", y)
        .set("r", 4)
        .set("fill", viewable ? kStoredFill : "#ffffff")
        .set("stroke", kStoredFill)
        .set("stroke-width", 1.5);
    return element;
}

// The stretch of the run the track draws: the whole run, or where the path has nothing in view for
// the rest of a long run, up to a little after its last view's one-second mark, so that the views
// are not squashed into the start of the track.
double drawn_seconds(const CameraPath& path) {
    double last = 0;
    for (const LevelCell& cell : path.cells()) {
        for (const Window& window : cell.windows) {
            last = std::max({last, window.to_s, CameraPath::viewable_from(window.from_s)});
        }
    }
    return std::min(path.seconds(), std::max(1.0, std::ceil(last + 0.5)));
}

struct Track {
    double seconds;
    double x(double t_s) const { return kTrackX + t_s / seconds * kTrackWidth; }
};

// A tick every 1, 2, 5, 10, ... seconds, as many as fit.
double tick_step(double seconds) {
    for (double step = 1;; step *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            if (seconds / (step * factor) <= kMaxTicks) return step * factor;
        }
    }
}

std::string axis(const Track& track, double rows_bottom) {
    std::string svg;
    const double step = tick_step(track.seconds);
    for (double t = 0; t <= track.seconds + 1e-9; t += step) {
        svg += vertical_line(track.x(t), kAxisY, rows_bottom, "#f0f0f0").done();
        svg += vertical_line(track.x(t), kAxisY - 4, kAxisY, kMarkColour).done();
        svg += text_at(track.x(t), kAxisY - 8, number(t, 0) + " s").set("text-anchor", "middle").done();
    }
    Element line("line");
    return svg + line.set("x1", track.x(0))
                     .set("y1", kAxisY)
                     .set("x2", track.x(track.seconds))
                     .set("y2", kAxisY)
                     .set("stroke", kMarkColour)
                     .done();
}

// The stretches the cell was on screen, the ones the rule does not count named as such.
std::string on_screen(const Track& track, const LevelCell& cell, double y) {
    std::string svg;
    for (const Window& window : cell.windows) {
        const CellView view{window.width, window.height, window.facing};
        const double share = CameraPath::screen_share(view);
        const bool in_view = CameraPath::in_view(view);
        const std::string why = in_view ? "" : !window.facing ? "facing away" : "too small";
        const double x = track.x(window.from_s), width = track.x(window.to_s) - x;
        svg += rect(x, y + kBarY - 4, width, kBarHeight + 8, kOnScreenFill)
                   .set("class", "on-screen")
                   .titled("on screen from " + seconds_text(window.from_s) + " to " +
                           seconds_text(window.to_s) + ", " + std::to_string(window.width) + "x" +
                           std::to_string(window.height) + " (" + number(share * 100, 1) +
                           "% of the screen), " + (window.facing ? "facing" : "facing away") +
                           (in_view ? "" : ": not in view by the rule"))
                   .done();
        if (!why.empty() && width >= kSmallCharWidth * static_cast<double>(why.size()) + 4) {
            svg +=
                text_at(x + 3, y + kBarY + kBarHeight - 3, why, kQuietColour).set("font-size", 10).done();
        }
    }
    return svg;
}

std::string views_of(const Track& track, const std::vector<PathView>& views, const CellOutcome& cell,
                     double y) {
    std::string svg;
    const bool served = !cell.content.empty();
    const std::string id = std::to_string(cell.id);
    for (const PathView& view : views) {
        const double x = track.x(view.start_s), end = std::max(track.x(view.end_s), x + 1);
        const char* kind = !served ? "unserved" : view.viewable ? "viewable" : "short";
        const std::string verdict = !served         ? "the cell had no content: no impression"
                                    : view.viewable ? "counted viewable"
                                                    : "shorter than a second: not viewable";
        const char* fill = !served ? kUnservedFill : view.viewable ? kViewableFill : kShortFill;
        svg +=
            rect(x, y + kBarY, end - x, kBarHeight, fill)
                .set("class", std::string("view ") + kind)
                .set("data-cell", id)
                .titled("in view from " + seconds_text(view.start_s) + " to " + seconds_text(view.end_s) +
                        " (" + seconds_text(view.end_s - view.start_s) + "): " + verdict)
                .done();
        const double mark = CameraPath::viewable_from(view.start_s);
        if (mark <= track.seconds) {
            svg += vertical_line(track.x(mark), y + kBarY - 6, y + kBarY + kBarHeight + 6, kMarkColour)
                       .set("class", "second-mark")
                       .set("stroke-width", 2)
                       .titled("one second after the view began at " + seconds_text(view.start_s))
                       .done();
        }
        if (served && cell.stored_as_expected()) {
            svg += stored_mark(end, y + kBarY - 7, view.viewable)
                       .set("data-cell", id)
                       .titled(view.viewable ? "stored by the server as viewable"
                                             : "stored by the server as not viewable")
                       .done();
        }
    }
    return svg;
}

std::string figures_of(const CellOutcome& cell, double y) {
    std::string rule = "rule: " + std::to_string(cell.expected.viewable) + " viewable of " +
                       counted(cell.expected.total, "view");
    if (cell.earlier.total > 0) rule += " (" + std::to_string(cell.earlier.total) + " earlier)";
    std::string svg = text_at(kFiguresX, y + 16, rule).done();
    if (!cell.stored) return svg + text_at(kFiguresX, y + 32, "server: offline", kQuietColour).done();
    const bool differs = cell.stored->viewable != cell.expected.viewable;
    return svg + text_at(kFiguresX, y + 32,
                         "server: " + std::to_string(cell.stored->viewable) + " viewable of " +
                             counted(cell.stored->total, "record") + (differs ? ", differs" : ""),
                         differs ? kDiffersColour : kQuietColour)
                     .done();
}

std::string row(const Track& track, const CameraPath& path, size_t index, const CellOutcome& cell) {
    const double y = kRowsY + static_cast<double>(index) * kRowHeight;
    Element group("g");
    group.set("class", "cell")
        .set("data-cell", cell.id)
        .set("data-expected-viewable", cell.expected.viewable)
        .set("data-earlier-viewable", cell.earlier.viewable);
    if (cell.stored)
        group.set("data-stored-viewable", cell.stored->viewable)
            .set("data-stored-records", cell.stored->total);
    std::string inner = text_at(kLabelX, y + 16, std::to_string(cell.id) + " " + cell.name)
                            .set("font-weight", "bold")
                            .done();
    inner +=
        text_at(kLabelX, y + 32, cell.content.empty() ? "no content" : cell.content, kQuietColour).done();
    Element baseline("line");
    inner += baseline.set("x1", track.x(0))
                 .set("y1", y + kBarY + kBarHeight / 2.0)
                 .set("x2", track.x(track.seconds))
                 .set("y2", y + kBarY + kBarHeight / 2.0)
                 .set("stroke", "#c8c8c8")
                 .done();
    inner += on_screen(track, path.cells()[index], y);
    inner += views_of(track, path.views(index, path.seconds()), cell, y);
    inner += figures_of(cell, y);
    return group.around(inner);
}

std::string legend(double top) {
    struct Entry {
        const char* fill;
        std::string text;
    };
    const std::vector<Entry> entries = {
        {kOnScreenFill, "on screen; bare where not in view by the rule (under " +
                            number(kMinScreenShare * 100, 1) + "% of the screen, or facing away)"},
        {kShortFill,
         "in view by the rule for less than " + number(kMinViewSeconds, 0) + " s: not viewable"},
        {kViewableFill,
         "in view for " + number(kMinViewSeconds, 0) + " s without a break: counted viewable"},
        {kUnservedFill, "in view, but the cell got no content: no impression"},
    };
    std::string svg = text_at(kLabelX, top, "Legend").set("font-weight", "bold").done();
    double y = top + 10;
    for (const Entry& entry : entries) {
        svg += rect(kLabelX, y, 28, kBarHeight, entry.fill).done();
        svg += text_at(kLabelX + 40, y + 12, entry.text).done();
        y += kLegendLine;
    }
    svg +=
        vertical_line(kLabelX + 14, y - 3, y + kBarHeight + 3, kMarkColour).set("stroke-width", 2).done();
    svg += text_at(kLabelX + 40, y + 12,
                   "the mark " + number(kMinViewSeconds, 0) +
                       " s after a view began: a view still in view there is viewable")
               .done();
    y += kLegendLine;
    svg += stored_mark(kLabelX + 8, y + kBarHeight / 2.0, true).done();
    svg += stored_mark(kLabelX + 22, y + kBarHeight / 2.0, false).done();
    svg +=
        text_at(
            kLabelX + 40, y + 12,
            "stored by the server as viewable, or as not: it stored as many records of the cell, and as many "
            "viewable ones, as the path makes (its figures are per cell)")
            .done();
    y += kLegendLine;
    return svg +
           text_at(
               kLabelX, y + 12,
               "Records of an earlier session sent in this run count in a cell's figures; they are not drawn.",
               kQuietColour)
               .done();
}

}  // namespace

std::string views_picture(const CameraPath& path, const std::vector<CellOutcome>& cells) {
    const Track track{drawn_seconds(path)};
    const double rows_bottom = kRowsY + static_cast<double>(cells.size()) * kRowHeight;
    const double legend_top = rows_bottom + 28;
    const double height = legend_top + 10 + kLegendLines * kLegendLine + 8;
    ImpressionFigures expected, stored;
    bool offline = false;
    for (const CellOutcome& cell : cells) {
        expected.viewable += cell.expected.viewable;
        if (cell.stored) stored.viewable += cell.stored->viewable;
        offline = offline || !cell.stored;
    }
    Element svg("svg");
    svg.set("xmlns", "http://www.w3.org/2000/svg")
        .set("width", kWidth)
        .set("height", height)
        .set("viewBox", "0 0 " + std::to_string(kWidth) + " " + number(height, 0))
        .set("font-family", "sans-serif")
        .set("font-size", 12);
    std::string body = rect(0, 0, kWidth, height, "#ffffff").done();
    body += text_at(kLabelX, 24, "corvane-demo: the views of the camera path")
                .set("font-size", 18)
                .set("font-weight", "bold")
                .done();
    body +=
        text_at(kLabelX, 44,
                number(path.seconds(), 0) + " s at " + std::to_string(kFramesPerSecond) +
                    " frames per second; viewable impressions by the rule " +
                    std::to_string(expected.viewable) +
                    (offline ? ", offline" : ", stored by the server " + std::to_string(stored.viewable)) +
                    (track.seconds < path.seconds() ? "; drawn to " + number(track.seconds, 0) +
                                                          " s, nothing comes into view after that"
                                                    : ""))
            .done();
    body += axis(track, rows_bottom);
    for (size_t i = 0; i < cells.size() && i < path.cells().size(); ++i)
        body += row(track, path, i, cells[i]);
    body += legend(legend_top);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg.around(body);
}
