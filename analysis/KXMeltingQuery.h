// The amplification and melting readings of a plate, as the document model
// answers them.
#pragma once

class KVR2FileManager;

// pcrReadings = the readings before the first melting one (all of them when
// there is none, never below 0); firstMelting = that reading or -1. A reading
// is a melting one when any of its records has header value 4 equal to 0 or
// 65000. A name reads that plate of a study; null the document's own block
// (a study's first plate).
void KXFindPCRMeltingParams(const KVR2FileManager& fileManager, const char* plate, int& pcrReadings,
                            int& firstMelting);
