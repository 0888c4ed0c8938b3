// What keeps a profile from running on the thermal cycler, said so that the
// user knows what to change in the editor. The editor lets a user make
// profiles that the cycler's method record or its block cannot carry (up
// to 9 steps a stage, holds up to 999:59, Auto Increments that add up over
// the repetitions typed later); the start of a run asks here first.
#include "TCZ500Control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kEntries = CSHThermalProtocol::kMethodEntries;
// The limits here agree with those of _validateMethod, which can only answer with a code; a limit
// changed in one place has to change in the other.
constexpr int kMaxStepsInStage = 7;
constexpr int kMaxRepetitions = 99;
constexpr int kLongestHold = 5939; // 98:59; 99:00 is the cycler's "hold forever"
// In tenths of a degree: 4.0 and 99.9.
constexpr int kLowest = 40, kHighest = 999;

std::string Degrees(int tenths)
{
    char text[32];
    // The sign is printed on its own because the whole part of -5 tenths is 0 and would lose it;
    // this way it reads -0.5. The literal is split before the C, which would otherwise be read as
    // another hex digit of the escape.
    std::snprintf(text, sizeof text, "%s%d.%d \xC2\xB0" "C", tenths < 0 ? "-" : "", std::abs(tenths) / 10,
                  std::abs(tenths) % 10);
    return text;
}

std::string MinSec(int seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%d:%02d", seconds < 0 ? "-" : "", std::abs(seconds) / 60,
                  std::abs(seconds) % 60);
    return text;
}

// The arguments go straight to snprintf, so strings must be passed as c_str() and types must match
// the format. A text longer than 511 characters is cut.
template <class... Args>
std::string Format(const char* format, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

} // namespace

// Returns the text for the first problem found, or an empty string when there is none. Problems of
// the whole profile come first, then each stage and its steps in order. It reads only the profile,
// so it needs neither a built record nor a link.
std::string TCZ500Control::DescribeProtocolProblem(const TAGTPROTOCOL& p)
{
    const int stages = std::min<int>(p.stageCount, kMaxThermalStages);
    int running = 0, entries = 0;
    for (int s = 0; s < stages; ++s) {
        if (p.stages[s].repetitions == 0)
            continue;
        ++running;
        // Counts as _buildMethod fills the record, one entry for a stage and one for each step:
        // stages of two and three steps need 3 + 4 = 7, and 11 with melting.
        entries += 1 + std::min<int>(p.stages[s].stepCount, kMaxThermalSteps);
    }
    if (p.appendMelting)
        entries += 4;
    if (running == 0 && !p.appendMelting)
        return "The thermal profile has no stage to run.\n\nPlease add a stage or the Dissociation Protocol and "
               "try again.";
    if (p.sampleVolume < 5 || p.sampleVolume > 100)
        return Format("The sample volume of %d uL cannot be run.\n\nPlease enter a Sample Volume from 5 to 100 uL "
                      "and try again.",
                      int(p.sampleVolume));
    if (entries > kEntries)
        return Format("The thermal profile needs %d stage and step entries%s; the thermal cycler holds at most %d."
                      "\n\nPlease delete stages or steps and try again.",
                      entries, p.appendMelting ? " (the Dissociation Protocol takes 4)" : "", kEntries);

    for (int s = 0; s < stages; ++s) {
        const TAGTCYCLE& stage = p.stages[s];
        if (stage.repetitions == 0)
            continue;
        // Skipped stages keep their number, so the message names the stage by its place in the
        // profile.
        const int n = s + 1;
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        // The same low byte that _buildMethod puts into the record.
        const int reps = stage.repetitions & 0xFF;
        if (steps == 0)
            return Format("Stage %d has no step.\n\nPlease add a step to stage %d or delete it and try again.", n, n);
        if (steps > kMaxStepsInStage)
            return Format("Stage %d has %d steps; the thermal cycler runs at most %d steps in a stage.\n\nPlease "
                          "delete %d of the steps of stage %d, or move them into a stage of their own, and try "
                          "again.",
                          n, steps, kMaxStepsInStage, steps - kMaxStepsInStage, n);
        if (stage.repetitions > kMaxRepetitions)
            return Format("Stage %d has %d repetitions; the thermal cycler repeats a stage at most %d times.\n\n"
                          "Please enter fewer repetitions for stage %d and try again.",
                          n, int(stage.repetitions), kMaxRepetitions, n);
        if (steps == 1 && reps != 1)
            return Format("Stage %d has one step and %d repetitions; the thermal cycler repeats only a stage of "
                          "two steps or more.\n\nPlease set the repetitions of stage %d to 1, or add a step to "
                          "it, and try again.",
                          n, reps, n);
        int previous = 0;
        for (int k = 0; k < steps; ++k) {
            const TAGTSTEP& t = stage.steps[k];
            // Read as a signed byte: 0xFB is -5, half a degree less at each repetition.
            const int extTemp = static_cast<int8_t>(t.extensionTemp & 0xFF);
            // Compares the temperatures as entered, without increments, and only within a stage,
            // since previous starts anew for each. 600 followed by 609 is refused, 610 is
            // accepted. Because k counts from 0, it is also the number of the step before.
            if (k > 0 && std::abs(int(t.temperature) - previous) < 10)
                return Format("Steps %d and %d of stage %d are at %s and %s; steps that follow each other must "
                              "differ by at least 1.0 \xC2\xB0" "C.\n\nPlease change the temperature of step %d "
                              "of stage %d, or delete it, and try again.",
                              k, k + 1, n, Degrees(previous).c_str(), Degrees(t.temperature).c_str(), k + 1, n);
            previous = t.temperature;
            // The last repetition takes the most of an Auto Increment.
            const int lastTemp = int(t.temperature) + (reps - 1) * extTemp;
            // The temperature changes by the same amount each time, so checking the first and last
            // repetition covers those between. A step at 950 with an increment of 5 and 20
            // repetitions ends at 950 + 19 * 5 = 1045 and is refused as 104.5 at repetition 20.
            for (const auto& [reached, rep] : {std::pair{int(t.temperature), 1}, std::pair{lastTemp, reps}})
                if (reached < kLowest || reached > kHighest)
                    return Format("Step %d of stage %d reaches %s at repetition %d; the block holds from 4.0 to "
                                  "99.9 \xC2\xB0" "C.\n\nPlease change the step's temperature or its Auto "
                                  "Increment, or the repetitions of stage %d, and try again.",
                                  k + 1, n, Degrees(reached).c_str(), rep, n);
            const int lastHold = int(t.holdTime) + (reps - 1) * t.extensionTime;
            // With a hold of 30 s, an increment of -4 s and 10 repetitions the last hold is -6 s.
            // The message names repetition 30 / 4 + 2 = 9, which would hold -2 s, while repetition
            // 8 still holds 2 s.
            if (lastHold < 0) {
                // The first repetition whose hold would be below 0:00.
                const int from = t.extensionTime < 0 ? int(t.holdTime) / -t.extensionTime + 2 : reps;
                return Format("Step %d of stage %d would hold less than 0:00 from repetition %d on, with its Auto "
                              "Increment of %s.\n\nPlease lengthen the step's hold or shorten its Auto Increment, "
                              "or enter fewer repetitions for stage %d, and try again.",
                              k + 1, n, std::min(from, reps), MinSec(t.extensionTime).c_str(), n);
            }
            // A hold of 5930 s with an increment of 5 s reaches 5940 s at repetition 3, one second
            // over the limit, and is reported as 99:00.
            for (const auto& [held, rep] : {std::pair{int(t.holdTime), 1}, std::pair{lastHold, reps}})
                if (held > kLongestHold)
                    return Format("Step %d of stage %d holds %s at repetition %d; the thermal cycler holds a step "
                                  "at most 98:59.\n\nPlease shorten the step's hold or its Auto Increment and try "
                                  "again.",
                                  k + 1, n, MinSec(held).c_str(), rep);
        }
    }
    return {};
}
