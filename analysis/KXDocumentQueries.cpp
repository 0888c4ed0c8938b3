/*
 * Reads a well's spectrum out of the document and remembers what the host answers about detectors.
 * A reader built from a plate name makes its own source, while one built from a source only looks
 * up the well's index in it.
 */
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

KXWellReadings::KXWellReadings(const KVR2FileManager& fileManager, const char* plate, int well)
    : KXWellReadings(KVR2SpectrumSource(fileManager, plate), well)
{
}

KXWellReadings::KXWellReadings(const KVR2SpectrumSource& source, int well)
    : m_Source(source), m_nWell(well), m_nIndex(source.GetWellIndex(well))
{
}

const uint32_t* KXWellReadings::Spectrum(int frame, MartenSpectrum& spectrum) const
{
    const KVR2WellRecord* record = Record(frame);
    if (!record)
        return nullptr;
    // Reached only with a reading at hand: on null the caller's spectrum keeps its earlier
    // contents.
    spectrum.Reset(frame, m_nWell);
    spectrum.m_nHeaderValue = record->header[3];
    return Spectrum(*record, spectrum.GetValues());
}

const KXDetectorDyes::Dyes& KXDetectorDyes::Find(const CString& detector)
{
    for (const auto& known : m_Known)
        if (KXSameName(known.first, detector))
            return known.second;
    // Without a host the answer stays 0 with both dyes empty; that result is kept like any other,
    // as is a failed lookup.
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
    // Appending to a deque moves no element, so references handed out earlier stay valid.
    return m_Known.back().second;
}
