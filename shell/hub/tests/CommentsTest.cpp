// The document's Comments dialog: the global record's comment shown,
// stored back only when it changed.
#include "HubFixture.h"

#include "CSHCommentDLG.h"
#include "FrameworkTesting.h"
#include "RequestIds.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

using namespace hubtest;
using orvex::fw::ScriptedModals;

namespace {

class CommentsTest : public HubTest {
protected:
    void SetUp() override
    {
        // A dialog that does not match its script is reported as a test failure through this hook.
        scripts.onFailure = [](const std::string& what) { ADD_FAILURE() << what; };
        InstallApp("app_aq");
        InstallInstrument("inst_806");
        DocShape shape;
        shape.setupWells = 96;
        doc.reset(Open(MakeDoc("plate.kvr", shape)));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use doc
        // without checking it.
        ASSERT_NE(doc, nullptr);
        // Starts from an unmodified document, so that a later change of the flag comes from the
        // dialog.
        doc->SetModifiedFlag(FALSE);
    }
    // Destroys the document while the rest of the fixture is still in place.
    void TearDown() override { doc.reset(); }
    static QPlainTextEdit* Edit(CDialog& d)
    {
        return qobject_cast<QPlainTextEdit*>(d.GetDlgItem(IDC_COMMENT_TEXT)->GetWidget());
    }
    // Reads the stored comment by request, the way a module would, and so sees what was stored and
    // not what the dialog holds.
    CString Global()
    {
        CString text;
        doc->DoCommand(doc.get(), SH_CMD_GETGLOBALTEXT, 0, reinterpret_cast<intptr_t>(&text));
        return text;
    }
    bool Modified()
    {
        int modified = 0;
        doc->DoCommand(doc.get(), SH_CMD_ISMODIFIED, 0, reinterpret_cast<intptr_t>(&modified));
        return modified != 0;
    }

    // Queue of handlers, one for each dialog expected to open. A handler runs while its dialog is
    // modal and has to end it.
    ScriptedModals scripts;
    std::unique_ptr<CSHDoc> doc;
};

TEST_F(CommentsTest, OkStoresOnlyAChange)
{
    // A megabyte in lines of 64 characters.
    std::string typedBig, storedBig;
    // Gives 16384 lines. Each is 64 bytes as typed and 65 as stored, because the line end grows
    // from LF to CR LF: 1048576 bytes become 1064960.
    for (int i = 0; i < (1 << 20) / 64; ++i) {
        typedBig += std::string(63, 'x') + "\n";
        storedBig += std::string(63, 'x') + "\r\n";
    }
    struct Case {
        const char* name;
        std::string stored;  // the comment before
        std::string shown;   // what the edit shows
        std::string typed;   // empty: left as shown
        // IDOK selects the Enter key; the other values name the button that is clicked.
        int button;
        std::string after;
        bool modified;
    };
    // Text is shown as UTF-8 with LF line ends. A changed comment is stored as UTF-8 with CR LF,
    // while an unchanged one keeps its old bytes: the Latin-1 e9 appears as c3 a9 and is still e9
    // after OK.
    const Case cases[] = {
        {"OK unchanged", "first line", "first line", "", IDC_COMMENT_OK, "first line", false},
        // Lines and older Latin-1 bytes shown readable, and not rewritten
        // when nobody changed them.
        {"OK unchanged, CR LF and Latin-1", "caf\xe9\r\nline 2", "caf\xc3\xa9\nline 2", "", IDC_COMMENT_OK,
         "caf\xe9\r\nline 2", false},
        {"Cancel", "first line", "first line", "changed", IDCANCEL, "first line", false},
        {"OK changed", "first line", "first line", "two\nlines \xc3\xa9", IDC_COMMENT_OK, "two\r\nlines \xc3\xa9",
         true},
        // Enter: the unlabelled default button ends it as OK does.
        {"Enter", "first line", "first line", "typed then Enter", IDOK, "typed then Enter", true},
        {"a megabyte", "first line", "first line", typedBig, IDC_COMMENT_OK, storedBig, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->SetComment(c.stored);
        // Comes after SetComment, so that preparing the case does not count as a modification.
        doc->SetModifiedFlag(FALSE);
        std::string shown;
        // Queued before OpenComments, which returns only when the dialog has ended. The captured
        // locals therefore outlive the handler.
        scripts.Add(IDD_COMMENTS, [&](CDialog& d) {
            shown = d.GetDlgItemText(IDC_COMMENT_TEXT);
            if (!c.typed.empty())
                d.SetDlgItemText(IDC_COMMENT_TEXT, c.typed);
            if (c.button == IDOK) {
                // Moves the focus off the edit, where Return belongs to the text and starts a new
                // line.
                d.GetDlgItem(IDC_COMMENT_OK)->SetFocus();
                QTest::keyClick(d.GetWidget(), Qt::Key_Return);
            } else {
                qobject_cast<QAbstractButton*>(d.GetDlgItem(c.button)->GetWidget())->click();
            }
        });
        doc->OpenComments();
        EXPECT_EQ(shown, c.shown);
        // Compared as a plain condition, so a mismatch in the megabyte case does not print both
        // texts.
        EXPECT_TRUE(Global() == c.after);
        EXPECT_EQ(Modified(), c.modified);
    }
    // A handler left over would mean that a dialog never opened.
    EXPECT_EQ(scripts.Pending(), 0);
}

TEST_F(CommentsTest, TheEditTakesSeveralLines)
{
    scripts.Add(IDD_COMMENTS, [&](CDialog& d) {
        // The cast succeeds only for a QPlainTextEdit, the multi-line control; a single-line edit
        // would give null.
        EXPECT_NE(Edit(d), nullptr);
        EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Comments");
        d.OnCancel();
    });
    doc->OpenComments();
}

TEST_F(CommentsTest, WithoutDocumentNothingIsStored)
{
    // Made without a document, the dialog starts empty and OK still returns normally; the typed
    // text is then available only through GetText().
    CSHCommentDLG dlg;
    scripts.Add(IDD_COMMENTS, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_COMMENT_TEXT), "");
        d.SetDlgItemText(IDC_COMMENT_TEXT, "x");
        qobject_cast<QAbstractButton*>(d.GetDlgItem(IDC_COMMENT_OK)->GetWidget())->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetText(), "x");
}

} // namespace
