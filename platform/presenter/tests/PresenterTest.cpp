/*
 * Checks the presenters and the file dialog helpers without a screen. The presenter tests install
 * recording presenters through scopes, script their answers, make calls through Presenter() and
 * then read the log. The file dialog tests feed tables of inputs to the parser and the name
 * completion, and end by sending one name through a recording presenter to show that it applies
 * the same completion. Since the current presenter is shared by the process, a test that expects
 * the headless one relies on no other being left installed.
 */
#include "FileDialogs.h"
#include "Presenter.h"

#include <gtest/gtest.h>

namespace {

using namespace orvex;

// Several rows add an icon to the flags to show that the icon bits do not disturb the choice of
// button.
TEST(Presenter, DefaultAnswerIsTheDefaultButton)
{
    struct Case {
        unsigned flags;
        int answer;
    } cases[] = {
        {mb::OK, IDOK},
        {mb::OK | mb::ICONWARNING, IDOK},
        {mb::OKCANCEL, IDOK},
        {mb::OKCANCEL | mb::DEFBUTTON2, IDCANCEL},
        {mb::YESNO, IDYES},
        {mb::YESNO | mb::DEFBUTTON2 | mb::ICONQUESTION, IDNO},
        {mb::YESNOCANCEL | mb::DEFBUTTON3, IDCANCEL},
        {mb::ABORTRETRYIGNORE | mb::DEFBUTTON2, IDRETRY},
        {mb::RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

TEST(Presenter, HeadlessUntilOneIsInstalledAndScopesRestore)
{
    // Nothing is installed yet, so the answer comes from the flags: the second button of YESNO is
    // IDNO.
    EXPECT_EQ(Presenter().MessageBox(nullptr, "headless", "K4Q KVR", mb::YESNO | mb::DEFBUTTON2), IDNO);

    // Declared outside the scopes below, so both outlive their installation and can still be read
    // at the end.
    RecordingPresenter outer, inner;
    {
        ScopedPresenter a(outer);
        {
            ScopedPresenter b(inner);
            inner.ScriptAnswer(IDYES);
            // Only its address matters, as a recognisable owner handle.
            int owner = 0;
            // The default button here would also be IDYES, so it is the record checked below that
            // proves the inner presenter got the box.
            EXPECT_EQ(Presenter().MessageBox(&owner, "Replace?", "K4Q KVR", mb::YESNO | mb::ICONWARNING), IDYES);
            ASSERT_EQ(inner.MessageBoxes().size(), 1u);
            EXPECT_EQ(inner.MessageBoxes()[0].owner, &owner);
            EXPECT_EQ(inner.MessageBoxes()[0].caption, "K4Q KVR");
            EXPECT_EQ(inner.MessageBoxes()[0].flags, mb::YESNO | mb::ICONWARNING);
        }
        std::string reported;
        outer.onUnexpected = [&](const std::string& what) { reported = what; };
        // The inner scope has ended, so this reaches the outer presenter. Its script is empty, so
        // it reports the box and gives the first button.
        EXPECT_EQ(Presenter().MessageBox(nullptr, "Unscripted", "", mb::OKCANCEL), IDOK);
        EXPECT_NE(reported.find("Unscripted"), std::string::npos);
    }
    // One box each: the headless box at the start is in neither log, and the outer presenter saw
    // nothing while the inner one was installed.
    EXPECT_TRUE(inner.MessageBoxes().size() == 1 && outer.MessageBoxes().size() == 1);
}

// A box's details: recorded apart from its text; a presenter that has no
// scrolling text of its own shows them after the text, so nothing is lost.
TEST(Presenter, BoxDetailsAreKeptApartOrShownAfterTheText)
{
    RecordingPresenter recording;
    recording.ScriptAnswer(IDOK);
    EXPECT_EQ(recording.MessageBoxWithDetails(nullptr, "12 names:\n\nA\n...\n", "K\nL\n", "K4Q KVR", mb::OK), IDOK);
    ASSERT_EQ(recording.MessageBoxes().size(), 1u);
    EXPECT_EQ(recording.MessageBoxes()[0].text, "12 names:\n\nA\n...\n");
    EXPECT_EQ(recording.MessageBoxes()[0].details, "K\nL\n");

    // Overrides only the plain box, so the detailed call runs the base class version, which joins
    // the texts and comes back here.
    struct TextOnly : HeadlessPresenter {
        int MessageBox(WindowHandle, const std::string& text, const std::string&, unsigned) override
        {
            shown.push_back(text);
            return IDOK;
        }
        std::vector<std::string> shown;
    } plain;
    plain.MessageBoxWithDetails(nullptr, "head\n", "rest\n", "K4Q KVR", mb::OK);
    plain.MessageBoxWithDetails(nullptr, "alone\n", "", "K4Q KVR", mb::OK);
    // The base class puts one line break between text and details, hence two in a row after
    // "head". Empty details add nothing, not even the break.
    EXPECT_EQ(plain.shown, (std::vector<std::string>{"head\n\nrest\n", "alone\n"}));
}

} // namespace

namespace {

TEST(Presenter, FileDialogsAnswerFromTheScriptOrCancel)
{
    using namespace orvex;
    // Must come before the recording presenter is installed, and so is not among the calls counted
    // below.
    EXPECT_EQ(Presenter().FileDialog({}).answer, IDCANCEL) << "headless cancels";

    RecordingPresenter p;
    ScopedPresenter installed(p);
    FileDialogRequest req;
    req.title = "Open";
    req.filters = {{"KVR Files", "*.kvr"}, {"All Files", "*.*"}};
    // The request is an open one by default, so the path comes back exactly as scripted.
    p.ScriptFilePick({"/data/run1.kvr"});
    FileDialogResult r = Presenter().FileDialog(req);
    EXPECT_EQ(r.answer, IDOK);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0], "/data/run1.kvr");

    bool unexpected = false;
    p.onUnexpected = [&](const std::string&) { unexpected = true; };
    // The single scripted pick is used up, so this dialog is reported and answers Cancel.
    EXPECT_EQ(Presenter().FileDialog(req).answer, IDCANCEL);
    EXPECT_TRUE(unexpected);
    {
        BusyScope busy;
    }
    const auto calls = p.Calls();
    // Two file dialogs, then the begin and end of the busy scope. The size is asserted first
    // because the lines below index into the list.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].dialog.filters.size(), 2u);
    EXPECT_EQ(calls[2].kind, "BeginBusy");
    EXPECT_EQ(calls[3].kind, "EndBusy");
}

} // namespace

TEST(FileDialogs, BothFilterFormsGiveTheSameFilters)
{
    using orvex::FileFilter;
    struct Case {
        // A std::string with an explicit length keeps the zeros inside; a plain literal would be
        // cut at the first one.
        std::string filter; // as written, '|' or zeros
        char separator;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The lengths must match the literals. The first zero-separated text has 36 characters with
    // both closing zeros; the 15 of the shorter one also takes in the literal's own terminator.
    // Its "B" entry lies behind the empty name and must not appear.
    const std::vector<Case> cases = {
        {"KVR Files|*.kvr|All Files|*.*||", '|', {{"KVR Files", "*.kvr"}, {"All Files", "*.*"}}},
        {std::string("CT Export File\0*.csv\0All Files\0*.*\0\0", 36), '\0', {{"CT Export File", "*.csv"}, {"All Files", "*.*"}}},
        {"A|*.a", '|', {{"A", "*.a"}}},
        {"A|*.a||B|*.b", '|', {{"A", "*.a"}}}, // the empty name ends the list
        {std::string("A\0*.a\0\0B\0*.b\0\0", 15), '\0', {{"A", "*.a"}}},
        {"", '|', {}},
        {std::string("\0", 1), '\0', {}},
    };
    for (const Case& c : cases) {
        std::vector<FileFilter> got = orvex::ParseFileFilter(c.filter.c_str(), c.separator);
        ASSERT_EQ(got.size(), c.expected.size()) << c.filter;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].first);
            EXPECT_EQ(got[i].patterns, c.expected[i].second);
        }
    }
    EXPECT_TRUE(orvex::ParseFileFilter(nullptr, '|').empty());
    // Null title and folder must read as empty texts, and ".kvr" must lose its dot.
    const orvex::FileDialogRequest r =
        orvex::BuildFileDialogRequest(false, nullptr, nullptr, nullptr, "run", "T|*.t||", '|', ".kvr");
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.initialName, "run");
    EXPECT_EQ(r.defaultExtension, "kvr");
    EXPECT_EQ(r.filters.size(), 1u);
}

// What a save dialog writes for the name typed and the type chosen.
TEST(FileDialogs, ABareSaveNameTakesTheChosenTypesExtension)
{
    orvex::FileDialogRequest plate;
    plate.open = false;
    plate.defaultExtension = "kvr";
    // The order matters, as the cases below choose a type by its index: 0 and 1 stand for one
    // extension each, while 2, 3 and 4 stand for none and fall back to the default.
    plate.filters = {{"KVR Documents (*.kvr)", "*.kvr"},
                     {"KVR Templates (*.kvt)", "*.kvt"},
                     {"All KVR Files (*.kvr;*.kvt)", "*.kvr;*.kvt"},
                     {"All Files", "*.*"},
                     {"Run files", "run*"}};
    orvex::FileDialogRequest study = plate;
    study.defaultExtension = "kvm";
    // Here the "all" type has just one pattern, so it gives "kvm" by itself without needing the
    // default.
    study.filters = {{"KVR Multi-Plate Documents (*.kvm)", "*.kvm"}, {"All KVR Files (*.kvm)", "*.kvm"}};
    orvex::FileDialogRequest noDefault = plate;
    noDefault.defaultExtension.clear();
    orvex::FileDialogRequest open = plate;
    open.open = true;
    struct Case {
        const char* name;
        // Refers to the requests above, which have to outlive the table.
        const orvex::FileDialogRequest& request;
        int type;
        const char* typed;
        const char* written;
    };
    // For "/d.x/plate" with type 1, the name after the last slash is "plate"; it has no dot, so
    // "*.kvt" supplies "kvt". With noDefault and type 2, neither the two patterns nor the default
    // gives an extension, and the name stays bare.
    const Case cases[] = {
        {"documents", plate, 0, "/d/plate", "/d/plate.kvr"},
        {"templates", plate, 1, "/d/plate", "/d/plate.kvt"},
        {"all KVR files keeps the default", plate, 2, "/d/plate", "/d/plate.kvr"},
        {"all files keeps the default", plate, 3, "/d/plate", "/d/plate.kvr"},
        {"a pattern that is no extension", plate, 4, "/d/plate", "/d/plate.kvr"},
        {"no type chosen", plate, -1, "/d/plate", "/d/plate.kvr"},
        {"a type beyond the list", plate, 9, "/d/plate", "/d/plate.kvr"},
        {"an extension typed stays", plate, 1, "/d/plate.kvr", "/d/plate.kvr"},
        {"a dot in the folder only", plate, 1, "/d.x/plate", "/d.x/plate.kvt"},
        {"a name with spaces", plate, 1, "/d/plate 1", "/d/plate 1.kvt"},
        {"a study's own type", study, 0, "/d/s", "/d/s.kvm"},
        {"a study's all files", study, 1, "/d/s", "/d/s.kvm"},
        {"no default, a type of its own", noDefault, 1, "/d/plate", "/d/plate.kvt"},
        {"no default and no type", noDefault, 2, "/d/plate", "/d/plate"},
        {"an open dialog takes the name as chosen", open, 1, "/d/plate", "/d/plate"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvex::CompleteSaveName(c.request, c.type, c.typed), c.written) << c.name;

    // The recording presenter gives what the real dialog would.
    orvex::RecordingPresenter p;
    orvex::ScopedPresenter installed(p);
    p.ScriptFilePick({"/d/plate"}, 1);
    // The default extension would have given ".kvr", so ".kvt" shows that the scripted type index
    // reaches the completion.
    EXPECT_EQ(orvex::Presenter().FileDialog(plate).paths, std::vector<std::string>{"/d/plate.kvt"});
}
