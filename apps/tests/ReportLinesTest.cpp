/*
 * Checks how report text is split into lines and pages, and how it looks once printed to PDF. The
 * first tests call the counting, formatting and thermal profile code directly, with no printing.
 * The later ones fill a Job's line list, print it through begin and page callbacks, then read the
 * PDF back as words or as a 72 dpi image. Positions go in as twips and come back as points, 20
 * twips to a point, measured from the paper's edge, so the half inch margin adds 36.
 */
#include "ReportLines.h"

#include "PdfWords.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

std::string Out(const std::string& name) { return std::string(APPS_TEST_OUT) + "/" + name; }

TEST(ReportLines, EachKindTakesItsLines)
{
    // With advance false, plain and bold texts take no line, so the next entry shares theirs. A
    // section takes two lines and a third when it advances, while bands (0) and row ends (2)
    // ignore the flag.
    const struct {
        int kind;
        bool advance;
        int32_t lines;
    } cases[] = {
        {RPT_PLAIN, false, 0}, {RPT_PLAIN, true, 1},   {RPT_BOLD, false, 0},         {RPT_BOLD, true, 1},
        {RPT_BAND, false, 0},  {RPT_BAND, true, 0},    {RPT_SECTION, false, 2},      {RPT_SECTION, true, 3},
        {RPT_TABLE_HEADING, true, 1}, {RPT_ROW_END, false, 2}, {RPT_ROW_END, true, 2},
    };
    ReportLineList list;
    int64_t sum = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(CReportPrinter::CountLines(c.kind, c.advance), c.lines) << c.kind << " " << c.advance;
        // The same cases go into a list, so its running total is checked against the single
        // counts, 12 lines in all.
        list.Add(0, "x", c.kind, c.advance);
        sum += c.lines;
    }
    list.AddSwatch(RGB(1, 2, 3));
    EXPECT_EQ(list.Count(), sum) << "a swatch takes no line";
}

TEST(ReportLines, PageGeometryNeverDividesByZero)
{
    CReportPrinter printer;
    // Before MeasurePage the page counts as one line long, which is why 3 lines below give 3
    // pages.
    EXPECT_EQ(printer.LinesPerPage(), 1) << "nothing measured yet";
    EXPECT_EQ(printer.PageCount(0), 0);
    EXPECT_EQ(printer.PageCount(3), 3);
    // A line count past 16 bits still gives whole pages.
    EXPECT_EQ(printer.PageCount(100000), 100000);
}

TEST(ReportLines, StepTexts)
{
    // Inputs are tenths of a degree and seconds; a part that is zero is left out, and two zeros
    // give an empty text. The sign has to survive a zero whole part: -5 tenths is -0.5, though -5
    // / 10 is 0 in integers. The literals are split before "C" because C is a hex digit and would
    // be read as part of the \xB0 escape.
    const struct {
        int tenths, seconds;
        const char* increment;
    } increments[] = {
        {0, 0, ""},           {-5, 0, "-0.5 \xC2\xB0" "C"}, {25, 0, "2.5 \xC2\xB0" "C"},
        {0, 75, "1:15"},      {0, -5, "-0:05"},             {-12, -61, "-1.2 \xC2\xB0" "C; -1:01"},
    };
    for (const auto& c : increments)
        EXPECT_EQ(ReportAutoIncrementText(c.tenths, c.seconds), c.increment) << c.tenths << " " << c.seconds;
    // Seconds are padded to two digits and minutes are not: 75 = 1 * 60 + 15 gives 1:15.
    EXPECT_EQ(ReportHoldTimeText(75), "1:15");
    EXPECT_EQ(ReportHoldTimeText(600), "10:00");
    EXPECT_EQ(ReportHoldTimeText(15), "0:15");
    EXPECT_EQ(ReportTemperatureText(500), "50.0 \xC2\xB0" "C");
    EXPECT_EQ(ReportTemperatureText(955), "95.5 \xC2\xB0" "C");
}

TEST(ReportLines, ThermalProfileLines)
{
    // Fields not set below keep the struct's defaults, and the expected texts depend on them:
    // steps without a ramp print 100, and those without increments print an empty text.
    TAGTPROTOCOL p;
    p.stageCount = 2;
    p.stages[0].repetitions = 1;
    p.stages[0].stepCount = 1;
    p.stages[0].steps[0].temperature = 500;
    p.stages[0].steps[0].holdTime = 120;
    p.stages[1].repetitions = 40;
    p.stages[1].stepCount = 2;
    p.stages[1].steps[0].temperature = 950;
    p.stages[1].steps[0].holdTime = 15;
    // A ramp of zero prints as Auto instead of a number.
    p.stages[1].steps[0].ramp = 0;
    p.stages[1].steps[1].temperature = 600;
    p.stages[1].steps[1].holdTime = 75;
    p.stages[1].steps[1].extensionTemp = -5;
    ReportLineList lines;
    // The six columns start at 180 and lie 1000 apart, a sixth of the width 6000 passed here.
    AppendThermalProfileLines(lines, p, 6000);
    EXPECT_EQ(lines.Count(), 3 + 3) << "a heading box of three lines, one line per step";
    std::vector<std::string> texts;
    for (const ReportLine& l : lines.Lines())
        texts.push_back(std::to_string(l.x) + " " + l.text);
    // Texts are compared in the order they were added, not from left to right, so Repeat (3180)
    // comes before Temperature (1180). Stage number and repeat count appear only on a stage's
    // first step, so the last row has four texts instead of six.
    const std::vector<std::string> expected = {
        "180 Stage", "1180 Temperature", "2180 Time", "3180 Repeat", "4180 Ramp Rate", "5180 Auto Increment",
        "180 1", "3180 1", "1180 50.0 \xC2\xB0" "C", "2180 2:00", "4180 100", "5180 ",
        "180 2", "3180 40", "1180 95.0 \xC2\xB0" "C", "2180 0:15", "4180 Auto", "5180 ",
        "1180 60.0 \xC2\xB0" "C", "2180 1:15", "4180 100", "5180 -0.5 \xC2\xB0" "C"};
    EXPECT_EQ(texts, expected);
}

// A job the way the reports print: fonts, page set-up and metrics at the
// beginning; each page walks the whole list in twips.
struct Job {
    CReportPrinter printer;
    ReportLineList lines;
    // Set while Print runs; stays 0 until then.
    int32_t pages = 0;
    // Set this before Print, which hands it to PreparePage at the start and again for each page.
    bool landscape = false;

    bool Print(const std::string& pdf, QPageSize::PageSizeId size, bool gray = false)
    {
        const orvex::fw::PrintFn begin = [&](CDC& dc, CPrintInfo& info) {
            printer.CreateFonts();
            printer.PreparePage(&dc, &info, landscape);
            printer.MeasurePage(&dc);
            // Must follow MeasurePage: unmeasured, a page holds one line, and a list of 45 lines
            // would ask for 45 pages.
            pages = printer.PageCount(lines.Count());
            info.SetMaxPage(pages);
        };
        const orvex::fw::PrintFn page = [&](CDC& dc, CPrintInfo& info) {
            printer.PreparePage(&dc, &info, landscape);
            printer.MeasurePage(&dc);
            // One unit is now 1/1440 inch, so an x of 3000 lands 150 points from the margin.
            dc.SetMapMode(MM_TWIPS);
            printer.BeginPage(&dc, static_cast<int32_t>(info.m_nCurPage));
            printer.PrintLines(lines);
            printer.PrintFooter(&dc, "Run 7", static_cast<int32_t>(info.m_nCurPage));
            // The pages share the fonts made in begin, so they may go only after the last page has
            // drawn its footer.
            if (info.m_nCurPage == info.GetMaxPage())
                printer.DeleteFonts(&dc);
        };
        return orvex::fw::PrintToPdf(pdf, page, size, 300, begin, gray);
    }
};

TEST(ReportLines, PagesCutTheStreamAtLinesPerPage)
{
    Job job;
    job.lines.Add(0, "Top", RPT_SECTION, true); // lines 0..2, text on line 1
    for (int i = 0; i < 40; ++i) {
        // No advance here, so each bold value shares its line with the plain text added next.
        job.lines.Add(3000, "v" + std::to_string(i), RPT_BOLD, false);
        job.lines.Add(0, "r" + std::to_string(i), RPT_PLAIN, true); // line 3 + i
    }
    // A row end takes two lines, 43 and 44, which brings the total to 3 + 40 + 2 = 45.
    job.lines.Add(0, "Tail", RPT_ROW_END, false); // line 43
    const std::string pdf = Out("report-lines.pdf");
    ASSERT_TRUE(job.Print(pdf, QPageSize::A6));

    // A6: 148 mm high, less an inch: 6950 twips, 27 lines a page.
    EXPECT_EQ(job.printer.Height(), 6950);
    // A line is 250 twips (12.5 points) high, and 6950 / 250 = 27.8 is cut to 27 whole lines.
    EXPECT_EQ(job.printer.LinesPerPage(), 27);
    EXPECT_EQ(job.lines.Count(), 45);
    EXPECT_EQ(job.pages, 2);
    ASSERT_EQ(aptest::PdfPageCount(pdf), 2);

    const auto words = aptest::ReadPdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const auto at = [&](const std::string& text, int line, int page, double x) {
        const auto found = aptest::FindWords(words, text);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(found[0].page, page) << text;
        EXPECT_NEAR(found[0].xMin, x, 1.0) << text;
        EXPECT_NEAR(found[0].yMin, 36.0 + 12.5 * (line - 27 * (page - 1)), 2.0) << text;
    };
    at("Top", 1, 1, 36);
    at("r0", 3, 1, 36);
    at("v0", 3, 1, 36 + 150);
    at("r23", 26, 1, 36);
    at("r24", 27, 2, 36); // page 2 starts at line L
    at("v24", 27, 2, 186);
    at("Tail", 43, 2, 36);
    for (int page = 1; page <= 2; ++page) {
        // The page number ends the footer, so the last match is taken as its right end and "Run"
        // as its left.
        const auto footer = aptest::FindWords(words, std::to_string(page), page);
        ASSERT_FALSE(footer.empty());
        const auto title = aptest::FindWords(words, "Run", page);
        ASSERT_EQ(title.size(), 1u);
        // Centred in the half inch under the printable area.
        EXPECT_NEAR((title[0].xMin + footer.back().xMax) / 2, title[0].pageWidth / 2, 1.0);
        EXPECT_NEAR((title[0].yMin + title[0].yMax) / 2, title[0].pageHeight - 18, 2.0);
    }
}

// The boxes and bands in their grays, on colour and on grayscale paper;
// a swatch keeps its colour only in colour.
TEST(ReportLines, BoxesBandsAndSwatches)
{
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "grayscale" : "colour");
        Job job;
        job.landscape = true;
        job.lines.Add(180, "Heading", RPT_SECTION, true); // box over lines 0.5 .. 2.5
        job.lines.AddSwatch(RGB(0, 0, 255));                // line 3
        job.lines.Add(540, "Swatched", RPT_PLAIN, true);
        job.lines.Add(0, "", RPT_BAND, false); // band over line 4
        job.lines.Add(180, "Banded", RPT_PLAIN, true, RGB(255, 0, 0));
        const std::string pdf = Out(gray ? "report-boxes-gray.pdf" : "report-boxes.pdf");
        ASSERT_TRUE(job.Print(pdf, QPageSize::A5, gray));
        EXPECT_EQ(aptest::PdfPageSize(pdf, 1), "595x420") << "A5 landscape";
        const std::string png = Out(gray ? "report-boxes-gray" : "report-boxes");
        // Needs pdftoppm on the path. With -singlefile the image is named exactly png + ".png",
        // without a page number.
        ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
        const QImage page(QString::fromStdString(png + ".png"));
        ASSERT_FALSE(page.isNull());
        // At 72 dpi a point is a pixel: line i's top at 36 + 12.5 i.
        const auto pixel = [&](double x, double line) {
            return page.pixelColor(static_cast<int>(x), static_cast<int>(36 + 12.5 * line));
        };
        // x = 300 lies well to the right of the short texts, so the sample hits the fill and not a
        // letter.
        EXPECT_EQ(pixel(300, 2.0).name().toStdString(), "#808080") << "section box";
        EXPECT_EQ(pixel(300, 0.2).name().toStdString(), "#ffffff") << "above the box";
        EXPECT_EQ(pixel(300, 4.5).name().toStdString(), "#c0c0c0") << "band";
        EXPECT_EQ(pixel(300, 5.5).name().toStdString(), "#ffffff") << "under the band";
        // 45 is the margin plus 180 twips (9 points); the text beside the swatch starts at 540
        // twips, x = 63.
        const QColor swatch = pixel(45, 3.5);
        if (gray)
            EXPECT_TRUE(swatch.red() == swatch.green() && swatch.green() == swatch.blue()) << swatch.name().toStdString();
        else
            EXPECT_EQ(swatch.name().toStdString(), "#0000ff");
        EXPECT_EQ(pixel(30, 3.5).name().toStdString(), "#ffffff") << "left of the swatch";
    }
}

} // namespace

namespace {

// The right end of the dark pixels of a page's row band, at 72 dpi.
int InkRightEnd(const std::string& png, double yFrom, double yTo)
{
    // An image that fails to load has height 0, so the loop never runs and the result is -1, as
    // for a band without ink.
    const QImage page(QString::fromStdString(png));
    int right = -1;
    for (int y = static_cast<int>(yFrom); y < static_cast<int>(yTo) && y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 160)
                right = std::max(right, x);
    return right;
}

} // namespace

// A header value that would run off the paper (a long file name) moves left
// to show whole, clear of its label; one too long even for that ends with
// an ellipsis at the printable edge; one that only reaches into the margin
// keeps its place.
TEST(ReportLines, TextsThatWouldRunOffThePaperShowWholeOrEndInAnEllipsis)
{
    struct Case {
        const char* what;
        int kind;
        const char* text;
        enum { Kept, Moved, Cut } where;
    };
    const Case cases[] = {
        {"plain value", RPT_PLAIN, "ad1.kvr (Allelic Discrimination)", Case::Moved},
        {"bold value", RPT_BOLD, "Bench 3 overnight genotyping of plate 12.kvr (Allelic Discrimination)", Case::Moved},
        {"row end", RPT_ROW_END, "Bench 3 overnight genotyping of plate 12.kvr (Allelic Discrimination)", Case::Moved},
        {"too long for the line", RPT_PLAIN,
         "Bench 3 overnight genotyping of plate 12 of the second series of runs, repeated, with the long name it "
         "was given.kvr (Allelic Discrimination)",
         Case::Cut},
        {"into the margin only", RPT_PLAIN, "Allelic Discriminations", Case::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.lines.Add(0, "File:", RPT_BOLD, false);
        // The header's value column on A4 paper (5W/6).
        job.lines.Add(8720, c.text, c.kind, true);
        // The index comes from the element's address, so c must stay a reference into cases. It
        // gives each case its own files.
        const std::string name = std::string("report-clip-") + std::to_string(&c - cases);
        const std::string pdf = Out(name + ".pdf");
        ASSERT_TRUE(job.Print(pdf, QPageSize::A4));
        const auto words = aptest::ReadPdfWords(pdf);
        const auto label = aptest::FindWords(words, "File:");
        ASSERT_EQ(label.size(), 1u);
        std::string shown;
        double left = 1e9, right = 0, top = 0, bottom = 0;
        for (const auto& w : words)
            if (w.text != "File:" && std::fabs(w.yMin - label[0].yMin) < 1) { // the header's line, not the footer
                // Joining with single spaces rebuilds the text for the comparisons below, so the
                // case texts must not contain double spaces.
                shown += (shown.empty() ? "" : " ") + w.text;
                left = std::min(left, w.xMin);
                right = std::max(right, w.xMax);
                top = w.yMin, bottom = w.yMax;
            }
        // The page as drawn ends its ink where its words end.
        ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + Out(name) + "'").c_str()), 0);
        // At 72 dpi a pixel is a point, so image columns and word positions compare directly.
        EXPECT_NEAR(InkRightEnd(Out(name + ".png"), top, bottom), right, 2.0);
        // Only a text that fits the paper where it stands reaches into the margin.
        EXPECT_EQ(aptest::InkOutsidePrintableWidth(pdf).empty(), c.where != Case::Kept);
        EXPECT_GT(left, label[0].xMax) << "over its label";
        // 595 points is the width of A4.
        EXPECT_LE(right, 595.0) << "off the paper";
        switch (c.where) {
        case Case::Kept:
            // 8720 twips are 436 points, plus the margin of 36.
            EXPECT_NEAR(left, 36 + 436, 1.0) << "the text starts at its place";
            EXPECT_EQ(shown, c.text);
            break;
        case Case::Moved:
            // Uses the same tolerance of one point as the kept case, so no position can pass as
            // both kept and moved.
            EXPECT_LT(left, 36 + 436 - 1.0) << "not moved";
            EXPECT_EQ(shown, c.text) << "not whole";
            break;
        case Case::Cut:
            // These bytes are the ellipsis in UTF-8. Only its presence is tested here; the
            // printable width check above covers where the text ends.
            EXPECT_NE(shown.find("\xE2\x80\xA6"), std::string::npos) << "no ellipsis: " << shown;
            break;
        }
    }
}
