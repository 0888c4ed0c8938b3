// orvex-simdefaults: run before the program starts (scripts/run) so that a
// machine without an instrument comes up on the simulated one.
#include "SimulationDefaults.h"

#include <cstdio>

int main()
{
    std::string failures;
    const std::string report = ApplySimulationDefaults(&failures);
    std::fputs(report.c_str(), stdout);
    std::fputs(failures.c_str(), stderr);
    return failures.empty() ? 0 : 1;
}
