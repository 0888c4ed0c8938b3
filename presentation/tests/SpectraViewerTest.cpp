// The raw spectra viewer: the slider and its labels for each kind of
// document, the reading drawn, the display options of pure dye documents,
// the empty plot, the picture and the printed footer.
#include "QZSpectraViewer.h"
#include "Util.h"
#include "UtilTypes.h"
#include "ViewerFixture.h"
#include "WellRecord.h"

#include <QLineEdit>
#include <QSlider>

#include <cmath>

namespace {

using namespace qztest;

// Makes spectra viewers on the fixture's document and plays the host that gives out sample names.
// The helpers read the plot through the same static data callback the graph uses, so the tests see
// the values that would be drawn.
class SpectraViewerTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // param is the well number, counted from 1. A number out of range or a null record is left
        // alone but still answered with 0. The names are looked up at call time, so a test may
        // fill samples after SetUp, as long as the viewer has not asked yet.
        host.On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (data && param >= 1 && param <= wells) {
                auto* w = reinterpret_cast<TAGWELL*>(data);
                const std::string name = samples.count(int(param)) ? samples[int(param)] : "";
                // A name too long for the field is cut and still terminated.
                std::snprintf(w->sampleName, sizeof w->sampleName, "%s", name.c_str());
            }
            return CXErr(0);
        });
    }
    void TearDown() override
    {
        // The reader is installed for the whole process, so one set by a test must not stay for
        // the next.
        SetCalibrationDyeListReader(nullptr);
        ViewerTest::TearDown();
    }

    // Filter values of well w in reading f as stored (values 24 to 27):
    // 1000 w + 10 f + i for position i.
    static std::array<uint16_t, 4> Reading(int f, int w)
    {
        // Wells count from 1 and readings from 0, so well 3 in the first reading gives 3000 to
        // 3003. The remainder by 60 keeps high well numbers inside 16 bits: the largest base is
        // 59000.
        return {uint16_t(1000 * (w % 60) + 10 * f), uint16_t(1000 * (w % 60) + 10 * f + 1),
                uint16_t(1000 * (w % 60) + 10 * f + 2), uint16_t(1000 * (w % 60) + 10 * f + 3)};
    }
    CQZSpectraViewer* MakeSpectra(std::initializer_list<int> selected, const char* assay = "AbsQ")
    {
        // Exactly four characters are copied, without a terminator, so assay must have at least
        // four. This comes before the viewer is made, since its controls depend on the kind of
        // document.
        std::memcpy(doc.GetHeader().m_AssayType, assay, 4);
        auto* v = Make<CQZSpectraViewer>(&IQZ::CreateSpectralViewer);
        ONSELECTWELL s = Selection(selected);
        v->OnSelectWell(&s, true);
        return v;
    }
    static CQZSpectraViewerControl& Control(CQZSpectraViewer* v)
    {
        return *static_cast<CQZSpectraViewerControl*>(v->GetViewerControlPtr());
    }
    static double Value(CQZSpectraViewer* v, int row, int column)
    {
        // A value no test expects, so that a callback that writes nothing is noticed.
        double out = -1e300;
        // The last argument carries the viewer itself, because the callback is static and has no
        // object of its own.
        CQZSpectraViewer::GetDataCallback(static_cast<int16_t>(row), static_cast<int16_t>(column), &out,
                                          reinterpret_cast<intptr_t>(v));
        return out;
    }
    // One well's values in plotting order, which is the reverse of the order they are stored in.
    static std::array<double, 4> Row(CQZSpectraViewer* v, int row)
    {
        return {Value(v, row, 0), Value(v, row, 1), Value(v, row, 2), Value(v, row, 3)};
    }
    static bool Shown(CQZSpectraViewer* v, int id) { return Control(v).GetDlgItem(id)->IsWindowVisible() != 0; }
    static void Click(CQZSpectraViewer* v, int id)
    {
        QTest::mouseClick(Control(v).GetDlgItem(id)->GetWidget(), Qt::LeftButton);
    }
    // Sample names by well number. A well not listed here has an empty name.
    std::map<int, std::string> samples;
};

TEST_F(SpectraViewerTest, SliderRunsOverTheReadingsAndPicksOne)
{
    SetReadings(40, &Reading);
    CQZSpectraViewer* v = MakeSpectra({3, 5});
    EXPECT_EQ(v->SearchID(1), v);
    EXPECT_EQ(v->GetViewerPanelTitle(), "Raw Data");
    CQZSpectraViewerControl& c = Control(v);
    EXPECT_EQ(c.m_Slider.GetRangeMin(), 1);
    EXPECT_EQ(c.m_Slider.GetRangeMax(), 40);
    EXPECT_TRUE(c.m_Slider.IsWindowEnabled());
    EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_LEFT), "1");
    EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_MIDDLE), "Cycle");
    EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_RIGHT), "40");
    EXPECT_TRUE(Shown(v, IDC_QZ_SPECTRA_CYCLE_LABEL));
    EXPECT_FALSE(Shown(v, IDC_QZ_SPECTRA_NORMALIZED));
    // One row for each selected well, in order: row 0 is well 3 and row 1 is well 5.
    ASSERT_EQ(v->GetRows(), 2);
    // Reading 1, in reverse column order.
    EXPECT_EQ(Row(v, 0), (std::array<double, 4>{3003, 3002, 3001, 3000}));

    // The user moves the slider to 12.
    qobject_cast<QSlider*>(c.m_Slider.GetWidget())->setValue(12);
    // The slider counts from 1 and the viewer from 0. For well 5 the values now start at 5000 + 10
    // * 11 = 5110, and the first column holds the last of them, 5113.
    EXPECT_EQ(v->GetCurrentReading(), 11);
    EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_READING), "12");
    EXPECT_EQ(v->GetFooterDataLine(), "Reading: 12");
    EXPECT_EQ(Row(v, 1), (std::array<double, 4>{5113, 5112, 5111, 5110}));
    // The reading stays over a refill.
    v->Populate(POPULATE_ANALYSIS);
    EXPECT_EQ(Row(v, 1)[0], 5113);
    // A reading the document lacks draws zeros for every well.
    v->ShowReading(41);
    // The wells keep their rows, so the plot does not fall back to its empty form.
    EXPECT_EQ(v->GetRows(), 2);
    EXPECT_EQ(Row(v, 0), (std::array<double, 4>{0, 0, 0, 0}));
}

TEST_F(SpectraViewerTest, ReadingCountsTheHostGivesKeepTheSliderAtLeastOne)
{
    SetReadings(2, &Reading);
    struct Case {
        int answered, max;
        // The maximum is the host's answer but at least 1, and the slider is enabled only when
        // there is more than one reading to choose from: 1 leaves it disabled.
        bool enabled;
    } cases[] = {{0, 1, false}, {-5, 1, false}, {1, 1, false}, {100000, 100000, true}};
    CQZSpectraViewer* v = MakeSpectra({1});
    for (const Case& k : cases) {
        // Changes what the host answers, not the two readings stored in the document. The Populate
        // that follows must ask again.
        readings = k.answered;
        v->Populate(POPULATE_ANALYSIS);
        EXPECT_EQ(Control(v).m_Slider.GetRangeMax(), k.max) << k.answered;
        EXPECT_EQ(Control(v).m_Slider.IsWindowEnabled() != 0, k.enabled) << k.answered;
    }
}

TEST_F(SpectraViewerTest, PlateReadsNameTheirReadings)
{
    SetReadings(2, &Reading);
    struct Case {
        int pre, post;
        const char *left, *right;
    } cases[] = {{1, 1, "Pre-read", "Post-read"}, {1, 0, "Pre-read", ""}, {0, 1, "Post-read", ""}, {0, 0, "", ""}};
    for (const Case& k : cases) {
        // The flags are set before the viewer is made, and each case gets a new viewer.
        doc.SetPrePostFlags(k.pre, k.post);
        CQZSpectraViewer* v = MakeSpectra({1}, "AllD");
        CQZSpectraViewerControl& c = Control(v);
        EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_LEFT), k.left) << k.pre << k.post;
        EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_MIDDLE), "Reading");
        EXPECT_EQ(c.GetDlgItemText(IDC_QZ_SPECTRA_RIGHT), k.right);
        EXPECT_FALSE(Shown(v, IDC_QZ_SPECTRA_CYCLE_LABEL));
        EXPECT_FALSE(Shown(v, IDC_QZ_SPECTRA_READING));
        EXPECT_TRUE(Shown(v, IDC_QZ_SPECTRA_SLIDER));
        v->DestroyWindow();
    }
}

TEST_F(SpectraViewerTest, NoWellWithDataGivesTwelveRowsOfZeros)
{
    SetReadings(3, &Reading);
    CQZSpectraViewer* v = MakeSpectra({});
    // A fixed size for the empty plot, unrelated to the three readings set above.
    ASSERT_EQ(v->GetRows(), 12);
    ASSERT_EQ(v->GetCols(), 4);
    for (int r = 0; r < 12; ++r)
        EXPECT_EQ(Row(v, r), (std::array<double, 4>{0, 0, 0, 0}));
    // This is the largest float. Writing it as a float and then widening it matches a value that
    // was stored as a float, so the comparison can be exact.
    EXPECT_EQ(v->GetGraphPtr()->GetSpecialMin(), double(3.40282347e38f)) << "the data flag is set";
}

TEST_F(SpectraViewerTest, PureDyeOptionsNormalizeCentreAndShowTheCalibration)
{
    WriteRegistryDWORD(true, "Power User", 1);
    // Wells 1 to 3: one reading each.
    SetReadings(1, [](int, int w) {
        // The peaks are 400, 80 and 5, which are the divisors when normalizing. The third spectrum
        // is flat and becomes all ones.
        const std::array<uint16_t, 4> spectra[] = {{100, 400, 200, 50}, {10, 20, 40, 80}, {5, 5, 5, 5}};
        return w <= 3 ? spectra[w - 1] : std::array<uint16_t, 4>{1, 1, 1, 1};
    });
    // Well 3 is left without a name on purpose, so no calibration entry can match it.
    samples = {{1, "FAM"}, {2, "ROX"}};
    SetCalibrationDyeListReader([](const CString&, CObList& list) {
        // FAM appears twice with different indexes. The 99 would show up in row 0 if the wrong
        // entry were taken.
        for (auto [name, index, a] : {std::tuple{"FAM", 0, 8.0f}, {"ROX", 1, 3.0f}, {"FAM", 1, 99.0f}}) {
            auto* e = new CDyeListEntry;
            e->m_Name = name;
            e->m_Index = index;
            e->m_Values[0] = a, e->m_Values[1] = 2 * a, e->m_Values[2] = 3 * a, e->m_Values[3] = 4 * a;
            list.push_back(e);
        }
        return true;
    });
    CQZSpectraViewer* v = MakeSpectra({1, 2, 3}, "PDye");
    EXPECT_FALSE(Shown(v, IDC_QZ_SPECTRA_SLIDER));
    EXPECT_TRUE(Shown(v, IDC_QZ_SPECTRA_NORMALIZED));
    EXPECT_TRUE(Shown(v, IDC_QZ_SPECTRA_MEAN_CENTERED));
    EXPECT_TRUE(Shown(v, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION));

    Click(v, IDC_QZ_SPECTRA_NORMALIZED);
    // Each value is divided by the well's peak: 100, 400, 200, 50 over 400 gives 0.25, 1, 0.5,
    // 0.125, read here in reverse.
    EXPECT_EQ(Row(v, 0), (std::array<double, 4>{0.125, 0.5, 1.0, 0.25}));

    // Mean centred: each well less the others' normalized average.
    Click(v, IDC_QZ_SPECTRA_MEAN_CENTERED);
    // The normalized spectra in stored order, hence the column 3 - i in the check below.
    const double n[3][4] = {{0.25, 1, 0.5, 0.125}, {0.125, 0.25, 0.5, 1}, {1, 1, 1, 1}};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i) {
            // For well 1 at position 0 the other two average (0.125 + 1) / 2 = 0.5625, so the
            // value expected in column 3 is 0.25 - 0.5625 = -0.3125. The well itself is left out
            // of the average.
            double others = 0;
            for (int o = 0; o < 3; ++o)
                if (o != r)
                    others += n[o][i] / 2;
            EXPECT_NEAR(Value(v, r, 3 - i), n[r][i] - others, 1e-6) << r << "," << i;
        }
    // Switched off again, so that only Normalized is checked when the next part begins.
    Click(v, IDC_QZ_SPECTRA_MEAN_CENTERED);

    // The system calibration locks Normalized on and starts at reading 1.
    Control(v).SetReadingNumber(7);
    // Unchecked first, so that the check found below can only come from the calibration option.
    Click(v, IDC_QZ_SPECTRA_NORMALIZED); // off
    Click(v, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION);
    CQZSpectraViewerControl& c = Control(v);
    EXPECT_TRUE(c.IsNormalized());
    EXPECT_EQ(c.IsDlgButtonChecked(IDC_QZ_SPECTRA_NORMALIZED), 1);
    EXPECT_FALSE(c.m_NormalizedCheck.IsWindowEnabled());
    EXPECT_EQ(c.GetReadingNumber(), 1);
    // Calibration values are drawn as stored, even though Normalized is on: 8 times 4, 3, 2 and 1.
    // Normalized they would begin with 1.
    EXPECT_EQ(Row(v, 0), (std::array<double, 4>{32, 24, 16, 8})) << "FAM at index 0";
    EXPECT_EQ(Row(v, 1), (std::array<double, 4>{12, 9, 6, 3})) << "ROX at index 1";
    EXPECT_EQ(Row(v, 2), (std::array<double, 4>{0, 0, 0, 0})) << "no sample name";
    // Leaving the calibration gives the box back to the user but does not restore its earlier
    // state.
    Click(v, IDC_QZ_SPECTRA_SYSTEM_CALIBRATION);
    EXPECT_TRUE(c.m_NormalizedCheck.IsWindowEnabled());
    EXPECT_TRUE(c.IsNormalized()) << "unlocked, still checked";
}

TEST_F(SpectraViewerTest, PictureDrawsTheSpectrumOverTheFilters)
{
    SetReadings(12, &Reading);
    CQZSpectraViewer* v = MakeSpectra({2});
    // Eleven steps right from reading 1, as the keyboard moves the slider.
    for (int i = 0; i < 11; ++i)
        QTest::keyClick(Control(v).m_Slider.GetWidget(), Qt::Key_Right);
    EXPECT_EQ(v->GetFooterDataLine(), "Reading: 12");
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    auto* g = static_cast<CQZSpectraGraph*>(v->GetGraphPtr());
    const QImage image = g->GetWidget()->grab().toImage();
    v->GetWidget()->grab().toImage().save(QString(QZ_TEST_OUT) + "/spectra-reading12.png");
    COLORREF colour = 0;
    // The colour is asked of the graph, so the test does not depend on a particular palette.
    g->GetSeries_Color(0, colour);
    for (int column = 0; column < 4; ++column) {
        CPoint p;
        // Columns count from 0 but are drawn at x = 1 to 4, with the value as y.
        ASSERT_TRUE(g->WorldToDevice(float(column + 1), float(Value(v, 0, column)), p));
        EXPECT_TRUE(ColourAround(image, p.x, p.y, colour)) << "filter " << "ABCD"[column];
    }
    // The labels the graph asks for: a filter's under its column, a
    // series' own, and none elsewhere.
    struct Case {
        int16_t row, column;
        int16_t answer;
        const char* text;
    } cases[] = {{-1, 2, 1, "C"}, {-1, 0, 1, "A"}, {0, -1, 1, "Series XXX"}, {11, -1, 1, "Series XXX"}, {-1, 4, 0, ""}};
    // Row -1 asks for a column label and column -1 for a series label. Column 4 lies past the last
    // filter and gets 0. Row 11 is answered although this plot has a single series, so the
    // callback does not check the row against the wells.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        char label[16] = "";
        // The viewer argument is 0 here, so the labels must not depend on a viewer.
        EXPECT_EQ(CQZSpectraViewer::GetLabelCallback(c.row, c.column, label, sizeof label, 0), c.answer);
        if (c.answer) {
            EXPECT_STREQ(label, c.text);
        }
    }
    CString series;
    g->GetSeries_Label(3, &series);
    EXPECT_EQ(series, "Series XXX") << "as the graph names its series";
}

TEST_F(SpectraViewerTest, PrintedFooterNamesTheReading)
{
    SetReadings(12, &Reading);
    CQZSpectraViewer* v = MakeSpectra({2});
    qobject_cast<QSlider*>(Control(v).m_Slider.GetWidget())->setValue(12);
    const std::string pdf = std::string(QZ_TEST_OUT) + "/spectra-footer.pdf";
    // Prints through the viewer's own OnPrint into a PDF, whose words are then read back with
    // their positions.
    ASSERT_TRUE(orvex::fw::PrintToPdf(pdf, [&](CDC& dc, CPrintInfo& info) { v->OnPrint(&dc, &info); }));
    const auto words = PdfWords(pdf);
    const PdfWord* reading = FindWord(words, "Reading:");
    ASSERT_NE(reading, nullptr);
    bool twelve = false;
    for (const PdfWord& w : words)
        twelve = twelve || (w.text == "12" && std::abs(w.y0 - reading->y0) < 0.5);
    EXPECT_TRUE(twelve);
}

} // namespace

namespace {

// The strip under the plot at every width the viewer is given: the slider,
// "Cycle #:" and the reading box each whole inside the viewer, side by side
// and never over one another, and the slider's end labels under it. The
// viewer is filled while hidden and then shown, as a tab shows it (a strip
// laid out hidden once centred its slider under the label and the box).
TEST_F(SpectraViewerTest, StripKeepsSliderLabelAndBoxWholeAtEveryWidth)
{
    SetReadings(40, &Reading);
    CQZSpectraViewer* v = MakeSpectra({3});
    CQZSpectraViewerControl& c = Control(v);
    // One viewer goes through all the widths from wide to narrow, so each layout must also undo
    // the one before it.
    for (int width : {1400, 720, 560, 420, 300}) {
        SCOPED_TRACE(width);
        // Hidden first, so that the move below lays out a viewer that is not on screen.
        v->Deactivate();
        v->MoveWindow(CRect(0, 0, width, 480), TRUE);
        ASSERT_TRUE(v->Activate());
        // In the viewer's own coordinates.
        QWidget* viewer = v->GetWidget();
        // A control's own position is relative to its direct parent. Mapping it to the viewer puts
        // all the rectangles into one coordinate system, where they can be compared.
        const auto rectOf = [&](int id) {
            QWidget* w = c.GetDlgItem(id)->GetWidget();
            return QRect(w->mapTo(viewer, QPoint(0, 0)), w->size());
        };
        const QRect slider = rectOf(IDC_QZ_SPECTRA_SLIDER), label = rectOf(IDC_QZ_SPECTRA_CYCLE_LABEL),
                    box = rectOf(IDC_QZ_SPECTRA_READING), right = rectOf(IDC_QZ_SPECTRA_RIGHT);
        const QRect all = viewer->rect();
        for (const QRect& r : {slider, label, box})
            EXPECT_TRUE(all.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        // QRect::right() is the last pixel column inside the rectangle, x + width - 1, so a strict
        // comparison is enough to show that the two share no column.
        EXPECT_LT(slider.right(), label.left()) << "the label starts after the slider ends";
        EXPECT_LT(label.right(), box.left());
        // The label is as wide as its text needs.
        auto* text = qobject_cast<QLabel*>(c.GetDlgItem(IDC_QZ_SPECTRA_CYCLE_LABEL)->GetWidget());
        ASSERT_NE(text, nullptr);
        // Measured with the label's own font, so the check holds for whatever font the machine
        // supplies.
        EXPECT_GE(label.width(), text->fontMetrics().horizontalAdvance(text->text()));
        EXPECT_GE(slider.width(), 60) << "a slider still to be dragged";
        EXPECT_EQ(right.right(), slider.right()) << "the right end label ends where the slider does";
        viewer->grab().toImage().save(QString(QZ_TEST_OUT) + "/spectra-strip-" + QString::number(width) + ".png");
    }
}

} // namespace
