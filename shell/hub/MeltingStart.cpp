/*
 * Finds the first melting reading by scanning a block's readings, and remembers the scan so that a
 * repeated request resumes instead of starting again.
 */
#include "MeltingStart.h"

#include "AcqData.h"
#include "KVR2FileManager.h"

namespace orvex::hub {

int MeltingStart::Find(const KVR2FileManager& document)
{
    int readings = 0;
    int first = -1;
    // A study's readings are its first plate's: asked of the file each time.
    const CAcqDataComp* block = document.IsRQS() ? nullptr : document.GetAcqDataBlock(kRawDataType);
    if (!block) {
        document.FindPCRMeltingParams(nullptr, readings, first);
        *this = MeltingStart();
        return first;
    }
    if (block != m_pBlock || block->GetRevision() != m_Revision) {
        *this = MeltingStart();
        m_pBlock = block;
        m_Revision = block->GetRevision();
    }
    if (m_Found >= 0)
        return m_Found;
    const int newest = block->GetFrameCount() - 1;
    // With five readings and none melting, m_Clean ends at 4, so the next call under the same
    // revision looks at reading 4 alone.
    for (int f = m_Clean; f <= newest; ++f) {
        if (KVR2FileManager::IsMeltingReading(*block, f)) {
            if (f < newest)
                m_Found = f;
            return f;
        }
        if (f < newest)
            m_Clean = f + 1;
    }
    return -1;
}

} // namespace orvex::hub
