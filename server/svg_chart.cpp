#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_text.h"

namespace server {
namespace {

constexpr double kWidth = 760;
constexpr double kHeight = 230;
constexpr double kLeft = 64;   // room for the values of the grid
constexpr double kRight = 12;
constexpr double kTop = 28;    // room for the legend
constexpr double kBottom = 30; // room for the times
constexpr int kGridLines = 4;
constexpr size_t kTimeLabels = 6;
constexpr double kMarkedStep = 12;  // buckets at least this wide get a mark at each point

const std::vector<std::string> kColours = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759",
                                           "#76b7b2", "#edc948", "#b07aa1", "#9c755f"};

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

}  // namespace

const std::string& line_colour(size_t index) { return kColours[index % kColours.size()]; }

std::string svg_chart(const Chart& chart) {
    const double plot_width = kWidth - kLeft - kRight;
    const double plot_height = kHeight - kTop - kBottom;
    const double step = chart.buckets > 0 ? plot_width / static_cast<double>(chart.buckets) : plot_width;
    double largest = 0;
    for (const ChartLine& line : chart.lines) {
        for (const auto& value : line.values) largest = std::max(largest, value.value_or(0));
    }
    const double top = chart.percent ? 100 : grid_top(largest);
    const auto x_of = [&](size_t bucket) { return kLeft + step * (static_cast<double>(bucket) + 0.5); };
    const auto y_of = [&](double value) { return kTop + plot_height * (1 - value / top); };

    std::string svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
                      "\" width=\"" + number(kWidth) + "\" height=\"" + number(kHeight) + "\" aria-label=\"" +
                      escaped_html(chart.title) + "\">\n<title>" + escaped_html(chart.title) + "</title>\n";
    for (int line = 0; line <= kGridLines; ++line) {
        const double value = top * line / kGridLines;
        const std::string y = number(y_of(value));
        svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" x2=\"" + number(kWidth - kRight) + "\" y1=\"" + y +
               "\" y2=\"" + y + "\"/><text class=\"value\" x=\"" + number(kLeft - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + grid_value(value, chart.percent) + "</text>\n";
    }
    const size_t every = std::max<size_t>(1, (chart.buckets + kTimeLabels - 1) / kTimeLabels);
    for (size_t bucket = 0; bucket < chart.buckets; bucket += every) {
        svg += "<text class=\"time\" x=\"" + number(x_of(bucket)) + "\" y=\"" + number(kHeight - 10) +
               "\" text-anchor=\"middle\">" +
               escaped_html(bucket_label(chart.first + static_cast<int64_t>(bucket) * chart.span, chart.span)) +
               "</text>\n";
    }
    double legend_x = kLeft;
    for (const ChartLine& line : chart.lines) {
        svg += "<rect x=\"" + number(legend_x) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"" + line.colour +
               "\"/><text class=\"legend\" x=\"" + number(legend_x + 16) + "\" y=\"18\">" + escaped_html(line.label) +
               "</text>\n";
        legend_x += 28 + 7.5 * static_cast<double>(line.label.size());
        // A run of buckets with values is one polyline; a bucket without one leaves a gap.
        std::string points;
        size_t run = 0;  // buckets in points
        const auto flush = [&] {
            run = 0;
            if (points.empty()) return;
            svg += "<polyline fill=\"none\" stroke=\"" + line.colour + "\" stroke-width=\"2\" points=\"" + points +
                   "\"/>\n";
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
                svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3\" fill=\"" + line.colour +
                       "\"/>\n";
            }
        }
        flush();
    }
    for (size_t bucket = 0; bucket < chart.columns.size() && bucket < chart.buckets; ++bucket) {
        const ChartColumn& column = chart.columns[bucket];
        svg += "<rect class=\"bucket\" x=\"" + number(kLeft + step * static_cast<double>(bucket)) + "\" y=\"" +
               number(kTop) + "\" width=\"" + number(step) + "\" height=\"" + number(plot_height) + "\"";
        for (const auto& [name, value] : column.attributes) {
            svg += " data-" + escaped_html(name) + "=\"" + escaped_html(value) + "\"";
        }
        svg += "><title>" + escaped_html(column.tip) + "</title></rect>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace server
