// Reads of one well's reading as the engine needs them, over the document
// model: the plate name picks a study plate (null or an unknown name: the
// document itself), and a slot of a frame that never got a reading (well
// number 0 in its record) counts as no reading.
#pragma once

#include "AcqData.h"
#include "CXDispatch.h"
#include "Collections.h"
#include "DocumentQueries.h"

#include <deque>
#include <utility>

class CAcqDataComp;
class KVR2FileManager;

inline constexpr int kKXSpectrumValues = 32;

// The raw data block of the plate's readings; null when it has none.
const CAcqDataComp* KXReadingsBlock(const KVR2FileManager& fileManager, const char* plate);

// One well's readings across the raw data frames, with the plate, the block,
// the document's correction and the well's place in the block found once
// instead of at every frame. Readers of every well share one source.
class KXWellReadings {
public:
    KXWellReadings(const KVR2FileManager& fileManager, const char* plate, int well);
    KXWellReadings(const KVR2SpectrumSource& source, int well);

    // The well's record in a frame; null when there is no reading.
    const KVR2WellRecord* Record(int frame) const
    {
        const KVR2WellRecord* record = m_Source.GetRecord(frame, m_nIndex);
        return record && record->header[0] != 0 ? record : nullptr;
    }
    // The well's record among a frame's records (CAcqDataComp::
    // GetFrameRecords, null for a frame without them); null when there is
    // no reading.
    const KVR2WellRecord* Record(const KVR2WellRecord* frameRecords) const
    {
        const KVR2WellRecord* record = frameRecords && m_nIndex >= 0 ? frameRecords + m_nIndex : nullptr;
        return record && record->header[0] != 0 ? record : nullptr;
    }
    // The well's spectrum in a frame as the document gives it
    // (KVR2FileManager::LoadSpectrum, which corrects the filter readings of
    // a background calibration document), read into spectrum: its values,
    // positions 24 to 27 the four filter readings; null when there is no
    // reading.
    const uint32_t* Spectrum(int frame, MartenSpectrum& spectrum) const;
    // A record's values as the document gives them, into values (room for
    // MartenSpectrum::kValueCount).
    const uint32_t* Spectrum(const KVR2WellRecord& record, uint32_t* values) const
    {
        m_Source.GetValues(record, values);
        return values;
    }
    // Whether the document's spectra differ from the records' data: without
    // a correction, the data are the spectrum's values.
    bool Corrected() const { return m_Source.IsCorrected(); }
    // The well's place in a frame's records (CAcqDataComp::GetFrameRecords);
    // -1 when the block has no such well.
    int Index() const { return m_nIndex; }

private:
    KVR2SpectrumSource m_Source;
    int m_nWell;
    int m_nIndex = -1;
};

// The reporter and quencher dyes of detectors as the host names them, asked
// for once per detector for as long as one operation runs: an operation asks
// for the same few detectors in every well, and the host's detector record
// is a large one to copy.
class KXDetectorDyes {
public:
    struct Dyes {
        CXErr answer{0};
        CString reporter;
        CString quencher;
    };

    KXDetectorDyes(CXDispatch* host, CXDispatch* sender) : m_pHost(host), m_pSender(sender) {}

    // What the host answers for the name; a name it does not know leaves
    // both dyes empty.
    const Dyes& Find(const CString& detector);

private:
    CXDispatch* m_pHost;
    CXDispatch* m_pSender;
    std::deque<std::pair<CString, Dyes>> m_Known; // what Find answered stays where it is
};
