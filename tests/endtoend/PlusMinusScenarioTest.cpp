// Plus/minus with an internal positive control as a lab user runs it: a new
// document, a target and a control detector from the Detector Manager, the
// plate set up in the grid and the Well Inspector (NTCs with the control's
// blocked template, NTCs without, unknowns with the control), the
// post-read on the simulated instrument showing the simulator's plus/minus
// plate, the analysis, the well cells of the plate grid read back pixel by
// pixel, the calls exported and read back by Python's csv module, the
// printed plate and report. The calls are held against the simulator's
// plate model (its positives, its negatives whose control amplified, and
// its wells where neither amplified), and the saved document and the export
// against the independent numpy reference.
#include "SimulatedPlates.h"

#include "CSHDoc.h"
#include "CSHGrid.h"
#include "CSHWellInspector.h"
#include "DC.h"
#include "Framework.h"
#include "InstrumentKTC.h"
#include "Panel.h"
#include "PdfWords.h"
#include "PlateModel.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "SHView.h"

#include <QTableView>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

using namespace endtoend;
using orvex::sim::PlateLayout;
using orvex::sim::PlateModel;
using orvex::sim::WellRole;

const char* const kTarget = "Target";
const char* const kControl = "Control";
// Picked in the New Detector dialog: the grid's boxes must tell the two
// detectors apart.
const COLORREF kTargetColour = RGB(0xC0, 0x20, 0x30), kControlColour = RGB(0x20, 0x60, 0xD0);

QString ColourText(COLORREF c) { return QString::asprintf("#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c)); }

// "C5" -> 28.
int WellIndex(const char* name) { return (name[0] - 'A') * 12 + std::atoi(name + 1) - 1; }

// Row A: NTC + the control's blocked template; B1-B6: NTC, NTC; B7-B12
// empty; C-H: unknowns with the control.
const struct Block {
    const char *from, *to, *targetTask, *controlTask, *sample;
} kBlocks[] = {{"A1", "A12", "NTC", "IPC+", "NTC IPC+"},
               {"B1", "B6", "NTC", "NTC", "NTC"},
               {"C1", "H12", "Unknown", "IPC", "Sample"}};

class PlusMinusScenarioTest : public PlateReadScenario {
protected:
    void SetUp() override
    {
        PlateReadScenario::SetUp();
        // The install's own calibration: the wells' dyes do not change it.
        UseSimulatedPlate("plusminus", false);
    }
    void SetUpPlate(CSHDoc* d);

    PlateModel model{96, 20260101u, PlateLayout::PlusMinus};
};

void PlusMinusScenarioTest::SetUpPlate(CSHDoc* d)
{
    ASSERT_NE(ClickTab(d, {"Setup", "Plate"}), nullptr);
    ASSERT_NE(OpenWellInspector(d), nullptr);
    for (const auto& b : kBlocks) {
        SCOPED_TRACE(std::string(b.from) + ":" + b.to);
        ASSERT_TRUE(SelectWells(d, b.from, b.to));
        ASSERT_TRUE(UseDetector(d, kTarget));
        ASSERT_TRUE(UseDetector(d, kControl));
        ASSERT_TRUE(ChooseTask(d, kTarget, b.targetTask));
        ASSERT_TRUE(ChooseTask(d, kControl, b.controlTask));
        ASSERT_TRUE(TypeSampleName(d, b.sample));
    }
}

// The call the plate model's group should get.
std::string ExpectedCall(const std::string& group)
{
    if (group == "+" || group == "+ control failed")
        return "(+)";
    if (group == "-")
        return "(-)";
    if (group == "?")
        return "(?)";
    return "";
}

COLORREF DetectorColour(CSHDoc* d, const char* name)
{
    TAGPROBE probe{};
    d->DoCommand(nullptr, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(name),
                 reinterpret_cast<intptr_t>(&probe));
    return static_cast<COLORREF>(probe.color);
}

int PixelsOf(const QImage& image, const CRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += image.valid(x, y) && image.pixel(x, y) == qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return n;
}

bool Blank(const QImage& image, const CRect& r)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (image.pixel(x, y) != image.pixel(r.left, r.top))
                return false;
    return true;
}

// The results grid's well cells as grabbed from the screen, read at the
// places the cell geometry gives (a box per detector slot, one character
// box high, 7 wider than a character, under the sample name line; the
// call right of the slot's box): the boxes in their detectors' colours,
// each task's look and each call's look the same in every cell that has
// it and different from the others', the control slot without a call, and
// the empty wells blank.
void CheckWellCells(CSHDoc* d, const PlateModel& model, const std::vector<std::array<std::string, 2>>& tasks,
                    int selected, const QImage& shot, CSHGrid& grid, const QFont& font)
{
    int cw = 0, ch = 0;
    {
        QImage scratch(4, 4, QImage::Format_RGB32);
        QPainter painter(&scratch);
        painter.setFont(font);
        CDC dc(&painter);
        cw = (dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx / 26 + 1) / 2;
        ch = dc.GetTextHeight();
    }
    const int W = cw + 7, H = ch;
    // The colours the user picked, kept by the plate's detectors.
    const COLORREF colours[2] = {kTargetColour, kControlColour};
    EXPECT_EQ(DetectorColour(d, kTarget), colours[0]);
    EXPECT_EQ(DetectorColour(d, kControl), colours[1]);

    struct Cell {
        int well;
        CRect inner, box[2], value[2];
    };
    std::vector<Cell> cells;
    int valueWidth = 1 << 20;
    for (int w = 0; w < 96; ++w) {
        const CRect outer = grid.CalcRectFromRowCol(ROWCOL(w / 12 + 1), ROWCOL(w % 12 + 1));
        ASSERT_TRUE(outer.left >= 0 && outer.top >= 0 && outer.right <= shot.width() && outer.bottom <= shot.height())
            << WellName(w) << " lies outside the grabbed grid";
        Cell c{w, CRect(outer.left, outer.top, outer.right - 1, outer.bottom - 1), {}, {}};
        const int x0 = c.inner.left + 2, right = c.inner.right - 1;
        for (int s = 0; s < 2; ++s) {
            const int t = c.inner.top + 2 + (H + 1) * (s + 1);
            c.box[s] = CRect(x0, t, x0 + W, t + H);
            c.value[s] = CRect(x0 + W + 1, t, right, t + H);
        }
        ASSERT_LE(c.value[1].bottom, c.inner.bottom) << "cells too small for two slots";
        valueWidth = std::min(valueWidth, int(c.value[0].Width()));
        cells.push_back(c);
    }
    ASSERT_GT(valueWidth, 3 * cw) << "no room for a call";

    // Look by what it shows: "task 0 NTC", "call (+)", ...
    std::map<std::string, std::vector<std::pair<int, QImage>>> looks;
    for (const Cell& c : cells) {
        const auto& plan = model.Well(c.well);
        SCOPED_TRACE(WellName(c.well) + " " + plan.group);
        if (plan.role == WellRole::Empty) {
            // (The selected well has the selection's frame.)
            if (c.well != selected) {
                EXPECT_TRUE(Blank(shot, c.inner)) << "an empty well shows nothing";
            }
            continue;
        }
        for (int s = 0; s < 2; ++s) {
            EXPECT_GT(PixelsOf(shot, c.box[s], colours[s]), c.box[s].Width() * c.box[s].Height() / 2) << s;
            looks["slot " + std::to_string(s) + " " + tasks[size_t(c.well)][s]].emplace_back(
                c.well, shot.copy(c.box[s].left, c.box[s].top, c.box[s].Width(), c.box[s].Height()));
        }
        EXPECT_TRUE(Blank(shot, c.value[1])) << "the control gets no call";
        const std::string call = ExpectedCall(plan.group);
        const CRect v(c.value[0].left, c.value[0].top, c.value[0].left + valueWidth, c.value[0].bottom);
        if (call.empty()) {
            EXPECT_TRUE(Blank(shot, v)) << "no call";
            continue;
        }
        EXPECT_FALSE(Blank(shot, v)) << call;
        looks["call " + call].emplace_back(c.well, shot.copy(v.left, v.top, v.Width(), v.Height()));
    }
    for (const char* expected : {"slot 0 NTC", "slot 0 Unknown", "slot 1 IPC+", "slot 1 NTC", "slot 1 IPC",
                                 "call (+)", "call (-)", "call (?)"})
        EXPECT_EQ(looks.count(expected), 1u) << expected;
    for (const auto& [what, shown] : looks)
        for (const auto& [well, image] : shown)
            EXPECT_TRUE(image == shown.front().second) << what << " in " << WellName(well) << " differs from "
                                                       << WellName(shown.front().first);
    for (const auto& [a, as] : looks)
        for (const auto& [b, bs] : looks)
            if (a < b && a.substr(0, 6) == b.substr(0, 6)) {
                EXPECT_FALSE(as.front().second == bs.front().second) << a << " looks like " << b;
            }
}

// Page p of a PDF rendered by poppler's pdftoppm at 72 dpi: one pixel a
// point, as pdftotext measures.
QImage RenderedPage(const fs::path& pdf, int page)
{
    const fs::path png = pdf.parent_path() / (pdf.stem().string() + "-page" + std::to_string(page));
    const std::string p = std::to_string(page);
    const auto rendered = orvex::testing::RunCommand("pdftoppm -r 72 -png -singlefile -f " + p + " -l " + p + " '" +
                                                     pdf.string() + "' '" + png.string() + "' 2>&1");
    EXPECT_EQ(rendered.status, 0) << rendered.output;
    return QImage(QString::fromStdString(png.string() + ".png"));
}

// The printed plate: every call word inside the cell of a well that
// should get it, on the cell's first slot line (the cells found by their
// sample names, one a cell at its top left).
void CheckPrintedCells(const fs::path& pdf, const PlateModel& model)
{
    const auto words = aptest::ReadPdfWords(pdf.string());
    ASSERT_FALSE(words.empty()) << "pdftotext read nothing from " << pdf;
    auto names = aptest::FindWords(words, "Sample");
    ASSERT_EQ(names.size(), 72u) << "rows C to H";
    std::sort(names.begin(), names.end(), [](const aptest::PdfWord& a, const aptest::PdfWord& b) {
        return a.yMin + 1 < b.yMin || (std::abs(a.yMin - b.yMin) <= 1 && a.xMin < b.xMin);
    });
    const double columnPitch = names[1].xMin - names[0].xMin, rowPitch = names[12].yMin - names[0].yMin;
    ASSERT_GT(columnPitch, 0);
    ASSERT_GT(rowPitch, 0);
    std::map<int, std::string> printed;
    for (const char* call : {"(+)", "(-)", "(?)"})
        for (const aptest::PdfWord& word : aptest::FindWords(words, call)) {
            const double x = (word.xMin + word.xMax) / 2, y = (word.yMin + word.yMax) / 2;
            int at = -1;
            for (size_t i = 0; i < names.size(); ++i) {
                const auto& n = names[i];
                if (n.page == word.page && x > n.xMin && x < n.xMin + columnPitch && y > n.yMax &&
                    y < n.yMin + rowPitch)
                    at = int(i);
            }
            ASSERT_GE(at, 0) << call << " at " << x << "," << y << " is in no cell";
            const int well = 24 + at;
            EXPECT_LT(y, names[size_t(at)].yMin + rowPitch / 2) << call << " in " << WellName(well)
                                                                << ": not on the first slot line";
            EXPECT_TRUE(printed.emplace(well, call).second) << "two calls in " << WellName(well);
        }
    for (int w = 24; w < 96; ++w)
        EXPECT_EQ(printed[w], ExpectedCall(model.Well(w).group)) << WellName(w) << " " << model.Well(w).group;

    // Both slot boxes of every cell printed in their detectors' colours,
    // the target's above the control's.
    const QImage page = RenderedPage(pdf, 1);
    ASSERT_FALSE(page.isNull());
    for (size_t i = 0; i < names.size(); ++i) {
        const aptest::PdfWord& n = names[i];
        ASSERT_EQ(n.page, 1) << "the plate fits one page";
        const CRect cell(int(n.xMin), int(n.yMax), int(n.xMin + columnPitch), int(n.yMin + rowPitch));
        int top[2] = {-1, -1};
        for (int s = 0; s < 2; ++s) {
            const COLORREF colour = s == 0 ? kTargetColour : kControlColour;
            EXPECT_GE(PixelsOf(page, cell, colour), 9) << WellName(24 + int(i)) << " " << ColourText(colour).toStdString();
            for (int y = cell.top; y < cell.bottom && top[s] < 0; ++y)
                if (PixelsOf(page, CRect(cell.left, y, cell.right, y + 1), colour))
                    top[s] = y;
        }
        EXPECT_LT(top[0], top[1]) << WellName(24 + int(i)) << ": the target's box comes first";
    }
}

TEST_F(PlusMinusScenarioTest, CallsWithAnInternalControlFromTheFirstScreenToTheReport)
{
    ASSERT_TRUE(StartProgram());
    CSHDoc* d = NewDocument("Plus/Minus");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(AddDetectorsToPlate({{kTarget, "FAM", "(none)", ColourText(kTargetColour)},
                                     {kControl, "VIC", "(none)", ColourText(kControlColour)}}));
    SetUpPlate(d);
    if (HasFatalFailure())
        return;
    {
        // The well inspector's colour column (8) shows each detector's
        // colour in the detector's row (named in column 3).
        ASSERT_NE(d->m_pWellInspector, nullptr);
        CSHWellInspectorGrid& grid = d->m_pWellInspector->Grid();
        ASSERT_NE(grid.View(), nullptr);
        const QImage shot(QString::fromStdString(Grab(grid.View()->viewport(), "plus-minus-inspector").string()));
        ASSERT_FALSE(shot.isNull());
        for (const auto& [name, colour] : {std::pair{kTarget, kTargetColour}, {kControl, kControlColour}}) {
            ROWCOL row = 0;
            for (ROWCOL r = 1; r <= grid.GetRowCount() && !row; ++r)
                if (grid.GetValueRowCol(r, 3) == name)
                    row = r;
            ASSERT_NE(row, 0u) << name;
            const CRect cell = grid.CalcRectFromRowCol(row, 8);
            EXPECT_GT(PixelsOf(shot, cell, colour), cell.Width() * cell.Height() / 2) << name;
        }
    }
    // Saved as the program saves a document (File > Save As has no handler
    // on the main frame yet).
    const fs::path doc = HomeDir() / "PM Run.kvr";
    ASSERT_EQ(d->DoSave(doc.c_str(), true, false), 1);
    ASSERT_TRUE(fs::exists(doc)) << ::testing::PrintToString(Boxes());

    // ---- the post-read ----
    IPanel* instrumentTab = ClickTab(d, {"Instrument"});
    ASSERT_NE(instrumentTab, nullptr);
    ASSERT_TRUE(ClickButton(instrumentTab->GetWidget(), "Post-Read"));
    ASSERT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    CInstrumentKTC* instrument = Instrument(d);
    ASSERT_NE(instrument, nullptr);
    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());

    // ---- the analysis ----
    ASSERT_TRUE(ClickMenu({"Analysis", "Analyze"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    IPanel* plate = ClickTab(d, {"Results", "Plate"});
    ASSERT_NE(plate, nullptr);
    Grab(MainWindow(), "plus-minus-plate");
    // One empty well selected, so that no set-up cell is drawn selected.
    ASSERT_TRUE(SelectWells(d, "B12", "B12"));
    {
        CSHGrid& grid = View(d)->GetGrid();
        ASSERT_NE(grid.View(), nullptr);
        QWidget* viewport = grid.View()->viewport();
        const QImage shot(QString::fromStdString(Grab(viewport, "plus-minus-cells").string()));
        ASSERT_FALSE(shot.isNull());
        std::vector<std::array<std::string, 2>> tasks(96);
        for (const auto& b : kBlocks)
            for (int w = WellIndex(b.from); w <= WellIndex(b.to); ++w)
                tasks[size_t(w)] = {b.targetTask, b.controlTask};
        CheckWellCells(d, model, tasks, WellIndex("B12"), shot, grid, viewport->font());
    }
    {
        const fs::path printedPlate = PrintNextJobTo("plus-minus-plate");
        ASSERT_TRUE(ClickMenu({"File", "Print"}));
        ASSERT_TRUE(fs::exists(printedPlate));
        CheckPrintedCells(printedPlate, model);
        // Every page as a reader sees it: no two words on top of each
        // other, nothing printed past the printable width.
        EXPECT_EQ(aptest::OverlappingWords(aptest::ReadPdfWords(printedPlate.string())), "");
        EXPECT_EQ(aptest::InkOutsidePrintableWidth(printedPlate.string()), "");
    }

    // ---- the calls exported, read back by Python's csv module ----
    const fs::path csv = OutDir() / "plus-minus.csv";
    fs::remove(csv);
    presenter.ScriptFilePick({csv.string()});
    ASSERT_TRUE(ClickMenu({"File", "Export", "Results"}));
    const auto rows = ReadCsv(csv, ',');
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Well", "Sample Name", "Detector", "Task", "Call", "Rn", "Mean Rn",
                                                 "Std. Dev. Rn", "Threshold"}));
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> byWell;
    std::string well;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 9u) << r;
        if (!rows[r][0].empty())
            well = rows[r][0];
        byWell[{well, rows[r][2]}] = rows[r];
    }
    std::map<std::string, int> seen;
    for (int w = 0; w < 96; ++w) {
        const auto& plan = model.Well(w);
        const std::string name = WellName(w);
        SCOPED_TRACE(name + " " + plan.group);
        if (plan.role == WellRole::Empty) {
            EXPECT_EQ(byWell.count(std::make_pair(name, std::string(kTarget))), 0u);
            continue;
        }
        const auto target = byWell.find(std::make_pair(name, std::string(kTarget)));
        const auto control = byWell.find(std::make_pair(name, std::string(kControl)));
        ASSERT_NE(target, byWell.end());
        ASSERT_NE(control, byWell.end());
        EXPECT_EQ(target->second[4], ExpectedCall(plan.group));
        EXPECT_EQ(control->second[4], "") << "the control gets no call";
        ++seen[ExpectedCall(plan.group)];
        // Rn against the model: the target's amount at the end point over
        // the passive reference's.
        const double rn = std::atof(target->second[5].c_str());
        EXPECT_NEAR(rn, model.Amount(w, orvex::sim::kFAM, 40, 60) / model.Amount(w, orvex::sim::kROX, 40, 60), 0.05);
    }
    EXPECT_EQ(seen["(+)"], 42);
    EXPECT_EQ(seen["(-)"], 24);
    EXPECT_EQ(seen["(?)"], 6);

    // The saved document and the export held against the numpy reference,
    // which reads the document itself.
    {
        const fs::path folder = OutDir() / "plus-minus-reference";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(doc, folder / "document.kvr");
        fs::copy_file(csv, folder / "export.csv");
        std::ofstream(folder / "read.txt") << "pre_used 0\n";
        const auto reference =
            orvex::testing::RunCommand("/usr/bin/python3 '" POSNEG_REFERENCE "' '" + folder.string() + "' 2>&1");
        EXPECT_EQ(reference.status, 0) << reference.output;
        EXPECT_NE(reference.output.find(" 0 differences"), std::string::npos) << reference.output;
    }

    // ---- the report, printed: every well selected ----
    ASSERT_NE(ClickTab(d, {"Results", "Plate"}), nullptr);
    ASSERT_TRUE(SelectWells(d, "A1", "H12"));
    IPanel* report = ClickTab(d, {"Results", "Report"});
    ASSERT_NE(report, nullptr);
    const fs::path pdf = PrintNextJobTo("plus-minus-report");
    ASSERT_TRUE(ClickMenu({"File", "Print"}));
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = PdfText(pdf);
    for (const char* expected : {"PM Run.kvr", "Plus Minus", kTarget, kControl, "(+)", "(-)", "(?)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // Every page as a reader sees it: no two words on top of each other,
    // nothing printed past the printable width.
    EXPECT_EQ(aptest::OverlappingWords(aptest::ReadPdfWords(pdf.string())), "");
    EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf.string()), "");
    {
        // The detector setup's swatches, left of the detectors' first
        // mentions, in the colours picked.
        const auto words = aptest::ReadPdfWords(pdf.string());
        const QImage first = RenderedPage(pdf, 1);
        ASSERT_FALSE(first.isNull());
        for (const auto& [name, colour] : {std::pair{kTarget, kTargetColour}, {kControl, kControlColour}}) {
            const auto found = aptest::FindWords(words, name, 1);
            ASSERT_FALSE(found.empty()) << name;
            const auto setup = std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.yMin < b.yMin;
            });
            const CRect swatch(int(setup->xMin) - 20, int(setup->yMin), int(setup->xMin), int(setup->yMax));
            EXPECT_GE(PixelsOf(first, swatch, colour), 20) << name;
        }
    }

    // The document as the run left it on disk reads back whole.
    const auto walk = Walk(doc);
    EXPECT_EQ(walk.status, 0) << walk.output;
    CloseProgram();
}

} // namespace
