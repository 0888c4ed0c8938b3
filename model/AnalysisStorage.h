// The result objects the engine computed for one plate, one slot per well.
// Kept in memory only: a document is analysed again after it is opened.
#pragma once

#include "Collections.h"
#include "KXResults.h"

#include <vector>

class KVRAnalysis : public CObject {
public:
    // Every slot starts empty; the arrays never grow afterwards.
    explicit KVRAnalysis(int plateSize);
    // Deletes every stored object: the multicomponent matrices, then the
    // first and the second reporter matrices, then the melting points, each
    // array from the first well on.
    ~KVRAnalysis() override;
    KVRAnalysis(const KVRAnalysis&) = delete;
    KVRAnalysis& operator=(const KVRAnalysis&) = delete;

    int GetSlotCount() const { return static_cast<int>(m_MCData.size()); }

    // Slot index = well number - 1. A slot holds an object the storage owns;
    // writing a slot never deletes what was there.
    std::vector<IKXMCMatrix*> m_MCData;
    std::vector<IKXClippedMatrix*> m_Reporter;
    std::vector<IKXClippedMatrix*> m_SecondReporter;
    std::vector<IKXMeltingPoints*> m_MeltingData;
};
