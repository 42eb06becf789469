#include "anchor_ratio.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace bench {

namespace {

std::vector<std::pair<std::string, std::string>>& comparisons() {
    static std::vector<std::pair<std::string, std::string>> list;
    return list;
}

double seconds_per_iteration(const benchmark::BenchmarkReporter::Run& run) {
    return run.iterations > 0 ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0.0;
}

}  // namespace

bool compare_to_anchor(const char* ours, const char* anchor) {
    comparisons().emplace_back(ours, anchor);
    return true;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        if (run.error_occurred) {
            any_failed_ = true;
            continue;
        }
        if (run.run_type == Run::RT_Iteration) {
            repetition_seconds_[name].push_back(seconds_per_iteration(run));
        } else if (run.aggregate_name == "median") {
            reported_median_seconds_[name] = seconds_per_iteration(run);
        }
    }
}

double RatioReporter::median_seconds(const std::string& name) const {
    // Repetitions shown only as aggregates still leave their median.
    if (auto found = reported_median_seconds_.find(name); found != reported_median_seconds_.end()) {
        return found->second;
    }
    auto found = repetition_seconds_.find(name);
    if (found == repetition_seconds_.end() || found->second.empty()) {
        return 0.0;
    }
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 != 0 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

void RatioReporter::print_ratios(std::ostream& out) const {
    // The table may end inside a colour sequence: start the ratios on a line of their own.
    out << '\n';
    for (const auto& [ours, anchor] : comparisons()) {
        const double ours_seconds = median_seconds(ours);
        const double anchor_seconds = median_seconds(anchor);
        if (ours_seconds <= 0.0 || anchor_seconds <= 0.0) {
            continue;  // filtered out or failed: there is nothing to compare
        }
        // Far behind the anchor, two decimals would all read 0.00.
        const double value = anchor_seconds / ours_seconds;
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, value >= 0.1 ? "%.2f" : "%.2g", value);
        out << "ratio " << ours << '/' << anchor << ": " << ratio << " (higher is better)\n";
    }
}

}  // namespace bench
