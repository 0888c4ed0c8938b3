// What the document keeps of its readings between the requests of its
// analyses.
#pragma once

#include <cstdint>

class CAcqDataComp;
class KVR2FileManager;

namespace orvex::hub {

// The first melting reading of a document (FindPCRMeltingParams' answer,
// -1 for none), asked for several times by every analysis. The readings
// before the newest one change only with their block's revision, so what
// was found about them is kept for as long as that revision stands; the
// newest reading, which may still be filling in, is looked at each time.
class MeltingStart {
public:
    int Find(const KVR2FileManager& document);

private:
    const CAcqDataComp* m_pBlock = nullptr;
    uint64_t m_Revision = 0;
    // Readings 0 to m_Clean - 1 hold no melting record.
    int m_Clean = 0;
    // The first melting reading when it was found before the newest one.
    int m_Found = -1;
};

} // namespace orvex::hub
