// The Ct callers: baseline correction of a detector's reporter curve per
// well, the plate's threshold per detector, and the Ct of every well. The
// manual caller works from the user's analysis settings; the automatic ones
// find baseline windows and thresholds themselves.
#pragma once

#include "Collections.h"
#include "KXThresholdAcceptance.h"

#include <vector>

class CAnalysisSettings;
class CXDispatch;
class KVR2FileManager;
struct TAGWELL;

class BaseCaller : public CObject {
public:
    BaseCaller() = default;
    ~BaseCaller() override = default;
    BaseCaller(const BaseCaller&) = delete;
    BaseCaller& operator=(const BaseCaller&) = delete;

    virtual void SetPlateSize(int plateSize);
    // The baseline window of one well's curve into start and end.
    virtual bool GetBaselineRange(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                                  TAGWELL* record, float* curve, int frames, int meltingStart, short* start,
                                  short* end);
    // Corrects the curve in place.
    virtual bool ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                               TAGWELL* record, float* curve, short frames, short meltingStart, short start,
                               short end, bool skip);
    // ApplyBaseline with skip set, while a run goes on, with the curve read
    // from one row and corrected into another. A caller that skips to the
    // fallback baseline writes the corrections from value from on only: who
    // calls it vouches that those before it hold the same curve less the
    // same mean already. Any other corrects the whole curve as ApplyBaseline.
    virtual bool ApplySkippedBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                                      TAGWELL* record, const float* curve, float* corrected, short frames,
                                      short meltingStart, int from);
    // Whether ApplyBaseline with skip set is the fallback baseline, whatever
    // else it is given.
    virtual bool SkipsToFallback() const { return false; }
    virtual bool ComputeThreshold(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                                  KVR2FileManager* fileManager);
    virtual bool ComputeCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                            KVR2FileManager* fileManager);
    virtual bool FitBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                             TAGWELL* record, float* curve, short frames, short searchCycles);
    // The Ct status of the well; the Ct into ct.
    virtual int ComputeWellCt(const char* plate, CAnalysisSettings* settings, int well, TAGWELL* record,
                              float* curve, int start, int end, float threshold, float* ct);
    virtual void OnPlateSize();

    const CString& GetDetectorName() const { return m_DetectorName; }
    void SetDetectorName(const CString& name) { m_DetectorName = name; }
    // The number of values the curves given to ComputeWellCt hold; nothing
    // past them is read.
    void SetCurveLength(int frames) { m_nCurveLength = frames; }

protected:
    // The Ct search of ComputeWellCt; the backward search only when asked.
    int SearchWellCt(TAGWELL* record, const float* curve, int start, int end, float threshold, float* ct,
                     bool backward) const;
    // ComputeCts over all wells of the plate from the given last cycle.
    void CallPlateCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                      KVR2FileManager* fileManager, int end, bool automaticCaller);

    // The detector being processed, set before each well's Ct.
    CString m_DetectorName;
    int m_nCurveLength = 0;
};

class ManualCaller : public BaseCaller {
public:
    bool GetBaselineRange(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                          TAGWELL* record, float* curve, int frames, int meltingStart, short* start,
                          short* end) override;
    bool ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well, TAGWELL* record,
                       float* curve, short frames, short meltingStart, short start, short end, bool skip) override;
    bool ApplySkippedBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                              TAGWELL* record, const float* curve, float* corrected, short frames, short meltingStart,
                              int from) override;
    bool SkipsToFallback() const override { return true; }
};

class AutoCallerM900 : public BaseCaller {
public:
    // Entries that hold no value.
    static constexpr float kNoValue = kxthreshold::kNoValue;

    void SetPlateSize(int plateSize) override;
    bool GetBaselineRange(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                          TAGWELL* record, float* curve, int frames, int meltingStart, short* start,
                          short* end) override;
    bool ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well, TAGWELL* record,
                       float* curve, short frames, short meltingStart, short start, short end, bool skip) override;
    bool ApplySkippedBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                              TAGWELL* record, const float* curve, float* corrected, short frames, short meltingStart,
                              int from) override;
    bool SkipsToFallback() const override { return true; }
    // The plate's threshold for the detector from its wells' rises; the
    // settings' threshold stands when none is acceptable.
    bool ComputeThreshold(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                          KVR2FileManager* fileManager) override;
    bool ComputeCts(const char* plate, CString* detector, CXDispatch* host, CAnalysisSettings* settings,
                    KVR2FileManager* fileManager) override;
    // The window ends before the exponential start found among the first
    // searchCycles values.
    bool FitBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well, TAGWELL* record,
                     float* curve, short frames, short searchCycles) override;
    int ComputeWellCt(const char* plate, CAnalysisSettings* settings, int well, TAGWELL* record, float* curve,
                      int start, int end, float threshold, float* ct) override;

    int GetCount() const { return static_cast<int>(m_A.size()); }

protected:
    // Per well: the curve at the second-derivative peak, and before the
    // exponential start.
    std::vector<float> m_A;
    std::vector<float> m_B;
};

class AutoCallerBrannock : public BaseCaller {
public:
    // Records the window it is given as the well's and answers false.
    bool GetBaselineRange(const char* plate, CString* detector, CAnalysisSettings* settings, int well,
                          TAGWELL* record, float* curve, int frames, int meltingStart, short* start,
                          short* end) override;
    bool ApplyBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well, TAGWELL* record,
                       float* curve, short frames, short meltingStart, short start, short end, bool skip) override;
    bool FitBaseline(const char* plate, CString* detector, CAnalysisSettings* settings, int well, TAGWELL* record,
                     float* curve, short frames, short searchCycles) override;
};
