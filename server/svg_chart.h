// A line chart over a report's buckets, drawn as inline SVG by the server, so that the dashboard
// needs nothing from elsewhere: one line per figure, a grid with its values, the buckets' times
// below, and per bucket a column that names its figures when the pointer rests on it.
#ifndef CORVANE_SERVER_SVG_CHART_H
#define CORVANE_SERVER_SVG_CHART_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct ChartLine {
    std::string label;
    std::string colour;                         // a CSS colour of ours, never a client's text
    std::vector<std::optional<double>> values;  // one per bucket; nothing breaks the line there
};

struct ChartColumn {
    std::string tip;                                              // the bucket's figures in words
    std::vector<std::pair<std::string, std::string>> attributes;  // data-* names and values
};

struct Chart {
    std::string title;
    int64_t first = 0;  // the first bucket's start
    int64_t span = 3600;
    size_t buckets = 0;
    std::vector<ChartLine> lines;
    std::vector<ChartColumn> columns;  // one per bucket, or none
    bool percent = false;              // values are shares from 0 to 100
};

// Every text of the chart is escaped here.
std::string svg_chart(const Chart& chart);

// The colours of the figures' lines, in the order decisions, impressions, viewable, and of
// further lines after them.
const std::string& line_colour(size_t index);

}  // namespace server

#endif
