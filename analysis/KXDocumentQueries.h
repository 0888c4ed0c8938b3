// Reads of one well's reading as the engine needs them, over the document
// model: the plate name picks a study plate (null or an unknown name: the
// document itself), and a slot of a frame that never got a reading (well
// number 0 in its record) counts as no reading.
#pragma once

#include "AcqData.h"

class KVR2FileManager;

inline constexpr int kKXSpectrumValues = 32;

// The well's record in a raw data frame; false when there is no reading.
bool KXLoadWellRecord(const KVR2FileManager& fileManager, const char* plate, int frame, int well,
                      KVR2WellRecord& record);

// The well's 32 spectrum values in a raw data frame (positions 24 to 27 are
// the four filter readings). False when the frame holds no reading of the
// well.
bool KXLoadSpectrum(const KVR2FileManager& fileManager, const char* plate, int frame, int well,
                    float (&values)[kKXSpectrumValues]);
