// A document host for the plus/minus analysis and application: a plate of
// well records read and written through the well requests, the plate's
// detectors, the confidence and post-read-only answers, and a document
// whose multicomponent matrices the tests set well by well.
#pragma once

#include "EngineFixtures.h"
#include "KXResults.h"
#include "OnSelectWell.h"
#include "ProbeRecord.h"
#include "TestSupport.h"
#include "WellRecord.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class IKX;
class IQZ;
class IDC;

namespace pmtest {

// A multicomponent matrix: one row of readings per dye.
class FakeMC : public IKXMCMatrix {
public:
    explicit FakeMC(std::vector<std::pair<std::string, std::vector<float>>> rows) : m_Rows(std::move(rows)) {}
    int GetDyeCount() const override { return static_cast<int>(m_Rows.size()); }
    int GetCycleCount() const override { return m_Rows.empty() ? 0 : static_cast<int>(m_Rows[0].second.size()); }
    void GetDyeName(int i, CString& name) const override;
    float* GetDyeValues(const CString& name) override;

private:
    std::vector<std::pair<std::string, std::vector<float>>> m_Rows;
};

class PMHost : public orvex::testing::RecordingHost {
public:
    explicit PMHost(int plateSize = 96);

    KVR2FileManager& Manager() { return m_Doc.Manager(); }
    kxtest::TestDocument& Document() { return m_Doc; }
    // Raw readings in these wells only, so that they count as read; once.
    void RawData(const std::vector<int>& wells);
    int PlateSize() const { return m_Doc.PlateSize(); }

    TAGWELL& Well(int well) { return wells[static_cast<size_t>(well)]; }
    // A detector of the plate; its reporter dye is its name + "-R".
    TAGPROBE& Detector(const char* name, int32_t color = 0x00FF00);
    // A slot of a well (the detector made when the plate has none of that
    // name); the well becomes valid.
    TAGWELL& Slot(int well, int slot, const char* detector, const char* task);
    void Sample(int well, const char* name);
    // The well's matrix: for each slot's detector its reporter reading at
    // pre and post, and the passive dye "ROX" at passivePre/passivePost.
    void Reads(int well, const std::vector<std::pair<float, float>>& reporters, float passivePre = 1,
               float passivePost = 1);
    // Any matrix; once per well (the document keeps the first).
    void Matrix(int well, std::vector<std::pair<std::string, std::vector<float>>> rows);
    // Pre-read and post-read flags of the document and its passive dye.
    void Reading(bool pre, bool post);

    std::vector<TAGWELL> wells;
    std::map<CString, TAGPROBE> probes;
    // 4296 and 4313: answered only when set.
    std::optional<CString> confidence;
    std::optional<int> postReadOnly;
    int hasPreRead = 0;
    int hasPlateInfo = 1;
    int gridMode = 2;
    int checkCode = 0;
    int pre = 0, post = 0;
    ONSELECTWELL selection{};
    IKX* kx = nullptr;
    IQZ* qz = nullptr;
    IDC* dc = nullptr;
    std::vector<std::string> tasks;

private:
    kxtest::TestDocument m_Doc;
};

} // namespace pmtest
