/*
 * Finds where melting begins and cuts a curve's length there.
 */
#include "KXAmplification.h"

#include "CXDispatch.h"
#include "RequestIds.h"

#include <algorithm>

namespace kxcycles {

int HostMeltingStart(CXDispatch* host, CXDispatch* sender)
{
    int start = -1;
    if (host)
        host->DoCommand(sender, SH_CMD_GETMELTPARAMS, 1, reinterpret_cast<intptr_t>(&start));
    return start;
}

int AmplificationCycles(int n, int meltingStart)
{
    const int values = std::max(n, 0);
    // Of 60 values, a start of 40 leaves 40, while 80, 0 or -1 leave all 60.
    return meltingStart > 0 ? std::min(meltingStart, values) : values;
}

bool EnoughCycles(int n, int cycles) { return cycles >= n || cycles >= kFewestCycles; }

} // namespace kxcycles
