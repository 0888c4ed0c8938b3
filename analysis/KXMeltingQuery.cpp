#include "KXMeltingQuery.h"

#include "KVR2FileManager.h"

void KXFindPCRMeltingParams(const KVR2FileManager& fileManager, const char*, int& pcrReadings, int& firstMelting)
{
    firstMelting = -1;
    const int readings = fileManager.GetDataFrameCount(kRawDataType);
    const int wells = fileManager.GetWellCount(kRawDataType);
    for (int f = 0; f < readings && firstMelting < 0; ++f)
        for (int i = 0; i < wells; ++i) {
            KVR2WellRecord record{};
            if (!fileManager.GetAcqDataWellRecordForWellIndex(&record, f, i, kRawDataType))
                continue;
            if (record.header[4] == 0 || record.header[4] == 65000) {
                firstMelting = f;
                break;
            }
        }
    pcrReadings = firstMelting >= 0 ? firstMelting : (readings > 0 ? readings : 0);
}
