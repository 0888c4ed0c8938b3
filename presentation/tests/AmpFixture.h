// The amplification viewer's test world: a document whose reporter
// matrices hold chosen values, a host that answers the viewer's requests
// in exactly the catalogue's types, and the viewer made by the presentation
// object's maker on the real renderer.
#pragma once

#include "AcqData.h"
#include "AnalysisSettings.h"
#include "Dialog.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "Panel.h"
#include "QZAmpGraph.h"
#include "QZAmpViewer.h"
#include "QZAmpViewerControl.h"
#include "QZInternal.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qztest {

// A reporter matrix of chosen values: detectors in the order given.
class ChosenMatrix : public IKXClippedMatrix {
public:
    ChosenMatrix(std::vector<std::string> names, std::vector<std::vector<float>> values)
        : m_names(std::move(names)), m_values(std::move(values))
    {
    }
    short GetDetectorCount() const override { return static_cast<short>(m_names.size()); }
    short GetCycleCount() const override
    {
        size_t n = 0;
        for (const auto& v : m_values)
            n = std::max(n, v.size());
        return static_cast<short>(n);
    }
    CString GetDetectorName(short i) const override
    {
        return i >= 0 && static_cast<size_t>(i) < m_names.size() ? m_names[static_cast<size_t>(i)] : CString();
    }
    float* GetClippedValuesByProbeName(const char* name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_values[i].empty() ? nullptr : m_values[i].data();
        return nullptr;
    }

private:
    std::vector<std::string> m_names;
    std::vector<std::vector<float>> m_values;
};

// A run document in memory with its analysis storage.
class AmpDocument {
public:
    explicit AmpDocument(int plateSize = 96) : m_plateSize(plateSize)
    {
        std::memcpy(fm.GetHeader().m_PlateType, plateSize == 384 ? "p3C " : "p9C ", 4);
        std::memcpy(fm.GetHeader().m_AssayType, "AbsQ", 4);
        fm.CreateAnalysisStorage(1);
    }

    // n readings in the raw block (one well record each is enough).
    void SetFrames(int n)
    {
        std::vector<uint16_t> wells(static_cast<size_t>(m_plateSize));
        for (int w = 0; w < m_plateSize; ++w)
            wells[static_cast<size_t>(w)] = static_cast<uint16_t>(w + 1);
        fm.InitAcqDataWellNumberArray(wells.data(), static_cast<uint16_t>(wells.size()), kRawDataType);
        for (int f = 0; f < n; ++f) {
            KVR2WellRecord record{};
            record.header[0] = 1;
            record.header[4] = 1;
            fm.SetAcqDataWellRecord(&record, f, 1, kRawDataType);
        }
    }
    // The well's reporter curves (delta Rn when second).
    void SetCurves(int well, bool second, std::vector<std::string> names, std::vector<std::vector<float>> values)
    {
        ASSERT_TRUE(fm.SetReporterAt(new ChosenMatrix(std::move(names), std::move(values)), well, second));
    }
    CAnalysisSettings& AddSettings(const std::string& detector)
    {
        auto& slot = (*fm.GetAnalysisSettingsMap(nullptr))[detector];
        slot = std::make_unique<CAnalysisSettings>();
        return *slot;
    }
    CAnalysisSettings* Settings(const std::string& detector)
    {
        CAnalysisSettings* s = nullptr;
        fm.GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(detector, s);
        return s;
    }

    KVR2FileManager fm;

private:
    int m_plateSize;
};

// The document's side of the viewer's requests; each answer written in its
// catalogue type.
class AmpHost : public orvex::testing::RecordingHost {
public:
    explicit AmpHost(AmpDocument* document, int wells = 96) : doc(document), wellCount(wells)
    {
        On(SH_CMD_GETFILEMANAGER, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<KVR2FileManager**>(data) = doc ? &doc->fm : nullptr;
            return CXErr(0);
        });
        Int(SH_CMD_GETWELLCOUNT, wellCount);
        Int(SH_CMD_ISANALYZED, analysed);
        Int(SH_CMD_GETDATAFLAG, dataFlag);
        Int(SH_CMD_GETDATAFLAG2, dataFlag2);
        Int(SH_CMD_ISRUNFINISHED, runFinished);
        Int(SH_CMD_GETCYCLECOUNT, cycles);
        On(SH_CMD_ISRUNNING, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<uint8_t*>(data) = running;
            return CXErr(0);
        });
        On(SH_CMD_SELECTANALYSISDETECTOR, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            selected.push_back(*reinterpret_cast<CString*>(param));
            *reinterpret_cast<uint8_t*>(data) = selectAnswer;
            return CXErr(0);
        });
        On(SH_CMD_GETANALYSISSETTINGSMAP, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<CAnalysisSettingsMap**>(data) =
                doc && answerMaps ? doc->fm.GetAnalysisSettingsMap(nullptr) : nullptr;
            return CXErr(0);
        });
        On(SH_CMD_GETANALYSISSETTINGS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<CAnalysisSettingsDetectorMap**>(data) =
                doc && answerMaps ? doc->fm.GetAnalysisSettingsDetectorMap(nullptr) : nullptr;
            return CXErr(0);
        });
        On(SH_CMD_LOOKUPRESULTS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = *reinterpret_cast<const char* const*>(param);
            CAnalysisSettings* s = nullptr;
            if (doc && answerMaps && name)
                s = doc->fm.GetAnalysisSettingsByDetector(doc->fm.GetAnalysisSettingsMap(nullptr), name);
            *reinterpret_cast<CAnalysisSettings**>(data) = s;
            return CXErr(0);
        });
        On(SH_CMD_GETDOCDETECTORNAMES, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
            *reinterpret_cast<CStringList*>(param) = names;
            return CXErr(0);
        });
        On(SH_CMD_GETWELLTEXT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<CString*>(data) = wellsText;
            return CXErr(0);
        });
        On(SH_CMD_GETTITLETEXT, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            std::snprintf(reinterpret_cast<char*>(param), static_cast<size_t>(data), "%s", title.c_str());
            return CXErr(0);
        });
        for (int32_t r : {SH_CMD_SHOWPLATEGRIDFIXED, SH_CMD_HIDEPLATEGRID, SH_CMD_SETDRAGCURSOR,
                          SH_CMD_SETLOCKEDDRAGCURSOR, SH_CMD_RESULTSCHANGED, SH_CMD_ANALYZE, SH_CMD_SETAMPDATAFLAG})
            Answer(r, CXErr(0));
    }

    AmpDocument* doc;
    int wellCount;
    int analysed = 0, dataFlag = 0, dataFlag2 = 0, runFinished = 1, cycles = 40;
    uint8_t running = 0;
    uint8_t selectAnswer = 1;
    bool answerMaps = true;
    CStringList names;
    CString wellsText = "Wells: A1";
    CString title = "plate.kvr";
    std::vector<CString> selected;

    // The data words of every call of a request, in order.
    std::vector<intptr_t> DataOf(int32_t request) const
    {
        std::vector<intptr_t> out;
        for (const auto& c : CallsOf(request))
            out.push_back(c.data);
        return out;
    }

private:
    void Int(int32_t request, int& field)
    {
        On(request, [&field](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<int*>(data) = field;
            return CXErr(0);
        });
    }
};

// A selection of the given wells of a plate.
inline ONSELECTWELL Selection(int wellCount, std::initializer_list<int> wells)
{
    ONSELECTWELL s;
    ClearWellSelection(s, wellCount);
    for (int w : wells)
        SelectWell(s, w);
    return s;
}

inline ONSELECTWELL AllWells(int wellCount)
{
    ONSELECTWELL s;
    ClearWellSelection(s, wellCount);
    for (int w = 1; w <= wellCount; ++w)
        SelectWell(s, w);
    return s;
}

// The graph's protected parts in reach.
class AmpGraphAccess : public CQZAmpGraph {
public:
    using CQZAmpGraph::DeviceToWorld;
    using CQZAmpGraph::GetAttr;
    using CQZAmpGraph::GetFrameDeviceRect;
    using CQZAmpGraph::WorldToDevice;
    using CQZAmpGraph::m_bRedraw;
};
inline AmpGraphAccess* Access(CQZAmpGraph* g) { return static_cast<AmpGraphAccess*>(g); }

// The viewer as the quantification plug-in gets it, over a document.
class AmpViewerTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting(std::string(QZ_CHART_DIR) + "/OrvexK4Q");
        ASSERT_EQ(pg.INIT(QZ_CHART_DIR), 0);
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        parent.Create(nullptr, CRect(0, 0, 900, 600), 0, true);
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        qz.reset();
        pg.RELEASE();
        orvex::util::SetProgramPathForTesting("");
    }

    // Makes the viewer over host (created and activated).
    CQZAmpViewer* Make(CXDispatch* host, bool activate = true)
    {
        qz = std::make_unique<CQZInternal>(host, &pg);
        IPanel* panel = nullptr;
        EXPECT_EQ(qz->CreateClippedViewer(CRect(0, 0, 900, 600), &parent, &panel).GetID(), 0);
        viewer = dynamic_cast<CQZAmpViewer*>(panel);
        if (viewer && activate)
            viewer->Activate();
        orvex::fw::ProcessPosted();
        return viewer;
    }
    CQZAmpGraph* Graph() const { return viewer->GetAmpGraph(); }
    CQZAmpViewerControl* Control() const { return viewer->GetControl(); }
    // What the screen shows of the graph window.
    QImage GrabGraph() const { return Graph()->GetWidget()->grab().toImage(); }
    QImage GrabViewer() const { return viewer->GetWidget()->grab().toImage(); }
    void Save(const QImage& image, const std::string& name) const
    {
        image.save(QString::fromStdString(std::string(QZ_TEST_OUT) + "/" + name));
    }

    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    CPresentationGraphics pg;
    CWnd parent;
    std::unique_ptr<CQZInternal> qz;
    CQZAmpViewer* viewer = nullptr;
};

} // namespace qztest
