// The amplification and melting readings of a plate, read from its raw data
// block, until the document model answers the query itself.
#pragma once

class KVR2FileManager;

// pcrReadings = the readings before the first melting one (all of them when
// there is none, never below 0); firstMelting = that reading or -1. A reading
// is a melting one when any of its records has header value 4 equal to 0 or
// 65000. The plate name is not read yet: every name reads the document's
// own block.
void KXFindPCRMeltingParams(const KVR2FileManager& fileManager, const char* plate, int& pcrReadings,
                            int& firstMelting);
