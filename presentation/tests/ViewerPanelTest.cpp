// The viewer page: its bands and graph rectangle, the host answers it asks
// for, its buffers, and what it prints.
#include "Dialog.h"
#include "HostOnlyQZ.h"
#include "IQZ.h"
#include "QZGraph.h"
#include "QZViewerPanel.h"
#include "RequestIds.h"
#include "TestEnvironment.h"
#include "TestSupport.h"
#include "PlugInModules.h"
#include "QZInternal.h"
#include "QZTabPanel.h"
#include "QZTestHost.h"
#include "Util.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace viewer_panel_test {

using orvex::testing::RecordingHost;
using qztest::HostOnlyQZ;

// A viewer as a derived one is made: its own creation handler makes the
// graph (and, when asked, a control strip) and chains to the base.
class TestViewer : public CQZViewerPanel {
public:
    TestViewer(CXDispatch* qz, CPresentationGraphics* pg, int controlWidth)
        : CQZViewerPanel(qz), m_pg(pg), m_controlWidth(controlWidth)
    {
        // The handler is registered in the constructor because Create sends WM_CREATE before it
        // returns. The base's OnCreate runs first, and -1 makes the creation fail before graph or
        // control exist.
        MapMessage(WM_CREATE, [this](WPARAM, LPARAM) {
            if (OnCreate() != 0)
                return LRESULT(-1);
            graph.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this, 1);
            graph.Initialize(m_pg, 2, this);
            // The strip gets its real size from MoveWindow; the layout reads its width to narrow
            // the graph and keeps its 90 pixels of height.
            if (m_controlWidth > 0) {
                DialogTemplate t;
                t.child = true;
                t.size = CSize(10, 10);
                control.SetTemplate(t);
                control.Create(0, this);
                control.MoveWindow(0, 0, m_controlWidth, 90, FALSE);
            }
            return LRESULT(0);
        });
        MapOnSize();
    }

    // Reports success without touching titles or buffers, so the tests alone decide what those
    // hold.
    bool Populate(POPULATE_REASON) override { return true; }
    CQZGraph* GetGraphPtr() override { return &graph; }
    // Null tells the layout that there is no strip, so the bands and graph reach to one pixel from
    // the right edge.
    CDialog* GetViewerControlPtr() override { return m_controlWidth > 0 ? &control : nullptr; }
    CString GetFooterDataLine() override { return dataLine; }
    // Left empty so that the end of the window deletes nothing: the viewers here belong to a
    // unique_ptr or the stack, and a second delete would corrupt the heap.
    void PostNcDestroy() override {}

    using CQZViewerPanel::GrowGraphBuffer;
    using CQZViewerPanel::GrowLabelBuffer;
    using CQZViewerPanel::m_bNeedsRefresh;
    using CQZViewerPanel::m_bPopulated;
    using CQZViewerPanel::m_BottomBandRect;
    using CQZViewerPanel::m_GraphRect;
    using CQZViewerPanel::m_LeftBandRect;
    using CQZViewerPanel::m_nGraphBufferSize;
    using CQZViewerPanel::m_nLabelBufferSize;
    using CQZViewerPanel::m_nWellCount;
    using CQZViewerPanel::m_pFileManager;
    using CQZViewerPanel::m_pGraphBuffer;
    using CQZViewerPanel::m_pLabelBuffer;
    using CQZViewerPanel::m_Selection;
    using CQZViewerPanel::m_strPanelTitle;
    using CQZViewerPanel::m_strXAxisTitle;
    using CQZViewerPanel::m_strYAxisTitle;
    using CQZViewerPanel::m_TitleBandRect;
    using CQZViewerPanel::RepaintAfterPopulate;

    CQZGraph graph;
    CDialog control;
    CString dataLine;

private:
    CPresentationGraphics* m_pg;
    int m_controlWidth;
};

class ViewerPanelTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        orvex::util::SetProgramPathForTesting(std::string(QZ_CHART_DIR) + "/OrvexK4Q");
        ASSERT_EQ(pg.INIT(QZ_CHART_DIR), 0);
        host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 384);
        // The file manager is a made-up address whose identity alone is checked; a test that makes
        // the viewer read its document needs a real one.
        host.AnswerData<KVR2FileManager*>(SH_CMD_GETFILEMANAGER, reinterpret_cast<KVR2FileManager*>(0x1000));
        host.On(SH_CMD_GETWELLTEXT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<CString*>(data) = wellsLine;
            return CXErr(0);
        });
        host.On(SH_CMD_GETTITLETEXT, [this](CXDispatch*, int32_t, intptr_t param, intptr_t size) {
            // The buffer is first filled with 'x', so text that is not terminated shows. "plate
            // 7.kvr" copies 11 characters and the terminator; a title of size characters or more
            // is cut without a terminator, which leaves ending the string to the viewer.
            std::memset(reinterpret_cast<char*>(param), 'x', static_cast<size_t>(size));
            std::memcpy(reinterpret_cast<char*>(param), title.c_str(), std::min(title.size() + 1, size_t(size)));
            return CXErr(0);
        });
        parent.Create(nullptr, CRect(0, 0, 700, 500), 0, true);
    }
    void TearDown() override
    {
        // The viewer goes before the parent window it is a child of and before the graphics object
        // its graph was initialised with.
        viewer.reset();
        parent.DestroyWindow();
        pg.RELEASE();
        orvex::util::SetProgramPathForTesting("");
    }

    // Each call replaces the fixture's viewer, so a reference from an earlier call is dead
    // afterwards. The new viewer is built before the old one is destroyed.
    TestViewer& Make(int controlWidth, CRect r = CRect(0, 0, 600, 400))
    {
        viewer = std::make_unique<TestViewer>(&qz, &pg, controlWidth);
        EXPECT_TRUE(viewer->Create("", WS_CHILD | WS_VISIBLE, r, &parent, 5, nullptr));
        viewer->m_strPanelTitle = "Amplification Plot";
        viewer->m_strXAxisTitle = "Cycle";
        viewer->m_strYAxisTitle = "Delta Rn";
        // The titles are set after Create, so the layout is run once more by hand.
        viewer->ManageGeometry();
        return *viewer;
    }

    RecordingHost host;
    HostOnlyQZ qz{&host};
    CPresentationGraphics pg;
    CWnd parent;
    std::unique_ptr<TestViewer> viewer;
    CString wellsLine = "Well: A1";
    std::string title = "plate 7.kvr";
};

TEST_F(ViewerPanelTest, ConstructionAsksTheHostForFileManagerAndWellCount)
{
    TestViewer& v = Make(0);
    // The counts cover Create and the layout as well as the constructor: each answer is asked for
    // once and kept.
    EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1);
    EXPECT_EQ(host.CountOf(SH_CMD_GETWELLCOUNT), 1);
    EXPECT_EQ(v.m_nWellCount, 384);
    EXPECT_EQ(v.m_pFileManager, reinterpret_cast<KVR2FileManager*>(0x1000));
    // The selection starts with 96 wells although the host answered 384.
    EXPECT_EQ(v.m_Selection.wellCount, 96);
    EXPECT_EQ(v.GetRows(), v.graph.GetRows());

    // A host that answers nothing leaves no file manager and no wells.
    RecordingHost silent;
    HostOnlyQZ quiet(&silent);
    // Not given a window, so this shows what the constructor alone leaves and what the answers are
    // before Create.
    TestViewer bare(&quiet, &pg, 0);
    EXPECT_EQ(bare.m_nWellCount, 0);
    EXPECT_EQ(bare.m_pFileManager, nullptr);
    EXPECT_EQ(bare.GetRows(), 0) << "no graph window yet";
    EXPECT_EQ(bare.GetProtocolCycleNumber(), 1);
    EXPECT_EQ(bare.GetFooterWellsLine(), "");
}

TEST_F(ViewerPanelTest, TitleAndCycleNumberAnswers)
{
    TestViewer& v = Make(0);
    v.m_strPanelTitle.clear();
    EXPECT_EQ(v.GetViewerPanelTitle(), "NULL");
    v.m_strPanelTitle = "Multicomponent";
    EXPECT_EQ(v.GetViewerPanelTitle(), "Multicomponent");

    // With 0 readings the answer is 1, the same as from a host that answers nothing; 1 and 40 come
    // back unchanged.
    for (int readings : {0, 1, 40}) {
        host.On(SH_CMD_GETPLATEINFO, [readings](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (param && data) {
                *reinterpret_cast<int*>(param) = readings;
                *reinterpret_cast<long*>(data) = 96;
            }
            return CXErr(0);
        });
        EXPECT_EQ(v.GetProtocolCycleNumber(), readings ? readings : 1) << readings;
    }
}

TEST_F(ViewerPanelTest, Need2PopulateSkipsOnlyPrintAndActivateOnceFilled)
{
    TestViewer& v = Make(0);
    const POPULATE_REASON reasons[] = {POPULATE_PRINT,     POPULATE_ACTIVATE,  POPULATE_ANALYSIS,
                                       POPULATE_SELECTION, POPULATE_DETECTORS, POPULATE_DETECTOR_CHOICE};
    struct Case {
        uint8_t populated, refresh;
        bool skipsPrintAndActivate;
    } cases[] = {{0, 1, false}, {0, 0, false}, {1, 1, false}, {1, 0, true}};
    // Four states times six reasons give 24 checks, and only two expect a skip: print and activate
    // with populated 1 and refresh 0.
    for (const Case& c : cases) {
        v.m_bPopulated = c.populated;
        v.m_bNeedsRefresh = c.refresh;
        for (POPULATE_REASON r : reasons) {
            const bool skipped = c.skipsPrintAndActivate && (r == POPULATE_PRINT || r == POPULATE_ACTIVATE);
            EXPECT_EQ(v.Need2Populate(r), !skipped) << int(c.populated) << int(c.refresh) << " reason " << r;
        }
    }
}

TEST_F(ViewerPanelTest, BuffersGrowAndRefuseBadSizes)
{
    TestViewer& v = Make(0);
    ASSERT_TRUE(v.GrowGraphBuffer(20, true));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(v.m_pGraphBuffer[i], 0.0f);
    v.m_pGraphBuffer[19] = 7.5f;
    // The address is kept to prove that a request for 10 floats, fewer than the 20 held, neither
    // reallocates nor shrinks.
    float* before = v.m_pGraphBuffer;
    ASSERT_TRUE(v.GrowGraphBuffer(10, false));
    EXPECT_EQ(v.m_pGraphBuffer, before);
    EXPECT_EQ(v.m_nGraphBufferSize, 20);
    EXPECT_EQ(v.m_pGraphBuffer[19], 7.5f) << "the larger buffer and its values stay";
    // Asking for 5 with clearing also resets index 19, so no old curve value survives behind the
    // requested length.
    ASSERT_TRUE(v.GrowGraphBuffer(5, true));
    EXPECT_EQ(v.m_pGraphBuffer[19], 0.0f) << "clearing reaches the whole capacity";

    ASSERT_TRUE(v.GrowLabelBuffer(8));
    v.m_pLabelBuffer[3] = 12;
    ASSERT_TRUE(v.GrowLabelBuffer(4));
    EXPECT_EQ(v.m_pLabelBuffer[3], 12);
    // Going from 8 to 9 replaces the buffer rather than extending it, so the 12 stored at index 3
    // is lost: values must be written after growing.
    ASSERT_TRUE(v.GrowLabelBuffer(9));
    EXPECT_EQ(v.m_nLabelBufferSize, 9);
    EXPECT_EQ(v.m_pLabelBuffer[3], 0) << "a new label buffer starts zeroed";

    // Zero, negative and huge counts are refused alike. 1000000000 floats would be 4000000000
    // bytes, more than a signed 32 bit number holds. A refusal leaves buffers and sizes as they
    // were.
    for (int bad : {0, -1, -1000000000, 1000000000}) {
        EXPECT_FALSE(v.GrowGraphBuffer(bad, true)) << bad;
        EXPECT_FALSE(v.GrowLabelBuffer(bad)) << bad;
        EXPECT_EQ(v.m_nGraphBufferSize, 20);
        EXPECT_EQ(v.m_nLabelBufferSize, 9);
    }
    EXPECT_EQ(v.m_pGraphBuffer[0], 0.0f);
}

TEST_F(ViewerPanelTest, GeometryPlacesBandsGraphAndControl)
{
    struct Case {
        CRect size;
        int controlWidth;
    } cases[] = {{CRect(0, 0, 600, 400), 0}, {CRect(0, 0, 600, 400), 150}, {CRect(0, 0, 320, 240), 0},
                 {CRect(0, 0, 320, 240), 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.Width() << "x" << c.size.Height() << " control " << c.controlWidth);
        TestViewer& v = Make(c.controlWidth, c.size);
        const int band = v.m_TitleBandRect.Height();
        const int left = v.m_LeftBandRect.Width();
        ASSERT_GT(band, 0);
        EXPECT_EQ(band % 2, 0) << "twice a text height";
        EXPECT_EQ(left, band) << "the same face turned";
        // The strip's width and one pixel come off the right: at 600 wide with a strip of 150 the
        // bands and graph end at 449.
        const int right = c.size.right - c.controlWidth - 1;
        EXPECT_EQ(v.m_TitleBandRect, CRect(left, 0, right, band));
        EXPECT_EQ(v.m_BottomBandRect, CRect(left + 1, c.size.bottom - band, right, c.size.bottom));
        EXPECT_EQ(v.m_LeftBandRect, CRect(0, band, left, c.size.bottom - band));
        CRect g;
        // Window rectangles come relative to the parent window here, so they can be compared with
        // the viewer's own band rectangles.
        v.graph.GetWindowRect(&g);
        EXPECT_EQ(g, CRect(left + 1, band + 1, right, c.size.bottom - band - 1));
        EXPECT_EQ(v.m_GraphRect, g);
        // The layout moves the strip but keeps its size: at 600 wide a strip of 150 stands from x
        // 450 to 600, level with the graph's top.
        if (c.controlWidth) {
            CRect k;
            v.control.GetWindowRect(&k);
            EXPECT_EQ(k, CRect(c.size.right - c.controlWidth, band + 1, c.size.right, band + 1 + 90));
        }
    }
}

struct Word {
    double x0, y0, x1, y1;
    std::string text;
    double cx() const { return (x0 + x1) / 2; }
};

// Pages count from 1, and the same number is given as first and last page, so words of other pages
// do not mix in.
std::vector<Word> PdfWords(const std::string& pdf, int page)
{
    const auto out = orvex::testing::RunCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                                std::to_string(page) + " '" + pdf + "' -");
    EXPECT_EQ(out.status, 0);
    std::vector<Word> words;
    const std::regex re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), re); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

const Word* Find(const std::vector<Word>& words, const std::string& text)
{
    for (const Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

TEST_F(ViewerPanelTest, PrintedPageHasTitlesOverAndUnderTheGraphAndFooterLines)
{
    struct Case {
        std::string dataLine;
        std::string file;
    } cases[] = {{"Selected Detector: FAM", "viewer_printed.pdf"}, {"", "viewer_printed_nodata.pdf"}};
    // The second case has no data line, so the well line must move up into the first footer place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestViewer& v = Make(120);
        v.dataLine = c.dataLine;
        CPrintInfo prep;
        v.OnPreparePrinting(&prep);
        EXPECT_EQ(prep.GetMaxPage(), 1u);
        host.ClearCalls();
        const std::string pdf = std::string(QZ_TEST_OUT) + "/" + c.file;
        ASSERT_TRUE(orvex::fw::PrintToPdf(
            pdf,
            [&](CDC& dc, CPrintInfo& info) {
                // Raised while printing so that a second page comes, though the viewer itself
                // prepares one.
                info.SetMaxPage(2);
                v.OnPrint(&dc, &info);
            },
            QPageSize::A4, 300));
        EXPECT_EQ(host.CountOf(SH_CMD_GETTITLETEXT), 1) << "page 1 only";

        const auto page1 = PdfWords(pdf, 1);
        // The renderer joins "fi" into one glyph: the word is found by its end.
        const Word* amp = nullptr;
        // The length is tested first because size() - 6 would wrap around for a shorter word. The
        // last match wins.
        for (const Word& w : page1)
            if (w.text.size() > 6 && w.text.compare(w.text.size() - 6, 6, "cation") == 0)
                amp = &w;
        const Word* plot = Find(page1, "Plot");
        const Word* cycle = Find(page1, "Cycle");
        const Word* well = Find(page1, "Well:");
        const Word* doc = Find(page1, "Document:");
        const Word* name = Find(page1, "plate");
        ASSERT_TRUE(amp && plot && cycle && well && doc && name);
        // A4 at 72 points an inch: the page rectangle is half an inch in on
        // the sides, so the graph's middle is about (595 + lw) / 2.
        const double middle = (amp->x0 + plot->x1) / 2;
        // The panel title's middle is taken from the start of its first word to the end of its
        // last, while the X title is a single word. Half the page is 297.5 points, so the range
        // checked next is 297.5 to 327.5.
        EXPECT_NEAR(middle, cycle->cx(), 2.0) << "both titles centred on the same band";
        EXPECT_GT(middle, 595.0 / 2) << "right of the page's middle by half the left band";
        EXPECT_LT(middle, 595.0 / 2 + 30);
        EXPECT_LT(amp->y1, cycle->y0);
        const double pageBottom = 842 - 72;
        const Word* data = Find(page1, "Selected");
        double first = well->y0;
        if (!c.dataLine.empty()) {
            ASSERT_TRUE(data);
            first = data->y0;
            EXPECT_LT(data->y0, well->y0);
        } else
            EXPECT_EQ(data, nullptr);
        EXPECT_NEAR(first, pageBottom, 4.0) << "the first footer line starts at the page rectangle's bottom";
        EXPECT_LT(well->y0, doc->y0);
        // The footer lines are a fifth of an inch apart, 14.4 points.
        EXPECT_NEAR(doc->y0 - well->y0, 72.0 / 5, 1.0);
        EXPECT_LE(cycle->y1, first + 0.5) << "the X title ends where the footer begins";
        EXPECT_NEAR(name->y0, doc->y0, 1.0);

        const auto page2 = PdfWords(pdf, 2);
        // Titles and well line are repeated on page 2, so only page 1 costs the host a title
        // request.
        EXPECT_NE(Find(page2, "Cycle"), nullptr);
        EXPECT_NE(Find(page2, "Well:"), nullptr);
        EXPECT_EQ(Find(page2, "Document:"), nullptr) << "no document line after page 1";
    }
}

TEST_F(ViewerPanelTest, DocumentTitleIsCutToItsBuffer)
{
    TestViewer& v = Make(0);
    // At 1000 characters the host fills the whole buffer and writes no terminator, so the viewer
    // has to end the text itself.
    title = std::string(1000, 'T');
    const std::string pdf = std::string(QZ_TEST_OUT) + "/viewer_long_title.pdf";
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { v.OnPrint(&dc, &info); }, QPageSize::A4,
                                      150));
    const auto words = PdfWords(pdf, 1);
    size_t longest = 0;
    // The letters may stand in one word with more around them, so the longest word holding "TTT"
    // is measured. 127 characters are what 128 bytes hold besides the terminator.
    for (const Word& w : words)
        if (w.text.find("TTT") != std::string::npos)
            longest = std::max(longest, w.text.size());
    EXPECT_GT(longest, 0u);
    EXPECT_LE(longest, 127u);
}

// The faces of a printed page as pdffonts lists them, without the subset
// tags ("ABCDEF+DejaVuSans" is "DejaVuSans").
std::set<std::string> PdfFaces(const std::string& pdf)
{
    const auto out = orvex::testing::RunCommand("pdffonts '" + pdf + "'");
    EXPECT_EQ(out.status, 0) << out.output;
    std::set<std::string> faces;
    std::istringstream lines(out.output);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.empty())
            continue; // the heading and its rule
        // The face name is the first column; with no space found the whole line is taken. The
        // names go into a set, so a face listed twice counts once.
        std::string name = line.substr(0, line.find(' '));
        if (const auto plus = name.find('+'); plus != std::string::npos)
            name.erase(0, plus + 1);
        faces.insert(name);
    }
    return faces;
}

// A face the program leaves unnamed is whatever the machine lists first (a
// serif face on a machine with more fonts, where the footer then overran its
// lines). The page is printed again by this program on fonts without the
// face the tests' look gives "Arial": every face on it is still the one that
// "Arial" finds there.
TEST_F(ViewerPanelTest, PrintedPageUsesOnlyTheFacesItNames)
{
    // The variable marks the second run: it only prints and notes the face, then returns. Without
    // this branch the child would start a child of its own.
    if (const char* out = std::getenv("QZ_PRINTED_FACES_PDF")) {
        TestViewer& v = Make(120);
        v.dataLine = "Selected Detector: FAM";
        ASSERT_TRUE(orvex::fw::PrintToPdf(out, [&](CDC& dc, CPrintInfo& info) { v.OnPrint(&dc, &info); },
                                          QPageSize::A4, 150));
        // The face that "Arial" finds is written beside the page, since only the child knows it.
        // Spaces go because the name is compared with the face names in the PDF, which have none:
        // "Liberation Sans" becomes "LiberationSans".
        orvex::testing::WriteAll(std::string(out) + ".face",
                                 QFontInfo(QFont("Arial")).family().remove(' ').toStdString());
        return;
    }
    std::string text = orvex::testing::ReadAll(orvex::testing::ProjectFontConfig());
    for (const std::string face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        const std::string glob = "<glob>/usr/share/fonts/truetype/dejavu/" + face + "</glob>";
        // Were the entry not found, nothing would be removed and the child would print with the
        // same fonts as this run, proving nothing.
        const auto at = text.find(glob);
        ASSERT_NE(at, std::string::npos) << face;
        text.erase(at, glob.size());
    }
    const std::string conf = (Base() / "fewer-fonts.conf").string();
    orvex::testing::WriteAll(conf, text);
    const std::string pdf = std::string(QZ_TEST_OUT) + "/viewer_printed_faces.pdf";
    // An old page is removed so that a child which prints nothing cannot pass on the last run's
    // output.
    std::filesystem::remove(pdf);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter limits the child to this test, and its error stream is joined to the output so a
    // failure can be shown.
    const auto child = orvex::testing::RunCommand(
        "ORVEX_TEST_FONTCONFIG='" + conf + "' QZ_PRINTED_FACES_PDF='" + pdf + "' '" + self +
        "' --gtest_filter=ViewerPanelTest.PrintedPageUsesOnlyTheFacesItNames 2>&1");
    ASSERT_EQ(child.status, 0) << child.output;
    const std::string arial = orvex::testing::ReadAll(pdf + ".face");
    EXPECT_EQ(arial, "LiberationSans") << "the metric face is what is left";
    EXPECT_EQ(PdfFaces(pdf), std::set<std::string>{arial});
}

// Dark pixels of an image inside r.
int Inked(const QImage& img, const CRect& r, QRect* box = nullptr)
{
    int n = 0;
    QRect b;
    // The rectangle is clipped to the image, and its right and bottom edges are not part of it.
    // Dark means a grey value below 100 of 255, so pale blended edges are not counted.
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                ++n;
                // A null QRect united with another gives the other, so the box starts at the first
                // dark pixel and stays null if there is none.
                b |= QRect(x, y, 1, 1);
            }
    if (box)
        *box = b;
    return n;
}

TEST_F(ViewerPanelTest, PrintedYTitleRunsUpTheLeftBand)
{
    TestViewer& v = Make(0);
    v.m_strYAxisTitle = "Delta Rn Delta Rn";
    QImage image(850, 1100, QImage::Format_RGB32);
    // 3937 dots a metre are 100 dots an inch (3937 x 0.0254 = 100.0), so half an inch is 50
    // pixels.
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    image.fill(Qt::white);
    {
        // The painter ends with this block, before the image is saved and measured.
        QPainter painter(&image);
        // The second argument marks the device as a printer; the screen tests leave it out.
        CDC printer(&painter, true);
        CPrintInfo info;
        v.OnPrint(&printer, &info);
    }
    image.save(QString::fromStdString(std::string(QZ_TEST_OUT) + "/viewer_printed.png"));
    // The page rectangle starts half an inch (50 pixels) in; the left band is
    // twice a 16 point line at 100 dpi, some 50 pixels wide.
    QRect box;
    ASSERT_GT(Inked(image, CRect(50, 100, 100, 950), &box), 50);
    EXPECT_GT(box.height(), 3 * box.width()) << "the title runs upwards";
    EXPECT_NEAR(box.center().y(), (50 + 1000) / 2, 40) << "centred on the band";
}

TEST_F(ViewerPanelTest, ScreenDrawingAndEmptyRectangles)
{
    TestViewer& v = Make(0);
    QImage image(600, 400, QImage::Format_RGB32);
    // Started black, so a pixel still black after the first call shows that nothing was drawn
    // there.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        CDC dc(&painter);
        CRect empty(0, 0, 0, 0);
        v.DoDraw(dc, empty);
    }
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0)) << "nothing for an empty rectangle";
    {
        QPainter painter(&image);
        CDC dc(&painter);
        CRect all(0, 0, 600, 400);
        v.DoDraw(dc, all);
    }
    const COLORREF back = GetSysColor(COLOR_SCROLLBAR);
    // This pixel lies in the corner beside the title band, where no text goes, so it shows the
    // page's background.
    EXPECT_EQ(image.pixel(3, 3), qRgb(GetRValue(back), GetGValue(back), GetBValue(back)));
    EXPECT_GT(Inked(image, v.m_TitleBandRect), 0) << "panel title";
    EXPECT_GT(Inked(image, v.m_BottomBandRect), 0) << "X title";
    EXPECT_GT(Inked(image, v.m_LeftBandRect), 0) << "Y title";

    // An empty text and an empty page leave the page alone.
    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    {
        QPainter painter(&blank);
        CDC dc(&painter, true);
        v.DrawRotatedText(dc, "", CRect(0, 0, 100, 100), 90, 0);
        CPrintInfo info;
        v.OnPrint(&dc, &info);
    }
    EXPECT_EQ(Inked(blank, CRect(0, 0, 100, 100)), 0);
}

// The page is drawn on an image kept from one paint to the next: each paint
// shows what that paint drew and nothing of the paints before it, also
// after the size changed.
TEST_F(ViewerPanelTest, EachScreenPaintShowsOnlyItsOwnDrawing)
{
    const auto paint = [](TestViewer& v, const CRect& r) {
        QImage image(700, 500, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        CDC dc(&painter);
        CRect area = r;
        v.DoDraw(dc, area);
        painter.end();
        return image;
    };
    struct Step {
        const char* title;
        CRect rect;
    };
    const Step steps[] = {
        {"Amplification Plot", CRect(0, 0, 600, 400)},
        {"Plot", CRect(0, 0, 600, 400)},      // a shorter title over the longer one
        {"Plot", CRect(10, 20, 310, 220)},    // smaller, elsewhere
        {"Second Plot", CRect(0, 0, 650, 450)}, // larger again
    };
    TestViewer& kept = Make(0);
    // One viewer takes all steps in turn and so carries its kept image along, while the new one
    // made for each step has no past. Equal pictures over the full 700 by 500, black surround
    // included, mean that the earlier paints left no trace.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        kept.m_strPanelTitle = step.title;
        const QImage shown = paint(kept, step.rect);
        auto fresh = std::make_unique<TestViewer>(&qz, &pg, 0);
        ASSERT_TRUE(fresh->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 400), &parent, 6, nullptr));
        fresh->m_strPanelTitle = step.title;
        fresh->m_strXAxisTitle = kept.m_strXAxisTitle;
        fresh->m_strYAxisTitle = kept.m_strYAxisTitle;
        fresh->ManageGeometry();
        EXPECT_TRUE(shown == paint(*fresh, step.rect));
    }
}

// Paint events a widget received.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget; true would swallow the paint being counted.
        return false;
    }
    int paints = 0;
};

// Requests and repaints delivered, as the program's loop delivers them.
void DeliverPaints()
{
    // Several rounds, because delivering one request can post another, such as a repaint, that a
    // later round has to deliver.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

int Unlike(const QImage& img, const CRect& r, QRgb colour)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x)
            n += img.pixel(x, y) != colour;
    return n;
}

// On screen the graph window paints itself over its rectangle of the page:
// the page leaves that rectangle to it, and draws the graph there only when
// the window is not showing.
TEST_F(ViewerPanelTest, ScreenPageLeavesTheGraphToItsWindow)
{
    TestViewer& v = Make(0);
    const COLORREF back = GetSysColor(COLOR_SCROLLBAR);
    const QRgb page = qRgb(GetRValue(back), GetGValue(back), GetBValue(back));
    const auto draw = [&v] {
        QImage image(600, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        CDC dc(&painter);
        CRect all(0, 0, 600, 400);
        v.DoDraw(dc, all);
        painter.end();
        return image;
    };
    CRect inside = v.m_GraphRect;
    inside.DeflateRect(1, 1);
    ASSERT_TRUE(v.graph.IsWindowVisible());
    EXPECT_EQ(Unlike(draw(), inside, page), 0) << "the page drew under the graph window";
    // Hiding the window moves the drawing of the graph to the page, in the same rectangle.
    v.graph.ShowWindow(SW_HIDE);
    EXPECT_GT(Unlike(draw(), inside, page), 0) << "no graph on the page without its window";
    // Printed, the graph is on the page whatever the window does.
    v.graph.ShowWindow(SW_SHOW);
    QImage printed(1000, 1000, QImage::Format_RGB32);
    printed.fill(Qt::white);
    {
        QPainter painter(&printed);
        CDC dc(&painter, true);
        CRect all(0, 0, 1000, 1000);
        v.DoDraw(dc, all);
    }
    // Only the middle of the page is looked at, away from titles and footer, so what is found
    // there is the graph.
    EXPECT_GT(Unlike(printed, CRect(300, 300, 700, 700), qRgb(255, 255, 255)), 0);
}

// After a refill the graph window alone repaints while the page around it
// shows what it showed; a changed title or size repaints the page.
TEST_F(ViewerPanelTest, ARefillRepaintsThePageOnlyWhenItChanged)
{
    TestViewer& v = Make(0);
    PaintCounter page(v.GetWidget()), graph(v.graph.GetWidget());
    DeliverPaints();
    // Without a first paint seen, the later counts of zero would prove nothing.
    ASSERT_GT(page.paints, 0) << "the page was never painted";
    const struct {
        const char* what;
        std::function<void(TestViewer&)> change;
        bool pageRepaints;
    } cases[] = {
        {"nothing but the curves", [](TestViewer&) {}, false},
        {"the panel title", [](TestViewer& t) { t.m_strPanelTitle = "Rn vs Cycle"; }, true},
        {"the X axis title", [](TestViewer& t) { t.m_strXAxisTitle = "Well Position"; }, true},
        {"the Y axis title", [](TestViewer& t) { t.m_strYAxisTitle = "Rn"; }, true},
        {"the size", [](TestViewer& t) { t.MoveWindow(0, 0, 500, 350, FALSE); }, true},
        {"nothing again", [](TestViewer&) {}, false},
    };
    // The cases share one viewer and build on each other: the last one passes only if the viewer
    // has taken the changed titles and size as its new state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        page.paints = graph.paints = 0;
        c.change(v);
        v.RepaintAfterPopulate();
        if (!c.pageRepaints) {
            EXPECT_EQ(graph.paints, 0) << "painted before the program was idle";
        }
        DeliverPaints();
        EXPECT_GT(graph.paints, 0);
        // Compared as a yes or no, since the number of paints depends on how the platform joins
        // them.
        EXPECT_EQ(page.paints > 0, c.pageRepaints);
    }
}

// A viewer that a module of its own derives, linking qz as a plug-in does:
// its own creation handler and message run, the base's layout places its
// graph, and the base's operations answer for it.
TEST_F(ViewerPanelTest, AViewerDerivedInAPlugInModuleRunsItsOwnTable)
{
    orvex::DlopenPlugInModules modules(QZ_PLUGIN_DIR);
    CString reason;
    orvex::PlugInModule* module = modules.Open(std::string(QZ_PLUGIN_DIR) + "/qztest_plugin_viewer.so", reason);
    ASSERT_NE(module, nullptr) << reason;
    using MakeFn = IPanel* (*)(IQZ*, CWnd*, const RECT*);
    // Entry gives an untyped address, so MakeFn must match the module's function by hand; nothing
    // checks the arguments.
    auto make = reinterpret_cast<MakeFn>(modules.Entry(module, "CreatePlugInViewer"));
    ASSERT_NE(make, nullptr);
    {
        // This block ends the presentation object, and DestroyWindow the viewer, before the module
        // is closed: the viewer's code and virtual table live in the module and must not be used
        // after it is unloaded.
        CQZInternal internal(&host, &pg);
        const CRect r(0, 0, 500, 300);
        IPanel* panel = make(&internal, &parent, &r);
        ASSERT_NE(panel, nullptr);
        // The cast across the module works only while both sides share the library's type
        // information; a module with its own separate copy of the class would give null.
        auto* viewer = dynamic_cast<CQZViewerPanel*>(panel);
        ASSERT_NE(viewer, nullptr) << "the module's viewer is the library's viewer";
        EXPECT_EQ(panel->SearchID(QZ_PANELID_APP_FIRST), panel);
        EXPECT_EQ(host.CountOf(SH_CMD_GETFILEMANAGER), 1) << "the base's constructor ran";
        EXPECT_EQ(viewer->GetViewerPanelTitle(), "NULL");
        panel->SendMessage(WM_USER + 7, 0, reinterpret_cast<LPARAM>("Plug-in Plot"));
        EXPECT_EQ(viewer->GetViewerPanelTitle(), "Plug-in Plot");

        ASSERT_NE(panel->GetGraphPtr(), nullptr);
        ASSERT_NE(panel->GetGraphPtr()->GetSafeHwnd(), nullptr) << "its own WM_CREATE made the graph";
        EXPECT_TRUE(panel->Activate());
        panel->MoveWindow(CRect(0, 0, 400, 250));
        CRect graph;
        panel->GetGraphPtr()->GetWindowRect(&graph);
        EXPECT_GT(graph.left, 0) << "left of it the Y title's band";
        EXPECT_GT(graph.top, 0);
        EXPECT_EQ(graph.right, 400 - 1);
        EXPECT_LT(graph.bottom, 250);
        EXPECT_FALSE(viewer->Need2Populate(POPULATE_ACTIVATE)) << "populated: activation does not refill";
        panel->DestroyWindow(); // the viewer goes with its window
    }
    modules.Close(module);
}

// The viewer in the view's skeleton: a main tab panel in the window that
// plays the document view, a Results tab panel in it, the viewer in that;
// laid out by the host's rules at two sizes, and drawn.
TEST_F(ViewerPanelTest, InTheViewSkeletonTheViewerFillsItsTab)
{
    for (CSize size : {CSize(800, 600), CSize(500, 360)}) {
        SCOPED_TRACE(size.cx);
        qztest::ViewerTestHost view;
        CQZInternal maker(&view, &pg);
        qztest::LayoutHostWindow window(view, size);
        const CRect r(0, 0, 50, 50);
        IPanel* p = nullptr;
        ASSERT_EQ(maker.CreateTabPanel(r, &window, &p), CXErr(0));
        auto* main = static_cast<CQZTabPanel*>(p);
        // The variable p is reused for each maker; the results panel put into it below must stay
        // there until it is added as the "Plate" tab.
        ASSERT_EQ(maker.CreateTabPanel(r, main, &p), CXErr(0));
        auto* results = static_cast<CQZTabPanel*>(p);
        viewer = std::make_unique<TestViewer>(&qz, &pg, 120);
        // Made without WS_VISIBLE, unlike in Make: whether it shows is left to the tab panel it is
        // added to.
        ASSERT_TRUE(viewer->Create("", WS_CHILD, r, results, 0xFFFF, nullptr));
        viewer->m_strPanelTitle = "Amplification Plot";
        viewer->m_strXAxisTitle = "Cycle";
        viewer->m_strYAxisTitle = "Delta Rn";
        ASSERT_EQ(maker.CreateResultsPanel(r, main, &p), CXErr(0));
        results->AddTab("Amplification Plot", viewer.get());
        main->AddTab("Results", results);
        main->AddTab("Plate", p);
        view.DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(main));

        const int beam = main->GetTabBeam().GetHeight();
        EXPECT_EQ(window.PlateGridRect(), CRect()) << "a graph tab leaves the grid hidden";
        EXPECT_EQ(window.MainPanelRect(), CRect(0, 0, size.cx, size.cy));
        CRect placed;
        results->GetWindowRect(&placed);
        EXPECT_EQ(placed, CRect(0, beam, size.cx, size.cy));
        viewer->GetWindowRect(&placed);
        // Relative to the results panel, which itself starts one strip height down in the main
        // panel. The viewer's own height is thus size.cy less two strips.
        EXPECT_EQ(placed, CRect(0, beam, size.cx, size.cy - beam));
        CRect graph;
        viewer->graph.GetWindowRect(&graph);
        EXPECT_EQ(graph, viewer->m_GraphRect);
        EXPECT_EQ(graph.right, size.cx - 120 - 1) << "the control strip on the right";
        EXPECT_EQ(graph.bottom, size.cy - 2 * beam - viewer->m_BottomBandRect.Height() - 1);
        CRect control;
        viewer->control.GetWindowRect(&control);
        EXPECT_EQ(control.left, size.cx - 120);

        window.GetWidget()->repaint();
        const QImage shot = window.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString(QZ_TEST_OUT) + "/view_skeleton_" + QString::number(size.cx) + ".png");
        const QRgb windowColour = qRgb(GetRValue(GetSysColor(COLOR_WINDOW)), GetGValue(GetSysColor(COLOR_WINDOW)),
                                       GetBValue(GetSysColor(COLOR_WINDOW)));
        CRgn first;
        main->GetTabBeam().GetTabRgn(0, &first);
        EXPECT_EQ(shot.pixel(first.Points()[1].x + 2, 2), windowColour) << "the current tab of the main strip";
        // The viewer's page is drawn: its graph area is not one flat colour.
        const QPoint graphOrigin(graph.left, 2 * beam + graph.top);
        // The picture is of the outer window, so both tab strips' heights are added to the graph's
        // top to find it. The pixel is taken two in from the edge.
        const QRgb corner = shot.pixel(graphOrigin + QPoint(2, 2));
        bool varied = false;
        for (int y = 0; y < graph.Height() && !varied; y += 3)
            for (int x = 0; x < graph.Width() && !varied; x += 3)
                varied = shot.pixel(graphOrigin + QPoint(x, y)) != corner;
        EXPECT_TRUE(varied);

        // To the Plate tab: the results panel shows the grid under the strip.
        main->GetTabBeam().SetCurSel(1);
        // The panel switches its page on this message, so it is sent by hand after the strip's
        // selection is set. Tab 1 is "Plate", counted from 0.
        main->SendMessage(WM_QZ_TABCHANGED, 1, 0);
        EXPECT_EQ(view.gridMode, 2);
        EXPECT_EQ(window.PlateGridRect(), CRect(0, beam, size.cx, size.cy));
        EXPECT_FALSE(results->IsWindowVisible());
        // The viewer is a child of the results panel in this round's window, so it must go before
        // that window does; left to TearDown it would outlive its parent.
        viewer.reset();
    }
}

} // namespace viewer_panel_test
