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

#include <cmath>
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

    // A finished, analysed document: wells 1 and 2 with straight delta Rn
    // (and Rn) lines of FAM and VIC over 40 cycles, FAM on a manual
    // threshold of 0.5, and the graph on a linear axis from 0 to 1.
    void StraightLines(AmpDocument& doc, AmpHost& host, int frames = 40)
    {
        doc.SetFrames(frames);
        for (int well : {1, 2}) {
            std::vector<float> fam(40), vic(40);
            for (int c = 0; c < 40; ++c) {
                fam[static_cast<size_t>(c)] = FamLine(well, c);
                vic[static_cast<size_t>(c)] = VicLine(well, c);
            }
            doc.SetCurves(well, true, {"FAM", "VIC"}, {fam, vic});
            doc.SetCurves(well, false, {"FAM", "VIC"}, {fam, vic});
        }
        doc.AddSettings("FAM").m_Threshold = 0.5f;
        doc.AddSettings("VIC").m_Threshold = 0.5f;
        host.names = {"FAM", "VIC"};
        host.dataFlag = host.analysed = 1;
        host.dataFlag2 = 0;
    }
    static float FamLine(int well, int c) { return 0.1f + 0.02f * static_cast<float>(c) + 0.05f * (well - 1); }
    static float VicLine(int well, int c) { return 0.05f + 0.01f * static_cast<float>(c) + 0.05f * (well - 1); }
    // Shows the detector through the control's list, as a choice would.
    void ChooseDetector(const char* name)
    {
        for (int i = 0; i < Control()->cboDetectorGetCount(); ++i) {
            CString t;
            Control()->cboDetectorGetLBText(i, t);
            if (t == name)
                Control()->cboDetectorSetCurSel(i);
        }
        viewer->Populate(POPULATE_DETECTOR_CHOICE);
        orvex::fw::ProcessPosted();
    }
    void LinearAxis(double lo, double hi)
    {
        axisLow = lo;
        axisHigh = hi;
        Graph()->SetAxisLog(1, 0);
        Graph()->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        Graph()->SetAxisScaleManualRange(1, lo, hi);
        Graph()->DryRun();
        GrabGraph();
    }
    CRect Frame() const { return Graph()->GetPlotFrameRect(); }
    int ThresholdRow() const
    {
        int y = -1;
        Graph()->ThresholdRow(y);
        return y;
    }
    // The value of a row on the linear axis, from the frame and the range.
    double WorldYAt(int y) const
    {
        const CRect f = Frame();
        return axisLow + (axisHigh - axisLow) * (f.bottom - y) / static_cast<double>(f.bottom - f.top);
    }
    // The row of a value on it, and the column of a cycle (from 1) on the
    // cycle axis, which runs from 1 to the last cycle.
    int RowOf(double v) const
    {
        const CRect f = Frame();
        return static_cast<int>(std::lround(f.bottom - (v - axisLow) * (f.bottom - f.top) / (axisHigh - axisLow)));
    }
    double axisLow = 0, axisHigh = 1;
    void Mouse(UINT message, int x, int y)
    {
        Graph()->WindowProc(message, 0, MAKELPARAM(x, y));
    }

    orvex::testing::StrictPresenter presenter;
    orvex::fw::ScriptedModals scripts;
    CPresentationGraphics pg;
    CWnd parent;
    std::unique_ptr<CQZInternal> qz;
    CQZAmpViewer* viewer = nullptr;
};

} // namespace qztest
