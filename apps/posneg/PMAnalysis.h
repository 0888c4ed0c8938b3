// The plus/minus analysis: one end-point value per detector slot of every
// well (Rn, or Delta Rn with a pre-read), threshold populations of the NTC
// wells (mean + t x standard deviation at the document's call confidence)
// and a positive, negative or undetermined call for every unknown, with the
// internal positive control rule when the plate carries an IPC detector.
// The calls go into the wells' two call slots.
#pragma once

#include "AssayAnalysis.h"
#include "Collections.h"
#include "Presenter.h"
#include "WinTypes.h"

#include <cstdint>
#include <map>
#include <vector>

// The calls of a slot.
inline constexpr int32_t kPMNoCall = -1;
inline constexpr int32_t kPMPositive = 2;
inline constexpr int32_t kPMNegative = 3;
inline constexpr int32_t kPMUndetermined = 4;

// "(+)", "(-)" or "(?)" for a call; null for any other code.
const char* PMCallText(int32_t call);

// Running statistics of one population.
class CPopulation : public CObject {
public:
    void Add(double x);
    double GetMean() const;
    // The single-pass sample deviation; 0 for fewer than two members or a
    // non-positive spread.
    double GetStdDev() const;
    int32_t GetCount() const { return m_nCount; }

private:
    double m_dSumOfSquares = 0;
    double m_dSum = 0;
    int32_t m_nCount = 0;
};

class CThresholdPopulation : public CPopulation {
public:
    // Mean + standard deviation x Student's t for count - 1 degrees of
    // freedom.
    double GetThreshold(float confidence) const;
};

// Two-sided critical value of Student's t for df degrees of freedom (df 100
// and above use the df-100 entry) at one of the confidences 95, 97, 99,
// 99.5, 99.7 and 99.9 (exact float comparison); 0 otherwise and for df < 1.
double GetStudentTValue(int df, float confidence);

// The result of one well: two detector slots.
struct CPMWellResult {
    static constexpr int kSlots = 2;

    CString detector[kSlots];
    double value[kSlots] = {0, 0};
    double threshold[kSlots] = {0, 0};
    double controlThreshold[kSlots] = {0, 0};
    // The value could be read from the well's data (a matrix with the
    // reporter's row and the readings used); a slot without one shows no
    // value and joins no population.
    bool measured[kSlots] = {false, false};

    // The slot of a detector name (exact; slot 0 first); -1 for none.
    int SlotOf(const CString& name) const;
    void SetValue(const CString& name, double v);
    bool GetValue(const CString& name, double& v) const;
    void SetThreshold(const CString& name, double v);
    bool GetThreshold(const CString& name, double& v) const;
    void SetControlThreshold(const CString& name, double v);
    bool GetControlThreshold(const CString& name, double& v) const;
    bool IsMeasured(const CString& name) const;
    void ClearThresholds();
};

class CPMAnalysis : public CAssayAnalysis {
public:
    // Plate modes.
    enum { kModeUnknown = -1, kModeInvalid = 0, kModeSingle = 1, kModeDual = 2, kModeIPC = 3 };

    CPMAnalysis(CXDispatch* sender, CXDispatch* host);
    ~CPMAnalysis() override;

    // The argument: use the post-read only (Rn even with a pre-read). 0.
    CXErr Analyze(int32_t postReadOnly) override;

    bool GetWellResult(int well, CPMWellResult& out) const;
    bool GetReplicateStats(const CString& key, double& mean, double& sd) const;
    int CallValue(const CString& key, double value, float confidence) const;
    double GetPopulationThreshold(const CString& key, float confidence) const;
    void AddToThresholdPopulation(const CString& key, double value);
    int ComputePlateMode(int wellCount, CString& ipcDetector);
    // Recomputes when asked or not known yet (showing the setup message of
    // an invalid plate then); true for a plate that can be called.
    BOOL CheckPlateSetup(BOOL recompute);
    int GetPlateSetupError() const { return m_nPlateSetupError; }
    int GetPlateMode() const { return m_nPlateMode; }
    // The message of a setup error code; null for 0.
    CString PlateSetupErrorText() const;

    // Rn or Delta Rn of a well; 0 when it cannot be measured.
    double GetWellValue(int well, const CString& reporter, const CString& passive);
    // The same, false when the well's data give no value.
    bool MeasureWellValue(int well, const CString& reporter, const CString& passive, double& value);

    // The confidence of the last analysis (95 before one).
    float GetConfidence() const { return m_fConfidence; }
    int GetPreReadIndex() const { return m_nPreReadIndex; }
    int GetPostReadIndex() const { return m_nPostReadIndex; }

    // The replicate key: sample + detector + task.
    static CString ReplicateKey(const CString& sample, const CString& detector, const CString& task);

    orvex::WindowHandle m_hOwner = nullptr;

private:
    CXErr Send(int32_t request, intptr_t param, intptr_t data) const;
    void FirstPass(int plateSize, const CString& passive, const CString& ipc);
    void SecondPass(int plateSize, const CString& ipc);
    CString m_strIPCDetector;

    int32_t m_nPlateSetupError = 0;
    int32_t m_nPlateMode = kModeUnknown;
    CXDispatch* m_pSender;
    int32_t m_nPreReadIndex = -1;
    int32_t m_nPostReadIndex = -1;
    std::vector<CPMWellResult> m_Results;
    std::map<CString, CPopulation> m_Replicates;
    std::map<CString, CThresholdPopulation> m_Thresholds;
    float m_fConfidence = 95.0f;
};
