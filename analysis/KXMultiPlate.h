// The engine of a relative quantification study: every plate is analysed on
// its own, except that each detector on automatic Ct gets one threshold
// common to all the plates that use it.
#pragma once

#include "KVRAnalysisManager.h"

#include <vector>

// The study's automatic caller. It collects the wells' threshold entries
// plate by plate, one after the other, and leaves the threshold alone when
// a plate's Cts are called, so that they keep the study's.
class CRQSMultiPlateAutoCT : public AutoCallerM900 {
public:
    ~CRQSMultiPlateAutoCT() override;

    bool ComputeThreshold(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                          KVR2FileManager* fileManager) override;

    // Empties the collected entries.
    void ResetCollection();
    // Adds one entry per qualifying well of the plate; true.
    bool CollectPlate(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                      KVR2FileManager* fileManager);
    // The threshold over everything collected; false when none is accepted
    // (threshold then holds what the search reached, 0 when it found none).
    bool ComputeCommonThreshold(float& threshold);

    const std::vector<float>& GetA() const { return m_A; }
    const std::vector<float>& GetB() const { return m_B; }
    int GetFillPosition() const { return m_nFill; }

private:
    void Lengthen(size_t by);

    int m_nFill = 0;
};

class CMultiPlateAnalysisManager : public KVRAnalysisManager {
public:
    using KVRAnalysisManager::KVRAnalysisManager;
    ~CMultiPlateAnalysisManager() override;

    CXErr ComputeGlobalThreshold() override;

protected:
    // The study's automatic caller, or none with AutoCTMethod 2.
    void CreateCallers() override;

private:
    void DoComputeGlobalThreshold();
};
