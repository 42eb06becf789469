#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_text.h"

namespace server {
namespace {

constexpr double kWidth = 760;
constexpr double kHeight = 230;
constexpr double kLeft = 64;  // room for the values of the grid
constexpr double kRight = 12;
constexpr double kTop = 28;  // room for a row of the legend
constexpr double kLegendRow = 18;
constexpr double kBottom = 30;  // room for the times
constexpr int kGridLines = 4;
constexpr size_t kTimeLabels = 6;
constexpr double kMarkedStep = 12;    // buckets at least this wide get a mark at each point
constexpr double kTimeCharWidth = 7;  // of a time's label, at the charts' font size, at most
constexpr double kEdgeRoom = 2;

const std::vector<std::string> kColours = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                           "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};
// Lines past the colours take them again, each time with a dash of their own, so that no two
// lines of a chart of many campaigns look the same.
const std::vector<std::string> kDashes = {"", "6 3", "2 3", "9 3 2 3"};

// The dash of a line: none for the first line of its colour, then the next dash for each repeat.
const std::string& dash_of(const std::vector<ChartLine>& lines, size_t index) {
    size_t repeats = 0;
    for (size_t earlier = 0; earlier < index; ++earlier)
        repeats += lines[earlier].colour == lines[index].colour;
    return kDashes[repeats % kDashes.size()];
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The top of the grid: its lines a step of 1, 2 or 5 times a power of ten apart, so that every
// line's value is a round number, and the top at or above the largest value.
double grid_top(double largest) {
    const double least_step = std::max(largest, 1.0) / kGridLines;
    const double power = std::pow(10.0, std::floor(std::log10(least_step)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= least_step) return std::max(1.0, std::ceil(step * power)) * kGridLines;
    }
    return 10 * power * kGridLines;
}

std::string grid_value(double value, bool percent) {
    char text[32];
    if (percent) {
        std::snprintf(text, sizeof text, "%.0f%%", value);
    } else if (value >= 1e6) {
        std::snprintf(text, sizeof text, "%gM", value / 1e6);
    } else if (value >= 1e4) {
        std::snprintf(text, sizeof text, "%gk", value / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

struct LegendPlace {
    double x, y;
};

// Where each line's entry of the legend goes: in rows across the chart, a new row wherever the
// next entry would run past its right edge, so that a chart of many campaigns names them all.
std::vector<LegendPlace> legend_places(const std::vector<ChartLine>& lines) {
    std::vector<LegendPlace> places;
    double x = kLeft, y = 8;
    for (const ChartLine& line : lines) {
        const double width = 16 + 7.5 * static_cast<double>(line.label.size());
        if (x > kLeft && x + width > kWidth - kRight) {
            x = kLeft;
            y += kLegendRow;
        }
        places.push_back({x, y});
        x += width + 12;
    }
    return places;
}

}  // namespace

const std::string& line_colour(size_t index) { return kColours[index % kColours.size()]; }

std::string svg_chart(const Chart& chart) {
    const std::vector<LegendPlace> legend = legend_places(chart.lines);
    const double legend_rows_below = legend.empty() ? 0 : legend.back().y - 8;
    const double top = kTop + legend_rows_below;
    const double height = kHeight + legend_rows_below;
    const double plot_width = kWidth - kLeft - kRight;
    const double plot_height = kHeight - kTop - kBottom;
    const double step = chart.buckets > 0 ? plot_width / static_cast<double>(chart.buckets) : plot_width;
    double largest = 0;
    for (const ChartLine& line : chart.lines) {
        for (const auto& value : line.values) largest = std::max(largest, value.value_or(0));
    }
    const double grid_max = chart.percent ? 100 : grid_top(largest);
    const auto x_of = [&](size_t bucket) { return kLeft + step * (static_cast<double>(bucket) + 0.5); };
    const auto y_of = [&](double value) { return top + plot_height * (1 - value / grid_max); };

    std::string svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + number(kWidth) + " " +
                      number(height) + "\" width=\"" + number(kWidth) + "\" height=\"" + number(height) +
                      "\" aria-label=\"" + escaped_html(chart.title) + "\">\n<title>" +
                      escaped_html(chart.title) + "</title>\n";
    for (int line = 0; line <= kGridLines; ++line) {
        const double value = grid_max * line / kGridLines;
        const std::string y = number(y_of(value));
        svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" x2=\"" + number(kWidth - kRight) +
               "\" y1=\"" + y + "\" y2=\"" + y + "\"/><text class=\"value\" x=\"" + number(kLeft - 6) +
               "\" y=\"" + y + "\" text-anchor=\"end\" dominant-baseline=\"middle\">" +
               grid_value(value, chart.percent) + "</text>\n";
    }
    const size_t every = std::max<size_t>(1, (chart.buckets + kTimeLabels - 1) / kTimeLabels);
    for (size_t bucket = 0; bucket < chart.buckets; bucket += every) {
        const std::string label =
            bucket_label(chart.first + static_cast<int64_t>(bucket) * chart.span, chart.span);
        // A label near either end of the chart is held inside it rather than cut at its edge.
        const double half = kTimeCharWidth * static_cast<double>(label.size()) / 2;
        double x = x_of(bucket);
        const char* anchor = "middle";
        if (x + half > kWidth - kEdgeRoom) {
            x = kWidth - kEdgeRoom;
            anchor = "end";
        } else if (x - half < kEdgeRoom) {
            x = kEdgeRoom;
            anchor = "start";
        }
        svg += "<text class=\"time\" x=\"" + number(x) + "\" y=\"" + number(height - 10) +
               "\" text-anchor=\"" + anchor + "\">" + escaped_html(label) + "</text>\n";
    }
    for (size_t index = 0; index < chart.lines.size(); ++index) {
        const ChartLine& line = chart.lines[index];
        const LegendPlace& place = legend[index];
        const std::string& dash = dash_of(chart.lines, index);
        const std::string dashed = dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"";
        // A dashed line's entry shows its dash; a plain one's a square of its colour.
        svg += dash.empty() ? "<rect x=\"" + number(place.x) + "\" y=\"" + number(place.y) +
                                  "\" width=\"12\" height=\"12\" fill=\"" + line.colour + "\"/>"
                            : "<line x1=\"" + number(place.x) + "\" x2=\"" + number(place.x + 12) +
                                  "\" y1=\"" + number(place.y + 6) + "\" y2=\"" + number(place.y + 6) +
                                  "\" stroke=\"" + line.colour + "\" stroke-width=\"2\"" + dashed + "/>";
        svg += "<text class=\"legend\" x=\"" + number(place.x + 16) + "\" y=\"" + number(place.y + 10) +
               "\">" + escaped_html(line.label) + "</text>\n";
        // A run of buckets with values is one polyline; a bucket without one leaves a gap.
        std::string points;
        size_t run = 0;  // buckets in points
        const auto flush = [&] {
            run = 0;
            if (points.empty()) return;
            svg += "<polyline fill=\"none\" stroke=\"" + line.colour + "\" stroke-width=\"2\"" + dashed +
                   " points=\"" + points + "\"/>\n";
            points.clear();
        };
        for (size_t bucket = 0; bucket < line.values.size() && bucket < chart.buckets; ++bucket) {
            if (!line.values[bucket]) {
                flush();
                continue;
            }
            const double x = x_of(bucket);
            const double y = y_of(*line.values[bucket]);
            points += number(x) + "," + number(y) + " ";
            ++run;
            // A point of its own shows where buckets are wide enough, and a lone bucket always:
            // a line of one point draws nothing.
            const bool lone = run == 1 && (bucket + 1 >= line.values.size() || !line.values[bucket + 1]);
            if (step >= kMarkedStep || lone) {
                svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3\" fill=\"" +
                       line.colour + "\"/>\n";
            }
        }
        flush();
    }
    for (size_t bucket = 0; bucket < chart.columns.size() && bucket < chart.buckets; ++bucket) {
        const ChartColumn& column = chart.columns[bucket];
        svg += "<rect class=\"bucket\" x=\"" + number(kLeft + step * static_cast<double>(bucket)) +
               "\" y=\"" + number(top) + "\" width=\"" + number(step) + "\" height=\"" +
               number(plot_height) + "\"";
        for (const auto& [name, value] : column.attributes) {
            svg += " data-" + escaped_html(name) + "=\"" + escaped_html(value) + "\"";
        }
        svg += "><title>" + escaped_html(column.tip) + "</title></rect>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace server
