// Document queries the engine needs that the file manager does not answer
// itself yet; each is written over what KVR2FileManager already offers.
#pragma once

class KVR2FileManager;

inline constexpr int kKXSpectrumValues = 32;

// The well's 32 spectrum values in a raw data frame (positions 24 to 27 are
// the four filter readings). False when the frame holds no reading of the
// well. The plate name picks a study plate; until studies exist every name
// reads the document's own data.
bool KXLoadSpectrum(const KVR2FileManager& fileManager, const char* plate, int frame, int well,
                    float (&values)[kKXSpectrumValues]);
