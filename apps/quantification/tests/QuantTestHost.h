// A document host for the quantification analysis: a plate, the per-detector
// results (Cts by well key) and a document whose reporter matrices and
// melting data the tests set well by well.
#pragma once

#include "AnalysisSettings.h"
#include "EngineFixtures.h"
#include "KXResults.h"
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

class QuantHost : public orvex::testing::RecordingHost {
public:
    explicit QuantHost(int plateSize = 96);

    KVR2FileManager& Manager() { return m_Doc.Manager(); }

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

private:
    kxtest::TestDocument m_Doc;
};

} // namespace qutest
