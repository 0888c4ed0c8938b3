/*
 * Drives the add/remove plates dialog of a study document, and the document's side of the study
 * tool bar, through real widgets and recorded application events. Each test uses a two-plate study
 * written to disk and loaded afresh. Dialog steps are queued as a script before
 * ShowStudyPlatesDialog is called; the script runs while the dialog is open and has to close it,
 * and the events are checked afterwards. The tool bar tests add a fake bar and an application that
 * answers the document's questions.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "PlateDirector.h"
#include "RQSAddRemoveDLG.h"
#include "RQSQueryEntry.h"
#include "RequestIds.h"
#include "StudyToolBar.h"

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace hubtest;
using orvex::fw::ScriptedModals;

namespace study_dialog_test {

// Gives the well one slot per detector, in the order given; used applies to all of them.
WellPlan Sample(int number, const std::string& sample, std::vector<std::string> detectors, bool used = true)
{
    WellPlan w;
    w.number = number;
    w.sample = sample;
    for (const std::string& d : detectors)
        w.slotList.push_back(SlotPlan{d, "Unknown", used});
    return w;
}

// Two plates: "Alpha" with samples S1 and S2, "Beta" with S3 (and S4 on an
// unused slot), "Gamma" only on an unused slot.
std::vector<PlatePlan> TwoPlates()
{
    PlatePlan p1;
    p1.title = "P1";
    p1.detectors = {{"Alpha", "FAM"}, {"Beta", "VIC"}};
    p1.setup = {Sample(1, "S1", {"Alpha"}), Sample(2, "S2", {"Alpha", "Beta"})};
    PlatePlan p2;
    p2.title = "P2";
    p2.detectors = {{"Beta", "VIC"}, {"Gamma", "FAM"}};
    // S4 and S5 sit on unused slots, so neither sample may show up in the dialog. Gamma is still
    // listed as a detector because the plate's detector list names it.
    p2.setup = {Sample(1, "S3", {"Beta"}), Sample(2, "S4", {"Beta"}, false), Sample(3, "S5", {"Gamma"}, false)};
    return {p1, p2};
}

// The id has to belong to a list control of the dialog; for another kind of widget the cast gives
// null, which the helpers below do not expect.
QListWidget* List(CDialog& d, int id) { return qobject_cast<QListWidget*>(d.GetDlgItem(id)->GetWidget()); }

// Returns the texts in row order, so comparisons against it check the order as well as the
// contents.
std::vector<std::string> Items(CDialog& d, int id)
{
    std::vector<std::string> items;
    QListWidget* list = List(d, id);
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->item(i)->text().toStdString());
    return items;
}

// Sends the mouse events to the viewport, which is where a list widget takes them and whose
// coordinates visualItemRect uses. The row has to exist and be scrolled into view. With twice, a
// plain click comes first and the double click follows on the same spot.
void ClickRow(CDialog& d, int id, int row, bool twice = false)
{
    QListWidget* list = List(d, id);
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Holds its own strings, so it stays valid after the dialog's entries are destroyed. The defaulted
// comparison lets whole vectors be compared in one expectation.
struct Copied {
    std::string detector, sample;
    bool operator==(const Copied&) const = default;
};

// Loads the study before each test and records what the application is sent. The document is
// released in TearDown, while the application it points to still exists.
class StudyDialogTest : public HubTest {
protected:
    void SetUp() override
    {
        // Turns a complaint from the modal script into a test failure.
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        const fs::path path = HomeDir() / "docs" / "study.kvm";
        WriteStudy(path, TwoPlates());
        doc = LoadDocument(path, &application);
        // The application keeps copies of what 4022 hands it: the entries
        // are gone once the dialog has closed.
        application.onEvent = [this](int32_t id, intptr_t param, intptr_t) {
            // Other events, and a query event without a list, are left to the recorder alone.
            if (id != AP_EVENT_QUERYLISTREADY || !param)
                return;
            for (CObject* o : *reinterpret_cast<CObList*>(param))
                if (auto* e = dynamic_cast<CRQSQueryEntry*>(o))
                    handed.push_back({e->m_Detector, e->m_Sample});
        };
    }
    void TearDown() override { doc.reset(); }

    RecordingApplication application;
    std::unique_ptr<CSHDoc> doc;
    ScriptedModals scripts;
    std::vector<Copied> handed;
};

// Walks through each way of adding to the query and checks both what the dialog shows and what the
// application receives on OK.
TEST_F(StudyDialogTest, ListsSamplesAndTheQuery)
{
    // The script runs only once the dialog opens; the Pending check after the call proves that it
    // was used.
    scripts.Add(IDD_RQS_ADDREMOVE, [&](CDialog& d) {
        EXPECT_EQ("Add/Remove Plates", d.GetWindowText());
        EXPECT_EQ((std::vector<std::string>{"P1", "P2"}), Items(d, IDC_RQS_PLATES));
        EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), Items(d, IDC_RQS_DETECTORS));
        EXPECT_TRUE(Items(d, IDC_RQS_SAMPLES).empty());
        // Nothing is selected: the add buttons and Remove add and remove nothing.
        for (int id : {IDC_RQS_ADDQUERY, IDC_RQS_ADDDETECTORSAMPLES, IDC_RQS_REMOVE})
            Click(d, id);
        EXPECT_TRUE(Items(d, IDC_RQS_QUERY).empty());
        EXPECT_EQ((std::vector<std::string>{"P1", "P2"}), Items(d, IDC_RQS_PLATES));

        // A detector's samples over both plates, used slots only.
        ClickRow(d, IDC_RQS_DETECTORS, 1);
        EXPECT_EQ((std::vector<std::string>{"S2", "S3"}), Items(d, IDC_RQS_SAMPLES));
        ClickRow(d, IDC_RQS_SAMPLES, 1);
        Click(d, IDC_RQS_ADDQUERY);
        // The second click adds the same pair again. The list shows Beta_S3 once, but both entries
        // are kept and later handed over.
        Click(d, IDC_RQS_ADDQUERY);
        EXPECT_EQ(std::vector<std::string>{"Beta_S3"}, Items(d, IDC_RQS_QUERY));
        // The double click adds Beta_S2 by itself. The button after it adds all samples of Beta,
        // so S2 and S3 are both entered again while the visible list grows by one row only.
        ClickRow(d, IDC_RQS_SAMPLES, 0, true);
        Click(d, IDC_RQS_ADDDETECTORSAMPLES);
        EXPECT_EQ((std::vector<std::string>{"Beta_S3", "Beta_S2"}), Items(d, IDC_RQS_QUERY));
        ClickRow(d, IDC_RQS_DETECTORS, 2);
        EXPECT_TRUE(Items(d, IDC_RQS_SAMPLES).empty());
        // Adds every used pair although Gamma, which has no samples, is the selected detector.
        Click(d, IDC_RQS_ADDALLSAMPLES);
        EXPECT_EQ((std::vector<std::string>{"Beta_S3", "Beta_S2", "Alpha_S1", "Alpha_S2"}), Items(d, IDC_RQS_QUERY));
        // Two clicks on S3, one double click on S2, two samples of Beta and four pairs from adding
        // all: 2 + 1 + 2 + 4 = 9 entries behind four visible rows.
        EXPECT_EQ(9u, static_cast<RQSAddRemoveDLG&>(d).GetQueryEntries().size());
        d.OnOK();
    });
    doc->ShowStudyPlatesDialog();
    EXPECT_EQ(0, scripts.Pending());
    // The data type first (no tool bar: an empty text, 255), then the query.
    ASSERT_EQ((std::vector<int32_t>{AP_EVENT_RQDATATYPECHANGED, AP_EVENT_QUERYLISTREADY}), application.Ids());
    EXPECT_EQ(255, application.events[0].data);
    // The entries arrive in the order they were added, repeats included.
    const std::vector<Copied> expected = {{"Beta", "S3"}, {"Beta", "S3"}, {"Beta", "S2"}, {"Beta", "S2"},
                                          {"Beta", "S3"}, {"Alpha", "S1"}, {"Alpha", "S2"}, {"Beta", "S2"},
                                          {"Beta", "S3"}};
    EXPECT_EQ(expected, handed);
}

// Fills the query first, so there is something that could be sent, then leaves the dialog once
// through OnCancel and once through EndDialog with IDCANCEL.
TEST_F(StudyDialogTest, CancelSendsNothing)
{
    for (bool byClose : {false, true}) {
        scripts.Add(IDD_RQS_ADDREMOVE, [&](CDialog& d) {
            ClickRow(d, IDC_RQS_DETECTORS, 0);
            Click(d, IDC_RQS_ADDDETECTORSAMPLES);
            EXPECT_EQ(2u, Items(d, IDC_RQS_QUERY).size());
            if (byClose)
                d.EndDialog(IDCANCEL);
            else
                d.OnCancel();
        });
        doc->ShowStudyPlatesDialog();
    }
    EXPECT_TRUE(application.events.empty());
}

// Adds a third plate through a scripted file choice and then removes the first, following the
// detector list through both steps.
TEST_F(StudyDialogTest, PlatesAddedAndRemovedFromTheDialog)
{
    PlatePlan p3;
    p3.title = "P3";
    p3.detectors = {{"Delta", "FAM"}};
    p3.setup = {Sample(1, "S9", {"Delta"})};
    const fs::path file = WritePlate(HomeDir() / "picked", p3);
    scripts.Add(IDD_RQS_ADDREMOVE, [&](CDialog& d) {
        // The file choice has to be scripted before the click, because the button asks for it at
        // once.
        presenter.ScriptFilePick({file.string()});
        Click(d, IDC_RQS_ADDPLATES);
        EXPECT_EQ((std::vector<std::string>{"P1", "P2", "P3"}), Items(d, IDC_RQS_PLATES));
        EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}), Items(d, IDC_RQS_DETECTORS));
        ClickRow(d, IDC_RQS_PLATES, 0);
        Click(d, IDC_RQS_REMOVE);
        EXPECT_EQ((std::vector<std::string>{"P2", "P3"}), Items(d, IDC_RQS_PLATES));
        // Alpha leaves with P1, the only plate that had it, while Beta stays because P2 has it
        // too.
        EXPECT_EQ((std::vector<std::string>{"Beta", "Gamma", "Delta"}), Items(d, IDC_RQS_DETECTORS));
        d.OnCancel();
    });
    doc->ShowStudyPlatesDialog();
    const auto ids = application.Ids();
    // One event for the added plate and one for the removed plate; cancelling the dialog adds no
    // further one.
    EXPECT_EQ(2, std::count(ids.begin(), ids.end(), AP_EVENT_RQPLATESCHANGED));
}

// Checks the selection by its painted colour: it takes a picture of the open dialog and, once the
// dialog has closed, measures how much of each row has the highlight colour.
TEST_F(StudyDialogTest, TheChosenDetectorIsTheOnlyHighlightedRow)
{
    QImage shot;
    QRect rows[3];
    std::vector<QRect> others;
    QColor highlight;
    scripts.Add(IDD_RQS_ADDREMOVE, [&](CDialog& d) {
        ClickRow(d, IDC_RQS_DETECTORS, 1);
        QListWidget* detectors = List(d, IDC_RQS_DETECTORS);
        highlight = detectors->palette().color(QPalette::Highlight);
        shot = d.GetWidget()->grab().toImage();
        for (int r = 0; r < 3; ++r) {
            const QRect item = detectors->visualItemRect(detectors->item(r));
            // Rows are mapped from the list's viewport to the dialog, because the picture covers
            // the whole dialog. Everything needed later is copied out here, before the widgets go
            // away.
            rows[r] = QRect(detectors->viewport()->mapTo(d.GetWidget(), item.topLeft()), item.size());
        }
        for (int id : {IDC_RQS_PLATES, IDC_RQS_SAMPLES, IDC_RQS_QUERY}) {
            QListWidget* list = List(d, id);
            others.push_back(QRect(list->mapTo(d.GetWidget(), QPoint(0, 0)), list->size()));
        }
        d.OnCancel();
    });
    doc->ShowStudyPlatesDialog();
    ASSERT_FALSE(shot.isNull());
    // Rectangles are in logical pixels and the picture in device pixels; at a ratio of 2, point
    // (10, 5) is read at pixel (20, 10).
    const double ratio = shot.devicePixelRatio();
    // The three channel differences are added up: 10 + 10 + 9 = 29 still counts as the highlight
    // colour, 10 + 10 + 10 = 30 does not.
    const auto near = [&](const QColor& c) {
        return std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                   std::abs(c.blue() - highlight.blue()) < 30;
    };
    // Samples every second pixel in both directions and leaves out the edges. A row from y = 0 to
    // 19 is read at 1, 3 and so on up to 17. A rectangle too small for any sample counts as 0.
    const auto highlightedShare = [&](const QRect& r) {
        int hits = 0;
        int total = 0;
        for (int y = r.top() + 1; y < r.bottom(); y += 2)
            for (int x = r.left() + 1; x < r.right(); x += 2) {
                ++total;
                hits += near(shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
            }
        return total ? static_cast<double>(hits) / total : 0.0;
    };
    EXPECT_LT(highlightedShare(rows[0]), 0.05);
    // Half is enough for the chosen row, since its text covers part of the highlight.
    EXPECT_GT(highlightedShare(rows[1]), 0.5);
    EXPECT_LT(highlightedShare(rows[2]), 0.05);
    // The other lists show none at all.
    for (const QRect& r : others)
        EXPECT_LT(highlightedShare(r), 0.02) << r.x() << "," << r.y();
}


// ---------------------------------------------------------------- the document's side of the tool bar

class FakeBar : public IStudyToolBar {
public:
    // Answers with fixed texts and keeps each list of calibrators it is given, so a test can see
    // how often it was filled and with what.
    CString GetDataType() const override { return data; }
    CString GetCalibrator() const override { return calibrator; }
    CString GetOrientation() const override { return orientation; }
    void FillCalibrators(const CStringList& names, const CString& current) override
    {
        fills.push_back({names, current});
    }
    void ResetChoices() override {}

    CString data = "Rn vs Cycle";
    CString calibrator = "C2";
    CString orientation = "Sample";
    std::vector<std::pair<CStringList, CString>> fills;
};

// Puts the fake bar into the application object on top of the loaded study. The event handler set
// here replaces the base fixture's, so handed stays empty in these tests.
class StudyBarDocTest : public StudyDialogTest {
protected:
    void SetUp() override
    {
        StudyDialogTest::SetUp();
        app.studyBar = &bar;
        application.onEvent = [this](int32_t id, intptr_t, intptr_t data) {
            // For the two questions data points at the place for the answer, and the handler
            // writes there before returning.
            if (id == AP_EVENT_RQLISTCALIBRATORS && data)
                *reinterpret_cast<CStringList*>(data) = {"C1", "C2"};
            if (id == AP_EVENT_RQGETANALYSISTYPE && data)
                *reinterpret_cast<int*>(data) = answer;
            // These two events carry a text in data; it is copied at once, in order of arrival.
            if ((id == AP_EVENT_CONFIDENCECHANGED || id == AP_EVENT_RQCALIBRATORCHANGED) && data)
                texts.push_back(reinterpret_cast<const char*>(data));
        };
    }
    void TearDown() override
    {
        // The bar is taken away before the base releases the document, so the document cannot
        // reach it while being destroyed.
        app.studyBar = nullptr;
        StudyDialogTest::TearDown();
    }

    FakeBar bar;
    int answer = -1;
    std::vector<std::string> texts;
};

// Sends the same commands to a study and to a single plate. The study passes on the bar's texts
// and announces its state; the plate returns empty texts and sends no events.
TEST_F(StudyBarDocTest, TheBarsTextsAndTheAnnouncementOnAStudyAndOnAPlate)
{
    PlatePlan plate;
    plate.title = "Single";
    RecordingApplication plateApplication;
    auto single = LoadDocument(WritePlate(HomeDir() / "docs", plate), &plateApplication);
    for (CSHDoc* d : {doc.get(), single.get()}) {
        const bool study = d == doc.get();
        SCOPED_TRACE(study ? "study" : "plate");
        for (auto [id, text] : {std::pair{SH_CMD_GETRQDATATYPE, "Rn vs Cycle"}, std::pair{SH_CMD_GETRQCALIBRATORTEXT, "C2"},
                                std::pair{SH_CMD_GETRQORIENTATION, "Sample"}}) {
            // Starts with a text of its own, so a command that leaves it untouched is told apart
            // from one that empties it.
            CString out = "left";
            EXPECT_EQ(0, d->DoCommand(d, id, 0, reinterpret_cast<intptr_t>(&out)).GetID());
            EXPECT_EQ(study ? CString(text) : CString(), out) << id;
        }
        EXPECT_EQ(0, d->DoCommand(d, SH_CMD_PRINTSTUDY, 0, 0).GetID());
    }
    EXPECT_TRUE(plateApplication.events.empty());
    ASSERT_EQ(1u, bar.fills.size());
    EXPECT_EQ((CStringList{"C1", "C2"}), bar.fills[0].first);
    const auto ids = application.Ids();
    ASSERT_EQ((std::vector<int32_t>{AP_EVENT_RQLISTCALIBRATORS, AP_EVENT_RQDATATYPECHANGED,
                                    AP_EVENT_RQORIENTATIONCHANGED}),
              ids);
    // The bar's "Rn vs Cycle" is announced as 2 and its "Sample" as 1.
    EXPECT_EQ(2, application.events[1].data);
    EXPECT_EQ(1, application.events[2].data);
}

// Tries each answer the application may give about the analysis type under each current type, 5 x
// 6 = 30 cases, and checks the events, the resulting type and the confidence text.
TEST_F(StudyBarDocTest, CalibratorRule)
{
    struct Case {
        int answer;
        int current;
        int type; // after; -99: no announcement
    };
    std::vector<Case> cases;
    // Indexed by current + 1: under current 2, answers 2 and 3 both give mapped[3] = 1.
    const int mapped[] = {1, 0, 1, 1, 0}; // answers 2 and 3 under current -1..3
    for (int current = -1; current <= 3; ++current) {
        // These answers become the type as they are, whatever the current one is.
        for (int a : {0, 1, -1})
            cases.push_back({a, current, a});
        for (int a : {2, 3})
            cases.push_back({a, current, mapped[current + 1]});
        // Answer 7 leaves the type alone and drops only the type announcement; the other events
        // still come.
        cases.push_back({7, current, -99});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "answer " << c.answer << " under " << c.current);
        // Set back for every case, because choosing the calibrator already in place does nothing.
        doc->m_Calibrator = "C1";
        doc->m_nStudyAnalysisType = c.current;
        // Current type 2 starts without a confidence text and has to end with 95.00; the others
        // keep their 99.00.
        doc->m_Confidence = c.current == 2 ? "" : "99.00";
        answer = c.answer;
        application.events.clear();
        texts.clear();
        doc->ChooseCalibrator("C2");
        // The order matters: the calibrator and the results are announced before the question is
        // asked, the type follows the answer, and the confidence comes last.
        std::vector<int32_t> expected = {AP_EVENT_RQCALIBRATORCHANGED, AP_EVENT_RESULTSCHANGED,
                                         AP_EVENT_RQGETANALYSISTYPE};
        if (c.type != -99)
            expected.push_back(AP_EVENT_RQANALYSISTYPECHANGED);
        expected.push_back(AP_EVENT_CONFIDENCECHANGED);
        EXPECT_EQ(expected, application.Ids());
        EXPECT_EQ(c.type == -99 ? c.current : c.type, doc->m_nStudyAnalysisType);
        EXPECT_EQ("C2", doc->m_Calibrator);
        EXPECT_EQ((std::vector<std::string>{"C2", c.current == 2 ? "95.00" : "99.00"}), texts);
    }
    // The same calibrator again: nothing.
    application.events.clear();
    doc->ChooseCalibrator("C2");
    EXPECT_TRUE(application.events.empty());
}

} // namespace study_dialog_test
