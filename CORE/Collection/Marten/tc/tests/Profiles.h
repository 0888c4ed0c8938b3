// Small thermal profiles written as tables of stages.
#pragma once

#include "TProtocol.h"

#include <vector>

namespace orvex::testing {

// A row such as {950, 15} sets temperature and hold and leaves ramp at 100 and both extensions at
// 0, so a table names only what differs.
struct StepSpec {
    int temperature = 600, hold = 30, ramp = 100, extensionTime = 0, extensionTemp = 0;
};
struct StageSpec {
    int repetitions = 1;
    std::vector<StepSpec> steps;
};

// Turns the tables into a zeroed TAGTPROTOCOL. The counts take the full table sizes, while stages
// and steps beyond kMaxThermalStages and kMaxThermalSteps are not copied.
inline TAGTPROTOCOL MakeProfile(const std::vector<StageSpec>& stages, int volume = 25, bool melt = false,
                                int meltStart = 600)
{
    TAGTPROTOCOL p{};
    p.stageCount = static_cast<uint16_t>(stages.size());
    p.sampleVolume = static_cast<uint16_t>(volume);
    for (size_t s = 0; s < stages.size() && s < kMaxThermalStages; ++s) {
        p.stages[s].repetitions = static_cast<uint16_t>(stages[s].repetitions);
        p.stages[s].stepCount = static_cast<uint16_t>(stages[s].steps.size());
        for (size_t k = 0; k < stages[s].steps.size() && k < kMaxThermalSteps; ++k) {
            const StepSpec& t = stages[s].steps[k];
            TAGTSTEP& step = p.stages[s].steps[k];
            step.temperature = static_cast<uint16_t>(t.temperature);
            step.holdTime = static_cast<uint16_t>(t.hold);
            step.ramp = static_cast<uint16_t>(t.ramp);
            // Extensions are cast to signed types, so a negative change per cycle keeps its sign;
            // the fields above are unsigned.
            step.extensionTime = static_cast<int16_t>(t.extensionTime);
            step.extensionTemp = static_cast<int16_t>(t.extensionTemp);
        }
    }
    p.appendMelting = melt ? 1 : 0;
    p.meltingStartTemp = meltStart;
    return p;
}

// Hold, then 40 cycles of denature and anneal.
inline TAGTPROTOCOL PcrProfile(bool melt = false)
{
    // Gives two stages: one step run once, then two steps repeated 40 times.
    return MakeProfile({{1, {{950, 600}}}, {40, {{950, 15}, {600, 60}}}}, 25, melt);
}

} // namespace orvex::testing
