// The records a simulated instrument writes: every value follows from the
// well and the frame, so a reader can check what it finds.
#pragma once

#include "AcqData.h"

inline KVR2WellRecord RunRecord(uint16_t well, int frame)
{
    KVR2WellRecord r{};
    r.header[0] = well;
    r.header[1] = static_cast<uint16_t>(frame);
    r.header[7] = 0xBEEF;
    for (int i = 0; i < 32; ++i)
        r.data[i] = static_cast<uint16_t>(well * 31 + i * 7 + frame * 1000);
    return r;
}
