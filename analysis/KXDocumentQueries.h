// Reads of one well's reading as the engine needs them, over the document
// model: the plate name picks a study plate (null or an unknown name: the
// document itself), and a slot of a frame that never got a reading (well
// number 0 in its record) counts as no reading.
#pragma once

#include "AcqData.h"

class CAcqDataComp;
class KVR2FileManager;

inline constexpr int kKXSpectrumValues = 32;

// The raw data block of the plate's readings; null when it has none.
const CAcqDataComp* KXReadingsBlock(const KVR2FileManager& fileManager, const char* plate);

// One well's readings across the raw data frames, with the plate, the block
// and the well's place in it found once instead of at every frame.
class KXWellReadings {
public:
    KXWellReadings(const KVR2FileManager& fileManager, const char* plate, int well);

    // The well's record in a frame; null when there is no reading.
    const KVR2WellRecord* Record(int frame) const;
    // The well's 32 spectrum values in a frame (positions 24 to 27 are the
    // four filter readings); false when there is no reading.
    bool Spectrum(int frame, float (&values)[kKXSpectrumValues]) const;

private:
    const CAcqDataComp* m_pBlock = nullptr;
    int m_nIndex = -1;
};
