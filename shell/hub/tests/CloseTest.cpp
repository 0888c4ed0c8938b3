/*
 * Closes documents in the states that bring up a question and checks the exact text, the effect of
 * each answer and what the instrument and the application modules were told. Answers are queued on
 * the presenter before the call that asks. SaveModified only decides, so the document is still
 * there to be deleted afterwards, while an accepted OnCloseDocument destroys it; from then on the
 * tests judge by the logs and the app object instead of the document pointer.
 */
#include "HubFixture.h"

#include "RequestIds.h"

#include <algorithm>

using namespace hubtest;

namespace {

class CloseTest : public HubTest {
protected:
    void SetUp() override
    {
        // Both application modules are needed: app_aq serves the plain documents and app_bg the
        // background ones.
        InstallInstrument("inst_806");
        InstallApp("app_aq");
        InstallApp("app_bg");
    }

    // Looks for a whole line of the application log, not for a part of one.
    bool Logged(const std::string& line) const
    {
        const auto log = AppLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(CloseTest, SaveChangesQuestion)
{
    struct Case {
        const char* name;
        bool modified;
        int answer; // 0: no question
        bool closes;
    };
    const std::vector<Case> cases = {
        {"unmodified", false, 0, true},
        {"No", true, orvex::IDNO, true},
        {"Cancel", true, orvex::IDCANCEL, false},
        {"Yes saves to its own path", true, orvex::IDYES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        const fs::path path = MakeDoc("aq.kvr");
        CSHDoc* doc = Open(path);
        ASSERT_NE(nullptr, doc);
        // The title carries the kind caption after the file name, but the question expected below
        // names the file alone, so the caption has to be cut off.
        doc->SetTitle("aq.kvr " + doc->GetKindCaption());
        doc->SetModifiedFlag(c.modified);
        if (c.answer)
            presenter.ScriptAnswer(c.answer);
        EXPECT_EQ(c.closes, bool(doc->SaveModified()));
        if (c.answer) {
            ASSERT_EQ(1u, Boxes().size()); // from the close prompt: no overwrite question
            EXPECT_EQ("Save changes to aq.kvr ?", Boxes()[0]);
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
        // The in-prompt mark must be back at 0 whatever the answer was, Cancel included.
        EXPECT_EQ(0, doc->m_bInClosePrompt);
        // Yes has to save, which clears the flag. After No the document may close although it
        // still counts as modified.
        if (c.answer == orvex::IDYES) {
            EXPECT_FALSE(doc->IsModified());
        }
        delete doc;
    }
}

TEST_F(CloseTest, CalibrationDocumentsRunWithoutExtraction)
{
    struct Case {
        const char* name;
        const char* assay;
        const char* status;
        bool closingAll;
        // The last answer is for the box on closing. Where there are two, the first is for the
        // question on opening an incomplete run.
        std::vector<int> answers;
        bool closes;
        std::string message;
    };
    const std::string bgHead = "This background document has been run without extraction.\n";
    const std::string bgAsk = "If you close without extraction, the data will not be included in the calibration "
                              "file.\n\n";
    // Only a finished run closed outside program exit offers a choice, and its answer 7 (No) keeps
    // the document open. At program exit, or with an incomplete run, the box only informs and the
    // document closes.
    const std::vector<Case> cases = {
        {"background at program exit, done", "BGND", "DONE", true, {1}, true,
         bgHead + "The application is being closed and the document must be closed.\n\n"
                  "Re-open the document and extract to include the background in the calibration file."},
        {"background at program exit, incomplete", "BGND", "PROG", true, {6, 1}, true,
         bgHead + "The application is being closed and the document must be closed.\n\n"
                  "The data collection for the background is incomplete and needs to be re-run.\n"
                  "Re-run the background, then extract to include in the calibration file."},
        {"background, done, No", "BGND", "DONE", false, {7}, false,
         bgHead + bgAsk + "Do you want to close the document without extracting ?"},
        {"background, incomplete", "BGND", "PROG", false, {6, 1}, true,
         bgHead + bgAsk + "The data collection for the background is incomplete and needs to be re-run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        ClearLogs();
        DocShape shape;
        shape.assay = c.assay;
        shape.run = "Read";
        shape.status = c.status;
        shape.wellsWithData = 1;
        // An incomplete run asks first whether to open it at all.
        if (c.answers.size() > 1)
            presenter.ScriptAnswer(c.answers[0]);
        CSHDoc* doc = Open(MakeDoc("cal.kvr", shape));
        ASSERT_NE(nullptr, doc);
        // Opening sets the flag by itself only for a run that is not DONE. It is then set by hand
        // so that finished runs reach the closing box too.
        EXPECT_EQ(std::string(c.status) != "DONE", doc->m_bBackgroundNotExtracted);
        doc->m_bBackgroundNotExtracted = true;
        app.m_bClosingAll = c.closingAll;
        // Drops the box shown while opening, so that exactly one is left to compare.
        presenter.Clear();
        presenter.ScriptAnswer(c.answers.back());
        doc->OnCloseDocument();
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(c.message, boxes[0]);
        // After an accepted close the document no longer exists, so its end is read from the
        // application's log.
        EXPECT_EQ(c.closes, Logged("app_bg destroyed"));
        // A refused close leaves the document alive and with the test, which has to delete it.
        if (!c.closes)
            delete doc;
        // The flag lives on the app object, which all cases share.
        app.m_bClosingAll = false;
    }
}

TEST_F(CloseTest, ConnectedRunningDocumentIsStoppedResetAndDetached)
{
    CSHDoc* doc = Open(MakeDoc("aq.kvr"));
    ASSERT_NE(nullptr, doc);
    int panel = 0;
    doc->DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(&panel));
    ASSERT_TRUE(app.IsConnected(doc));
    // Puts the app into the running state without a real run; together with the connection this is
    // what brings up the termination question.
    app.SetStatusRunning();
    ClearLogs();

    presenter.ScriptAnswer(orvex::IDNO);
    doc->OnCloseDocument();
    // After No the instrument must not have received a single command, and the document stays
    // usable for the second attempt.
    EXPECT_TRUE(InstrumentLog().empty());
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ("This document is being closed while connected\nto the instrument and collecting data.\n\n"
              "Are you sure you want to terminate the run and close the document ?",
              Boxes()[0]);

    presenter.ScriptAnswer(orvex::IDYES);
    doc->OnCloseDocument();
    // The run is stopped before the reset, and the instrument is let go last.
    EXPECT_EQ((std::vector<std::string>{"Stop 0", "Reset 1", "Detach"}), InstrumentLog());
    EXPECT_TRUE(Logged("app_aq destroyed"));
    EXPECT_EQ(nullptr, app.GetConnectedDocument());
    EXPECT_EQ("Disconnected", app.GetStatusText());
    // The main window gets its standard tool bar back once the document is gone.
    EXPECT_NE(app.calls.end(), std::find(app.calls.begin(), app.calls.end(), "ShowStandardToolBar"));
}

} // namespace
