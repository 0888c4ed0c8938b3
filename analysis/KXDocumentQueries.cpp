#include "KXDocumentQueries.h"

#include "KVR2FileManager.h"

bool KXLoadSpectrum(const KVR2FileManager& fileManager, const char*, int frame, int well,
                    float (&values)[kKXSpectrumValues])
{
    KVR2WellRecord record{};
    // A slot of a frame that never got a reading holds well number 0.
    if (!fileManager.GetAcqDataWellRecord(&record, frame, well, kRawDataType) || record.header[0] == 0)
        return false;
    for (int i = 0; i < kKXSpectrumValues; ++i)
        values[i] = static_cast<float>(static_cast<uint32_t>(record.data[i]));
    return true;
}
