// Every benchmark here runs against an anchor (the library a user would otherwise reach for)
// over the same data in the same process, and the run ends with the ratio of their median
// times, so the number means the same on a fast and on a slow or loaded machine.
#ifndef CORVANE_BENCH_ANCHOR_RATIO_H
#define CORVANE_BENCH_ANCHOR_RATIO_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// Asks for the line "ratio <ours>/<anchor>: x.xx (higher is better)", x being the anchor's median
// time over ours. Both names are benchmark function names as registered with BENCHMARK().
bool compare_to_anchor(const char* ours, const char* anchor);

// Shows the usual console table and keeps every benchmark's times for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // One line per requested comparison whose two benchmarks both ran.
    void print_ratios(std::ostream& out) const;
    // Whether a benchmark stopped with an error: its work was not done, so its time means nothing.
    bool any_failed() const { return any_failed_; }

private:
    double median_seconds(const std::string& name) const;

    std::map<std::string, std::vector<double>> repetition_seconds_;
    std::map<std::string, double> reported_median_seconds_;
    bool any_failed_ = false;
};

}  // namespace bench

// Registers the comparison at start-up, next to the two BENCHMARK() lines it belongs to.
#define CORVANE_COMPARE_TO_ANCHOR(ours, anchor) \
    [[maybe_unused]] static const bool ours##_vs_##anchor = ::bench::compare_to_anchor(#ours, #anchor)

#endif
