// The main of every benchmark program: the usual run, then the ratios against the anchors.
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
    return 0;
}
