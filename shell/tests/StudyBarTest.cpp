/*
 * Runs the study toolbar inside a started program and checks its layout and what its controls
 * send. The fixture loads a study whose events go to a recording application and lets the bar find
 * its document through the active pointer. A choice in a combo goes from the bar to that document,
 * and the tests read the resulting event ids and data from the recorder. Texts are also read back
 * through the study's DoCommand. Tests clear the recorder between steps, so each comparison covers
 * one action.
 */
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "MainFrm.h"
#include "RQSToolBar.h"
#include "SHProgramApp.h"

#include "RequestIds.h"
#include "Util.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMainWindow>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace orvex::shell;
using namespace hubtest;

namespace {

class StudyBarTest : public orvex::testing::TempRootTest {
protected:
    StudyBarTest()
    {
        // The program path is set before the application object is built and is reset last in the
        // destructor.
        orvex::util::SetProgramPathForTesting((Base() / "install" / "OrvexK4Q").string());
        fs::create_directories(Base() / "run");
        // Replacing the permissions gives exactly owner access, whatever the umask left on the new
        // directory.
        fs::permissions(Base() / "run", fs::perms::owner_all, fs::perm_options::replace);
        app = std::make_unique<CSHProgramApp>(std::vector<std::string>{});
        app->m_bRegisterAutomation = false;
        app->m_instancePath = (Base() / "run" / "OrvexK4QKVR").string();
        // No application plug-in: the start shows its one message.
        presenter.onUnexpected = nullptr;
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(app->InitInstance());
        // From here on an unexpected message fails the test; the one from the start is then
        // dropped from the record.
        presenter.onUnexpected = [](const std::string& what) { ADD_FAILURE() << what; };
        presenter.Clear();

        PlatePlan plate;
        plate.title = "P1";
        plate.detectors = {{"D1", "FAM"}};
        const fs::path path = HomeDir() / "docs" / "study.kvm";
        WriteStudy(path, {plate});
        study = LoadDocument(path, &application);
        // The lambda reads active at each call, so a test switches the bar's document just by
        // assigning the pointer.
        Bar().SetActiveDocumentSource([this] { return active; });
        active = study.get();
    }
    ~StudyBarTest() override
    {
        // The source captures this fixture, so it is detached before anything goes away. The study
        // goes next, then the program, and the event rounds let work queued by their destruction
        // run while the fixture still exists.
        Bar().SetActiveDocumentSource({});
        study.reset();
        app.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        orvex::util::SetProgramPathForTesting({});
    }

    // The bar belongs to the main frame, so the reference is good only while app lives.
    CRQSToolBar& Bar() { return app->GetMainFrame()->GetStudyBar(); }
    QComboBox* Combo(CComboBox& c) { return qobject_cast<QComboBox*>(c.GetWidget()); }
    // The user's choice of a row, as the list reports it.
    void Choose(CComboBox& c, int row)
    {
        // Setting the index from code does not make Qt emit activated, which is kept for the
        // user's choices, so the signal is emitted by hand.
        Combo(c)->setCurrentIndex(row);
        emit Combo(c)->activated(row);
    }

    orvex::testing::StrictPresenter presenter;
    std::unique_ptr<CSHProgramApp> app;
    // Declared before study, which is loaded with its address, so the recorder outlives the
    // document.
    RecordingApplication application;
    std::unique_ptr<CSHDoc> study;
    CSHDoc* active = nullptr;
};

TEST_F(StudyBarTest, ControlsSitAtTheirPlacesAndWidths)
{
    CMainFrame* frame = app->GetMainFrame();
    // The window is shown at a fixed size and events are processed first, so that the layout is
    // settled when the picture is taken.
    frame->ShowToolBar(true);
    frame->GetMainWindow()->resize(1200, 500);
    frame->GetMainWindow()->show();
    QCoreApplication::processEvents();
    QToolBar* bar = Bar().GetToolBar();
    const QImage shot = bar->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Widget geometry is in logical pixels and the picture in device pixels: at a ratio of 2 a
    // control 40 wide covers 80 columns.
    const double ratio = shot.devicePixelRatio();

    struct Expect {
        CWnd* control;
        int width;
    } expected[] = {{&Bar().m_Omit, 40}, {&Bar().m_DataType, 140}, {&Bar().m_Calibrator, 140},
                    {&Bar().m_Orientation, 100}};
    // Each control must start to the right of where the one before ended, which checks order and
    // overlap together; -1 lets the first one start at column 0.
    int previousRight = -1;
    for (const Expect& e : expected) {
        QWidget* w = e.control->GetWidget();
        ASSERT_NE(nullptr, w);
        // Being a direct child of the bar also means that x() and y() are positions in the bar's
        // picture.
        EXPECT_EQ(bar, w->parentWidget());
        // The control's frame in the picture: the first and last columns at
        // its middle height that differ from the bar around it.
        const int y = static_cast<int>((w->y() + w->height() / 2) * ratio);
        // Scanned inwards from just outside each side to the first
        // column clearly unlike the bar there.
        const auto differs = [&](int x, const QColor& outside) {
            // The channel differences are added up, so a faint shade does not count: 240 against
            // 230 in all three channels gives 30, below the limit.
            const QColor c = shot.pixelColor(x, y);
            return std::abs(c.red() - outside.red()) + std::abs(c.green() - outside.green()) +
                       std::abs(c.blue() - outside.blue()) > 40;
        };
        // At ratio 1, a control at x 10 and 40 wide is scanned from column 8 to 51. Its frame is
        // met at 10 and 49, and 49 - 10 + 1 gives 40. The clamps keep the scan inside the picture.
        const int from = std::max(0, static_cast<int>((w->x() - 2) * ratio));
        const int to = std::min(shot.width() - 1, static_cast<int>((w->x() + w->width() + 1) * ratio));
        int left = -1;
        int right = -1;
        for (int x = from; x <= to && left < 0; ++x)
            if (differs(x, shot.pixelColor(from, y)))
                left = x;
        for (int x = to; x >= from && right < 0; --x)
            if (differs(x, shot.pixelColor(to, y)))
                right = x;
        ASSERT_GE(left, 0);
        const double measured = (right - left + 1) / ratio;
        EXPECT_NEAR(e.width, measured, 2.0) << w->metaObject()->className();
        EXPECT_GT(left, previousRight);
        previousRight = right;
        EXPECT_EQ("DejaVu Sans", QFontInfo(w->font()).family().toStdString());
        EXPECT_EQ(10, w->font().pointSize());
    }
    EXPECT_EQ(24, Bar().m_Omit.GetWidget()->height());
    // The view's window is the popup that holds the list, so this limits the opened list and not
    // the combo.
    for (CComboBox* c : {&Bar().m_DataType, &Bar().m_Calibrator, &Bar().m_Orientation})
        EXPECT_EQ(200, Combo(*c)->view()->window()->maximumHeight());
    EXPECT_EQ("Data:", Bar().m_DataLabel.GetWindowText());
    EXPECT_EQ("Calibrator:", Bar().m_CalibratorLabel.GetWindowText());
    EXPECT_EQ("Orientation:", Bar().m_OrientationLabel.GetWindowText());
    // The picture is kept for looking at; the result of saving is not checked.
    shot.save((fs::path(ORVEX_SHELL_TEST_OUT) / "study_toolbar.png").c_str());
}

TEST_F(StudyBarTest, ChoicesReachTheActiveStudy)
{
    struct Case {
        CComboBox* combo;
        const char* text;
        int32_t event;
        intptr_t code;
    } cases[] = {
        {&Bar().m_DataType, "Delta Rn vs Cycle", AP_EVENT_RQDATATYPECHANGED, 0},
        {&Bar().m_DataType, "Ct vs Well Position", AP_EVENT_RQDATATYPECHANGED, 1},
        {&Bar().m_DataType, "Rn vs Cycle", AP_EVENT_RQDATATYPECHANGED, 2},
        {&Bar().m_DataType, "Something Else", AP_EVENT_RQDATATYPECHANGED, 255},
        {&Bar().m_Orientation, "Detector", AP_EVENT_RQORIENTATIONCHANGED, 0},
        {&Bar().m_Orientation, "Sample", AP_EVENT_RQORIENTATIONCHANGED, 1},
        {&Bar().m_Orientation, "Well", AP_EVENT_RQORIENTATIONCHANGED, 255},
    };
    // The expected code is 255 for a text outside the known choices, and the text itself still
    // reaches the study.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A text the combo does not offer is added as a row, so that it can be chosen like the
        // others.
        int row = c.combo->FindStringExact(-1, c.text);
        if (row < 0)
            row = c.combo->AddString(c.text);
        application.events.clear();
        Choose(*c.combo, row);
        // Compared as a whole list: one choice must send one event and nothing else.
        ASSERT_EQ(std::vector<int32_t>{c.event}, application.Ids());
        EXPECT_EQ(c.code, application.events[0].data);
        // Through the bus, the study reads the same texts.
        CString text;
        // The address of the text travels as the integer argument, and the command writes its
        // answer there.
        study->DoCommand(study.get(), c.event == AP_EVENT_RQDATATYPECHANGED ? SH_CMD_GETRQDATATYPE : SH_CMD_GETRQORIENTATION,
                         0, reinterpret_cast<intptr_t>(&text));
        EXPECT_EQ(c.text, text);
    }
    // The loop left both combos on its last texts, so the first choices coming back is the work of
    // the reset.
    Bar().ResetChoices();
    EXPECT_EQ("Delta Rn vs Cycle", Bar().GetDataType());
    EXPECT_EQ("Detector", Bar().GetOrientation());

    // The calibrator: applied once by the fill, then changed, equal, cancelled.
    study->m_Calibrator = "C1";
    application.events.clear();
    // The study holds C1 and the fill names C2 as current, so the fill itself applies the change
    // and sends the whole sequence, with no choice by the user.
    Bar().FillCalibrators({"C1", "C2"}, "C2");
    const std::vector<int32_t> changed = {AP_EVENT_RQCALIBRATORCHANGED, AP_EVENT_RESULTSCHANGED,
                                          AP_EVENT_RQGETANALYSISTYPE, AP_EVENT_RQANALYSISTYPECHANGED,
                                          AP_EVENT_CONFIDENCECHANGED};
    EXPECT_EQ(changed, application.Ids());
    EXPECT_EQ("C2", study->m_Calibrator);
    application.events.clear();
    Choose(Bar().m_Calibrator, 0);
    EXPECT_EQ(changed, application.Ids());
    EXPECT_EQ("C1", study->m_Calibrator);
    application.events.clear();
    // Row 0 is C1, which the study already has, so choosing it again sends nothing.
    Choose(Bar().m_Calibrator, 0);
    EXPECT_TRUE(application.events.empty());
    // Opening and closing the list without a choice must not count as one.
    Combo(Bar().m_Calibrator)->showPopup();
    Combo(Bar().m_Calibrator)->hidePopup();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(application.events.empty());

    // Omit runs under the wait cursor.
    presenter.Clear();
    // The recorder is still empty from the checks above, so the omit event has to be the only one.
    qobject_cast<QPushButton*>(Bar().m_Omit.GetWidget())->click();
    EXPECT_EQ(std::vector<int32_t>{AP_EVENT_RQOMIT}, application.Ids());
    std::vector<std::string> kinds;
    for (const auto& call : presenter.Calls())
        kinds.push_back(call.kind);
    EXPECT_EQ((std::vector<std::string>{"BeginBusy", "EndBusy"}), kinds);
}

TEST_F(StudyBarTest, NothingWithoutAStudy)
{
    PlatePlan plate;
    plate.title = "Plate";
    RecordingApplication plateApplication;
    // The plate document gets its own recorder, so an event sent to it by mistake is told apart
    // from one sent to the study.
    auto single = LoadDocument(WritePlate(HomeDir() / "docs", plate), &plateApplication);
    // The bar has to stay quiet both with no document at all and with one that is a single plate.
    for (CSHDoc* none : {static_cast<CSHDoc*>(nullptr), single.get()}) {
        active = none;
        Choose(Bar().m_DataType, 1);
        Choose(Bar().m_Orientation, 1);
        // Filled first so that the calibrator combo has a row 0 to choose.
        Bar().FillCalibrators({"C1"}, "C1");
        Choose(Bar().m_Calibrator, 0);
        qobject_cast<QPushButton*>(Bar().m_Omit.GetWidget())->click();
    }
    EXPECT_TRUE(application.events.empty());
    EXPECT_TRUE(plateApplication.events.empty());
    // The text starts non-empty to show that the command empties it and does not merely leave it
    // alone.
    CString text = "left";
    single->DoCommand(single.get(), SH_CMD_GETRQDATATYPE, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ("", text);

    // An empty list and no current name: an empty combo, the study unchanged.
    active = study.get();
    study->m_Calibrator = "Kept";
    Bar().FillCalibrators({}, "");
    EXPECT_EQ(0, Bar().m_Calibrator.GetCount());
    EXPECT_EQ("", Bar().GetCalibrator());
    EXPECT_EQ("Kept", study->m_Calibrator);
    EXPECT_TRUE(application.events.empty());

    // A thousand calibrators of 300 characters each.
    CStringList many;
    // 296 letters and the four digits of 1000 to 1999 make 300 characters. The names differ only
    // at the end, so a shortened one would not match.
    for (int i = 0; i < 1000; ++i)
        many.push_back(std::string(296, 'c') + std::to_string(1000 + i));
    // The study already has the name passed as current, so even this large fill sends no event.
    study->m_Calibrator = many.back();
    Bar().FillCalibrators(many, many.back());
    EXPECT_EQ(1000, Bar().m_Calibrator.GetCount());
    EXPECT_EQ(many.back(), Bar().GetCalibrator());
    EXPECT_TRUE(application.events.empty());
}

} // namespace
