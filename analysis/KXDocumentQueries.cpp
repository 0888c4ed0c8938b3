#include "KXDocumentQueries.h"

#include "KVR2FileManager.h"
#include "Studies.h"

bool KXLoadWellRecord(const KVR2FileManager& fileManager, const char* plate, int frame, int well,
                      KVR2WellRecord& record)
{
    const KVR2FileManager* source = plate ? fileManager.GetSinglePlatePtrByName(plate) : nullptr;
    if (!source)
        source = &fileManager;
    record = KVR2WellRecord{};
    return source->GetAcqDataWellRecord(&record, frame, well, kRawDataType) && record.header[0] != 0;
}

bool KXLoadSpectrum(const KVR2FileManager& fileManager, const char* plate, int frame, int well,
                    float (&values)[kKXSpectrumValues])
{
    KVR2WellRecord record{};
    if (!KXLoadWellRecord(fileManager, plate, frame, well, record))
        return false;
    for (int i = 0; i < kKXSpectrumValues; ++i)
        values[i] = static_cast<float>(static_cast<uint32_t>(record.data[i]));
    return true;
}
