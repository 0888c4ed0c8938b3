#include "KXDocumentQueries.h"

#include "KVR2FileManager.h"
#include "Studies.h"

const CAcqDataComp* KXReadingsBlock(const KVR2FileManager& fileManager, const char* plate)
{
    const KVR2FileManager* source = plate ? fileManager.GetSinglePlatePtrByName(plate) : nullptr;
    if (!source)
        source = &fileManager;
    return source->GetAcqDataBlock(kRawDataType);
}

KXWellReadings::KXWellReadings(const KVR2FileManager& fileManager, const char* plate, int well)
{
    m_pBlock = KXReadingsBlock(fileManager, plate);
    if (m_pBlock && well >= 0 && well <= 0xFFFF)
        m_nIndex = m_pBlock->GetWellIndex(static_cast<uint16_t>(well));
}

const KVR2WellRecord* KXWellReadings::Record(int frame) const
{
    const KVR2WellRecord* record = m_pBlock ? m_pBlock->GetRecord(frame, m_nIndex) : nullptr;
    return record && record->header[0] != 0 ? record : nullptr;
}

bool KXWellReadings::Spectrum(int frame, float (&values)[kKXSpectrumValues]) const
{
    const KVR2WellRecord* record = Record(frame);
    if (!record)
        return false;
    for (int i = 0; i < kKXSpectrumValues; ++i)
        values[i] = static_cast<float>(static_cast<uint32_t>(record->data[i]));
    return true;
}
