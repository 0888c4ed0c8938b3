// The amplification viewer over documents: what it asks the host, what
// it fills the graph with, its detector list, plot switch, footer and the
// real-time value axis.
#include "AmpFixture.h"
#include "Profile.h"

#include <cfloat>
#include <cmath>

namespace {

using namespace qztest;

class AmpViewer : public AmpViewerTest {
protected:
    // A finished, analysed document of detectors with settings.
    void Document(std::initializer_list<const char*> detectors)
    {
        for (const char* d : detectors) {
            doc.AddSettings(d);
            host.names.push_back(d);
        }
        host.dataFlag = host.dataFlag2 = host.analysed = 1;
    }
    double Cell(int row, int column)
    {
        double v = -1e300;
        const int16_t r = CQZAmpViewer::GraphData(static_cast<int16_t>(row), static_cast<int16_t>(column), &v,
                                                  reinterpret_cast<intptr_t>(viewer));
        return r == 0 ? v : NAN;
    }
    std::string Label(int column)
    {
        char text[32] = {};
        CQZAmpViewer::GraphLabel(-1, static_cast<int16_t>(column), text, sizeof text, reinterpret_cast<intptr_t>(viewer));
        return text;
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
    AmpHost host{&doc};
};

TEST_F(AmpViewer, MakerGivesTheAmplificationPageFoundById)
{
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
    EXPECT_EQ(shown, "A");
}

TEST_F(AmpViewer, CtPlotSpansTheSelectedWellsAndSkipsWellsWithoutCt)
{
    Document({"FAM"});
    CAnalysisSettings& fam = doc.AddSettings("FAM");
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
    vic.m_AutoCt = 0;
    vic.m_AutoBaseline = 1;
    EXPECT_EQ(viewer->GetFooterDataLine(),
              "Selected Detector: VIC; Start: (Auto); End: (Auto); Threshold: 0.12500000");
    ChooseDetector("All");
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: All");
}


// ---- documents that are not what they should be --------------------------------------------

TEST_F(AmpViewer, WholeLargePlateFillsEveryWellsCurves)
{
    AmpDocument big(384);
    AmpHost bigHost(&big, 384);
    big.SetFrames(40);
    for (int w = 1; w <= 384; ++w)
        ASSERT_TRUE(big.SetCurves(w, true, {"FAM", "VIC"}, {std::vector<float>(40, 0.5f), std::vector<float>(40, 0.25f)}));
    big.AddSettings("FAM");
    big.AddSettings("VIC");
    bigHost.names = {"FAM", "VIC"};
    bigHost.dataFlag = 1;
    ASSERT_NE(Make(&bigHost), nullptr);
    ONSELECTWELL all = AllWells(384);
    viewer->OnSelectWell(&all, true);
    ChooseDetector("All");
    EXPECT_EQ(viewer->GetSeriesFilled(), 768);
    EXPECT_EQ(Graph()->GetRows(), 770);
    EXPECT_DOUBLE_EQ(Cell(767, 39), 0.25);
    // Rows past the filled series are empty.
    EXPECT_TRUE(std::isnan(Cell(768, 0)));
}

TEST_F(AmpViewer, CurvesOnlyOfListedDetectorsAndOnlyAsFarAsRead)
{
    Document({"FAM"});
    doc.SetFrames(30);
    // A detector of the matrix that the document does not list, and values
    // for only 10 of the 40 cycles.
    ASSERT_TRUE(doc.SetCurves(1, true, {"XYZ", "FAM"}, {std::vector<float>(10, 9.0f), std::vector<float>(10, 0.5f)}));
    ASSERT_TRUE(doc.SetCurves(2, true, {"FAM"}, {std::vector<float>(40, 0.7f)}));
    ASSERT_NE(Make(&host), nullptr);
    ONSELECTWELL sel = Selection(96, {1, 2});
    viewer->OnSelectWell(&sel, true);
    ChooseDetector("All");
    ASSERT_EQ(viewer->GetSeriesFilled(), 2);
    EXPECT_DOUBLE_EQ(Cell(0, 9), 0.5);
    // The mark of a cycle not read, which the chart draws as no point.
    EXPECT_DOUBLE_EQ(Cell(0, 10), -FLT_MAX) << "past the matrix";
    EXPECT_DOUBLE_EQ(Cell(1, 29), 0.7f);
    EXPECT_DOUBLE_EQ(Cell(1, 30), -FLT_MAX) << "past the readings";
}

TEST_F(AmpViewer, CtsThatAreNoCtsGetNoMarker)
{
    Document({"FAM", "VIC"});
    CAnalysisSettings& fam = *doc.Settings("FAM");
    fam.SetCt(0, NAN);
    fam.SetCt(1, kNoCt);
    fam.SetCt(2, 0.0f);
    fam.SetCt(3, 1e30f);
    fam.SetCt(4, 25.0f);
    // VIC has no settings at all.
    doc.fm.GetAnalysisSettingsMap(nullptr)->erase("VIC");
    ASSERT_NE(Make(&host), nullptr);
    ONSELECTWELL sel = Selection(96, {1, 2, 3, 4, 5});
    viewer->OnSelectWell(&sel, true);
    ChooseDetector("All");
    static_cast<CComboBox*>(Control()->GetDlgItem(IDC_QZ_AMP_DATA))->SetCurSel(AMP_PLOT_CT);
    viewer->SelEndOkDataCombo(qz::kPlotCt);
    ASSERT_EQ(Graph()->GetRows(), 2);
    ASSERT_EQ(Graph()->GetCols(), 5);
    for (int c : {0, 1, 2})
        EXPECT_TRUE(std::isnan(Cell(0, c))) << "well " << c + 1;
    EXPECT_DOUBLE_EQ(Cell(0, 3), 1e30f);
    EXPECT_DOUBLE_EQ(Cell(0, 4), 25.0);
    for (int c = 0; c < 5; ++c)
        EXPECT_TRUE(std::isnan(Cell(1, c)));
    ChooseDetector("VIC");
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: VIC");
}

TEST_F(AmpViewer, WellsStopAtTheSmallerOfHostAndPlate)
{
    AmpHost wide(&doc, 384);
    wide.names = {"FAM"};
    wide.dataFlag = 1;
    doc.AddSettings("FAM").SetCt(95, 30.0f);
    doc.SetFrames(40);
    ASSERT_TRUE(doc.SetCurves(96, true, {"FAM"}, {std::vector<float>(40, 0.4f)}));
    ASSERT_NE(Make(&wide), nullptr);
    ONSELECTWELL all = AllWells(384);
    viewer->OnSelectWell(&all, true);
    EXPECT_EQ(viewer->GetSeriesFilled(), 1);
    static_cast<CComboBox*>(Control()->GetDlgItem(IDC_QZ_AMP_DATA))->SetCurSel(AMP_PLOT_CT);
    viewer->SelEndOkDataCombo(qz::kPlotCt);
    EXPECT_EQ(Graph()->GetCols(), 96);
    EXPECT_EQ(Label(95), "96");
    EXPECT_DOUBLE_EQ(Cell(0, 95), 30.0);
}

TEST_F(AmpViewer, WithoutSettingsMapsTheControlsStayDisabled)
{
    Document({"FAM"});
    host.answerMaps = false;
    ASSERT_NE(Make(&host), nullptr);
    EXPECT_EQ(viewer->GetAnalysisMapPtr(), nullptr);
    EXPECT_EQ(viewer->GetFooterDataLine(), "Selected Detector: FAM");
    EXPECT_FALSE(Control()->GetDlgItem(IDC_AS_AUTO_CT)->IsWindowEnabled());
    EXPECT_FALSE(Control()->GetDlgItem(IDC_AS_THRESHOLD)->IsWindowEnabled());
    EXPECT_FALSE(viewer->IsControlAutoThreshold());
    EXPECT_FALSE(viewer->SetAnalysisSettings("FAM", 3, 12, 0.2f, true));
}

TEST_F(AmpViewer, SettingsSetFromOutsideReachTheBarAndTheHost)
{
    Document({"FAM"});
    ASSERT_NE(Make(&host), nullptr);
    host.ClearCalls();
    EXPECT_TRUE(viewer->SetAnalysisSettings("FAM", 4, 14, 0.125f, true));
    const CAnalysisSettings& s = *doc.Settings("FAM");
    EXPECT_EQ(s.m_BaselineStart, 4);
    EXPECT_EQ(s.m_BaselineEnd, 14);
    EXPECT_TRUE(s.m_bSpare);
    EXPECT_FLOAT_EQ(Graph()->GetThreshold(), 0.125f);
    EXPECT_EQ(host.DataOf(SH_CMD_RESULTSCHANGED), std::vector<intptr_t>{1});
    // An analysis clears the spare flags.
    viewer->Populate(POPULATE_ANALYSIS);
    EXPECT_FALSE(doc.Settings("FAM")->m_bSpare);
    EXPECT_FALSE(viewer->SetAnalysisSettings("NONE", 4, 14, 0.125f, true));
}

} // namespace
