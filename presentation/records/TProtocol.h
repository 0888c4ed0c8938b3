// The thermal profile as editors, the document and the plug-ins exchange it in
// memory: up to 17 stages of up to 9 steps, the sample volume, Z400 emulation
// and the optional dissociation segment. Records are passed by pointer and
// copied whole between deliverables, so the fields keep this order, these
// widths and natural alignment. Temperatures are tenths of a degree Celsius,
// times whole seconds.
//
// A default-constructed record is a freshly initialised one: every field 0
// except the ramp of every step (100), Z400 emulation (1) and the melting
// start temperature (600, that is 60.0 degrees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr int kMaxThermalStages = 17;
inline constexpr int kMaxThermalSteps = 9;

// One step of a stage.
struct TAGTSTEP {
    uint32_t flags = 0;         // only the bit values 2 and 4 are carried
    uint16_t ramp = 100;        // percent of the maximum ramp rate
    uint16_t temperature = 0;   // hold temperature, 40 to 999
    uint16_t holdTime = 0;      // seconds, 0 to 59999
    int16_t extensionTime = 0;  // seconds added at each further repetition
    int16_t extensionTemp = 0;  // tenths added at each further repetition (editor reads the low byte)
    uint16_t reserved = 0;
};

// One stage: its steps run repetitions times in sequence.
struct TAGTCYCLE {
    uint32_t cyclingFlag = 0;   // 1 when the stage cycles (the editor: 20 repetitions or more)
    uint16_t repetitions = 0;
    uint16_t stepCount = 0;     // valid entries of steps, 0 to 9
    TAGTSTEP steps[kMaxThermalSteps];
};

struct TAGTPROTOCOL {
    uint32_t reserved = 0;      // written 0, read by nobody
    uint16_t stageCount = 0;    // valid entries of stages, 0 to 17
    uint16_t sampleVolume = 0;  // microlitres
    TAGTCYCLE stages[kMaxThermalStages];
    int32_t z400Emulation = 1;  // any non-zero value is on
    uint8_t appendMelting = 0;  // 1: a dissociation segment follows the last stage
    int32_t meltingStartTemp = 600; // 200 to 600; the segment ends 350 higher
};

static_assert(sizeof(TAGTSTEP) == 16);
static_assert(sizeof(TAGTCYCLE) == 152);
static_assert(sizeof(TAGTPROTOCOL) == 2604);
static_assert(offsetof(TAGTCYCLE, steps) == 8);
static_assert(offsetof(TAGTPROTOCOL, stages) == 8);
static_assert(offsetof(TAGTPROTOCOL, z400Emulation) == 2592);
static_assert(offsetof(TAGTPROTOCOL, appendMelting) == 2596);
static_assert(offsetof(TAGTPROTOCOL, meltingStartTemp) == 2600);
static_assert(std::is_standard_layout_v<TAGTPROTOCOL> && std::is_trivially_copyable_v<TAGTPROTOCOL>);
