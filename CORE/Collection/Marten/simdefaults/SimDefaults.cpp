// orvex-simdefaults: run before the program starts (scripts/run) so that a
// machine without an instrument comes up on the simulated one.
#include "SimulationDefaults.h"

#include <cstdio>

int main()
{
    const std::string report = ApplySimulationDefaults();
    std::fputs(report.c_str(), stdout);
    return 0;
}
