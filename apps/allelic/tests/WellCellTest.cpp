// The well cells of the allelic discrimination application: drawn into
// images (the call mode's two marker boxes in their detectors' colours,
// the value mode's boxes) and printed into a PDF that poppler's pdftotext
// reads back (each call text inside its cell).
#include "ADAnalysis.h"
#include "ADInternal.h"
#include "DC.h"
#include "PlateRead.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

namespace {

using aptest::PlateReadHost;

constexpr COLORREF kFamColour = RGB(128, 0, 0);
constexpr COLORREF kVicColour = RGB(255, 255, 0);
// Both qRgb and pixel() on a Format_RGB32 image give alpha 0xff, so an undrawn pixel compares
// equal to this as a whole value.
const QRgb kUntouched = qRgb(0x80, 0x80, 0x80);
// Leaves a 10 pixel margin on each side of the 160 x 140 image that Draw creates.
constexpr RECT kCell{10, 10, 150, 130};

// Compares channel by channel because the layouts differ: a COLORREF keeps red in its low byte, a
// QRgb keeps it in bits 16 to 23, so the raw integers of one colour are not equal.
bool Same(QRgb pixel, COLORREF c)
{
    return qRed(pixel) == GetRValue(c) && qGreen(pixel) == GetGValue(c) && qBlue(pixel) == GetBValue(c);
}

// The right and bottom edges are exclusive, so a full count equals width times height. The
// rectangle must lie inside the image, since pixel() is called without a bounds check here.
int Count(const QImage& image, const CRect& r, const std::function<bool(QRgb)>& what)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += what(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Marker M1 of D1 (FAM) and D2 (VIC); wells 1-3 read with calls 0, 1, 2,
// well 4 set up but never read (call 0). Well 1: FAM 3, VIC 6, ROX 2.
class WellCellTest : public orvex::testing::TempRootTest {
protected:
    WellCellTest() : host(&doc.Manager(), 96) {}
    void SetUp() override
    {
        doc.Manager().SetPassiveReference("ROX");
        doc.Manager().SetPrePostFlags(0, 1);
        host.AddMarker("M1", "D1", "FAM", "D2", "VIC");
        host.probes["D1"].color = int32_t(kFamColour);
        host.probes["D2"].color = int32_t(kVicColour);
        doc.SetWells({1, 2, 3});
        // Wells are numbered from 1, so index 0 is a filler.
        const char* samples[] = {"", "Sa", "Sb", "Sc", "Sd"};
        for (int w = 1; w <= 4; ++w) {
            host.AssignMarker(w, 0, "M1", "D1", "D2");
            host.plate.wells[w].SetTask(0, "Unknown");
            // The two detectors get different tasks, which the printed value mode tells apart as
            // "U" and "N".
            host.plate.wells[w].SetTask(1, "NTC");
            host.plate.wells[w].SetSampleName(samples[w]);
            // Well 4 carries the same call value as well 1, so its missing reading is what sets
            // the two apart.
            host.plate.wells[w].markerCall[0] = w == 4 ? 0 : w - 1;
            if (w < 4) {
                doc.SetReading(0, w, {100, 100, 100, 100});
                // One row per dye in the order of the names. Divided by the ROX row these give 3 /
                // 2 = 1.5 and 6 / 2 = 3, the values expected in the printed value mode.
                ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), w, {"FAM", "VIC", "ROX"}, {{3}, {6}, {2}}));
            }
        }
        app = std::make_unique<CADInternal>(&host, nullptr);
        ASSERT_EQ(0, app->CreateApplication().GetID());
        app->OnAnalyze(0);
        ASSERT_TRUE(app->GetAnalysis()->IsAnalyzed());
    }
    // release() empties the pointer first, so the unique_ptr's own destructor has nothing left to
    // delete after DestroyApplication has run.
    void TearDown() override { app.release()->DestroyApplication(); }

    // The display mode goes in as a command to the application, unlike the grid mode, which the
    // tests write straight into the host. 0 selects the value mode, anything else the call mode.
    void SetMode(int displayMode)
    {
        const UINT id = displayMode == 0 ? 4000 : 4006;
        app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, id, 0);
    }
    QImage Draw(int well, int gridMode, int displayMode)
    {
        host.gridMode = gridMode;
        SetMode(displayMode);
        QImage image(160, 140, QImage::Format_RGB32);
        image.fill(kUntouched);
        {
            // The inner scope ends the painter before the image is returned; a QImage should not
            // be copied or read while a painter is still active on it.
            QPainter painter(&image);
            CDC dc(&painter);
            // The cell travels as an integer holding its address, so it has to stay alive until
            // DoCommand returns.
            orvex::ap::WellCell cell{&dc, kCell, well};
            app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        }
        return image;
    }
    // The character box: the mean letter width (rounded) plus 7, and the
    // text height of the context's font.
    void Box(int& width, int& height)
    {
        // Nothing is drawn here. The image just supplies a context with the same format and
        // default font as the one in Draw, so that the measurements agree.
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter painter(&image);
        CDC dc(&painter);
        // The string has 52 letters, so dividing by 26 gives twice the mean width, and adding 1
        // before halving rounds it. An extent of 390 gives 15, then 8, and a box width of 15.
        width = (dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").cx / 26 + 1) / 2 + 7;
        height = dc.GetTextHeight();
    }
    // Box b (0, 1) of line k under the name line.
    CRect LineBox(int k, int b)
    {
        int W, H;
        Box(W, H);
        const int x0 = kCell.left + 2 + b * (W + 1), t = (H + 1) * (k + 1) + kCell.top + 2;
        return CRect(x0, t, x0 + W, t + H);
    }

    kxtest::TestDocument doc{96};
    PlateReadHost host;
    std::unique_ptr<CADInternal> app;
};

TEST_F(WellCellTest, CallModeDrawsBothDetectorBoxes)
{
    const QImage image = Draw(1, 2, 1);
    image.save(QString::fromStdString((Base() / "call.png").string()));
    // The lambdas below copy the colours through init captures because C++17 does not allow a
    // structured binding to be captured directly.
    for (auto [b, colour, other] : {std::tuple{0, kFamColour, kVicColour}, {1, kVicColour, kFamColour}}) {
        const CRect r = LineBox(0, b);
        const int area = r.Width() * r.Height();
        // More than half is enough, as the character in the box covers part of the fill. The zero
        // count of the other colour catches swapped boxes.
        EXPECT_GT(Count(image, r, [c = colour](QRgb p) { return Same(p, c); }), area / 2) << "box " << b;
        EXPECT_EQ(0, Count(image, r, [c = other](QRgb p) { return Same(p, c); })) << "box " << b;
    }
    // Nothing on a second line: the well has one marker.
    EXPECT_EQ(0, Count(image, LineBox(1, 0), [](QRgb p) { return Same(p, kFamColour); }));
}

TEST_F(WellCellTest, ValueModeDrawsOneBoxPerDetector)
{
    const QImage image = Draw(1, 2, 0);
    const CRect first = LineBox(0, 0), second = LineBox(1, 0);
    EXPECT_GT(Count(image, first, [](QRgb p) { return Same(p, kFamColour); }), first.Width() * first.Height() / 2);
    EXPECT_GT(Count(image, second, [](QRgb p) { return Same(p, kVicColour); }), second.Width() * second.Height() / 2);
}

TEST_F(WellCellTest, NothingButTheNameBeforeAnalysisOrInAnotherGrid)
{
    // The analysis has already run in SetUp, so the grid mode alone holds the drawing back. All
    // 22400 pixels must be untouched, which rules out the sample name too.
    for (int gridMode : {0, 4, -1}) {
        const QImage image = Draw(1, gridMode, 1);
        EXPECT_EQ(160 * 140, Count(image, CRect(0, 0, 160, 140), [](QRgb p) { return p == kUntouched; })) << gridMode;
    }
    // One past the last well of the 96-well plate, with the grid mode that does draw.
    const QImage outside = Draw(97, 2, 1);
    EXPECT_EQ(160 * 140, Count(outside, CRect(0, 0, 160, 140), [](QRgb p) { return p == kUntouched; }));
}

// Coordinates are in PDF points, 72 to the inch. Words fills this by position, so the field order
// matters.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// The words come back in pdftotext's output order. If the command prints nothing usable the result
// is empty, which the callers have to check. The path is put in single quotes and must not contain
// one itself.
std::vector<Word> Words(const std::filesystem::path& pdf)
{
    const auto result = orvex::testing::RunCommand("pdftotext -bbox '" + pdf.string() + "' -");
    std::vector<Word> words;
    // The pattern contains a parenthesis followed by a quote, which would end a plain raw string,
    // hence the "re" delimiter.
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), word);
         it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

TEST_F(WellCellTest, PrintedCallsInsideTheirCells)
{
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        const auto pdf = Base() / ("cells" + std::to_string(mode) + ".pdf");
        // Four cells of an inch at 300 dpi side by side.
        RECT cells[4];
        for (int i = 0; i < 4; ++i)
            cells[i] = RECT{300 + 300 * i, 300, 600 + 300 * i, 600};
        {
            // The writer and painter must be destroyed before Words runs, as that is what
            // completes the PDF on disk.
            QPdfWriter writer(QString::fromStdString(pdf.string()));
            writer.setResolution(300);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            CDC dc(&painter, true);
            host.gridMode = 2;
            SetMode(mode);
            for (int i = 0; i < 4; ++i) {
                orvex::ap::WellCell cell{&dc, cells[i], i + 1};
                app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
            }
        }
        const std::vector<Word> words = Words(pdf);
        ASSERT_FALSE(words.empty());
        const double scale = 72.0 / 300.0;
        // The page origin's offset, from the first sample name's left edge.
        double offset = -1;
        // Converts points back to dots: an xMin of 90 is 90 / 0.24 = 375 dots, an offset of 75
        // from the cell's left edge at 300. This takes in the text's indent as well as the page
        // margin. The -1 survives if "Sa" is missing, and the assertion then stops the test.
        for (const Word& w : words)
            if (w.text == "Sa")
                offset = w.xMin / scale - cells[0].left;
        ASSERT_GE(offset, 0);
        // Assigns a word by the horizontal centre of its box, without looking at y. Words outside
        // the four cells give -1 and are dropped.
        const auto cellOf = [&](const Word& w) {
            const double x = (w.xMin + w.xMax) / 2 / scale - offset;
            for (int i = 0; i < 4; ++i)
                if (x >= cells[i].left && x < cells[i].right)
                    return i;
            return -1;
        };
        std::vector<std::vector<std::string>> texts(4);
        // Keeps the output order, so the comparisons below check the sequence of texts as well as
        // their presence.
        for (const Word& w : words)
            if (const int c = cellOf(w); c >= 0)
                texts[static_cast<size_t>(c)].push_back(w.text);
        if (mode == 1) {
            // Call 0 is the VIC detector's (allele X), call 1 the FAM one's.
            EXPECT_EQ((std::vector<std::string>{"Sa", "U", "U", "D2"}), texts[0]);
            EXPECT_EQ((std::vector<std::string>{"Sb", "U", "U", "D1"}), texts[1]);
            EXPECT_EQ((std::vector<std::string>{"Sc", "U", "U", "Both"}), texts[2]);
            EXPECT_EQ((std::vector<std::string>{"Sd", "U", "U"}), texts[3]) << "an unread well shows no call";
        } else {
            EXPECT_EQ((std::vector<std::string>{"Sa", "U", "1.500", "N", "3.000"}), texts[0]);
            EXPECT_EQ((std::vector<std::string>{"Sd", "U", "N"}), texts[3]);
        }
    }
}

// On the screen a plate cell is narrow (83 x 78 pixels in a 1024-pixel
// window): a call that does not fit beside its two boxes is drawn smaller,
// whole, not cut to "Undetermine". Read back from a PDF page drawn as the
// screen is (96 dpi, not printing) with pdftotext.
TEST_F(WellCellTest, ALongCallIsDrawnWholeInANarrowCell)
{
    // Changed after SetUp has analysed, so the drawing has to take the call from the plate as it
    // stands now.
    host.plate.wells[1].markerCall[0] = kADCallUndetermined;
    host.plate.wells[2].markerCall[0] = kADCallNTC;
    const auto pdf = Base() / "narrow.pdf";
    // The cells share the edge at x = 183, so a text too long for the first would run into the
    // second.
    const RECT cells[2] = {RECT{100, 100, 183, 178}, RECT{183, 100, 266, 178}};
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        CDC dc(&painter);
        host.gridMode = 2;
        SetMode(1);
        for (int i = 0; i < 2; ++i) {
            orvex::ap::WellCell cell{&dc, cells[i], i + 1};
            app->DoCommand(nullptr, AP_EVENT_DRAWWELL, 0, reinterpret_cast<intptr_t>(&cell));
        }
    }
    const std::vector<Word> words = Words(pdf);
    const double scale = 72.0 / 96.0;
    double offset = -1;
    for (const Word& w : words)
        if (w.text == "Sa")
            offset = w.xMin / scale - cells[0].left;
    ASSERT_GE(offset, 0) << words.size();
    std::vector<std::string> texts;
    for (const Word& w : words) {
        texts.push_back(w.text);
        // A shortened text does not match here and would go unchecked, which is why both whole
        // words are looked up again after the loop.
        if (w.text == "Undetermined" || w.text == "NTC") {
            const int cell = w.text == "NTC" ? 1 : 0;
            EXPECT_LE(w.xMax / scale - offset, cells[cell].right + 0.5) << w.text << " stays in its cell";
            EXPECT_GE(w.xMin / scale - offset, cells[cell].left) << w.text;
        }
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Undetermined"), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "NTC"), texts.end()) << ::testing::PrintToString(texts);
}

} // namespace
