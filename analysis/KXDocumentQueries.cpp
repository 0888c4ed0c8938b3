#include "KXDocumentQueries.h"

#include "KVR2FileManager.h"
#include "KXNames.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "Studies.h"

const CAcqDataComp* KXReadingsBlock(const KVR2FileManager& fileManager, const char* plate)
{
    const KVR2FileManager* source = plate ? fileManager.GetSinglePlatePtrByName(plate) : nullptr;
    if (!source)
        source = &fileManager;
    return source->GetAcqDataBlock(kRawDataType);
}

KXWellReadings::KXWellReadings(KVR2FileManager& fileManager, const char* plate, int well)
    : m_pFileManager(&fileManager), m_pPlate(plate), m_nWell(well)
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

const uint32_t* KXWellReadings::Spectrum(int frame, MartenSpectrum& spectrum) const
{
    if (!Record(frame))
        return nullptr;
    spectrum.Reset(frame, m_nWell);
    return m_pFileManager->LoadSpectrum(&spectrum, m_pPlate) ? spectrum.GetValues() : nullptr;
}

const KXDetectorDyes::Dyes& KXDetectorDyes::Find(const CString& detector)
{
    for (const auto& known : m_Known)
        if (KXSameName(known.first, detector))
            return known.second;
    Dyes dyes;
    if (m_pHost) {
        TAGPROBE probe; // a fresh one: the host leaves it untouched for a name it does not know
        dyes.answer = m_pHost->DoCommand(m_pSender, SH_CMD_GETDETECTORBYNAME,
                                         reinterpret_cast<intptr_t>(detector.c_str()),
                                         reinterpret_cast<intptr_t>(&probe));
        dyes.reporter = probe.reporter;
        dyes.quencher = probe.quencher;
    }
    m_Known.emplace_back(detector, std::move(dyes));
    return m_Known.back().second;
}
