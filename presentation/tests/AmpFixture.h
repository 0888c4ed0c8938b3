// The amplification viewer made by the presentation object's maker on the
// real renderer, over the test world's document and host.
#pragma once

#include "AmpWorld.h"
#include "Dialog.h"
#include "IQZ.h"
#include "Panel.h"
#include "QZAmpGraph.h"
#include "QZAmpViewer.h"
#include "QZAmpViewerControl.h"
#include "QZInternal.h"
#include "Util.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace qztest {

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
            ASSERT_TRUE(doc.SetCurves(well, true, {"FAM", "VIC"}, {fam, vic}));
            ASSERT_TRUE(doc.SetCurves(well, false, {"FAM", "VIC"}, {fam, vic}));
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
