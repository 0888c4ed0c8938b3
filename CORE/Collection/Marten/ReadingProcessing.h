// From one plate reading's per-well words to the document's well record:
// bias correction, normalisation to the virtual exposure, background slope,
// 16-bit clipping and the automatic choice of one exposure per filter.
#pragma once

#include "DocumentQueries.h"

#include <cstdint>

// Slots: filter x 3 + exposure index, filters A to D, three exposures each.
constexpr int kReadingSlots = 12;
// The camera manager's words per well: exposures 0-11, intensities 12-23,
// saturation bits in 31.
constexpr int kReadingWords = 32;

// Values 0, then the first min(count, the spectrum's count) copied.
void SetValues(MartenSpectrum& spectrum, const uint16_t* values, int count);
// Keeps in values 24 to 27 the final value of each filter's chosen
// exposure and clears the rest. The spectrum's trailing word carries the
// saturation bits (bit s: slot s saturated).
void SelectBestExposure(MartenSpectrum& spectrum);
// The same choice with saturation decided by the raw intensities of the
// reading words against limit.
void SelectBestExposureSimulated(MartenSpectrum& spectrum, uint32_t limit, const unsigned long* words, int count);

// The chosen slot (0 to 2) of each filter: the strictly longest unsaturated
// exposure, else the strictly shortest exposure, else the first.
int ChooseExposure(const uint32_t exposures[3], const bool saturated[3]);

// The settings the processing reads.
bool RegistryIsBKGDCorrectRunData();
bool RegistryIsAutoExposureLogging();
// 730 000 when unset or negative, at most 2 000 000.
uint32_t RegistryGetSimSatLimit();
uint32_t RegistryGetReadDeltaBeforeEndHold();

// One record of "LogAutoExposureParams.csv": reading 0-based, well 1-based,
// the exposure index of filter positions 0 to 3.
void LogAutoExposureParams(int reading, int well, int index0, int index1, int index2, int index3);

// One well's 36 values and their clipping, as the processing stores them.
struct WellCalibration {
    double bias = 0;
    double slope = 0; // already times the virtual exposure; 0 when not subtracted
};
// values: out, 36 words. pureDyeLog: write the analysis-log line per slot
// (well index w).
void ComputeWellValues(const unsigned long* words, const WellCalibration calibration[4], double virtualExposure,
                       uint16_t values[36], bool pureDyeLog, int wellIndex);
