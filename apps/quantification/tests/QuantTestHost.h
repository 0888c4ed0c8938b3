// A document host for the quantification analysis: a plate, the per-detector
// results (Cts by well key) and a document whose reporter matrices and
// melting data the tests set well by well.
#pragma once

#include "AnalysisSettings.h"
#include "AppFakes.h"
#include "EngineFixtures.h"
#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "KXResults.h"
#include "OnSelectWell.h"
#include "ProbeRecord.h"
#include "TProtocol.h"
#include "PlateRecord.h"
#include "TestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qutest {

// A reporter matrix of some cycles for the named detectors, values 0..n-1.
class FakeReporter : public IKXClippedMatrix {
public:
    FakeReporter(short cycles, std::vector<std::string> detectors);
    short GetDetectorCount() const override { return static_cast<short>(m_Names.size()); }
    short GetCycleCount() const override { return m_Cycles; }
    CString GetDetectorName(short i) const override;
    float* GetClippedValuesByProbeName(const char* name) override;

private:
    short m_Cycles;
    std::vector<std::string> m_Names;
    std::vector<std::vector<float>> m_Values;
};

// Melting data of one point, enough to say that a well has some.
class FakeMelting : public IKXMeltingPoints {
public:
    int GetPointCount() const override { return 1; }
    short GetDetectorCount() const override { return 0; }
    CString GetDetectorName(short) const override { return {}; }
    float* GetTemperatures(const char*) override { return nullptr; }
    float* GetSmoothedCurve(const char*) override { return nullptr; }
    float* GetNegativeDerivative(const char*) override { return nullptr; }
};

using RecordingKX = aptest::RecordingKX;

class QuantHost : public orvex::testing::RecordingHost {
public:
    explicit QuantHost(int plateSize = 96);

    KVR2FileManager& Manager() { return m_Doc.Manager(); }
    kxtest::TestDocument& Document() { return m_Doc; }

    // A slot of a well: detector, task, entered quantity (not set when <= 0
    // is not wanted: the value goes in as it is) and the Ct of the
    // detector's results.
    TAGWELL& Slot(int well, int slot, const char* detector, const char* task, float quantity, float ct);
    TAGWELL& Well(int well) { return plate.wells[static_cast<size_t>(well)]; }
    void Sample(int well, const char* name);
    // The well's reporter matrix: cycles for the plate's detectors.
    void Cycles(int well, short cycles);
    void Melting(int well);
    void SetCt(const char* detector, int well, float ct);

    TAGPLATE plate;
    std::map<CString, CAnalysisSettings> results;
    KVR2FileManager* fileManager;
    bool answerResults = true;

    // What the application asks of the document.
    IKX* kx = nullptr;
    IQZ* qz = nullptr;
    IDC* dc = nullptr;
    int runFinished = 0;
    int dataFlag = 0;
    int dataFlag2 = 0;
    int checkCode = 0;
    int gridMode = 2;
    int hasPlateInfo = 1;
    int cycleCount = 40;
    ONSELECTWELL selection{};
    std::map<CString, TAGPROBE> probes;
    // The task names of 4070 and the texts of 4241, copied when they come.
    std::vector<std::string> tasks;
    std::vector<TAGTPROTOCOL> protocols;

private:
    kxtest::TestDocument m_Doc;
};

} // namespace qutest
