// The amplification viewer over documents: what it asks the host, what
// it fills the graph with, its detector list, plot switch, footer and the
// real-time value axis.
#include "AmpFixture.h"
#include "Profile.h"

#include <cmath>

namespace {

using namespace qztest;

// Runs a viewer against a fake host and reads back what it would draw or print. The tests fill the
// document and the host first, create the viewer with Make, then change the selection, the
// detector or the plot and look at the result. The helpers go through the viewer's own static
// callbacks and its combo box, so the tests see what the graph and the user get. Changes made to
// the document or host after Make reach the detector list through an explicit Populate call.
class AmpViewer : public AmpViewerTest {
protected:
    // A finished, analysed document of detectors with settings.
    void Document(std::initializer_list<const char*> detectors)
    {
        // Each name goes to two places, the settings in the document and the name list of the
        // host. Tests that add a detector later have to do both as well.
        for (const char* d : detectors) {
            doc.AddSettings(d);
            host.names.push_back(d);
        }
        host.dataFlag = host.dataFlag2 = host.analysed = 1;
    }
    double Cell(int row, int column)
    {
        // The start value is no plausible reading and is not NaN, so a callback that reports
        // success without writing a value cannot pass for an empty cell.
        double v = -1e300;
        // The callback is static and finds its viewer through the last argument, so the pointer
        // travels as an integer.
        const int16_t r = CQZAmpViewer::GraphData(static_cast<int16_t>(row), static_cast<int16_t>(column), &v,
                                                  reinterpret_cast<intptr_t>(viewer));
        return r == 0 ? v : NAN;
    }
    std::string Label(int column)
    {
        // The buffer starts zeroed, so a callback that writes nothing yields an empty string.
        char text[32] = {};
        CQZAmpViewer::GraphLabel(-1, static_cast<int16_t>(column), text, sizeof text, reinterpret_cast<intptr_t>(viewer));
        return text;
    }
    // Looks the name up in the combo box, selects it and then tells the viewer through Populate. A
    // name that is not listed leaves the selection as it was, yet Populate still runs.
    void ChooseDetector(const char* name)
    {
        const int n = Control()->cboDetectorGetCount();
        for (int i = 0; i < n; ++i) {
            CString t;
            Control()->cboDetectorGetLBText(i, t);
            if (t == name)
                Control()->cboDetectorSetCurSel(i);
        }
        viewer->Populate(POPULATE_DETECTOR_CHOICE);
    }
    std::vector<CString> ComboItems()
    {
        std::vector<CString> items;
        for (int i = 0; i < Control()->cboDetectorGetCount(); ++i) {
            CString t;
            Control()->cboDetectorGetLBText(i, t);
            items.push_back(t);
        }
        return items;
    }

    AmpDocument doc;
    // Must stay below doc: members are built in order of declaration, and the host takes the
    // document's address.
    AmpHost host{&doc};
};

TEST_F(AmpViewer, MakerGivesTheAmplificationPageFoundById)
{
    // An ASSERT is needed here, since the lines below dereference the viewer.
    ASSERT_NE(Make(&host), nullptr);
    EXPECT_EQ(viewer->GetRuntimeClass()->m_lpszClassName, "CQZAmpViewer");
    EXPECT_EQ(viewer->SearchID(QZ_PANELID_AMPLIFICATION), viewer);
    EXPECT_EQ(viewer->SearchID(QZ_PANELID_MC), nullptr);
    ASSERT_NE(Graph(), nullptr);
    EXPECT_EQ(Graph()->GetDlgCtrlID(), 130);
    EXPECT_EQ(Graph()->GetViewer(), viewer);
    ASSERT_NE(Control(), nullptr);
    EXPECT_EQ(viewer->GetViewerControlPtr(), Control());
    EXPECT_TRUE(Graph()->SupportsRealTime());
    // Activation shows the plate grid at its fixed height.
    const auto grid = host.CallsOf(SH_CMD_SHOWPLATEGRIDFIXED);
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].param, 3);
    EXPECT_EQ(grid[0].data, 150);
}

TEST_F(AmpViewer, WithoutADocumentTheGraphIsOneEmptyCellAndNoBar)
{
    orvex::testing::RecordingHost nothing;
    ASSERT_NE(Make(&nothing), nullptr);
    EXPECT_EQ(Graph()->GetRows(), 1);
    EXPECT_EQ(Graph()->GetCols(), 1);
    EXPECT_EQ(viewer->GetSeriesFilled(), 0);
    EXPECT_TRUE(std::isnan(Cell(0, 0)));
    EXPECT_FALSE(Control()->GetDlgItem(IDC_QZ_AMP_DETECTOR)->IsWindowEnabled());
    EXPECT_FALSE(viewer->IsAnalyzeEnabled());
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: ");
    Save(GrabViewer(), "amp-empty.png");
}

TEST_F(AmpViewer, DetectorListRebuildsKeepingTheShownNameButNeverAll)
{
    Document({"C", "A", "B"});
    ASSERT_NE(Make(&host), nullptr);
    // The host gave C, A, B; the list comes out sorted, with "All" behind the names.
    EXPECT_EQ(ComboItems(), (std::vector<CString>{"A", "B", "C", "All"}));
    ChooseDetector("B");
    host.names.push_back("D");
    doc.AddSettings("D");
    viewer->Populate(POPULATE_DETECTORS);
    EXPECT_EQ(ComboItems(), (std::vector<CString>{"A", "B", "C", "D", "All"}));
    CString shown;
    Control()->cboDetectorGetWindowText(shown);
    EXPECT_EQ(shown, "B");

    ChooseDetector("All");
    host.names.push_back("E");
    doc.AddSettings("E");
    viewer->Populate(POPULATE_DETECTORS);
    Control()->cboDetectorGetWindowText(shown);
    // "All" was shown before this rebuild and is not kept, so the choice falls back to the first
    // name.
    EXPECT_EQ(shown, "A");
}

TEST_F(AmpViewer, CtPlotSpansTheSelectedWellsAndSkipsWellsWithoutCt)
{
    Document({"FAM"});
    CAnalysisSettings& fam = doc.AddSettings("FAM");
    // SetCt counts wells from 0 while the selection and labels count from 1, so index 4 is well 5.
    fam.SetCt(4, 21.5f);  // well 5
    fam.SetCt(5, 0.0f);   // well 6: no marker
    fam.SetCt(8, kNoCt);  // well 9: no marker
    fam.SetCt(6, 30.0f);  // well 7, not selected
    ASSERT_NE(Make(&host), nullptr);
    ChooseDetector("FAM");
    ONSELECTWELL sel = Selection(96, {5, 6, 9});
    viewer->OnSelectWell(&sel, true);
    Control()->GetDlgItem(IDC_QZ_AMP_DATA);
    static_cast<CComboBox*>(Control()->GetDlgItem(IDC_QZ_AMP_DATA))->SetCurSel(AMP_PLOT_CT);
    viewer->SelEndOkDataCombo(qz::kPlotCt);
    EXPECT_EQ(Graph()->GetPlotType(), AMP_PLOT_CT);
    ASSERT_EQ(Graph()->GetRows(), 1);
    // Wells 5, 6 and 9 are selected, and the columns run from the lowest to the highest: 9 - 5 + 1
    // = 5.
    ASSERT_EQ(Graph()->GetCols(), 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(Label(c), std::to_string(5 + c));
    EXPECT_DOUBLE_EQ(Cell(0, 0), 21.5);
    for (int c = 1; c < 5; ++c)
        EXPECT_TRUE(std::isnan(Cell(0, c))) << "column " << c;
    // The Ct axis runs from 0 to two cycles past the run.
    double lo = 0, hi = 0;
    Graph()->GetAxisScaleManualRange(1, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0);
    // A run of 40 cycles plus two gives 42.
    EXPECT_DOUBLE_EQ(hi, 42);
}

TEST_F(AmpViewer, FooterCarriesTheShownDetectorsSettings)
{
    Document({"FAM", "VIC"});
    CAnalysisSettings& fam = *doc.Settings("FAM");
    fam.m_BaselineStart = 3;
    fam.m_BaselineEnd = 12;
    fam.m_Threshold = 0.2f;
    CAnalysisSettings& vic = *doc.Settings("VIC");
    vic.m_AutoCt = 1;
    vic.m_Threshold = 0.125f;
    ASSERT_NE(Make(&host), nullptr);
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: FAM; Start: 3; End: 12; Threshold: 0.20000000");
    ChooseDetector("VIC");
    EXPECT_EQ(viewer->GetFooterDataLine(),
              "Selected Detector: VIC; Start: (Auto); End: (Auto); Threshold (Auto): 0.12500000");
    // There is no Populate after these edits; the next footer must already show them, so the line
    // has to be built from the settings at the time of the call.
    vic.m_AutoCt = 0;
    vic.m_AutoBaseline = 1;
    EXPECT_EQ(viewer->GetFooterDataLine(),
              "Selected Detector: VIC; Start: (Auto); End: (Auto); Threshold: 0.12500000");
    ChooseDetector("All");
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: All");
}

} // namespace
