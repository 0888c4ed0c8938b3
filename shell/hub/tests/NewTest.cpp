/*
 * Exercises the making of new documents, from the choice in the dialog to the finished or refused
 * document. Tests fill in a scripted chooser, which the application object asks in place of a real
 * dialog, and then call New(), which runs OnNewDocument. What comes back is checked through the
 * document's header and flags, the boxes shown, the plug-in log and whether the library is still
 * mapped. The chooser keeps its settings between calls, so a loop over cases must set again
 * whatever the last case changed.
 */
#include "HubFixture.h"

#include "PlateGeometry.h"
#include "RequestIds.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace hubtest;

namespace {

// The New Document dialog's outcome, scripted.
class ScriptedChooser : public INewDocumentChooser {
public:
    // The call is counted before the outcome is decided, so a cancelled dialog still counts as
    // asked. On a cancel the choice is left untouched and no library is loaded.
    bool Choose(CSHDoc& document, NewDocumentChoice& choice) override
    {
        ++asked;
        sawPureDye = document.m_bPureDyeDocument;
        if (!ok)
            return false;
        choice = next;
        // The module is loaded anew for each accepted choice and handed over in the choice. With
        // an empty module name the library stays as it is in next.
        if (!module.empty())
            choice.library = HubLoadModule(module);
        return true;
    }

    // False plays the user cancelling the dialog.
    bool ok = true;
    NewDocumentChoice next;
    // Full path of the installed plug-in; empty means that the dialog gives no library.
    std::string module;
    // Lets a test tell a refusal made before the dialog from one made after it.
    int asked = 0;
    bool sawPureDye = false;
};

class NewTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        app.m_pNewDocumentChooser = &chooser;
    }

    // A new document as the program makes one; null when refused.
    CSHDoc* New()
    {
        // The caller deletes the document it gets. A refused one is deleted here, so whatever it
        // still held has to be released by its destructor.
        auto* doc = new CSHDoc;
        if (!doc->OnNewDocument()) {
            delete doc;
            return nullptr;
        }
        return doc;
    }

    // The chooser gets the path of the installed copy, not of the built module, so a later
    // Mapped() on the application folder asks about the same file.
    void ChooseApp(const std::string& module, int type)
    {
        chooser.module = InstallApp(module).string();
        chooser.next.type = type;
        chooser.next.applicationName = module;
    }

    ScriptedChooser chooser;
};

// Header codes fill all four bytes and have no terminator, so the length is given outright.
// Trailing spaces stay, and "p9C " must be compared with its space.
std::string CodeText(const char (&field)[4]) { return std::string(field, 4); }

// Both refusals must come before the dialog, so the count stays at 0 until the last attempt. The
// start-up flag is used up by the first refusal, while the busy flag is put back by the test
// itself.
TEST_F(NewTest, RefusedAtStartUpOnceAndWhileBusy)
{
    ChooseApp("app_aq", 1000);
    app.m_bStartingUp = true;
    EXPECT_EQ(nullptr, New());
    EXPECT_FALSE(app.m_bStartingUp);
    EXPECT_EQ(0, chooser.asked);

    app.m_bCreatingDocument = true;
    EXPECT_EQ(nullptr, New());
    EXPECT_EQ(0, chooser.asked);
    app.m_bCreatingDocument = false;

    // With both flags down the same choice goes through, which shows that the flags alone caused
    // the refusals. The busy flag must be down again afterwards, or the next new document would be
    // refused.
    CSHDoc* doc = New();
    ASSERT_NE(nullptr, doc);
    EXPECT_EQ(1, chooser.asked);
    EXPECT_FALSE(app.m_bCreatingDocument);
    delete doc;
}

TEST_F(NewTest, HeaderCodesByType)
{
    struct Case {
        int type;
        const char* assay;
        const char* run;
    };
    const std::vector<Case> cases = {{950, "BGND", "Read"}, {951, "PDye", "Read"}, {1000, "AbsQ", "RtRn"},
                                     {1001, "RelQ", "RtRn"}, {1002, "RQSt", "RtRn"}, {1003, "AllD", "Read"},
                                     {1004, "+/- ", "Read"}, {777, "????", "RtRn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChooseApp("app_aq", c.type);
        // Every type asks for the same container, so the 951 row proves that the choice is
        // overridden there and not merely left at a default.
        chooser.next.containerCode = "c3C ";
        CSHDoc* doc = New();
        ASSERT_NE(nullptr, doc);
        KVR2FileManager& fm = *doc->GetFileManager();
        EXPECT_EQ(c.assay, CodeText(fm.GetHeader().m_AssayType));
        EXPECT_EQ(c.run, CodeText(fm.GetHeader().m_RunKind));
        // A pure dye document always has the 96-well container.
        EXPECT_EQ(c.type == 951 ? "p9C " : "c3C ", CodeText(fm.GetHeader().m_PlateType));
        EXPECT_EQ(c.type == 951, doc->m_bPureDyeDocument);
        EXPECT_EQ(c.type == 1002, fm.IsRQS());
        int rows = 0;
        int columns = 0;
        // The expected rows and columns are worked out from the document's own plate size, so the
        // check holds for either container.
        GetPlateGeometry(fm.GetPlateSize(), rows, columns);
        EXPECT_EQ(rows, fm.GetHeader().m_Rows);
        EXPECT_EQ(columns, fm.GetHeader().m_Cols);
        KVR2GlobalComplex global;
        ASSERT_EQ(0, fm.GetGlobalComplexInfo(&global));
        CString comment;
        global.GetComment(comment);
        EXPECT_EQ("TVQ Orvex K4Q KVR v1.1", comment);
        CString reference;
        fm.GetPassiveReference(reference);
        EXPECT_EQ("ROX", reference);
        EXPECT_EQ("app_aq", doc->m_ApplicationName);
        ASSERT_NE(nullptr, doc->GetApplication());
        delete doc;
    }
}

// A new document is unchanged until the user changes it: the application's
// default profile is where it starts, and the profile the instrument panel
// hands back at a save, as it stands, is no change either; another profile
// is one.
TEST_F(NewTest, ANewDocumentIsUnchangedUntilItsProfileChanges)
{
    ChooseApp("app_aq", 1000);
    CSHDoc* doc = New();
    ASSERT_NE(nullptr, doc);
    EXPECT_FALSE(doc->IsModified());
    // Two stages are in use: the first with one step run once, the second with two steps repeated
    // 40 times. The counts matter as much as the values, since they decide which entries belong to
    // the profile.
    TAGTPROTOCOL profile{};
    profile.stageCount = 2;
    profile.sampleVolume = 50;
    profile.stages[0].repetitions = 1;
    profile.stages[0].stepCount = 1;
    profile.stages[0].steps[0].temperature = 500;
    profile.stages[0].steps[0].holdTime = 120;
    profile.stages[1].repetitions = 40;
    profile.stages[1].stepCount = 2;
    profile.stages[1].steps[0].temperature = 950;
    profile.stages[1].steps[1].temperature = 600;
    profile.stages[1].steps[1].holdTime = 60;
    // The request takes the profile's address as an integer. Parameter 2001 gives the default that
    // the document starts from; 0 gives a profile as the instrument panel does, and that one
    // counts as a change if it differs.
    const auto set = [&](intptr_t param, const TAGTPROTOCOL& p) {
        doc->DoCommand(nullptr, SH_CMD_SETTHERMALPROTOCO, param, reinterpret_cast<intptr_t>(&p));
    };
    set(2001, profile);
    EXPECT_FALSE(doc->IsModified()) << "the default profile is where the document starts";
    // A byte by byte comparison would fail here. With stageCount 2, stages[5] is out of use, and
    // with stepCount 2 in the second stage, so is its steps[4].
    TAGTPROTOCOL same = profile;
    same.reserved = 7;                       // read by nobody
    same.stages[5].repetitions = 3;          // beyond the stages in use
    same.stages[1].steps[4].temperature = 1; // beyond the steps in use
    set(0, same);
    EXPECT_FALSE(doc->IsModified()) << "the same profile handed back";
    // Reading the profile back shows that the document really holds it, so the unchanged flag
    // above does not come from the requests being ignored.
    TAGTPROTOCOL now{};
    doc->DoCommand(nullptr, SH_CMD_GETTHERMALPROTOCOL, 0, reinterpret_cast<intptr_t>(&now));
    EXPECT_EQ(now.stages[1].steps[1].holdTime, 60);

    // Each entry alters a single field of the base profile, so a failure names the field that the
    // comparison misses.
    const struct {
        const char* what;
        std::function<void(TAGTPROTOCOL&)> change;
    } changes[] = {
        {"a hold time", [](TAGTPROTOCOL& p) { p.stages[1].steps[1].holdTime = 61; }},
        {"a stage more", [](TAGTPROTOCOL& p) { p.stageCount = 3; }},
        {"the repetitions", [](TAGTPROTOCOL& p) { p.stages[1].repetitions = 45; }},
        {"the sample volume", [](TAGTPROTOCOL& p) { p.sampleVolume = 25; }},
        {"the dissociation segment", [](TAGTPROTOCOL& p) { p.appendMelting = 1; }},
        {"the emulation", [](TAGTPROTOCOL& p) { p.z400Emulation = 0; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        set(0, profile);
        // Going back to the base profile undoes the previous entry's change and may itself mark
        // the document. The flag is cleared after that step, so only the changed profile can raise
        // it.
        doc->SetModifiedFlag(FALSE);
        TAGTPROTOCOL changed = profile;
        c.change(changed);
        set(0, changed);
        EXPECT_TRUE(doc->IsModified());
    }
    delete doc;
}

// Each row stops the creation at a different point, and after each the plug-in must be unloaded,
// its application objects destroyed and the busy flag down.
TEST_F(NewTest, RefusalsFreeTheLibrary)
{
    struct Case {
        const char* name;
        const char* module; // null: the dialog gives no library
        bool cancel;
        const char* message;
    };
    // The cancel row installs a plug-in that the chooser never loads. Rows without a message
    // expect a refusal with no box at all.
    const std::vector<Case> cases = {
        {"cancel", "app_aq", true, nullptr},
        {"no library", nullptr, false, "TVQ Orvex K4Q KVR\n\nNo document operations will be supported"},
        {"no GetApplicationInfo", "app_noinfo", false, nullptr},
        {"null CreateApplication", "app_nullcreate", false,
         "Failed to created Application from Plug-in DLL\nFatal Error, connot recover."},
        {"start-up answering 1", "app_startup1", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes and log lines from the previous row would otherwise be counted in this one.
        presenter.Clear();
        ClearLogs();
        chooser.ok = !c.cancel;
        chooser.module = c.module ? InstallApp(c.module).string() : std::string();
        chooser.next.type = 1000;
        if (c.message)
            presenter.ScriptAnswer(1);
        EXPECT_EQ(nullptr, New());
        const auto boxes = Boxes();
        if (c.message) {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(c.message, boxes[0]);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_FALSE(app.m_bCreatingDocument);
        if (c.module) {
            // The chooser loaded the library from this very path, so a handle left open after the
            // refusal would show up here.
            EXPECT_FALSE(Mapped(AppFolder() / (std::string(c.module) + ".so")));
        }
        const auto log = AppLog();
        // Only the balance is checked, not the number: none created and none destroyed also
        // passes, as when the dialog is cancelled.
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(c.module ? c.module : "") + " created"),
                  std::count(log.begin(), log.end(), std::string(c.module ? c.module : "") + " destroyed"));
    }
}

// The plug-in is installed but not chosen, so the document's application has to be found through
// the application folder.
TEST_F(NewTest, FromTemplate)
{
    InstallApp("app_aq");
    struct Case {
        const char* name;
        int wellsWithData;
        bool modified;
        const char* message;
    };
    // A template without data becomes a new document already marked as modified. One with data is
    // opened as it is, unmodified, after a box that gives the count, here 3 wells.
    const std::vector<Case> cases = {
        {"empty template", 0, true, nullptr},
        {"a document with data", 3, false, "\n\nWas selected as a template file, this file has 3 wells with data."
                                           "\nAs a result, this file cannot be used as a template and will be opened "
                                           "for offline operation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        DocShape shape;
        shape.wellsWithData = c.wellsWithData;
        const fs::path path = MakeDoc(std::string(c.wellsWithData ? "data" : "empty") + ".kvr", shape);
        // An empty module name leaves the template path as the only thing chosen.
        chooser.module.clear();
        chooser.next.templatePath = path.string();
        if (c.message)
            presenter.ScriptAnswer(1);
        CSHDoc* doc = New();
        ASSERT_NE(nullptr, doc);
        EXPECT_TRUE(doc->m_bFromTemplateFile);
        EXPECT_EQ(c.modified, doc->IsModified());
        // The document does not take over the template's path, not even when the file is opened
        // with its data.
        EXPECT_TRUE(doc->GetPathName().empty());
        EXPECT_NE(nullptr, doc->GetApplication());
        if (c.message) {
            ASSERT_EQ(1u, Boxes().size());
            // The box text starts with the template's full path, and the expected message
            // continues from there with its two line breaks.
            EXPECT_EQ(path.string() + c.message, Boxes()[0]);
        }
        delete doc;
    }
}

} // namespace
