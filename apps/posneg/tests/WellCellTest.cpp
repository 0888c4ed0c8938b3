// The well cells of the plus/minus application drawn into images and read
// back pixel by pixel: task boxes in their detectors' colours at the places
// the character box gives, their letters in the contrasting colour, and the
// call or value text right of each box.
#include "APCells.h"
#include "DC.h"
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "PMTestHost.h"
#include "PdfWords.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using pmtest::PMHost;

namespace {

constexpr COLORREF kDark = RGB(128, 0, 0);
constexpr COLORREF kLight = RGB(255, 255, 0);
const QRgb kUntouched = qRgb(0x80, 0x80, 0x80);
constexpr RECT kCell{10, 10, 150, 110};

// Pixels of a colour, or near it (text is smoothed).
int Pixels(const QImage& image, const CRect& r, COLORREF colour, int near = 0)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - GetRValue(colour)) + std::abs(qGreen(p) - GetGValue(colour)) +
                     std::abs(qBlue(p) - GetBValue(colour)) <=
                 near;
        }
    return n;
}

// Well 1: target T (dark) "Unknown" with the IPC detector I (light) as
// "IPC+"; well 2: T "Unknown" and I "IPC", T above its threshold (call 2);
// well 3 the same below with I down (call 4); well 4 never read; well 5
// negative.
class WellCellTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        host.Reading(true, true);
        host.Detector("T", int32_t(kDark));
        host.Detector("I", int32_t(kLight));
        for (int w = 1; w <= 4; ++w) {
            host.Slot(w, 0, "T", w == 1 ? "NTC" : "Unknown");
            host.Slot(w, 1, "I", w == 1 ? "IPC+" : "IPC");
        }
        host.Reads(1, {{0, 1}, {0, 9}});
        host.Reads(2, {{0, 5}, {0, 9}});
        host.Reads(3, {{0, 0.5f}, {0, 0}});
        // Well 5: below the target's threshold with I above its own, from
        // the NTC/NTC well 6: negative.
        host.Slot(5, 0, "T", "Unknown");
        host.Slot(5, 1, "I", "IPC");
        host.Reads(5, {{0, 0.5f}, {0, 5}});
        host.Slot(6, 0, "I", "NTC");
        host.Slot(6, 1, "T", "NTC");
        host.Reads(6, {{0, 1}, {0, 0}});
        for (int w : {2, 3, 5})
            host.Sample(w, ("S" + std::to_string(w)).c_str());
        host.RawData({1, 2, 3, 5, 6});
        app = std::make_unique<CPMInternal>(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
    }
    void Analyse() { app->GetAnalysis()->Analyze(0); }

    QImage Draw(int well, int gridMode, int displayMode = 1)
    {
        host.gridMode = gridMode;
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, displayMode ? 4006 : 4000, 0);
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(kUntouched);
        {
            QPainter painter(&image);
            CDC dc(&painter);
            orvex::ap::WellCell cell{&dc, kCell, well};
            app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        }
        return image;
    }
    // The task box of a slot in grid modes 1 and 2, and in grid mode 3.
    CRect Box(int slot, bool graphs = false)
    {
        QImage scratch(4, 4, QImage::Format_RGB32);
        QPainter painter(&scratch);
        CDC dc(&painter);
        int cw = 0, ch = 0;
        orvex::ap::CharacterBox(dc, cw, ch);
        const int W = cw + 7;
        if (graphs) {
            const int left = kCell.left + 3 + slot * (W + 2);
            return CRect(left, kCell.top + 1, left + W, kCell.bottom - 1);
        }
        const int top = kCell.top + 2 + (ch + 1) * (slot + 1);
        return CRect(kCell.left + 2, top, kCell.left + 2 + W, top + ch);
    }
    CRect ValueRect(int slot)
    {
        const CRect b = Box(slot);
        return CRect(b.right + 1, b.top, kCell.right - 1, b.bottom);
    }
    // Ink: pixels other than the cell's background (taken low in the
    // cell's middle, where nothing is drawn).
    static int Ink(const QImage& image, const CRect& r)
    {
        const QRgb background = image.pixel((kCell.left + kCell.right) / 2, kCell.bottom - 3);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += image.pixel(x, y) != background;
        return n;
    }

    PMHost host;
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scope{presenter};
    std::unique_ptr<CPMInternal> app;
};

TEST_F(WellCellTest, TaskBoxesInDetectorColoursWithContrastingLetters)
{
    Analyse();
    for (int gridMode : {1, 2, 3}) {
        const QImage image = Draw(2, gridMode);
        const bool graphs = gridMode == 3;
        for (int slot = 0; slot < 2; ++slot) {
            const CRect b = Box(slot, graphs);
            const COLORREF colour = slot == 0 ? kDark : kLight;
            const int area = b.Width() * b.Height();
            EXPECT_GT(Pixels(image, b, colour), area / 2) << gridMode << " " << slot;
            // The letter: light on dark, dark on light.
            const COLORREF letter = slot == 0 ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_WINDOWTEXT);
            EXPECT_GT(Pixels(image, b, letter, 200), 0) << gridMode << " " << slot;
        }
    }
    // "I+" takes more ink than "I".
    const int plus = Pixels(Draw(1, 1), Box(1), GetSysColor(COLOR_WINDOWTEXT), 200);
    const int ipc = Pixels(Draw(2, 1), Box(1), GetSysColor(COLOR_WINDOWTEXT), 200);
    EXPECT_GT(plus, ipc);
    // Grid mode 0 paints nothing.
    const QImage none = Draw(2, 0);
    EXPECT_EQ(0, Pixels(none, CRect(0, 0, 160, 120), kDark));
    EXPECT_EQ(qRgb(0x80, 0x80, 0x80), none.pixel(kCell.left + 5, kCell.top + 5));
}

TEST_F(WellCellTest, CallsAndValuesRightOfTheBoxes)
{
    // Before the first analysis the results grid shows the sample name only.
    EXPECT_EQ(0, Pixels(Draw(2, 2), Box(0), kDark));
    Analyse();
    ASSERT_EQ(kPMPositive, host.Well(2).markerCall[0]);
    ASSERT_EQ(kPMNoCall, host.Well(2).markerCall[1]);
    const QImage calls = Draw(2, 2, 1);
    EXPECT_GT(Ink(calls, ValueRect(0)), 0);
    EXPECT_EQ(0, Ink(calls, ValueRect(1))); // call -1: nothing
    const QImage values = Draw(2, 2, 0);
    EXPECT_GT(Ink(values, ValueRect(1)), 0); // "9.000"
    // An unread well has no call and no value; the setup grid no texts.
    host.Well(4).markerCall[0] = kPMPositive;
    EXPECT_EQ(0, Ink(Draw(4, 2, 1), ValueRect(0)));
    EXPECT_EQ(0, Ink(Draw(2, 1, 1), ValueRect(0)));
}

TEST_F(WellCellTest, SelectedAndOmittedWells)
{
    Analyse();
    SelectWell(host.selection, 2);
    const QImage selected = Draw(2, 1);
    const CRect header(kCell.left + 3, kCell.top + 3, kCell.right - 3, Box(0).top - 1);
    EXPECT_GT(Pixels(selected, header, GetSysColor(COLOR_SCROLLBAR)), 0);
    EXPECT_EQ(0, Pixels(Draw(3, 1), header, GetSysColor(COLOR_SCROLLBAR)));
    host.Well(3).omitted = 1;
    const QImage omitted = Draw(3, 1);
    // The cross passes near the cell's corners.
    EXPECT_GT(Ink(omitted, CRect(kCell.right - 5, kCell.bottom - 5, kCell.right, kCell.bottom)), 0);
}

TEST_F(WellCellTest, PrintedCallsStandInTheirCells)
{
    Analyse();
    ASSERT_EQ(kPMNegative, host.Well(5).markerCall[0]);
    host.gridMode = 2;
    app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4006, 0);
    // Cells of an inch at 300 dpi.
    const std::pair<int, RECT> cells[] = {
        {2, {300, 300, 600, 600}}, {3, {600, 300, 900, 600}}, {5, {900, 300, 1200, 600}}};
    const std::string pdf = (Base() / "cells.pdf").string();
    ASSERT_TRUE(orvex::fw::PrintToPdf(
        pdf,
        [&](CDC& dc, CPrintInfo&) {
            for (const auto& [well, rect] : cells) {
                orvex::ap::WellCell cell{&dc, rect, well};
                app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
            }
        },
        QPageSize::A4, 300));
    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty()) << "pdftotext read nothing";
    const double inch = 72;
    const std::pair<int, const char*> calls[] = {{2, "(+)"}, {3, "(?)"}, {5, "(-)"}};
    for (const auto& [well, text] : calls) {
        // The cell from its sample name at its top left.
        const auto name = aptest::FindWords(words, "S" + std::to_string(well));
        ASSERT_EQ(1u, name.size()) << well;
        const auto found = aptest::FindWords(words, text);
        ASSERT_EQ(1u, found.size()) << text;
        const double x = (found[0].xMin + found[0].xMax) / 2, y = (found[0].yMin + found[0].yMax) / 2;
        EXPECT_GT(x, name[0].xMin) << text;
        EXPECT_LT(x, name[0].xMin + inch) << text;
        EXPECT_GT(y, name[0].yMax) << text; // on a slot row, under the name
        EXPECT_LT(y, name[0].yMin + inch) << text;
    }
}

} // namespace
