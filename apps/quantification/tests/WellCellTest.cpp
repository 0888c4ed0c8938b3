// The well cells the application paints into the host's plate grid, drawn
// into images and read back pixel by pixel; the printed variant into a PDF
// that poppler's pdftotext reads back.
#include "DC.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <tuple>

using qutest::QuantHost;

namespace {

constexpr COLORREF kDark = RGB(128, 0, 0);
constexpr COLORREF kLight = RGB(255, 255, 0);
constexpr COLORREF kThird = RGB(0, 0, 255);
const QRgb kUntouched = qRgb(0x80, 0x80, 0x80);
// A square cell, so that the omitted diagonals pass its corners' pixels.
constexpr RECT kCell{10, 10, 130, 130};

bool Same(QRgb pixel, COLORREF c)
{
    return qRed(pixel) == GetRValue(c) && qGreen(pixel) == GetGValue(c) && qBlue(pixel) == GetBValue(c);
}

class WellCellTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        host.probes["D1"].color = int32_t(kDark);
        host.probes["D2"].color = int32_t(kLight);
        host.probes["D3"].color = int32_t(kThird);
        // Standards of D1, and well 1: an unknown of D1 (31.6 copies) with
        // an NTC of D2; well 4: slot 1 empty, slot 2 D3.
        host.Slot(2, 0, "D1", kTaskStandard, 10, 30.0f);
        host.Slot(3, 0, "D1", kTaskStandard, 100, 26.7f);
        host.Slot(1, 0, "D1", kTaskUnknown, kQuantityNotSet, 28.35f);
        host.Slot(1, 1, "D2", kTaskNTC, kQuantityNotSet, kNoCt);
        host.Sample(1, "Sample One");
        host.Cycles(1, 40);
        host.Slot(4, 0, "D1", kTaskUnknown, kQuantityNotSet, kNoCt);
        host.Slot(4, 2, "D3", kTaskUnknown, kQuantityNotSet, 30.0f);
        for (int w = 1; w <= 4; ++w)
            host.Document().SetReading(0, w, {100, 100, 100, 100});
        app = std::make_unique<CQUInternal>(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        host.runFinished = 1;
        host.dataFlag = 1;
        app->OnAnalyze();
        ASSERT_NE(nullptr, app->GetAnalysis());
    }

    QImage Draw(int well, int gridMode, int displayMode = 0)
    {
        host.gridMode = gridMode;
        app->m_nDisplayMode = displayMode;
        QImage image(140, 140, QImage::Format_RGB32);
        image.fill(kUntouched);
        {
            QPainter painter(&image);
            CDC dc(&painter);
            orvex::qu::WellCell cell{&dc, kCell, well};
            app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        }
        return image;
    }

    // The screen's character box: the mean width of the letters (rounded)
    // plus 7, and the text height, of the context's font.
    void Box(int& width, int& height)
    {
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter painter(&image);
        CDC dc(&painter);
        width = (dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx / 26 + 1) / 2 + 7;
        height = dc.GetTextHeight();
    }

    // The detector box of a slot of the setup and results grids, and of the
    // graph panels' grid.
    CRect LineBox(int slot)
    {
        int W, H;
        Box(W, H);
        const int x0 = kCell.left + 2, t = (H + 1) * (slot + 1) + kCell.top + 2;
        return CRect(x0, t, x0 + W, t + H);
    }
    CRect GraphBox(int slot)
    {
        int W, H;
        Box(W, H);
        const int left = kCell.left + 3 + (W + 2) * slot;
        return CRect(left, kCell.top + 2, left + W, kCell.bottom - 1);
    }
    CRect ValueRect(int slot)
    {
        const CRect box = LineBox(slot);
        return CRect(box.right + 1, box.top, kCell.right - 1, box.bottom);
    }

    static int Count(const QImage& image, const CRect& r, const std::function<bool(QRgb)>& what)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += what(image.pixel(x, y)) ? 1 : 0;
        return n;
    }
    static bool Darkish(QRgb p) { return qGray(p) < 100; }
    static bool NearDark(const QImage& image, int x, int y)
    {
        return Count(image, CRect(x - 1, y - 1, x + 2, y + 2), Darkish) > 0;
    }

    QuantHost host;
    std::unique_ptr<CQUInternal> app;
};

TEST_F(WellCellTest, NothingWithoutAGridThatShowsIt)
{
    for (int gridMode : {0, 7, -1}) {
        const QImage image = Draw(1, gridMode);
        EXPECT_EQ(140 * 140, Count(image, CRect(0, 0, 140, 140), [](QRgb p) { return p == kUntouched; }))
            << gridMode;
    }
    // Wells the plate does not have: the cell is cleared, nothing more.
    for (int well : {0, -1, 97}) {
        const QImage image = Draw(well, 2);
        EXPECT_EQ(0, Count(image, CRect(kCell), [](QRgb p) { return p == kUntouched; })) << well;
        EXPECT_EQ(0, Count(image, CRect(kCell), Darkish)) << well;
    }
}

// Rectangles of no size or turned inside out, and a plate's selection of
// another size: drawn without harm, nothing outside the rectangle touched.
TEST_F(WellCellTest, DegenerateCellsAndSelections)
{
    for (const RECT& r : {RECT{50, 50, 50, 50}, RECT{60, 60, 40, 40}, RECT{0, 0, 1, 1}})
        for (int wells : {0, 384, 1536}) {
            ClearWellSelection(host.selection, wells);
            SelectWell(host.selection, 1);
            for (int gridMode : {1, 2, 3}) {
                host.gridMode = gridMode;
                QImage image(140, 140, QImage::Format_RGB32);
                image.fill(kUntouched);
                {
                    QPainter painter(&image);
                    CDC dc(&painter);
                    orvex::qu::WellCell cell{&dc, r, 1};
                    app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
                }
                EXPECT_EQ(kUntouched, image.pixel(139, 139));
            }
        }
}

class BoxTest : public WellCellTest, public ::testing::WithParamInterface<int> {};

// Each detector's box in its colour, its task's initial in the contrast
// colour: the window colour on the dark red, the window text on yellow.
TEST_P(BoxTest, DetectorBoxesInTheirColoursWithContrastingInitials)
{
    const int gridMode = GetParam();
    const QImage image = Draw(1, gridMode);
    for (int slot : {0, 1}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const CRect box = gridMode == 3 ? GraphBox(slot) : LineBox(slot);
        const COLORREF colour = slot == 0 ? kDark : kLight;
        EXPECT_TRUE(Same(image.pixel(box.left, box.bottom - 1), colour));
        EXPECT_TRUE(Same(image.pixel(box.right - 1, box.top + 1), colour));
        // The glyphs are smoothed: near the window colour (white) on the
        // dark box, near the window text (black) on the light one.
        ASSERT_TRUE(Same(qRgb(255, 255, 255), GetSysColor(COLOR_WINDOW)));
        ASSERT_TRUE(Same(qRgb(0, 0, 0), GetSysColor(COLOR_WINDOWTEXT)));
        if (slot == 0)
            EXPECT_GT(Count(image, box, [](QRgb p) { return qGray(p) > 170; }), 3);
        else
            EXPECT_GT(Count(image, box, [](QRgb p) { return qGray(p) < 90; }), 3);
    }
    // Nothing beyond the well's two detectors.
    const CRect third = gridMode == 3 ? GraphBox(2) : LineBox(2);
    EXPECT_EQ(0, Count(image, third, [](QRgb p) { return Same(p, kDark) || Same(p, kLight) || Same(p, kThird); }));
}

INSTANTIATE_TEST_SUITE_P(Cells, BoxTest, ::testing::Values(1, 2, 3));

TEST_F(WellCellTest, OnlyTheSlotsUpToTheFirstWithoutADetector)
{
    for (int gridMode : {1, 2, 3}) {
        const QImage image = Draw(4, gridMode);
        EXPECT_EQ(0, Count(image, CRect(kCell), [](QRgb p) { return Same(p, kThird); })) << gridMode;
        EXPECT_GT(Count(image, CRect(kCell), [](QRgb p) { return Same(p, kDark); }), 0) << gridMode;
    }
}

TEST_F(WellCellTest, TheSelectedCellIsFilled)
{
    const COLORREF fill = GetSysColor(COLOR_SCROLLBAR);
    ASSERT_FALSE(Same(qRgb(255, 255, 255), fill));
    for (int gridMode : {1, 2, 3})
        for (bool selected : {false, true}) {
            ClearWellSelection(host.selection, 96);
            if (selected)
                SelectWell(host.selection, 1);
            const QImage image = Draw(1, gridMode);
            // Inside the cell, clear of boxes and texts.
            const QRgb corner = image.pixel(kCell.right - 5, kCell.bottom - 5);
            EXPECT_EQ(selected, Same(corner, fill)) << gridMode;
            if (!selected) {
                EXPECT_TRUE(Same(corner, RGB(255, 255, 255))) << gridMode;
            }
        }
}

TEST_F(WellCellTest, AnOmittedWellIsCrossedOut)
{
    for (int gridMode : {1, 2, 3})
        for (int omitted : {0, 1}) {
            host.Well(1).omitted = omitted;
            const QImage image = Draw(1, gridMode);
            // On both diagonals of the shrunk cell, clear of the texts.
            const int right = kCell.right - 1, top = kCell.top + 1, bottom = kCell.bottom - 1;
            EXPECT_EQ(omitted != 0, NearDark(image, right - 8, bottom - 8)) << gridMode;
            EXPECT_EQ(omitted != 0, NearDark(image, right - 8, top + 8)) << gridMode;
        }
}

// A sample name longer than the cell runs on to the cell's right edge,
// where it is cut: not shortened or shrunk before it, and nothing of it
// spills over the edge into the next cell.
TEST_F(WellCellTest, ALongSampleNameIsCutAtTheCellsEdge)
{
    host.Sample(1, "A sample name much longer than any well cell is wide");
    int W, H;
    Box(W, H);
    for (int gridMode : {1, 2}) {
        SCOPED_TRACE(gridMode);
        const QImage image = Draw(1, gridMode);
        const CRect nameLine(kCell.left + 2, kCell.top + 2, kCell.right - 1, kCell.top + 2 + H);
        EXPECT_GT(Count(image, CRect(nameLine.right - 6, nameLine.top, nameLine.right, nameLine.bottom), Darkish), 0)
            << "the name reaches the edge";
        EXPECT_EQ(0, Count(image, CRect(kCell.right, 0, 140, 140), [](QRgb p) { return p != kUntouched; }))
            << "right of the cell";
    }
}

// Which lines carry a value, by grid mode and display mode: the unknown's
// quantity, Delta Rn and Ct on line 1; the NTC's line in every mode but
// Quantity; the setup grid shows standards' quantities only.
TEST_F(WellCellTest, ValueLinesByDisplayMode)
{
    struct Case {
        int gridMode, displayMode;
        bool line1, line2;
    };
    for (const Case& c : {Case{2, 0, true, false}, Case{2, 1, true, true}, Case{2, 2, true, true},
                          Case{1, 0, false, false}, Case{1, 2, false, false}}) {
        const QImage image = Draw(1, c.gridMode, c.displayMode);
        SCOPED_TRACE(std::to_string(c.gridMode) + "/" + std::to_string(c.displayMode));
        EXPECT_EQ(c.line1, Count(image, ValueRect(0), Darkish) > 0);
        EXPECT_EQ(c.line2, Count(image, ValueRect(1), Darkish) > 0);
    }
    // A standard's entered quantity in the setup grid.
    const QImage setup = Draw(2, 1);
    EXPECT_GT(Count(setup, ValueRect(0), Darkish), 0);
}

// Delta Rn at the document's cycle count: a count past the matrix (a run
// still going) or of no cycles shows no value.
TEST_F(WellCellTest, DeltaRnOnlyInsideTheMatrix)
{
    for (int cycles : {40, 1, 41, 0, -3}) {
        host.cycleCount = cycles;
        const QImage image = Draw(1, 2, 1);
        EXPECT_EQ(cycles >= 1 && cycles <= 40, Count(image, ValueRect(0), Darkish) > 0) << cycles;
    }
}

// ---------------------------------------------------------------- printing

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// The words pdftotext finds on the page, with their boxes in points.
std::vector<Word> Words(const std::filesystem::path& pdf)
{
    const auto result = orvex::testing::RunCommand("pdftotext -bbox '" + pdf.string() + "' -");
    std::vector<Word> words;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), word);
         it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

TEST_F(WellCellTest, PrintedCellsReadBackFromThePdf)
{
    const auto pdf = Base() / "cells.pdf";
    // Cells of 300 by 300 device units at 300 dpi: an inch each.
    const RECT cells[2] = {{300, 300, 600, 600}, {600, 300, 900, 600}};
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        CDC dc(&painter, true);
        host.gridMode = 2;
        app->m_nDisplayMode = 0;
        orvex::qu::WellCell unknown{&dc, cells[0], 1};
        app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&unknown));
        app->m_nDisplayMode = 2;
        orvex::qu::WellCell ct{&dc, cells[1], 1};
        app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&ct));
    }
    const std::vector<Word> words = Words(pdf);
    ASSERT_FALSE(words.empty()) << "pdftotext found no words";
    // The page's points from device units: 72 / 300, less the writer's
    // margins, which only shift everything alike; compare within the cell.
    const auto inside = [&](const std::string& text, int cell, int line) {
        for (const Word& w : words) {
            if (w.text != text)
                continue;
            const RECT& r = cells[cell];
            const double H = -1 - int(-0.2 * (r.bottom - r.top));
            const double scale = 72.0 / 300.0;
            // The line's band: the name line from the top, line s below it.
            const double top = r.top + (line == 0 ? 0 : H * line + 1), bottom = top + H + 1;
            const double centre = (w.yMin + w.yMax) / 2 / scale;
            return std::make_pair(centre, std::make_pair(top, bottom));
        }
        return std::make_pair(-1.0, std::make_pair(0.0, 0.0));
    };
    const auto name = inside("Sample", 0, 0);
    ASSERT_GT(name.first, 0) << "no sample name";
    // The offset of the page's origin, from where the name line must be.
    const double offset = name.first - (name.second.first + name.second.second) / 2;
    for (auto [text, cell, line] : std::vector<std::tuple<std::string, int, int>>{
             {"3.16e+01", 0, 1}, {"28.35", 1, 1}, {"Undet.", 1, 2}}) {
        const auto found = inside(text, cell, line);
        ASSERT_GT(found.first, 0) << text << " not printed";
        EXPECT_GE(found.first - offset, found.second.first) << text;
        EXPECT_LE(found.first - offset, found.second.second) << text;
    }
}

} // namespace
