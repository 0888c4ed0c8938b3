// orvex-simdefaults: run before the program starts (scripts/run) so that a
// machine without an instrument comes up on the simulated one; with
// "--scale N" it also makes the simulated runs go N times faster.
//
//   orvex-simdefaults [--scale N]
#include "SimulationDefaults.h"

#include <cstdio>

int main(int argc, char** argv)
{
    unsigned long scale = 0;
    std::string error;
    if (!ParseSimDefaultsArguments(std::vector<std::string>(argv + 1, argv + argc), scale, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::string failures;
    std::string report = ApplySimulationDefaults(&failures);
    if (scale != 0)
        report += ApplySimulationScale(scale, &failures);
    std::fputs(report.c_str(), stdout);
    std::fputs(failures.c_str(), stderr);
    return failures.empty() ? 0 : 1;
}
