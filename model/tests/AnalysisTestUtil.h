// A result object that stands in for the engine's: it implements every result
// interface and logs its destruction, so the tests see who deletes what.
#pragma once

#include "KVR2FileManager.h"

#include <cstring>
#include <memory>
#include <vector>

namespace modeltest {

// Logs its id when destroyed.
class Counted {
public:
    Counted(int id, std::vector<int>& log) : m_Id(id), m_Log(log) {}
    ~Counted() { m_Log.push_back(m_Id); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    int m_Id;
    std::vector<int>& m_Log;
};

class CountingMC : public IKXMCMatrix, private Counted {
public:
    using Counted::Counted;
    int GetDyeCount() const override { return 0; }
    int GetCycleCount() const override { return 0; }
    void GetDyeName(int, CString& name) const override { name.clear(); }
    float* GetDyeValues(const CString&) override { return nullptr; }
};

class CountingReporter : public IKXClippedMatrix, private Counted {
public:
    using Counted::Counted;
    short GetDetectorCount() const override { return 0; }
    short GetCycleCount() const override { return 0; }
    CString GetDetectorName(short) const override { return {}; }
    float* GetClippedValuesByProbeName(const char*) override { return nullptr; }
};

class CountingMelting : public IKXMeltingPoints, private Counted {
public:
    using Counted::Counted;
    int GetPointCount() const override { return 0; }
    short GetDetectorCount() const override { return 0; }
    CString GetDetectorName(short) const override { return {}; }
    float* GetTemperatures(const char*) override { return nullptr; }
    float* GetSmoothedCurve(const char*) override { return nullptr; }
    float* GetNegativeDerivative(const char*) override { return nullptr; }
};

// A document that can hold study plate storages the way the study
// synchronisation makes them.
class StudyDoc : public KVR2FileManager {
public:
    void AddPlateStorage(const CString& name) { m_AnalysisMap[name] = std::make_unique<KVRAnalysis>(GetPlateSize()); }
    KVRAnalysis* Storage(const CString& name) const { return LookupAnalysisPtr(name); }
    KVRAnalysis* OwnStorage() const { return m_pAnalysis.get(); }
    size_t PlateStorageCount() const { return m_AnalysisMap.size(); }
    void SetPlateType(const char* code) { std::memcpy(GetHeader().m_PlateType, code, 4); }
};

} // namespace modeltest
