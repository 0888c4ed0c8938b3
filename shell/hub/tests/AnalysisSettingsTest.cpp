// The analysis settings dialogs a document owns, driven through the modal
// seam on documents with detectors, and the requests that reach them open
// or closed.
#include "HubFixture.h"
#include "RequestDoubles.h"
#include "StudyBuilder.h"

#include "CSHAnalysisSettingsDlg.h"
#include "PlateDirector.h"
#include "RequestIds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <map>

using namespace hubtest;
using orvex::fw::ScriptedModals;

namespace analysis_settings_test {

// Looks the control up by id and casts its widget. qobject_cast gives null when the widget is not
// a QComboBox, and the callers use the result without a check, so pass only the ids of combo
// boxes.
QComboBox* Combo(CDialog& d, int id) { return qobject_cast<QComboBox*>(d.GetDlgItem(id)->GetWidget()); }

std::vector<std::string> ComboItems(CDialog& d, int id)
{
    std::vector<std::string> items;
    QComboBox* c = Combo(d, id);
    for (int i = 0; i < c->count(); ++i)
        items.push_back(c->itemText(i).toStdString());
    return items;
}

// A choice made by the user: the entry, then the notification.
void Choose(CDialog& d, int id, const std::string& text)
{
    // findText matches the whole text and its case, so a test must give the entry exactly as the
    // list shows it. When the entry is missing, the assertion below ends only this helper: the
    // test goes on with the old choice.
    QComboBox* c = Combo(d, id);
    const int at = c->findText(QString::fromStdString(text));
    ASSERT_GE(at, 0) << text;
    c->setCurrentIndex(at);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // helper emits it by hand. Without it the dialog would not be told in the way a user's choice
    // tells it.
    emit c->activated(at);
}

// Typed into an edit, then the focus leaves it.
void Type(CDialog& d, int id, const std::string& text)
{
    // Setting the text alone does not stand for a finished edit; the kill-focus notification does.
    // Tests that want a button to meet a raw, unconfirmed text call SetDlgItemText themselves
    // instead of this helper.
    d.SetDlgItemText(id, text);
    SendControlNotify(d.GetSafeHwnd(), id, EN_KILLFOCUS);
}

bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled() != 0; }

// Plans one well holding the sample, with one slot per detector in the order given, each with the
// task "Unknown". The well number is the caller's to keep unique; LoadPlate counts from 1.
WellPlan Sample(int number, const std::string& sample, std::vector<std::string> detectors)
{
    WellPlan w;
    w.number = number;
    w.sample = sample;
    for (const std::string& d : detectors)
        w.slotList.push_back(SlotPlan{d, "Unknown", true});
    return w;
}

// Owns a document loaded from a generated plate, the application double that records its events,
// and the scripts that stand in for the user. A test loads a plate, adjusts the stored settings,
// calls Show with a script, then compares the events and the settings map.
class AnalysisSettingsTest : public HubTest {
protected:
    // A failure inside the scripted modals is reported as a failure of the running test instead of
    // being lost.
    void SetUp() override { scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; }; }
    // Releases the document while the application double it was loaded with still exists.
    void TearDown() override { doc.reset(); }

    // An absolute quantification plate with these detectors (each in the
    // global settings map), data and results not changed.
    void LoadPlate(const std::vector<std::string>& detectors, bool data = true)
    {
        PlatePlan p;
        p.assay = "AbsQ";
        // Each detector gets a well of its own, so more than 96 of them need the larger plate: 96
        // names still fit the small one, 97 do not.
        p.wells = detectors.size() > 96 ? 384 : 96;
        int well = 1;
        for (const std::string& name : detectors) {
            p.detectors.push_back({name, "FAM"});
            p.setup.push_back(Sample(well++, "S", {name}));
        }
        // A test may call this repeatedly. The new document is loaded before the assignment
        // releases the old one, so references from Settings or Dialog taken earlier are dead from
        // here on.
        doc = LoadDocument(WritePlate(HomeDir() / "docs", p), &application);
        // The run type decides which settings dialog the command opens: with kRunTypePlateRead the
        // same document shows the plate-read one.
        doc->m_nRunType = kRunTypeRealTime;
        doc->m_bDataFlag = data;
        for (const std::string& name : detectors) {
            TAGPROBE probe;
            probe.SetName(name.c_str());
            doc->AddDetectorToAnalysisSettingsMap(probe, nullptr);
        }
        // Clears what loading and filling the map may have left behind, so that afterwards the
        // flags and the recorded events tell only what the dialog did.
        doc->m_bResultsChanged = false;
        doc->SetModifiedFlag(FALSE);
        application.events.clear();
    }
    // Gives the entry in the document's own map, not a copy: writing to it before Show sets what
    // the dialog opens with. The lookup uses at(), which throws for a detector without settings,
    // so ask count() when an entry may be missing.
    CAnalysisSettings& Settings(const std::string& detector)
    {
        return *doc->GetAnalysisSettingsMap(nullptr)->at(detector);
    }
    // The dialog object belongs to the document and exists while closed, which is why a test can
    // set its detector before showing it.
    CSHAnalysisSettingsDlg& Dialog() { return *doc->m_pAnalysisSettingsDlg; }
    // The recorded event ids in order, without the three queries the dialogs use to ask the
    // application for an analysis type or a list. What remains is announcements and commands, so
    // the expected sequences need not mention the questions.
    std::vector<int32_t> Events() const
    {
        std::vector<int32_t> ids;
        for (const auto& e : application.events)
            if (e.id != AP_EVENT_RQGETANALYSISTYPE && e.id != AP_EVENT_RQLISTCALIBRATORS &&
                e.id != AP_EVENT_RQLISTSETTING2)
                ids.push_back(e.id);
        return ids;
    }
    // The script has to be queued before the command, because the modal dialog runs inside
    // DoCommand. The call returns once the dialog is closed, so a script may capture locals by
    // reference. Nothing pending afterwards proves that a dialog with this template id really
    // opened.
    void Show(int id, std::function<void(CDialog&)> script)
    {
        scripts.Add(id, std::move(script));
        doc->DoCommand(doc.get(), SH_CMD_ANALYSISSETTINGS, 0, 0);
        EXPECT_EQ(scripts.Pending(), 0);
    }

    // Declared before the document so that it is destroyed after it, even if TearDown has not
    // released the document.
    RecordingApplication application;
    std::unique_ptr<CSHDoc> doc;
    ScriptedModals scripts;
};

// ---------------------------------------------------------------- real-time: opening

TEST_F(AnalysisSettingsTest, WithoutDetectorsEverythingIsDisabled)
{
    LoadPlate({});
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Analysis Settings - Absolute Quantification");
        EXPECT_FALSE(Enabled(d, IDC_AS_DETECTOR));
        for (int id : {IDC_AS_THRESHOLD, IDC_AS_START, IDC_AS_END, IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT,
                       IDC_AS_AUTO_BASELINE, IDC_AS_MANUAL_BASELINE}) {
            EXPECT_FALSE(Enabled(d, id)) << id;
            // The comparison limits this check to ids from IDC_AS_AUTO_CT upwards: for a lower id
            // the expression is false whatever the state, and the line passes.
            EXPECT_EQ(d.IsDlgButtonChecked(id) == 1 && id >= IDC_AS_AUTO_CT, false) << id;
        }
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_THRESHOLD), "");
        d.OnOK();
    });
    // OK without any detector closes the dialog and stores nothing, so no change is announced.
    EXPECT_TRUE(Events().empty());
}

TEST_F(AnalysisSettingsTest, AnEmptyDetectorOpensOnAllWithTheCommonValues)
{
    LoadPlate({"A", "B"});
    for (const char* n : {"A", "B"}) {
        Settings(n).m_Threshold = 0.5f;
        Settings(n).m_BaselineStart = 3;
        Settings(n).m_BaselineEnd = 12;
    }
    // Makes the start the one value that differs, 3 for A and 4 for B. Under "All" it therefore
    // reads "(mixed)", while the shared threshold 0.5 and end 12 are shown as numbers.
    Settings("B").m_BaselineStart = 4;
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        EXPECT_EQ(ComboItems(d, IDC_AS_DETECTOR), (std::vector<std::string>{"All", "A", "B"}));
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_DETECTOR), "All");
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_THRESHOLD), "0.500000");
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_START), "(mixed)");
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_END), "12");
        d.OnCancel();
    });
}

TEST_F(AnalysisSettingsTest, ADetectorNotListedSelectsNothingAndShowsNothing)
{
    LoadPlate({"A"});
    // The name is accepted while the dialog is closed and only fails to match when the list is
    // filled. The dialog then has no selection: it falls back neither to "All" nor to A.
    Dialog().SetDetector("Gone");
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        EXPECT_EQ(Combo(d, IDC_AS_DETECTOR)->currentIndex(), -1);
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_THRESHOLD), "");
        EXPECT_FALSE(Enabled(d, IDC_AS_AUTO_CT));
        d.OnCancel();
    });
}

// ---------------------------------------------------------------- real-time: changes and buttons

TEST_F(AnalysisSettingsTest, EachFieldAloneIsAChangeThatOkStores)
{
    struct Case {
        const char* name;
        std::function<void(CDialog&)> change;
        bool snapshotSeesIt; // the remembered values see it (the Ct states of one detector do not)
    };
    // Two separate questions are asked per field: whether HasChanged sees the edit before OK, and
    // whether OK announces a store. They differ for the automatic buttons, where HasChanged is
    // false and OK stores all the same.
    const Case cases[] = {
        {"nothing", [](CDialog&) {}, false},
        {"detector", [](CDialog& d) { Choose(d, IDC_AS_DETECTOR, "B"); }, true},
        {"threshold", [](CDialog& d) { Type(d, IDC_AS_THRESHOLD, "0.7"); }, true},
        {"start", [](CDialog& d) { Type(d, IDC_AS_START, "4"); }, true},
        {"end", [](CDialog& d) { Type(d, IDC_AS_END, "20"); }, true},
        {"auto baseline", [](CDialog& d) { Click(d, IDC_AS_AUTO_BASELINE); }, false},
        {"auto Ct", [](CDialog& d) { Click(d, IDC_AS_AUTO_CT); }, false},
        {"use system calibration", [](CDialog& d) { Click(d, IDC_AS_USESYSTEMCAL); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlate({"A", "B"});
        // Both automatic flags start at 0 so that clicking an automatic button is a real change
        // and not a click on what is already chosen.
        Settings("A").m_AutoCt = 0;
        Settings("A").m_AutoBaseline = 0;
        Dialog().SetDetector("A");
        bool changed = true;
        Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
            c.change(d);
            // Asked before OnOK, while the edit is still pending in the open dialog.
            changed = Dialog().HasChanged();
            d.OnOK();
        });
        EXPECT_EQ(changed, c.snapshotSeesIt);
        // Whatever the snapshot saw, OK stores a change.
        EXPECT_EQ(Events().empty(), std::string(c.name) == "nothing");
    }
    // The loop only looks at events. This repeats the automatic Ct case, which HasChanged misses,
    // and checks that the new value itself reaches the map.
    LoadPlate({"A"});
    Settings("A").m_AutoCt = 0;
    Dialog().SetDetector("A");
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        Click(d, IDC_AS_AUTO_CT);
        d.OnOK();
    });
    EXPECT_EQ(Settings("A").m_AutoCt, 1);
}

TEST_F(AnalysisSettingsTest, ButtonsStoreAndAnnounceInOrder)
{
    struct Case {
        const char* name;
        bool change;
        bool data;
        int button;
        std::vector<int32_t> events;
        float threshold; // A's afterwards
    };
    // A store announces changed results, then the update, then changed results again. Reanalyze
    // adds the command at the end, so the application is asked to analyse only after the settings
    // are stored.
    const std::vector<int32_t> stored = {AP_EVENT_RESULTSCHANGED, AP_EVENT_RQRESULTSUPDATED, AP_EVENT_RESULTSCHANGED};
    std::vector<int32_t> analysed = stored;
    analysed.push_back(AP_EVENT_ONCOMMAND);
    // Reanalyze stores even when nothing was edited, but asks for an analysis only when the
    // document has data. Hence "unchanged with data" expects four events and "changed without
    // data" three. The threshold 0.2 is what a newly added detector starts with.
    const Case cases[] = {
        {"OK unchanged", false, true, IDOK, {}, 0.2f},
        {"OK changed", true, true, IDOK, stored, 0.6f},
        {"Apply unchanged", false, true, IDC_AS_APPLY, {}, 0.2f},
        {"Apply changed", true, true, IDC_AS_APPLY, stored, 0.6f},
        {"Reanalyze unchanged with data", false, true, IDC_AS_OKREANALYZE, analysed, 0.2f},
        {"Reanalyze changed without data", true, false, IDC_AS_OKREANALYZE, stored, 0.6f},
        {"Cancel changed", true, true, IDCANCEL, {}, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlate({"A"}, c.data);
        Settings("A").m_AutoCt = 0;
        Dialog().SetDetector("A");
        Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
            if (c.change)
                Type(d, IDC_AS_THRESHOLD, "0.6");
            Click(d, c.button);
            // Apply leaves the dialog open, so the script has to close it. Cancelling then must
            // not undo what was applied: the case "Apply changed" still expects 0.6.
            if (c.button == IDC_AS_APPLY)
                d.OnCancel();
        });
        EXPECT_EQ(Events(), c.events);
        EXPECT_FLOAT_EQ(Settings("A").m_Threshold, c.threshold);
        if (c.button == IDC_AS_OKREANALYZE && c.data) {
            ASSERT_FALSE(application.events.empty());
            EXPECT_EQ(application.events.back().param, AP_CMD_ANALYZE);
            EXPECT_EQ(application.events.back().data, 0);
        }
        // The document's flag has to agree with the announcements: it is set exactly in the cases
        // that expect events.
        EXPECT_EQ(doc->IsResultsChanged(), !c.events.empty());
    }
}

TEST_F(AnalysisSettingsTest, AnEditOfAnotherDetectorIsStoredThoughTheShownOneIsUnchanged)
{
    LoadPlate({"A", "B"});
    for (const char* n : {"A", "B"})
        Settings(n).m_AutoCt = 0;
    Dialog().SetDetector("A");
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        Choose(d, IDC_AS_DETECTOR, "B");
        Type(d, IDC_AS_THRESHOLD, "0.9");
        // Going back to A puts the dialog on the detector it opened with, whose values are
        // untouched. A test for changes that compared only the shown detector would now find none
        // and lose B's 0.9.
        Choose(d, IDC_AS_DETECTOR, "A");
        d.OnOK();
    });
    EXPECT_FLOAT_EQ(Settings("B").m_Threshold, 0.9f);
    EXPECT_FLOAT_EQ(Settings("A").m_Threshold, 0.2f);
}

TEST_F(AnalysisSettingsTest, AnInvalidThresholdKeepsTheDialogOpenAndTheMapUnchanged)
{
    // One text that is no number, one beyond the range of a float, and one that is a number but
    // negative.
    for (const char* bad : {"abc", "1e400", "-1"}) {
        SCOPED_TRACE(bad);
        LoadPlate({"A"});
        Settings("A").m_AutoCt = 0;
        Dialog().SetDetector("A");
        bool open = false;
        Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
            // Set without the kill-focus notification, so it is the OK button that meets the bad
            // text.
            d.SetDlgItemText(IDC_AS_THRESHOLD, bad);
            // The answer must be queued before the click, since the message box opens while the
            // click is being handled.
            presenter.ScriptAnswer(IDOK);
            Click(d, IDOK);
            open = d.GetWidget()->isVisible();
            d.OnCancel();
        });
        EXPECT_TRUE(open);
        EXPECT_FLOAT_EQ(Settings("A").m_Threshold, 0.2f);
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(presenter.MessageBoxes().size(), 1u);
        // Starts the count of boxes afresh, so that exactly one box is required for each bad text.
        presenter.Clear();
    }
}

TEST_F(AnalysisSettingsTest, StartAboveEndIsRefused)
{
    LoadPlate({"A"});
    Settings("A").m_AutoCt = 0;
    Settings("A").m_AutoBaseline = 0;
    Dialog().SetDetector("A");
    // Remembered from the map instead of written as a number, so the test holds whatever start a
    // new detector gets.
    const int start = Settings("A").m_BaselineStart;
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        // Each number is acceptable alone; only the pair is wrong, 20 being above 10. Both are set
        // raw, so the pair is judged when Apply is clicked.
        d.SetDlgItemText(IDC_AS_START, "20");
        d.SetDlgItemText(IDC_AS_END, "10");
        presenter.ScriptAnswer(IDOK);
        Click(d, IDC_AS_APPLY);
        d.OnCancel();
    });
    EXPECT_EQ(Settings("A").m_BaselineStart, start);
    EXPECT_TRUE(Events().empty());
}

TEST_F(AnalysisSettingsTest, UseSystemCalibrationIsStoredInTheDocument)
{
    LoadPlate({"A"});
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        Click(d, IDC_AS_USESYSTEMCAL);
        d.OnOK();
    });
    // This choice is kept once for the document, not in the settings of each detector.
    EXPECT_TRUE(doc->m_bUseCalibrationDyes);
}

TEST_F(AnalysisSettingsTest, ThePictureShowsMixedThresholdsInsideTheCtFrame)
{
    LoadPlate({"A", "B"});
    Settings("A").m_Threshold = 0.3f;
    Settings("B").m_Threshold = 0.4f;
    Settings("A").m_AutoCt = Settings("B").m_AutoCt = 0;
    QImage shot;
    QRect frame;
    std::vector<QRect> inside;
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_THRESHOLD), "(mixed)");
        QWidget* w = d.GetWidget();
        shot = w->grab().toImage();
        QWidget* group = d.GetDlgItem(IDC_AS_CTGROUP)->GetWidget();
        // Brings the group box into the dialog's coordinates, the same ones the picture and the
        // control rectangles below use. Its own position would be relative to its parent.
        frame = QRect(group->mapTo(w, QPoint(0, 0)), group->size());
        for (int id : {IDC_AS_AUTO_CT, IDC_AS_MANUAL_CT, IDC_AS_THRESHOLD, IDC_AS_AUTO_BASELINE,
                       IDC_AS_MANUAL_BASELINE, IDC_AS_START, IDC_AS_END}) {
            QWidget* c = d.GetDlgItem(id)->GetWidget();
            inside.push_back(QRect(c->mapTo(w, QPoint(0, 0)), c->size()));
        }
        d.OnCancel();
    });
    // Stops here if the script never took a picture, since the pixel reads below need a real
    // image.
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString((Base() / "analysis_settings.png").string()));
    // The frame is drawn where the group box lies: its left edge differs
    // from the dialog's face beside it.
    const double ratio = shot.devicePixelRatio();
    // Widget coordinates are logical and the image is in device pixels, hence the ratio. With a
    // left edge at 20 and a ratio of 2, the face is read at column 34 and the edge is sought at
    // columns 40, 42, 44 and 46. Looking at four positions leaves room for a style that draws its
    // line slightly inside the box.
    const QColor face = shot.pixelColor(static_cast<int>((frame.left() - 3) * ratio), static_cast<int>(frame.center().y() * ratio));
    bool edge = false;
    for (int dx = 0; dx < 4 && !edge; ++dx)
        edge = shot.pixelColor(static_cast<int>((frame.left() + dx) * ratio), static_cast<int>(frame.center().y() * ratio)) != face;
    EXPECT_TRUE(edge);
    // The list holds the baseline controls as well as the Ct ones, so this frame has to enclose
    // both groups.
    for (const QRect& r : inside)
        EXPECT_TRUE(frame.contains(r)) << r.x() << "," << r.y();
}

TEST_F(AnalysisSettingsTest, ADetectorMissingFromTheMapAndManyDetectors)
{
    // B is on the plate but has no settings: choosing it shows nothing new
    // and OK leaves the map as it was.
    LoadPlate({"A", "B"});
    // Removed after loading, so the plate still lists B in the combo box while the map has no
    // entry for it.
    doc->RemoveDetectorFromAnalysisSettingsMap("B", nullptr);
    Settings("A").m_AutoCt = 0;
    Dialog().SetDetector("A");
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        const std::string shown = d.GetDlgItemText(IDC_AS_THRESHOLD);
        Choose(d, IDC_AS_DETECTOR, "B");
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_THRESHOLD), shown);
        d.OnOK();
    });
    // Uses count() because Settings("B") would throw. Zero shows that OK did not create an entry
    // for the detector that was chosen.
    EXPECT_EQ(doc->GetAnalysisSettingsMap(nullptr)->count("B"), 0u);

    std::vector<std::string> names;
    for (int i = 0; i < 384; ++i)
        names.push_back("D" + std::to_string(i));
    LoadPlate(names);
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        // The 384 detectors and the entry "All". The new document's dialog has no detector set, so
        // it opens on "All" and the start typed next goes to the whole list; the first and last
        // detector are checked for it.
        EXPECT_EQ(Combo(d, IDC_AS_DETECTOR)->count(), 385);
        Type(d, IDC_AS_START, "5");
        d.OnOK();
    });
    EXPECT_EQ(Settings("D0").m_BaselineStart, 5);
    EXPECT_EQ(Settings("D383").m_BaselineStart, 5);
}

TEST_F(AnalysisSettingsTest, PicturesOfEachDialog)
{
    LoadPlate({"A"});
    std::vector<std::pair<int, QImage>> shots;
    // Keeps the template id with the picture, so the file name and any failure tell which dialog
    // it was, and closes without storing.
    const auto grab = [&](CDialog& d) {
        shots.push_back({d.GetTemplateId(), d.GetWidget()->grab().toImage()});
        d.OnCancel();
    };
    Show(IDD_ANALYSIS_SETTINGS, grab);
    doc->m_nRunType = kRunTypePlateRead;
    Show(IDD_ANALYSIS_SETTINGS_PLATEREAD, grab);
    // Built without a document and run directly, because the loaded plate is not a study and its
    // command would not open this dialog. That is also why the script is queued by hand and not
    // through Show.
    CSHAnalysisSettingsRQSDlg study(nullptr);
    scripts.Add(IDD_ANALYSIS_SETTINGS_RQS, grab);
    study.DoModal();
    ASSERT_EQ(shots.size(), 3u);
    for (const auto& [id, image] : shots) {
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_TRUE(image.save(QString::fromStdString((Base() / ("settings_" + std::to_string(id) + ".png")).string())));
        // Something is drawn: more than one colour.
        const QColor first = image.pixelColor(0, 0);
        bool more = false;
        // Samples every third pixel in both directions and stops at the first that differs from
        // the corner, which is enough to tell a drawn dialog from a blank one.
        for (int y = 0; y < image.height() && !more; y += 3)
            for (int x = 0; x < image.width() && !more; x += 3)
                more = image.pixelColor(x, y) != first;
        EXPECT_TRUE(more) << id;
    }
}

// ---------------------------------------------------------------- closed: the hub's requests

TEST_F(AnalysisSettingsTest, RequestsReachTheClosedDialog)
{
    LoadPlate({"A", "B"});
    struct Case {
        const char* name;
        bool found;
    };
    // The name must match an entry exactly: "b" does not find B, and an empty name does not stand
    // for "All", though a dialog with an empty detector opens on it.
    for (const Case& c : {Case{"All", true}, Case{"B", true}, Case{"b", false}, Case{"", false}, Case{"X", false}}) {
        SCOPED_TRACE(c.name);
        Dialog().SetDetector("A");
        const CString name = c.name;
        // Starts at neither 0 nor 1, so a request that writes no answer fails the check in both
        // directions.
        uint8_t found = 7;
        doc->DoCommand(doc.get(), SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&name),
                       reinterpret_cast<intptr_t>(&found));
        EXPECT_EQ(found, c.found ? 1 : 0);
        // A name that is not found must leave the earlier detector in place.
        EXPECT_EQ(Dialog().GetDetector(), c.found ? c.name : "A");
    }
    uint8_t found = 7;
    // A null name is answered with "not found" and the answer is still written.
    doc->DoCommand(doc.get(), SH_CMD_SELECTANALYSISDETECTOR, 0, reinterpret_cast<intptr_t>(&found));
    EXPECT_EQ(found, 0);

    // 4010 closed: no box, no text; with refresh the detector follows.
    CString text = "untouched";
    doc->DoCommand(doc.get(), SH_CMD_GETANALYSISDETECTOR, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(Dialog().GetDetector(), "A");
    // With 1 as the parameter the dialog takes its detector from the box. Closed, it has no box,
    // so A is replaced by the empty text, whereas the call with 0 above left A alone.
    doc->DoCommand(doc.get(), SH_CMD_GETANALYSISDETECTOR, 1, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(Dialog().GetDetector(), "");
    // Has no place for the answer; the call only has to return.
    doc->DoCommand(doc.get(), SH_CMD_GETANALYSISDETECTOR, 1, 0);
}

TEST_F(AnalysisSettingsTest, RequestsReachTheOpenDialog)
{
    LoadPlate({"A", "B"});
    Dialog().SetDetector("A");
    Show(IDD_ANALYSIS_SETTINGS, [&](CDialog& d) {
        const CString b = "B";
        uint8_t found = 0;
        // Sent from inside the script, while the dialog is modal, so the selection must show in
        // the visible box at once and not only in the stored name.
        doc->DoCommand(doc.get(), SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&b),
                       reinterpret_cast<intptr_t>(&found));
        EXPECT_EQ(found, 1);
        EXPECT_EQ(d.GetDlgItemText(IDC_AS_DETECTOR), "B");
        const CString x = "X";
        doc->DoCommand(doc.get(), SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&x),
                       reinterpret_cast<intptr_t>(&found));
        // The variable still held 1 from the request before, so 0 proves that the failed search
        // wrote its answer. The box stays on B.
        EXPECT_EQ(found, 0);
        CString text;
        doc->DoCommand(doc.get(), SH_CMD_GETANALYSISDETECTOR, 0, reinterpret_cast<intptr_t>(&text));
        EXPECT_EQ(text, "B");
        d.OnCancel();
    });
}

// ---------------------------------------------------------------- plate read

class PlateReadSettingsTest : public AnalysisSettingsTest {
protected:
    // Generates a plate-read document with the given numbers of pre- and post-reads. The run type
    // and data flag are set by hand after loading, and the events of loading are dropped.
    void LoadPlateRead(const char* assay, int pre, int post)
    {
        DocShape shape;
        shape.assay = assay;
        shape.run = "Read";
        shape.setupWells = 96;
        shape.pre = pre;
        shape.post = post;
        shape.wellsWithData = 2;
        doc = LoadDocument(MakeDoc("read.kvr", shape), &application);
        doc->m_nRunType = kRunTypePlateRead;
        doc->m_bDataFlag = true;
        application.events.clear();
    }
    // Hides the accessor of the base fixture, so tests here reach the plate-read dialog by the
    // same name. Show needs no change, because the document's run type picks the dialog.
    CSHPlateReadAnalysisSettingsDlg& Dialog() { return *doc->m_pPlateReadSettingsDlg; }
};

TEST_F(PlateReadSettingsTest, TheHubPreparesTheDialogAndTakesTheChoice)
{
    struct Case {
        const char* name;
        int pre, post, setting;        // the file's reads, the flag before
        bool boxEnabled, boxChecked;   // as the dialog opens
        bool toggle;                   // the user clicks the box
        int button;
        int settingAfter;
        std::vector<int32_t> events;   // after the dialog (plus/minus: 4045 first)
        intptr_t analyzeData;          // -1: no analysis asked
    };
    // The box is the inverse of the document's setting: 1 means the pre-read is used and the box
    // is clear. For the file with a post-read only, the setting 1 cannot hold: the box opens
    // checked and disabled, the setting ends at 0, and the analysis command carries 1. Cancel
    // keeps the setting, yet the confidence event still comes, as it does in the other cases.
    const Case cases[] = {
        {"both reads, OK unchanged", 1, 1, 1, true, false, false, IDOK, 1, {AP_EVENT_CONFIDENCECHANGED}, -1},
        {"both reads, post-read only", 1, 1, 1, true, false, true, IDOK, 0,
         {AP_EVENT_CONFIDENCECHANGED, AP_EVENT_RESULTSCHANGED}, -1},
        {"both reads, reanalyze with pre-read", 1, 1, 1, true, false, false, IDC_PR_OKREANALYZE, 1,
         {AP_EVENT_CONFIDENCECHANGED, AP_EVENT_RESULTSCHANGED, AP_EVENT_ONCOMMAND}, 0},
        {"post read only file", 0, 1, 1, false, true, false, IDC_PR_OKREANALYZE, 0,
         {AP_EVENT_CONFIDENCECHANGED, AP_EVENT_RESULTSCHANGED, AP_EVENT_ONCOMMAND}, 1},
        {"cancel", 1, 1, 1, true, false, true, IDCANCEL, 1, {AP_EVENT_CONFIDENCECHANGED}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPlateRead("+/- ", c.pre, c.post);
        doc->m_nPlateReadSetting = c.setting;
        bool enabled = false, checked = false;
        Show(IDD_ANALYSIS_SETTINGS_PLATEREAD, [&](CDialog& d) {
            enabled = Enabled(d, IDC_PR_POSTREADONLY);
            checked = d.IsDlgButtonChecked(IDC_PR_POSTREADONLY) == 1;
            EXPECT_EQ(ComboItems(d, IDC_PR_CONFIDENCE),
                      (std::vector<std::string>{"95.00", "97.00", "99.00", "99.50", "99.70", "99.90"}));
            EXPECT_EQ(d.GetDlgItemText(IDC_PR_CONFIDENCE), "95.00");
            if (c.toggle)
                Click(d, IDC_PR_POSTREADONLY);
            Click(d, c.button);
        });
        EXPECT_EQ(enabled, c.boxEnabled);
        EXPECT_EQ(checked, c.boxChecked);
        EXPECT_EQ(doc->m_nPlateReadSetting, c.settingAfter);
        EXPECT_EQ(Events(), c.events);
        if (c.analyzeData >= 0) {
            EXPECT_EQ(application.events.back().param, AP_CMD_ANALYZE);
            EXPECT_EQ(application.events.back().data, c.analyzeData);
        }
    }
}

TEST_F(PlateReadSettingsTest, CommitChoiceForEachEnding)
{
    // One dialog object serves all the cases, so their order matters: each run starts from what
    // the previous one left. After 99.50 is accepted, the next plain OK counts as unchanged
    // because 99.50 is now the starting value.
    CSHPlateReadAnalysisSettingsDlg dlg(true);
    struct Case {
        const char* name;
        std::function<void(CDialog&)> script;
        bool commit;
        bool reanalyze;
    };
    const Case cases[] = {
        {"OK unchanged", [](CDialog& d) { Click(d, IDOK); }, false, false},
        {"OK with another confidence",
         [](CDialog& d) {
             Choose(d, IDC_PR_CONFIDENCE, "99.50");
             Click(d, IDOK);
         },
         true, false},
        {"OK again unchanged", [](CDialog& d) { Click(d, IDOK); }, false, false},
        {"Reanalyze unchanged", [](CDialog& d) { Click(d, IDC_PR_OKREANALYZE); }, true, true},
        {"Cancel after a change",
         [](CDialog& d) {
             Choose(d, IDC_PR_CONFIDENCE, "97.00");
             Click(d, IDCANCEL);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripts.Add(IDD_ANALYSIS_SETTINGS_PLATEREAD, c.script);
        dlg.DoModal();
        // Asked once after every run, whatever ended it. Reanalyze commits even without an edit,
        // while Cancel commits nothing although 97.00 had been chosen.
        EXPECT_EQ(dlg.CommitChoice(), c.commit);
        EXPECT_EQ(dlg.IsReanalyzeRequested(), c.reanalyze);
    }
    // Cancel leaves the text chosen before.
    EXPECT_EQ(dlg.GetConfidence(), "99.50");
    EXPECT_TRUE(dlg.IsPreReadUsed());
}

TEST_F(PlateReadSettingsTest, TheConfidenceAndReadFlagsReachTheApplications)
{
    LoadPlateRead("+/- ", 1, 1);
    Dialog().SetConfidence("99.90");
    CString confidence;
    doc->DoCommand(doc.get(), SH_CMD_GETCONFIDENCE, 0, reinterpret_cast<intptr_t>(&confidence));
    EXPECT_EQ(confidence, "99.90");
    for (int setting : {0, 1}) {
        doc->m_nPlateReadSetting = setting;
        // The two requests write answers of different sizes, an int here and a single byte below,
        // so the variables must have these types. Both start at values that are neither 0 nor 1 to
        // show that the answer was written.
        int postOnly = -1;
        doc->DoCommand(doc.get(), SH_CMD_ISPOSTREADONLY, 0, reinterpret_cast<intptr_t>(&postOnly));
        EXPECT_EQ(postOnly, setting ? 0 : 1);
        // The pre-read is in use exactly when the post-read is not alone.
        uint8_t preRead = 0xAA;
        doc->DoCommand(doc.get(), SH_CMD_HASPREREADDATA, 0, reinterpret_cast<intptr_t>(&preRead));
        EXPECT_EQ(preRead, setting ? 1 : 0) << setting;
    }
    // A stored confidence the dialog does not offer selects nothing.
    Dialog().SetConfidence("98.00");
    Show(IDD_ANALYSIS_SETTINGS_PLATEREAD, [&](CDialog& d) {
        EXPECT_EQ(Combo(d, IDC_PR_CONFIDENCE)->currentIndex(), -1);
        Click(d, IDCANCEL);
    });
    // Opening without a matching entry and cancelling must not replace the stored text with the
    // empty selection.
    EXPECT_EQ(Dialog().GetConfidence(), "98.00");
}

// ---------------------------------------------------------------- study

class StudySettingsTest : public AnalysisSettingsTest {
protected:
    // Runs the base set-up first, since that connects script failures to the test. The study is
    // written with one plate, and its detectors get settings in the map by hand, as LoadPlate does
    // for a single plate.
    void SetUp() override
    {
        AnalysisSettingsTest::SetUp();
        PlatePlan p1;
        p1.title = "P1";
        p1.detectors = {{"Alpha", "FAM"}, {"Beta", "VIC"}};
        p1.setup = {Sample(1, "S1", {"Alpha"}), Sample(2, "S10", {"Alpha", "Beta"})};
        const fs::path path = HomeDir() / "docs" / "study.kvm";
        WriteStudy(path, {p1});
        doc = LoadDocument(path, &application);
        for (const char* name : {"Alpha", "Beta"}) {
            TAGPROBE probe;
            probe.SetName(name);
            doc->AddDetectorToAnalysisSettingsMap(probe, nullptr);
        }
        // Plays the application's part: a query carries in data the address where the answer goes.
        // The members are read when the query arrives, so a test can change them right up to Show.
        // It is installed after loading, so queries made during loading go unanswered.
        application.onEvent = [this](int32_t id, intptr_t, intptr_t data) {
            if (id == AP_EVENT_RQLISTCALIBRATORS && data)
                *reinterpret_cast<CStringList*>(data) = calibrators;
            if (id == AP_EVENT_RQLISTSETTING2 && data)
                *reinterpret_cast<CStringList*>(data) = endogenous;
            if (id == AP_EVENT_RQGETANALYSISTYPE && data && proposed != kNoAnswer)
                *reinterpret_cast<int*>(data) = proposed;
        };
        application.events.clear();
    }
    CSHAnalysisSettingsRQSDlg& Study() { return *doc->m_pAnalysisSettingsRQSDlg; }

    // Tells the handler to write nothing, as if no application replied. It must stay apart from
    // the proposals the tests use, which include -1 and -5.
    static constexpr int kNoAnswer = -100;
    // S10 stands before S1 on purpose: a search by prefix alone would pick S10 for "S1".
    CStringList calibrators = {"S10", "S1"};
    CStringList endogenous = {"Alpha", "Beta"};
    int proposed = kNoAnswer;
};

TEST_F(StudySettingsTest, ControlTypeButtonsFollowTheProposalAndTheDocument)
{
    // (Multiplexed enabled, Non-multiplexed enabled, their checks); "keep":
    // the checks as they were (both clear here).
    struct Expect {
        bool me, ne;
        int mc, nc;
    };
    // The rule written out: b is the application's proposal and a the document's type. Proposals 0
    // and 1 fix the choice and ignore the document. For 2 and 3 the document decides: proposal 2
    // under type 3 enables both buttons and checks Non-multiplexed, while under type 5 both stay
    // clear.
    const auto expected = [](int b, int a) -> Expect {
        switch (b) {
        case 0:
            return {false, true, 0, 1};
        case 1:
            return {true, false, 1, 0};
        case 2:
        case 3:
            if (a == 0 || a == 3)
                return {true, true, 0, 1};
            if (a == 1 || a == -1 || a == 2)
                return {true, true, 1, 0};
            return {true, true, 0, 0};
        case -1:
            return {false, false, 0, 0};
        default:
            return {true, true, 0, 0}; // untouched: as the template made them
        }
    };
    for (int b : {0, 1, 2, 3, -1, 7, -5})
        for (int a : {-1, 0, 1, 2, 3, 5}) {
            SCOPED_TRACE(std::to_string(b) + " under " + std::to_string(a));
            proposed = b;
            doc->m_nStudyAnalysisType = a;
            Expect got{};
            Show(IDD_ANALYSIS_SETTINGS_RQS, [&](CDialog& d) {
                got = {Enabled(d, IDC_AS_MULTIPLEXED), Enabled(d, IDC_AS_NONMULTIPLEXED),
                       d.IsDlgButtonChecked(IDC_AS_MULTIPLEXED), d.IsDlgButtonChecked(IDC_AS_NONMULTIPLEXED)};
                // Cancelled so that nothing is stored and each pair is judged from the values set
                // at the top of the loop.
                d.OnCancel();
            });
            const Expect e = expected(b, a);
            EXPECT_EQ(got.me, e.me);
            EXPECT_EQ(got.ne, e.ne);
            EXPECT_EQ(got.mc, e.mc);
            EXPECT_EQ(got.nc, e.nc);
        }
}

TEST_F(StudySettingsTest, WithoutAnApplicationTheTypeIsStoredAsMinusOneTwice)
{
    // With no reply both buttons stay disabled and neither gives a type, so Apply replaces the
    // document's 2 by -1, although the user has changed nothing.
    proposed = kNoAnswer;
    doc->m_nStudyAnalysisType = 2;
    Show(IDD_ANALYSIS_SETTINGS_RQS, [&](CDialog& d) {
        EXPECT_FALSE(Enabled(d, IDC_AS_MULTIPLEXED));
        EXPECT_FALSE(Enabled(d, IDC_AS_NONMULTIPLEXED));
        Click(d, IDC_AS_APPLY);
        d.OnCancel();
    });
    std::vector<intptr_t> types;
    for (const auto& e : application.events)
        if (e.id == AP_EVENT_RQANALYSISTYPECHANGED)
            types.push_back(e.data);
    EXPECT_EQ(types, (std::vector<intptr_t>{-1, -1}));
    EXPECT_EQ(doc->m_nStudyAnalysisType, -1);
}

TEST_F(StudySettingsTest, ApplyStoresTheStudySettingsInOrder)
{
    // Proposal 2 enables both buttons, and type 3 opens with Non-multiplexed checked, so the later
    // click on Multiplexed is a real change.
    proposed = 2;
    doc->m_nStudyAnalysisType = 3;
    Show(IDD_ANALYSIS_SETTINGS_RQS, [&](CDialog& d) {
        EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Analysis Settings - Relative Quantification");
        EXPECT_EQ(ComboItems(d, IDC_AS_DETECTOR), (std::vector<std::string>{"All", "Alpha", "Beta"}));
        Choose(d, IDC_AS_ENDOGENOUS, "Beta");
        Choose(d, IDC_AS_CALIBRATOR, "S1");
        Choose(d, IDC_AS_CONFIDENCE, "99.70");
        Click(d, IDC_AS_MULTIPLEXED);
        Click(d, IDOK);
    });
    // The detector settings are announced first, then calibrator, endogenous control, analysis
    // type and confidence. The type is announced a second time before the closing results event,
    // so a listener sees two type events for one OK.
    const std::vector<int32_t> order = {AP_EVENT_RESULTSCHANGED,       AP_EVENT_RQRESULTSUPDATED,
                                        AP_EVENT_RQCALIBRATORCHANGED,  AP_EVENT_RQSETTING2CHANGED,
                                        AP_EVENT_RQANALYSISTYPECHANGED, AP_EVENT_CONFIDENCECHANGED,
                                        AP_EVENT_RQANALYSISTYPECHANGED, AP_EVENT_RESULTSCHANGED};
    EXPECT_EQ(Events(), order);
    EXPECT_EQ(doc->m_Calibrator, "S1");
    EXPECT_EQ(doc->m_EndogenousControl, "Beta");
    EXPECT_EQ(doc->m_Confidence, "99.70");
    // The type kept at the end is 1, although the first type event carries 2: the second store
    // decides what remains.
    EXPECT_EQ(doc->m_nStudyAnalysisType, 1);
    // The first store took the radios' type 2 (Multiplexed).
    for (const auto& e : application.events)
        if (e.id == AP_EVENT_RQANALYSISTYPECHANGED) {
            EXPECT_EQ(e.data, 2);
            break;
        }
}

TEST_F(StudySettingsTest, TheCalibratorIsChosenByWholeNameBeforePrefix)
{
    struct Case {
        const char* current;
        const char* shown;
    };
    // "S1" takes the whole name although S10 comes earlier and begins with it. "s10" shows that
    // case is ignored, "S" takes the first entry with that prefix, which is S10, and "T" and the
    // empty text select nothing.
    for (const Case& c : {Case{"S1", "S1"}, Case{"s10", "S10"}, Case{"S", "S10"}, Case{"T", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.current);
        doc->m_Calibrator = c.current;
        Show(IDD_ANALYSIS_SETTINGS_RQS, [&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(IDC_AS_CALIBRATOR), c.shown);
            d.OnCancel();
        });
    }
}

TEST_F(StudySettingsTest, ClosedTheStudyRequestsAnswerTheDocumentsValues)
{
    doc->m_Calibrator = "S10";
    doc->m_EndogenousControl = "Beta";
    CString text;
    // With the dialog closed there are no boxes to read, so both requests answer from the
    // document's members.
    doc->DoCommand(doc.get(), SH_CMD_GETRQDIALOGCALIBRATOR, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "S10");
    doc->DoCommand(doc.get(), SH_CMD_GETRQDIALOGSETTING2, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(text, "Beta");
    // 4009 on a study goes to the study dialog.
    const CString alpha = "Alpha";
    uint8_t found = 0;
    doc->DoCommand(doc.get(), SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&alpha),
                   reinterpret_cast<intptr_t>(&found));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(Study().GetDetector(), "Alpha");
}

TEST_F(StudySettingsTest, ManyCalibratorsEmptyAndDuplicateChoices)
{
    calibrators.clear();
    for (int i = 0; i < 1000; ++i)
        calibrators.push_back("C" + std::to_string(i));
    calibrators.push_back("");
    calibrators.push_back("C5");
    doc->m_Calibrator = "C5";
    endogenous.clear();
    Show(IDD_ANALYSIS_SETTINGS_RQS, [&](CDialog& d) {
        // 1000 generated names, the empty one and the second C5: nothing is dropped or merged. The
        // selection is the first C5, at index 5, and not the duplicate at the end.
        EXPECT_EQ(Combo(d, IDC_AS_CALIBRATOR)->count(), 1002);
        EXPECT_EQ(Combo(d, IDC_AS_CALIBRATOR)->currentIndex(), 5);
        // An empty list of endogenous controls leaves nothing to choose, so its box is disabled.
        EXPECT_FALSE(Enabled(d, IDC_AS_ENDOGENOUS));
        d.OnCancel();
    });
}

} // namespace analysis_settings_test
