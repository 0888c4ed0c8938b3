// Absolute quantification as a lab user runs it: a new document, its
// detectors from the Detector Manager, the plate set up in the grid and the
// Well Inspector, a 40-cycle profile with a melt in the profile editor,
// saved as a template and a run document made from it, the run on the
// simulated instrument, the analysis, the standard curve, the printed
// report, the exported results, save, close and open again. What the
// program shows is held against the simulator's plate model, not against
// the program's own numbers.
#include "AmpPlot.h"
#include "EndToEnd.h"
#include "PdfWords.h"

#include "Framework.h"
#include "CSHAnalysisSettingsDlg.h"
#include "CSHDoc.h"
#include "CSHThermalProtocol.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MainFrm.h"
#include "Panel.h"
#include "PanelInstrument.h"
#include "PlateModel.h"
#include "QZMeltingViewer.h"
#include "QZTabPanel.h"
#include "QZThermalEdit.h"
#include "Util.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

using namespace endtoend;
using orvex::sim::PlateModel;
using orvex::sim::WellRole;

constexpr int kRawData = 34;
const char* const kFam = "FAM Target";
const char* const kVic = "VIC Target";

class AbsoluteQuantificationTest : public EndToEndTest {
protected:
    // The plate the simulator holds, set up by hand: every well its
    // reporter's detector by column pair, the standards' tasks and
    // quantities, the NTCs, two unknowns omitted, the empty wells left so.
    void SetUpPlate(CSHDoc* d);
    // The default profile (40 cycles) with short holds and the melt.
    void EditProfile(CSHDoc* d);
    // One value of the profile editor typed in place.
    void EditValue(CQZThermalEdit& editor, int kind, int stage, int step, const std::string& text);
    // Everything before the run: the plate and profile made, saved as a
    // template, the run document made from it and saved as doc.
    CSHDoc* PrepareRunDocument(const fs::path& doc);
    // Start on the Instrument tab.
    CInstrumentKTC* StartRun(CSHDoc* d);
    // The run to its nth reading, and the amplification plot then: every
    // well chosen in the grid under the plot, the curves must reach the
    // reading's cycle and go no further.
    void GrabAtCycle(CSHDoc* d, CInstrumentKTC& instrument, int cycle);

    PlateModel model{96};
    const std::vector<std::string> omitted{"H11", "H12"};
};

void AbsoluteQuantificationTest::SetUpPlate(CSHDoc* d)
{
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(d), nullptr);
    const struct {
        const char *from, *to, *detector;
    } blocks[] = {{"A1", "H2", kFam}, {"A3", "H3", kVic}, {"A4", "C4", kVic},  {"E4", "H4", kVic}, {"A5", "C6", kFam},
                  {"E5", "H6", kFam}, {"A7", "H8", kVic}, {"A9", "H10", kFam}, {"A11", "H12", kVic}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::string(b.from) + ":" + b.to);
        ASSERT_TRUE(SelectWells(d, b.from, b.to));
        ASSERT_TRUE(UseDetector(d, b.detector));
        ASSERT_TRUE(ChooseTask(d, b.detector, "Unknown"));
    }
    for (int c = 0; c < 5; ++c) {
        const std::string column = std::to_string(c + 1);
        const char* detector = model.Well(c).reporter == orvex::sim::kFAM ? kFam : kVic;
        const QString quantity = QString::number(model.Well(c).quantity, 'f', 0);
        SCOPED_TRACE("standards of column " + column);
        ASSERT_TRUE(SelectWells(d, "A" + column, "C" + column));
        ASSERT_TRUE(ChooseTask(d, detector, "Standard"));
        ASSERT_TRUE(TypeQuantity(d, detector, quantity));
        ASSERT_TRUE(TypeSampleName(d, "Standard " + quantity));
    }
    ASSERT_TRUE(SelectWells(d, "D1", "D2"));
    ASSERT_TRUE(ChooseTask(d, kFam, "NTC"));
    ASSERT_TRUE(SelectWells(d, "D3", "D3"));
    ASSERT_TRUE(ChooseTask(d, kVic, "NTC"));
    ASSERT_TRUE(SelectWells(d, omitted.front(), omitted.back()));
    ASSERT_TRUE(ClickOmit(d));
    Grab(MainWindow(), "plate-set-up");
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

void AbsoluteQuantificationTest::EditValue(CQZThermalEdit& editor, int kind, int stage, int step, const std::string& text)
{
    CQZThermalEditGraph& graph = *editor.GetGraph();
    graph.RedrawWindow();
    Drain();
    const Hotspot* spot = nullptr;
    for (const Hotspot& h : graph.m_Hotspots)
        if (h.kind == kind && h.stage == stage && (kind == 2 || h.step == step))
            spot = &h;
    ASSERT_NE(spot, nullptr) << "no value of kind " << kind << " at stage " << stage << " step " << step;
    const CPoint scroll = graph.GetScrollPosition();
    QWidget* viewport = qobject_cast<QAbstractScrollArea*>(graph.GetWidget())->viewport();
    const QPoint at((spot->rect.left + spot->rect.right) / 2 - scroll.x, (spot->rect.top + spot->rect.bottom) / 2 - scroll.y);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    Drain();
    ASSERT_TRUE(graph.m_Edit.IsWindowVisible()) << "a click on the value opened no edit box";
    graph.m_Edit.SetWindowText(text);
    // A click beside the values takes the typed one.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(viewport->width() - 5, viewport->height() - 5));
    Drain();
    ASSERT_FALSE(graph.m_Edit.IsWindowVisible());
}

void AbsoluteQuantificationTest::EditProfile(CSHDoc* d)
{
    IPanel* tab = ClickTab(d, {"Instrument"});
    ASSERT_NE(tab, nullptr);
    CQZThermalEdit* editor = static_cast<CPanelInstrument*>(tab)->Editor();
    ASSERT_NE(editor, nullptr);
    // Kinds: 2 repetitions, 5 hold time.
    EditValue(*editor, 5, 0, 0, "0:05");
    EditValue(*editor, 5, 1, 0, "0:05");
    EditValue(*editor, 2, 2, 0, "40");
    EditValue(*editor, 5, 2, 0, "0:03");
    EditValue(*editor, 5, 2, 1, "0:05");
    auto* melt = qobject_cast<QAbstractButton*>(editor->GetControls().GetDlgItem(IDC_QZ_DISSOCIATION)->GetWidget());
    ASSERT_NE(melt, nullptr);
    if (!melt->isChecked())
        QTest::mouseClick(melt, Qt::LeftButton);
    Drain();
    Grab(tab->GetWidget(), "profile");
    TAGTPROTOCOL profile{};
    ASSERT_TRUE(editor->GetThermalProtocol(profile));
    ASSERT_EQ(profile.stageCount, 3);
    EXPECT_EQ(profile.stages[2].repetitions, 40);
    EXPECT_EQ(profile.stages[2].steps[1].temperature, 600);
    EXPECT_EQ(profile.stages[2].steps[1].holdTime, 5);
    EXPECT_EQ(profile.appendMelting, 1);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

CSHDoc* AbsoluteQuantificationTest::PrepareRunDocument(const fs::path& doc)
{
    // ---- the plate document and its template ----
    CSHDoc* setup = NewDocument("Absolute Quantification (Standard Curve)");
    if (!setup)
        return nullptr;
    if (!AddDetectorsToPlate({{kFam, "FAM", "(none)"}, {kVic, "VIC", "(none)"}}))
        return nullptr;
    SetUpPlate(setup);
    if (HasFatalFailure())
        return nullptr;
    EditProfile(setup);
    if (HasFatalFailure())
        return nullptr;
    // Into the lab's templates folder, which the program made at start.
    const fs::path templ = fs::path(GetTemplatesFolder()) / "AQ Standard Curve.kvt";
    presenter.ScriptFilePick({templ.string()});
    if (!ClickMenu({"File", "Save As"}) || !fs::exists(templ)) {
        ADD_FAILURE() << "no template saved; " << ::testing::PrintToString(Boxes());
        return nullptr;
    }
    // The plate document itself is not kept.
    presenter.ScriptAnswer(IDNO);
    ClickMenu({"File", "Close"});
    if (!Documents().empty()) {
        ADD_FAILURE() << "the plate document did not close; " << ::testing::PrintToString(Boxes());
        return nullptr;
    }
    presenter.Clear();

    CSHDoc* d = NewDocument("Absolute Quantification (Standard Curve)", "96-Well Clear", "AQ Standard Curve.kvt");
    if (!d)
        return nullptr;
    presenter.ScriptFilePick({doc.string()});
    if (!ClickMenu({"File", "Save As"}) || !fs::exists(doc)) {
        ADD_FAILURE() << "the run document was not saved; " << ::testing::PrintToString(Boxes());
        return nullptr;
    }
    // What the template carried over: the plate and the profile.
    KVR2FileManager back;
    EXPECT_EQ(back.ReadFromFile(doc.c_str(), false), 0);
    EXPECT_EQ(back.GetAcquisitionStatus(), "ZERO");
    CSHThermalProtocol profile;
    EXPECT_TRUE(profile.Transfer(false, &back));
    EXPECT_EQ(profile.stageCount, 3);
    EXPECT_EQ(profile.stages[2].repetitions, 40);
    EXPECT_EQ(profile.stages[2].steps[1].holdTime, 5);
    EXPECT_EQ(profile.appendMelting, 1);
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    return d;
}

CInstrumentKTC* AbsoluteQuantificationTest::StartRun(CSHDoc* d)
{
    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    if (!instrumentTab || !ClickButton(instrumentTab->GetWidget(), "Start"))
        return nullptr;
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    CInstrumentKTC* instrument = Instrument(d);
    if (!instrument || instrument->RunPhase() != kPhaseRunning) {
        ADD_FAILURE() << "Start started no run";
        return nullptr;
    }
    return instrument;
}

void AbsoluteQuantificationTest::GrabAtCycle(CSHDoc* d, CInstrumentKTC& instrument, int cycle)
{
    KVR2FileManager& live = *d->GetFileManager();
    ASSERT_TRUE(RunUntil(instrument, [&] { return live.GetDataFrameCount(kRawData) >= cycle; }, 1000000))
        << live.GetDataFrameCount(kRawData) << " readings";
    IPanel* amplification = ClickTab(d, {"Results", "Amplification Plot"});
    ASSERT_NE(amplification, nullptr);
    // The plot draws the wells chosen in the grid under it; a new run
    // document has none chosen.
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    Drain();
    Grab(amplification->GetWidget(), "amplification-cycle-" + std::to_string(cycle));
    EXPECT_EQ(live.GetDataFrameCount(kRawData), cycle);
    auto* viewer = dynamic_cast<CQZAmpViewer*>(amplification);
    ASSERT_NE(viewer, nullptr);
    const AmpPlot plot = GrabAmpPlot(*viewer);
    ASSERT_GT(plot.columns, 0);
    const int end = plot.RightmostCurve();
    // A line is a few pixels wide; nothing reaches into the next slot.
    EXPECT_GE(end, plot.CycleX(cycle) - 1) << "the curves stop short of cycle " << cycle;
    EXPECT_LE(end, plot.CycleX(cycle) + 3) << "a curve is drawn right of cycle " << cycle;
}

TEST_F(AbsoluteQuantificationTest, AStandardCurvePlateRunsFromItsTemplateAndStops)
{
    ASSERT_TRUE(StartProgram());
    const fs::path doc = HomeDir() / "AQ Run.kvr";
    CSHDoc* d = PrepareRunDocument(doc);
    ASSERT_NE(d, nullptr);
    CInstrumentKTC* instrument = StartRun(d);
    ASSERT_NE(instrument, nullptr);
    // Stopped at the 20th reading (the curves show from about cycle 17 on
    // the real-time axis): the rest of the run is the next test's.
    GrabAtCycle(d, *instrument, 20);
    if (HasFatalFailure())
        return;

    // Stopped by the user: what was read is kept, and the document says
    // the run did not finish.
    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    presenter.ScriptAnswer(IDYES);
    ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Stop"));
    ASSERT_TRUE(RunToEnd(*instrument));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().front(), "Stop the run? Data collection may be incomplete.");
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(doc.c_str(), false), 0);
    EXPECT_NE(back.GetAcquisitionStatus(), "DONE");
    EXPECT_GE(back.GetDataFrameCount(kRawData), 20);
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    presenter.Clear();
    if (d->IsModified())
        presenter.ScriptAnswer(IDNO);
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    ASSERT_TRUE(Documents().empty()) << ::testing::PrintToString(Boxes());
    presenter.Clear();
    // Opened again, the document says its run did not finish.
    presenter.ScriptFilePick({doc.string()});
    presenter.ScriptAnswer(IDYES);
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    ASSERT_EQ(Documents().size(), 1u) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes()[0].rfind("This KVR2 Document contains incomplete data.", 0), 0u) << Boxes()[0];
    EXPECT_EQ(Documents().front()->GetFileManager()->GetDataFrameCount(kRawData), back.GetDataFrameCount(kRawData));
    Grab(MainWindow(), "reopened");
    presenter.Clear();
    if (Documents().front()->IsModified())
        presenter.ScriptAnswer(IDNO);
    CloseProgram();
}

TEST_F(AbsoluteQuantificationTest, AStandardCurveRunFromTheFirstScreenToTheReport)
{
    ASSERT_TRUE(StartProgram());
    const fs::path doc = HomeDir() / "AQ Run.kvr";
    CSHDoc* d = PrepareRunDocument(doc);
    ASSERT_NE(d, nullptr);
    CInstrumentKTC* instrument = StartRun(d);
    ASSERT_NE(instrument, nullptr);
    GrabAtCycle(d, *instrument, 20);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunToEnd(*instrument, 1000000));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    {
        KVR2FileManager back;
        ASSERT_EQ(back.ReadFromFile(doc.c_str(), false), 0);
        EXPECT_EQ(back.GetAcquisitionStatus(), "DONE");
        EXPECT_GT(back.GetDataFrameCount(kRawData), 40) << "the cycles and the melt";
    }

    // ---- the analysis ----
    OnDialog(IDD_ANALYSIS_SETTINGS, [&](CDialog& s) {
        for (int id : {IDC_AS_AUTO_CT, IDC_AS_AUTO_BASELINE})
            QTest::mouseClick(qobject_cast<QAbstractButton*>(s.GetDlgItem(id)->GetWidget()), Qt::LeftButton);
        Grab(s.GetWidget(), "analysis-settings");
        QTest::mouseClick(qobject_cast<QAbstractButton*>(s.GetDlgItem(IDC_AS_OKREANALYZE)->GetWidget()), Qt::LeftButton);
    });
    ASSERT_TRUE(ClickMenu({"Analysis", "Analysis Settings"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    IPanel* curve = ClickTab(d, {"Results", "Standard Curve"});
    ASSERT_NE(curve, nullptr);
    Grab(curve->GetWidget(), "standard-curve");

    // ---- the melt: the peak of each curve the Dissociation page shows
    // against the model's Tm ----
    IPanel* dissociation = ClickTab(d, {"Results", "Dissociation"});
    ASSERT_NE(dissociation, nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "C2"));
    auto* melting = static_cast<CQZMeltingViewer*>(dissociation->SearchID(QZ_PANELID_MELTING));
    ASSERT_NE(melting, nullptr);
    Drain();
    {
        // The curves are lines over a white plot, not bands that cover it
        // (a line width converted before the page had a size).
        const QImage shot(QString::fromStdString(Grab(dissociation->GetWidget(), "dissociation").string()));
        ASSERT_FALSE(shot.isNull());
        qint64 white = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                white += (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_GT(white, qint64(shot.width()) * shot.height() * 2 / 5)
            << "white of " << shot.width() << "x" << shot.height();
    }
    {
        // A1, A2, B1, B2, C1, C2: the FAM standards, the detector shown first.
        const int wells[] = {0, 1, 12, 13, 24, 25};
        const auto client = reinterpret_cast<intptr_t>(melting);
        for (int row = 0; row < 6; ++row) {
            SCOPED_TRACE(WellName(wells[row]));
            double peakAt = 0, peak = -1e300, t = 0, y = 0;
            int points = 0;
            for (int16_t p = 0; CQZMeltingViewer::GetDataCallback(int16_t(row), int16_t(2 * p), &t, client) &&
                                CQZMeltingViewer::GetDataCallback(int16_t(row), int16_t(2 * p + 1), &y, client);
                 ++p, ++points)
                if (y > peak)
                    peak = y, peakAt = t;
            EXPECT_GT(points, 10) << "melting points shown";
            EXPECT_NEAR(peakAt, model.Well(wells[row]).tm, 0.5) << "Tm";
        }
    }
    // One well chosen in the grid under the page: its curve alone, and the
    // Tm shown (the cursor's) is that well's melting point, the peak of the
    // derivative the page draws, not the hold before the ramp.
    for (const char* name : {"B2", "A1"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SelectWells(d, name, name));
        Drain();
        const auto client = reinterpret_cast<intptr_t>(melting);
        double t = 0, y = 0, peakAt = 0, peak = -1e300;
        EXPECT_FALSE(CQZMeltingViewer::GetDataCallback(1, 0, &t, client)) << "one curve only";
        for (int16_t p = 0; CQZMeltingViewer::GetDataCallback(0, int16_t(2 * p), &t, client) &&
                            CQZMeltingViewer::GetDataCallback(0, int16_t(2 * p + 1), &y, client);
             ++p)
            if (y > peak)
                peak = y, peakAt = t;
        const int well = (name[0] - 'A') * 12 + std::atoi(name + 1) - 1;
        EXPECT_NEAR(peakAt, model.Well(well).tm, 0.5);
        char shown[64];
        std::snprintf(shown, sizeof shown, "Tm = %.1f \xC2\xB0" "C", peakAt);
        EXPECT_EQ(melting->GetCursorText(), shown);
        auto* label = melting->GetViewerControlPtr()->GetDlgItem(IDC_QZ_MELT_CURSOR);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetWindowText(), shown);
        Grab(dissociation->GetWidget(), std::string("dissociation-") + name);
    }

    // ---- the results exported, read back by Python's csv module ----
    const fs::path csv = OutDir() / "results.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    ResultsTable table = ReadResultsCsv(csv);
    const auto& rows = table.rows;
    ASSERT_FALSE(rows.empty());
    const size_t header = table.header;
    ASSERT_LT(header, rows.size()) << "no header row";
    auto& column = table.column;
    for (const char* name : {"Well", "Detector", "Task", "CT", "Quantity"})
        ASSERT_TRUE(column.count(name)) << "no column " << name << " in " << ::testing::PrintToString(rows[header]);
    std::map<std::string, std::vector<std::string>> byWell;
    for (size_t r = header + 1; r < rows.size(); ++r)
        if (!rows[r].empty() && !rows[r][0].empty())
            byWell[rows[r][0]] = rows[r];
    auto field = [&](const std::vector<std::string>& row, const char* name) {
        const size_t at = column[name];
        return at < row.size() ? row[at] : std::string();
    };

    // Cts of the standards against the model's copies: the slope of each
    // detector's line, fitted here.
    std::map<std::string, std::vector<std::pair<double, double>>> points;
    for (int w = 0; w < 96; ++w) {
        const auto& plan = model.Well(w);
        const std::string name = WellName(w);
        SCOPED_TRACE(name);
        if (std::find(omitted.begin(), omitted.end(), name) != omitted.end()) {
            EXPECT_EQ(byWell.count(name), 0u) << "an omitted well has results";
            continue;
        }
        if (plan.role == WellRole::Empty) {
            EXPECT_EQ(byWell.count(name), 0u);
            continue;
        }
        ASSERT_EQ(byWell.count(name), 1u) << "no results line";
        const auto& row = byWell[name];
        EXPECT_EQ(field(row, "Detector"), plan.reporter == orvex::sim::kFAM ? kFam : kVic);
        if (plan.role == WellRole::NTC) {
            EXPECT_EQ(field(row, "CT"), "Undetermined");
            continue;
        }
        const double ct = std::atof(field(row, "CT").c_str());
        EXPECT_NEAR(ct, plan.ct, 1.0) << "Ct";
        if (plan.role == WellRole::Standard) {
            points[field(row, "Detector")].emplace_back(std::log10(plan.quantity), ct);
        } else {
            const double q = std::atof(field(row, "Quantity").c_str());
            EXPECT_NEAR(q / plan.quantity, 1.0, 0.2) << "quantity " << q << " for the model's " << plan.quantity;
        }
    }
    for (const auto& [detector, xy] : points) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [x, y] : xy)
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        const double n = static_cast<double>(xy.size());
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_NEAR(slope, -3.32, 0.1) << detector;
    }

    // ---- the report, printed ----
    IPanel* report = ClickTab(d, {"Results", "Report"});
    ASSERT_NE(report, nullptr);
    // The report lists the wells chosen in the plate: all of them.
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    const fs::path pdf = PrintNextJobTo("report");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = PdfText(pdf);
    for (const char* expected : {"AQ Run.kvr", "Absolute Quantification", kFam, kVic, "Dissociation Curve"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    const std::string boxes = PdfText(pdf, true);
    EXPECT_NE(boxes.find("<word"), std::string::npos);
    // Every page as a reader sees it: no two words on top of each other,
    // nothing printed past the printable width.
    EXPECT_EQ(aptest::OverlappingWords(aptest::ReadPdfWords(pdf.string())), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf.string()), "");
    // File > Print Preview shows the same pages, each on a sheet of its
    // own orientation: the landscape first page whole, not cut at the
    // right side of a portrait sheet.
    {
        ASSERT_TRUE(ClickMenu({"File", "Print Preview"}));
        const auto& sheets = PreviewSheets();
        const std::string info = orvex::testing::RunCommand("pdfinfo -f 1 -l 99 '" + pdf.string() + "'").output;
        ASSERT_GT(sheets.size(), 1u);
        for (size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE(i + 1);
            char line[64];
            std::snprintf(line, sizeof line, "Page %4zu size:  842 x 595", i + 1);
            EXPECT_EQ(sheets[i].landscape, info.find(line) != std::string::npos) << info;
            sheets[i].image.save(QString::fromStdString((OutDir() / ("preview-" + std::to_string(i + 1) + ".png")).string()));
        }
        EXPECT_TRUE(sheets[0].landscape);
    }
    // The report's well lines say what the exported file says: the same
    // wells (no omitted one), detectors and Cts ("Undet." for the file's
    // "Undetermined").
    {
        std::map<std::string, std::vector<std::string>> reported;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;)
                w.push_back(word);
            for (int well = 0; well < 96 && w.size() >= 4; ++well)
                if (w[0] == WellName(well))
                    reported[w[0]] = w;
        }
        for (const std::string& well : omitted)
            EXPECT_EQ(reported.count(well), 0u) << "the omitted " << well << " in the report";
        for (const auto& [well, row] : byWell) {
            SCOPED_TRACE(well);
            ASSERT_EQ(reported.count(well), 1u) << "no line in the report";
            const auto& words = reported[well];
            const std::string line = ::testing::PrintToString(words);
            // The detector's words and the task, then the Ct.
            std::vector<std::string> expected;
            std::istringstream detector(field(row, "Detector") + " " + field(row, "Task"));
            for (std::string word; detector >> word;)
                expected.push_back(word);
            auto at = std::search(words.begin(), words.end(), expected.begin(), expected.end());
            ASSERT_NE(at, words.end()) << line;
            at += static_cast<std::ptrdiff_t>(expected.size()) - 1;
            ASSERT_NE(at + 1, words.end()) << line;
            const std::string ct = field(row, "CT");
            if (ct == "Undetermined")
                EXPECT_EQ(*(at + 1), "Undet.") << line;
            else
                EXPECT_NEAR(std::atof((at + 1)->c_str()), std::atof(ct.c_str()), 0.0051) << line;
        }
        // The standard curve's own line against the model's efficiency.
        const size_t slopeAt = text.find("Slope: ");
        ASSERT_NE(slopeAt, std::string::npos) << "no standard curve slope in the report";
        EXPECT_NEAR(std::atof(text.c_str() + slopeAt + 7), -3.32, 0.1);
    }

    // ---- save, close, open again ----
    ASSERT_TRUE(ClickMenu({"File", "Save"}));
    ASSERT_TRUE(ClickMenu({"File", "Close"}));
    ASSERT_TRUE(Documents().empty()) << ::testing::PrintToString(Boxes());
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    presenter.ScriptFilePick({doc.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    ASSERT_EQ(Documents().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_FALSE(Documents().front()->IsModified());
    Grab(MainWindow(), "reopened");
    CloseProgram();
}

} // namespace
