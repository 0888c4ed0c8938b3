/*
 * Forwards the melting query to the file manager, which fills both results.
 */
#include "KXMeltingQuery.h"

#include "KVR2FileManager.h"

void KXFindPCRMeltingParams(const KVR2FileManager& fileManager, const char* plate, int& pcrReadings, int& firstMelting)
{
    fileManager.FindPCRMeltingParams(plate, pcrReadings, firstMelting);
}
