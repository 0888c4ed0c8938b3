// The console report of a benchmark program, keeping each benchmark's time
// per iteration so that its main can print the ratio its target is set on
// after all have run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvexbench {

struct TimesReporter : benchmark::ConsoleReporter {
    // Real time per iteration, in the benchmark's own unit, by name.
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // "<what>: <a / b> (target at most <target>)", when both ran (a filter
    // can leave either out). a and b must share a time unit.
    void PrintRatio(const std::string& a, const std::string& b, const char* what, const char* target)
    {
        const double ta = times[a], tb = times[b];
        if (ta > 0 && tb > 0)
            std::printf("%s: %.2f (target at most %s)\n", what, ta / tb, target);
        std::fflush(stdout);
    }
};

} // namespace orvexbench
