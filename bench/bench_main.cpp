// The main of every benchmark program: the usual run, then the ratios against the anchors. A
// benchmark that finds its work undone stops with an error, and the program then fails.
#include <iostream>

#include "anchor_ratio.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout.flush();
    reporter.print_ratios(std::cout);
    benchmark::Shutdown();
    if (reporter.any_failed()) {
        std::cerr << "a benchmark stopped with an error: its figures are not to be used\n";
        return 1;
    }
    return 0;
}
