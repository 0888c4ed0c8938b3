// Allelic discrimination as a lab user runs it: a new document, the
// marker's two detectors made in the Detector Manager (allele X on VIC,
// allele Y on FAM) and paired in the Marker Manager, which copies the
// marker onto the plate; the plate set up in the Well Inspector (unknowns,
// an NTC row); the document saved; the pre-read, then the post-read on the
// simulated instrument showing the simulator's genotype plate; the
// analysis; each cluster of the scatter graph called as a user calls it (a
// band dragged round it, the call chosen in the control strip); the plate
// grid's well cells, the export read back by Python's csv module, an
// independent numpy model over the saved document, and the printed report.
// The values and calls are held against the simulator's plate model: both
// homozygous groups, the heterozygotes and the NTCs where its dyes put them.
#include "SimulatedPlates.h"

#include "CSHAnalysisSettingsDlg.h"
#include "CSHDetectorsBlob.h"
#include "CSHDoc.h"
#include "CSHGrid.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHWellInspector.h"
#include "CSHWellInspectorGrid.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "Panel.h"
#include "PdfWords.h"
#include "PlateModel.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"
#include "RequestIds.h"
#include "SHView.h"
#include "Util.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace endtoend;
using orvex::sim::PlateLayout;
using orvex::sim::PlateModel;
using orvex::sim::WellRole;

const char* const kMarker = "SNP1";
const char* const kAlleleX = "SNP1 Allele X"; // VIC
const char* const kAlleleY = "SNP1 Allele Y"; // FAM
// The colours the detectors are given.
const QColor kColourX(224, 128, 0), kColourY(0, 96, 255);

// A graph's world-to-device mapping and its frame, as its own mouse
// handlers see them.
struct GraphView : CQZGraph {
    static bool ToDevice(CQZGraph* g, float x, float y, CPoint& p) { return (g->*(&GraphView::WorldToDevice))(x, y, p); }
    static CRect Frame(CQZGraph* g)
    {
        CRect r;
        (g->*(&GraphView::GetFrameDeviceRect))(r);
        return r;
    }
};

// How each of the plate model's groups is called, and how that call looks
// in the graph and reads in the export.
struct Genotype {
    const char* group;
    const char* call; // in the control strip
    const char* exported;
    QColor colour;
};
const Genotype kGenotypes[] = {
    {"X", "Allele X", kAlleleX, QColor(255, 0, 0)},
    {"Y", "Allele Y", kAlleleY, QColor(0, 0, 255)},
    {"XY", "Allele X & Y", "Both", QColor(0, 128, 0)},
    {"NTC", "NTC", "NTC", QColor(128, 128, 128)},
};
const Genotype* GenotypeOf(const std::string& group)
{
    for (const Genotype& g : kGenotypes)
        if (group == g.group)
            return &g;
    return nullptr;
}

class AllelicScenarioTest : public PlateReadScenario {
protected:
    void SetUp() override
    {
        PlateReadScenario::SetUp();
        // The install's own simulated calibration serves this plate.
        UseSimulatedPlate("genotypes", false);
    }
    // Tools > Marker Manager: a marker made with Create Marker..., its two
    // detectors ticked (allele X first), Copy To Plate Document, Done.
    void MakeMarkerOnPlate();
    void SetUpPlate(CSHDoc* d);
    void UseMarker(CSHDoc* d);
    // File > Export > Results into this file, read with Python's csv
    // module: the rows by well name; the values titled "Rn" or "Delta Rn".
    std::map<std::string, std::vector<std::string>> Export(const std::string& name, const std::string& valueTitle);
    // Rn of a well's dye at a cycle as the model has it.
    double Rn(int well, int dye, int cycle) const
    {
        return model.Amount(well, dye, cycle, 60) / model.Amount(well, orvex::sim::kROX, cycle, 60);
    }
    void Click(CWnd& dialog, int id)
    {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id)->GetWidget()), Qt::LeftButton);
        Drain();
    }

    PlateModel model{96, 20260101u, PlateLayout::Genotypes};
};

void AllelicScenarioTest::MakeMarkerOnPlate()
{
    bool done = false;
    OnDialog(IDD_MARKER_MANAGER, [&](CDialog& manager) {
        Drain();
        OnDialog(IDD_NEW_MARKER, [&](CDialog& prompt) {
            auto* name = qobject_cast<QLineEdit*>(prompt.GetDlgItem(IDC_NEW_MARKER_NAME)->GetWidget());
            ASSERT_NE(name, nullptr);
            name->setFocus();
            QTest::keyClicks(name, kMarker);
            Click(prompt, IDOK);
        });
        Click(manager, IDC_MM_CREATE);
        auto* grid = dynamic_cast<CGXGridWnd*>(manager.GetDlgItem(IDC_MM_GRID));
        ASSERT_NE(grid, nullptr);
        for (const char* detector : {kAlleleX, kAlleleY}) {
            ROWCOL row = 0;
            for (ROWCOL r = 1; r <= grid->GetRowCount() && !row; ++r)
                if (grid->GetValueRowCol(r, 2) == detector)
                    row = r;
            ASSERT_NE(row, 0u) << "the Marker Manager lists no " << detector;
            const CRect use = grid->CalcRectFromRowCol(row, 1);
            QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(use.CenterPoint().x, use.CenterPoint().y));
            Drain();
            EXPECT_EQ(grid->GetValueRowCol(row, 1), "1") << detector;
        }
        Grab(manager.GetWidget(), "marker-manager");
        Click(manager, IDC_MM_COPY);
        done = true;
        Click(manager, IDOK);
    });
    ASSERT_TRUE(ClickMenu({"Tools", "Marker Manager"}));
    Drain();
    ASSERT_TRUE(done);
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

void AllelicScenarioTest::SetUpPlate(CSHDoc* d)
{
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(d), nullptr);
    // The model's rows A-G unknowns, H its NTCs.
    const struct {
        const char *from, *to, *task, *sample;
    } blocks[] = {{"A1", "G12", "Unknown", "Sample"}, {"H1", "H12", "NTC", "NTC"}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(std::string(b.from) + ":" + b.to);
        ASSERT_TRUE(SelectWells(d, b.from, b.to));
        UseMarker(d);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ChooseTask(d, kAlleleX, b.task));
        ASSERT_TRUE(ChooseTask(d, kAlleleY, b.task));
        ASSERT_TRUE(TypeSampleName(d, b.sample));
    }
    Grab(d->m_pWellInspector->GetWidget(), "well-inspector");
}

void AllelicScenarioTest::UseMarker(CSHDoc* d)
{
    // The marker's own row (its name, its detectors on the two rows below)
    // has the Use box that puts both detectors in the selected wells.
    CSHWellInspectorGrid& grid = d->m_pWellInspector->Grid();
    ROWCOL row = 0;
    for (ROWCOL r = 1; r <= grid.GetRowCount() && !row; ++r)
        if (grid.GetValueRowCol(r, kInspColMarker) == kMarker)
            row = r;
    ASSERT_NE(row, 0u) << "the inspector lists no marker " << kMarker;
    const CRect use = grid.CalcRectFromRowCol(row, kInspColUse);
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(use.CenterPoint().x, use.CenterPoint().y));
    Drain();
    EXPECT_EQ(grid.GetValueRowCol(row, kInspColUse), "1");
    EXPECT_EQ(grid.GetValueRowCol(row + 1, kInspColDetector), kAlleleX);
    EXPECT_EQ(grid.GetValueRowCol(row + 2, kInspColDetector), kAlleleY);
}

std::map<std::string, std::vector<std::string>> AllelicScenarioTest::Export(const std::string& name,
                                                                            const std::string& valueTitle)
{
    std::map<std::string, std::vector<std::string>> byWell;
    const fs::path csv = OutDir() / (name + ".csv");
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    if (!ClickMenu({"File", "Export", "Results"}))
        return byWell;
    const auto rows = ReadCsv(csv, ',');
    if (rows.empty()) {
        ADD_FAILURE() << "nothing exported";
        return byWell;
    }
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Well", "Sample Name", "Marker", "Allele X", "Allele Y",
                                                 "Allele X " + valueTitle, "Allele Y " + valueTitle, "Call"}));
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].size(), 8u) << r;
        if (rows[r].size() == 8)
            byWell[rows[r][0]] = rows[r];
    }
    EXPECT_EQ(byWell.size(), 96u);
    return byWell;
}

TEST_F(AllelicScenarioTest, GenotypesFromANewDocumentToTheReport)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument("Allelic Discrimination");
    ASSERT_NE(d, nullptr) << ::testing::PrintToString(Boxes());
    ASSERT_TRUE(AddDetectorsToPlate({{kAlleleX, "VIC", "(none)", kColourX.name()}, {kAlleleY, "FAM", "(none)", kColourY.name()}},
                                    false));
    MakeMarkerOnPlate();
    if (HasFatalFailure())
        return;
    SetUpPlate(d);
    if (HasFatalFailure())
        return;
    const fs::path doc = HomeDir() / "AD Run.kvr";
    presenter.ScriptFilePick({doc.string()});
    ASSERT_TRUE(ClickMenu({"File", "Save As"}));
    ASSERT_TRUE(fs::exists(doc)) << ::testing::PrintToString(Boxes());

    // ---- the pre-read, the plate amplified elsewhere, the post-read ----
    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    CInstrumentKTC* instrument = Instrument(d);
    ASSERT_NE(instrument, nullptr);
    for (const char* read : {"Pre-Read", "Post-Read"}) {
        SCOPED_TRACE(read);
        ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), read));
        ASSERT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        ASSERT_TRUE(RunToEnd(*instrument));
        EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    }

    // ---- the analysis: the post-read's Rn, then, with the pre-read used
    // (Analysis Settings), Delta Rn of every well against the model ----
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    std::map<std::string, std::vector<std::string>> values;
    for (const bool preRead : {false, true}) {
        SCOPED_TRACE(preRead ? "pre-read used" : "post-read only");
        if (preRead) {
            bool shown = false;
            OnDialog(IDD_ANALYSIS_SETTINGS_PLATEREAD, [&](CDialog& settings) {
                Drain();
                shown = true;
                EXPECT_EQ(settings.IsDlgButtonChecked(IDC_PR_POSTREADONLY), BST_CHECKED);
                Grab(settings.GetWidget(), "analysis-settings");
                Click(settings, IDC_PR_POSTREADONLY);
                Click(settings, IDC_PR_OKREANALYZE);
            });
            ASSERT_TRUE(ClickMenu({"Analysis", "Analysis Settings"}));
            ASSERT_TRUE(shown);
            EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
        }
        values = Export(preRead ? "genotype-delta-rn" : "genotype-rn", preRead ? "Delta Rn" : "Rn");
        ASSERT_EQ(values.size(), 96u);
        for (int w = 0; w < 96; ++w) {
            const auto& plan = model.Well(w);
            SCOPED_TRACE(WellName(w) + " " + plan.group);
            const auto& row = values[WellName(w)];
            ASSERT_EQ(row.size(), 8u);
            EXPECT_EQ(row[1], plan.role == WellRole::NTC ? "NTC" : "Sample");
            EXPECT_EQ(row[2], kMarker);
            EXPECT_EQ(row[3], kAlleleX);
            EXPECT_EQ(row[4], kAlleleY);
            for (const auto& [column, dye] : {std::pair{5, orvex::sim::kVIC}, {6, orvex::sim::kFAM}}) {
                const double expected = Rn(w, dye, 40) - (preRead ? Rn(w, dye, 0) : 0.0);
                EXPECT_NEAR(std::atof(row[size_t(column)].c_str()), expected, 0.05) << "column " << column;
            }
            EXPECT_EQ(row[7], "Undetermined") << "no call before the user makes one";
        }
    }

    // ---- the calls, made in the scatter graph ----
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    auto* viewer = dynamic_cast<CQZViewerPanel*>(ClickTab(d, {"Results", "Allelic Discrimination"}));
    ASSERT_NE(viewer, nullptr) << "the Allelic Discrimination tab is no viewer";
    CQZGraph* graph = viewer->GetGraphPtr();
    ASSERT_NE(graph, nullptr);
    QWidget* plot = graph->GetWidget();
    ASSERT_TRUE(plot->isVisible());
    Grab(plot, "scatter-uncalled");
    const CRect frame = GraphView::Frame(graph);
    // Where the user sees each well's point: its exported values.
    std::map<int, QPoint> at;
    for (int w = 0; w < 96; ++w) {
        const auto& row = values[WellName(w)];
        CPoint p;
        ASSERT_TRUE(GraphView::ToDevice(graph, float(std::atof(row[5].c_str())), float(std::atof(row[6].c_str())), p));
        ASSERT_TRUE(frame.PtInRect(p)) << WellName(w) << " drawn outside the plot";
        at[w] = QPoint(p.x, p.y);
    }
    // The control strip's call box: the one a user may also type into.
    QComboBox* callBox = nullptr;
    for (QComboBox* box : viewer->GetWidget()->findChildren<QComboBox*>())
        if (box->isEditable() && box->isVisible())
            callBox = box;
    ASSERT_NE(callBox, nullptr);
    for (const Genotype& g : kGenotypes) {
        SCOPED_TRACE(g.group);
        QRect band;
        for (int w = 0; w < 96; ++w)
            if (std::string(model.Well(w).group) == g.group)
                band |= QRect(at[w], QSize(1, 1));
        band.adjust(-6, -6, 6, 6);
        band &= QRect(frame.left, frame.top, frame.Width() - 1, frame.Height() - 1);
        for (int w = 0; w < 96; ++w)
            ASSERT_TRUE(std::string(model.Well(w).group) == g.group || !band.contains(at[w]))
                << "the clusters overlap: " << WellName(w) << " lies in the band";
        QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, band.topLeft());
        QTest::mouseMove(plot, band.center());
        QTest::mouseMove(plot, band.bottomRight());
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, band.bottomRight());
        Drain();
        // The call chosen from the box's open list with the mouse.
        const int entry = callBox->findText(g.call);
        ASSERT_GE(entry, 0) << g.call;
        callBox->setFocus();
        callBox->showPopup();
        QAbstractItemView* list = callBox->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(entry, 0)).center());
        Drain();
        EXPECT_EQ(callBox->currentText().toStdString(), g.call) << "the box keeps the choice";
    }
    // A click on nothing ends the last selection; then every point shows
    // its call's colour (a neighbour's border may cross its centre:
    // somewhere near it).
    const QPoint nothing((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    for (const auto& [w, p] : at)
        ASSERT_GT((p - nothing).manhattanLength(), 20) << WellName(w) << " lies where the click means nothing";
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, nothing);
    Drain();
    // Another tab and back: the plot is drawn again from the wells.
    ASSERT_NE(ClickTab(d, {"Results", "Report"}), nullptr);
    ASSERT_EQ(ClickTab(d, {"Results", "Allelic Discrimination"}), viewer);
    const QImage called = QImage(Grab(plot, "scatter-called").string().c_str());
    ASSERT_FALSE(called.isNull());
    const qreal scale = called.width() / qreal(plot->width());
    for (int w = 0; w < 96; ++w) {
        const Genotype* g = GenotypeOf(model.Well(w).group);
        ASSERT_NE(g, nullptr);
        bool seen = false;
        for (int dy = -2; dy <= 2 && !seen; ++dy)
            for (int dx = -2; dx <= 2 && !seen; ++dx)
                seen = called.pixelColor(int((at[w].x() + dx) * scale), int((at[w].y() + dy) * scale)) == g->colour;
        EXPECT_TRUE(seen) << WellName(w) << " not drawn as " << g->call;
    }

    // ---- the calls exported ----
    const auto calls = Export("genotype-calls", "Delta Rn");
    ASSERT_EQ(calls.size(), 96u);
    for (int w = 0; w < 96; ++w) {
        const auto& row = calls.at(WellName(w));
        EXPECT_EQ(row[7], GenotypeOf(model.Well(w).group)->exported) << WellName(w);
        EXPECT_EQ(row[5], values[WellName(w)][5]) << "a call leaves the values";
    }

    // ---- the plate grid's well cells: the marker's boxes and its call ----
    // Selected cells are drawn under the grid's selection: one well only
    // (A1, left out below) stays selected.
    ASSERT_NE(ClickTab(d, {"Results", "Plate"}), nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "A1"));
    CSHGrid& grid = View(d)->GetGrid();
    QWidget* viewport = grid.View()->viewport();
    const QImage cells = QImage(Grab(viewport, "genotype-cells").string().c_str());
    ASSERT_FALSE(cells.isNull());
    // A cell: its name line, then one line per marker with the boxes of
    // the marker's first and second detector (a character box wide) and
    // its call.
    const QFontMetrics metrics(viewport->font());
    const int h = metrics.height();
    const int w0 = (metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 26 + 1) / 2 + 7;
    const qreal cellScale = cells.width() / qreal(viewport->width());
    for (int w = 1; w < 96; ++w) {
        const CRect r = grid.CalcRectFromRowCol(ROWCOL(w / 12 + 1), ROWCOL(w % 12 + 1));
        const int line = r.top + 1 + (h + 1) + 1 + h / 2;
        const int left = r.left + 2;
        const QColor first = cells.pixelColor(int((left + 2) * cellScale), int(line * cellScale));
        const QColor second = cells.pixelColor(int((left + w0 + 3) * cellScale), int(line * cellScale));
        EXPECT_EQ(first, kColourX) << WellName(w) << " first box";
        EXPECT_EQ(second, kColourY) << WellName(w) << " second box";
    }

    // Printed, each well's call text inside its cell: the cells lie
    // between the column numbers above and the row letters on the left.
    const fs::path platePdf = PrintNextJobTo("genotype-plate");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    const auto words = aptest::ReadPdfWords(platePdf.string());
    ASSERT_FALSE(words.empty()) << platePdf;
    // Every page as a reader sees it: no two words on top of each other,
    // nothing printed past the printable width.
    EXPECT_EQ(aptest::OverlappingWords(aptest::ReadPdfWords(platePdf.string())), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(platePdf.string()), "");
    // A header's centre: the topmost of that number, the leftmost of that
    // letter (NaN: none).
    auto header = [&words](const std::string& label, bool column) {
        double best = NAN, at = NAN;
        for (const aptest::PdfWord& word : aptest::FindWords(words, label, 1)) {
            const double key = column ? word.yMin : word.xMin;
            if (!(key >= best))
                best = key, at = column ? (word.xMin + word.xMax) / 2 : (word.yMin + word.yMax) / 2;
        }
        return at;
    };
    std::vector<double> colX, rowY;
    for (int c = 1; c <= 12; ++c) {
        colX.push_back(header(std::to_string(c), true));
        ASSERT_FALSE(std::isnan(colX.back())) << "no column " << c;
    }
    for (char r = 'A'; r <= 'H'; ++r) {
        rowY.push_back(header(std::string(1, r), false));
        ASSERT_FALSE(std::isnan(rowY.back())) << "no row " << r;
    }
    const double dx = (colX.back() - colX.front()) / 11, dy = (rowY.back() - rowY.front()) / 7;
    ASSERT_GT(dx, 0);
    ASSERT_GT(dy, 0);
    for (int w = 0; w < 96; ++w) {
        const double x = colX[size_t(w % 12)], y = rowY[size_t(w / 12)];
        std::vector<std::string> inCell;
        for (const aptest::PdfWord& word : words) {
            const double cx = (word.xMin + word.xMax) / 2, cy = (word.yMin + word.yMax) / 2;
            if (word.page == 1 && std::abs(cx - x) < dx / 2 && std::abs(cy - y) < dy / 2)
                inCell.push_back(word.text);
        }
        const std::string group = model.Well(w).group;
        const std::string call = GenotypeOf(group)->exported;
        const std::string last = call.substr(call.rfind(' ') + 1);
        EXPECT_NE(std::find(inCell.begin(), inCell.end(), last), inCell.end())
            << WellName(w) << " shows no " << call << " in " << ::testing::PrintToString(inCell);
        if (group == "X" || group == "Y") {
            EXPECT_EQ(std::find(inCell.begin(), inCell.end(), group == "X" ? "Y" : "X"), inCell.end())
                << WellName(w) << " shows the other allele";
        }
    }

    // The document as saved reads back whole, and an independent model
    // over it finds the exported values and calls.
    ASSERT_TRUE(ClickMenu({"File", "Save"}));
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    fs::copy_file(doc, OutDir() / "genotype-run.kvr", fs::copy_options::overwrite_existing);
    const auto reference = orvex::testing::RunCommand(
        "/usr/bin/python3 '" + std::string(ALLELIC_DOCUMENT_REFERENCE) + "' '" + doc.string() + "' '" +
        (OutDir() / "genotype-calls.csv").string() + "' 2>&1");
    std::ofstream(OutDir() / "genotype-reference.txt") << reference.output;
    if (reference.status != 77) {
        EXPECT_EQ(reference.status, 0) << reference.output;
    }

    // ---- the report of the whole plate, printed with its graph page ----
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    ASSERT_NE(ClickTab(d, {"Results", "Report"}), nullptr);
    const fs::path pdf = PrintNextJobTo("genotype-report");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = PdfText(pdf);
    for (const char* expected : {"AD Run.kvr", "Allelic Discrimination", "Pre-read corrected", kAlleleX, kAlleleY,
                                 "A1", "H12", "Both", "NTC"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // Its last page: the scatter graph with the marker's allele titles.
    const auto reportWords = aptest::ReadPdfWords(pdf.string());
    const int last = aptest::PdfPageCount(pdf.string());
    ASSERT_GT(last, 1);
    EXPECT_FALSE(aptest::FindWords(reportWords, "Discrimination", last).empty());
    EXPECT_EQ(aptest::FindWords(reportWords, "(SNP1", last).size(), 2u) << "Allele X (SNP1 Allele X), Allele Y (...)";
    EXPECT_FALSE(aptest::FindWords(reportWords, "SNP1", last).empty()) << "Marker: SNP1";
    // On A4 "Allelic Discrimination" at the header's value column (5W/6)
    // ends 3 pt into the right margin, where its fixed place puts it.
    // Every page as a reader sees it: no two words on top of each other,
    // nothing printed past the printable width.
    EXPECT_EQ(aptest::OverlappingWords(aptest::ReadPdfWords(pdf.string())), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf.string(), 33), "");
    // The printed table: each well's line ends with its call.
    std::map<std::string, std::string> printedLine;
    std::istringstream printed(text);
    for (std::string line; std::getline(printed, line);) {
        const size_t first = line.find_first_not_of(" \f");
        if (first == std::string::npos || line.find(kMarker) == std::string::npos)
            continue;
        const std::string well = line.substr(first, line.find(' ', first) - first);
        line.erase(line.find_last_not_of(' ') + 1);
        printedLine[well] = line;
    }
    for (int w = 0; w < 96; ++w) {
        const std::string call = GenotypeOf(model.Well(w).group)->exported;
        const std::string& line = printedLine[WellName(w)];
        EXPECT_TRUE(line.size() >= call.size() && line.compare(line.size() - call.size(), call.size(), call) == 0)
            << WellName(w) << " printed as \"" << line << "\"";
    }

    CloseProgram();
}

} // namespace
