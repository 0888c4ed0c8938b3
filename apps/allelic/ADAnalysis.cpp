/*
 * Works out two reporter values for each marker of a well in an allelic run, from the reading
 * after amplification and, where allowed, less the one before it. Analyze renews the result array,
 * settles which reading index is which, then asks the host for each well and its detectors'
 * reporters. GetAlleleValue relies on those indexes, so they must be set before it runs.
 * GetWellResult and GetMarkerValues then hand out what was stored.
 */
#include "ADAnalysis.h"

#include "KVR2FileManager.h"
#include "KXResults.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Three decimals, with no negative zero: -0.0004 gives "0.000", while -0.0006 stays "-0.001".
std::string FormatADValue(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    // Only a zero keeps its sign through the rounding: "-0.000" and no other
    // text is all zeros after the minus.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1))
        return text + 1;
    return text;
}

bool CADWellResult::GetMarkerValues(const char* name, float& x, float& y) const
{
    if (!name)
        return false;
    for (const Slot& s : markers) {
        if (s.markerName != name)
            continue;
        x = s.valueX;
        y = s.valueY;
        // The value whose reporter sorts later by bytes becomes x, whichever slot it sits in: with
        // FAM and VIC, x is VIC's value and y is FAM's. Plots therefore keep their axes when wells
        // list the two detectors in different order.
        if (std::strcmp(s.reporterX.c_str(), s.reporterY.c_str()) < 0) {
            x = s.valueY;
            y = s.valueX;
        }
        return true;
    }
    return false;
}

CADAnalysis::CADAnalysis(CXDispatch* owner, CXDispatch* host) : CAssayAnalysis(owner, host), m_pOwner(owner) {}

CADAnalysis::~CADAnalysis() = default;

// Wells are 1-based. Before Analyze has made results, or outside the plate, the answer is false
// and out is left alone.
bool CADAnalysis::GetWellResult(int well, CADWellResult& out) const
{
    if (!m_pResults || well < 1 || well > m_nResults)
        return false;
    out = m_pResults[static_cast<size_t>(well - 1)];
    return true;
}

// Each reading is divided by the passive reference of the same reading before the subtraction.
// With a reporter of 3000 after and 1200 before, both over a reference of 1000, the value is 3.0 -
// 1.2 = 1.8.
float CADAnalysis::GetAlleleValue(int well, const CString& dye, const CString& passive) const
{
    if (!m_pFileManager)
        return kADNoValue;
    IKXMCMatrix* matrix = nullptr;
    if (!m_pFileManager->GetMCDataAt(matrix, well) || !matrix)
        return kADNoValue;
    const float* reporter = matrix->GetDyeValues(dye);
    if (!reporter)
        return kADNoValue;
    const float* reference = passive.empty() ? nullptr : matrix->GetDyeValues(passive);
    const int readings = matrix->GetCycleCount();
    const auto inside = [readings](int index) { return index >= 0 && index < readings; };
    // A reading the matrix does not hold gives no value rather than a read
    // past its row.
    if ((m_nPostReadIndex != -1 && !inside(m_nPostReadIndex)) || (m_nPreReadIndex != -1 && !inside(m_nPreReadIndex)))
        return kADNoValue;
    // A missing or zero reference divides by 1, so the reporter value passes through unnormalised
    // and no division by zero occurs.
    const auto divisor = [reference](int index) {
        long double p = 1.0L;
        if (index != -1 && reference)
            p = reference[index];
        return p == 0.0L ? 1.0L : p;
    };
    const long double rPost = m_nPostReadIndex != -1 ? static_cast<long double>(reporter[m_nPostReadIndex]) : 0.0L;
    long double value = rPost / divisor(m_nPostReadIndex);
    if (m_nPreReadIndex != -1 && m_nPreReadIndex != m_nPostReadIndex)
        value -= static_cast<long double>(reporter[m_nPreReadIndex]) / divisor(m_nPreReadIndex);
    const float result = static_cast<float>(value);
    // NaN, or a value too large for a float, is reported as no value.
    return std::isfinite(result) ? result : kADNoValue;
}

// The host can force a post-read-only analysis but cannot lift one the caller asked for. Without
// an owner or host dataFlag stays 0, which also rules out the pre-read.
CXErr CADAnalysis::Analyze(int32_t postReadOnly)
{
    int dataFlag = 0;
    if (m_pOwner && m_pHost) {
        m_pHost->DoCommand(m_pOwner, SH_CMD_GETDATAFLAG, 0, reinterpret_cast<intptr_t>(&dataFlag));
        int readOnly = 0;
        m_pHost->DoCommand(m_pOwner, SH_CMD_ISPOSTREADONLY, 0, reinterpret_cast<intptr_t>(&readOnly));
        if (readOnly)
            postReadOnly = 1;
    }

    const int plateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    // Old results go first, so a run without a document or post-read cannot show values from an
    // earlier analysis.
    m_pResults.reset();
    m_nResults = 0;
    if (plateSize > 0) {
        m_pResults = std::make_unique<CADWellResult[]>(static_cast<size_t>(plateSize));
        m_nResults = plateSize;
    }

    m_nPreReadIndex = -1;
    m_nPostReadIndex = -1;
    int pre = 0, post = 0;
    if (m_pFileManager)
        m_pFileManager->GetPrePostFlags(pre, post);
    // The pre-read comes first in the data: with both, pre is reading 0 and post reading 1; with
    // post alone, post is reading 0.
    if (pre) {
        m_nPreReadIndex = 0;
        if (post)
            m_nPostReadIndex = 1;
    } else if (post) {
        m_nPostReadIndex = 0;
    }
    // Only the subtraction is dropped. The post index stays 1 when the data holds both readings,
    // since the pre-read still occupies reading 0.
    if (m_nPreReadIndex == -1 || dataFlag == 0 || postReadOnly != 0)
        m_nPreReadIndex = -1;

    CString passive;
    if (m_pFileManager)
        m_pFileManager->GetPassiveReference(passive);

    if (m_nPostReadIndex != -1) {
        int wells = plateSize;
        if (m_pHost) {
            // Starts at -1 so that a host that writes nothing leaves the plate size in force. The
            // host's count can only lower the limit, which keeps w - 1 inside m_pResults.
            int hostWells = -1;
            m_pHost->DoCommand(m_pOwner, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&hostWells));
            if (hostWells >= 0 && hostWells < wells)
                wells = hostWells;
        }
        for (int w = 1; w <= wells && m_pHost; ++w) {
            TAGWELL well{};
            if (m_pHost->DoCommand(m_pOwner, SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&well)).GetID() != 0)
                continue;
            for (int j = 0; j < TAGWELL::kMarkerSlots; ++j) {
                // Marker j owns detector slots 2j and 2j + 1, so marker 1 uses slots 2 and 3. If
                // either detector is missing the result slot keeps its initial state.
                if (well.markerName[j][0] == 0 || !well.HasDetector(2 * j) || !well.HasDetector(2 * j + 1))
                    continue;
                CADWellResult::Slot& slot = m_pResults[static_cast<size_t>(w - 1)].markers[j];
                const auto reporterOf = [&](const char* detector) {
                    // Cleared for every lookup: a detector the plate does not
                    // know has no reporter, not the last one found.
                    TAGPROBE probe;
                    probe.Clear();
                    m_pHost->DoCommand(m_pOwner, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector),
                                       reinterpret_cast<intptr_t>(&probe));
                    return probe.reporter;
                };
                slot.markerName = well.markerName[j];
                slot.reporterX = reporterOf(well.detectorName[2 * j]);
                slot.reporterY = reporterOf(well.detectorName[2 * j + 1]);
                slot.valueX = GetAlleleValue(w, slot.reporterX, passive);
                slot.valueY = GetAlleleValue(w, slot.reporterY, passive);
            }
        }
        // Set whenever there is a post-read, even if no well had a complete marker. The return
        // code is 0 either way and does not tell the two cases apart.
        m_bAnalyzed = 1;
    }
    return CXErr(0);
}
