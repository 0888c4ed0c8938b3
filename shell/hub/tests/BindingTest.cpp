/*
 * Opens documents against instrument and application modules copied into the plug-in folders, and
 * checks which modules get loaded, which document holds the instrument and what is released
 * afterwards. A test installs its modules, scripts the answers to the boxes it expects, opens a
 * document and then compares the boxes shown, the instrument's log and the libraries still mapped
 * into the process. The app object keeps the instrument from one document to the next, so a test
 * that needs a fresh one has to delete its documents and unload the instrument first.
 */
#include "HubFixture.h"

#include "IDC.h"
#include "RequestIds.h"

#include <algorithm>
#include <fstream>

using namespace hubtest;

namespace {

const char kNoInstrument[] = "KVR Instrument Plug-in not found.\nCannot control instrument without plug-in.";

class BindingTest : public HubTest {
protected:
    void SetUp() override { InstallApp("app_aq"); }

    // Sends the request that makes a document try to connect to the instrument. It reports nothing
    // back: a document that cannot connect stays offline without a box, so callers look at
    // app.GetConnectedDocument() afterwards.
    static void ConnectByPanel(CSHDoc* doc)
    {
        int panel = 0;
        doc->DoCommand(nullptr, SH_CMD_SETMAINPANEL, 0, reinterpret_cast<intptr_t>(&panel));
    }
};

TEST_F(BindingTest, InstrumentFolders)
{
    struct Case {
        const char* name;
        // A null module means that a plain text file is written under the installed name instead
        // of a library.
        std::vector<std::pair<const char*, const char*>> files; // module, installed as
        bool found;
        // Separate from found, because a module that loads but fails to create its instrument
        // leaves the document without one and yet brings no warning.
        bool warned;
        std::vector<std::string> log; // of the instrument module
    };
    // In the last case both files are copies of the same module, so only the _d at the end of the
    // name can make A_d.so be passed over for B.so.
    const std::vector<Case> cases = {
        {"empty", {}, false, true, {}},
        {"only a debug build", {{"inst_806", "Marten2_d.so"}}, false, true, {}},
        {"another type", {{"inst_900", "Marten2.so"}}, false, true, {}},
        {"not a library", {{nullptr, "Marten2.so"}}, false, true, {}},
        {"creation fails", {{"inst_fail", "Marten2.so"}}, false, false, {"DCCreateInstrument failed"}},
        {"debug build passed over", {{"inst_806", "A_d.so"}, {"inst_806", "B.so"}}, true, false,
         {"DCCreateInstrument", "Attach host", "SetOnline 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        ClearLogs();
        // The folder is emptied first, or a module from the case before would be found again.
        for (const fs::directory_entry& e : fs::directory_iterator(InstrumentFolder()))
            fs::remove(e.path());
        for (const auto& [module, as] : c.files) {
            if (module)
                InstallInstrument(module, as);
            else
                std::ofstream(InstrumentFolder() / as) << "text";
        }
        if (c.warned)
            presenter.ScriptAnswer(1);
        CSHDoc* doc = Open(MakeDoc("aq.kvr"));
        ASSERT_NE(nullptr, doc);
        EXPECT_EQ(c.found, doc->GetInstrument() != nullptr);
        EXPECT_EQ(c.found, app.GetInstrument() != nullptr);
        EXPECT_EQ(c.warned ? std::vector<std::string>{kNoInstrument} : std::vector<std::string>{}, Boxes());
        EXPECT_EQ(c.log, InstrumentLog());
        if (c.found) {
            EXPECT_EQ(806, doc->GetInstrumentInfo().nType);
        } else {
            // The type a document reports while it has no instrument.
            EXPECT_EQ(-9999, doc->GetInstrumentInfo().nType);
            // Rejected files must not stay mapped, and that includes inst_fail, which was loaded
            // long enough to write its log line.
            for (const fs::directory_entry& e : fs::directory_iterator(InstrumentFolder()))
                EXPECT_FALSE(Mapped(e.path())) << e.path();
        }
        delete doc;
        // Unloading after each case makes the next one search the folder again instead of reusing
        // the instrument the app holds.
        app.UnloadInstrument();
    }
}

TEST_F(BindingTest, SecondDocumentWorksOfflineWhileTheFirstIsConnected)
{
    const fs::path library = InstallInstrument("inst_806");
    CSHDoc* first = Open(MakeDoc("first.kvr"));
    ASSERT_NE(nullptr, first);
    // The status texts checked below are built from this title.
    first->SetTitle("first.kvr");
    ConnectByPanel(first);
    EXPECT_EQ(first, app.GetConnectedDocument());
    EXPECT_EQ("Connected", app.GetStatusText());

    CSHDoc* second = Open(MakeDoc("second.kvr"));
    ASSERT_NE(nullptr, second);
    ConnectByPanel(second);
    // The second request does not take the instrument away from the first document.
    EXPECT_EQ(first, app.GetConnectedDocument());
    EXPECT_EQ(app.GetInstrument(), second->GetInstrument()); // the one instrument, not connected

    // The running state's texts, and a save under a new name.
    app.SetStatusRunning();
    EXPECT_EQ("Running first.kvr", app.GetStatusText());
    app.SetStatusConnected();
    EXPECT_EQ("Connected to first.kvr", app.GetStatusText());
    const fs::path renamed = HomeDir() / "docs" / "renamed.kvr";
    // Saving under another path renames the document, and the status text has to follow without a
    // new call to SetStatusConnected.
    ASSERT_TRUE(first->OnSaveDocument(renamed.c_str()));
    EXPECT_EQ("Connected to renamed.kvr", app.GetStatusText());

    // Closing the first lets the second connect when its panel asks again.
    ClearLogs();
    first->OnCloseDocument();
    // Closing the connected document stops and resets the instrument before it detaches; the
    // deletion further down logs the detach alone.
    EXPECT_EQ((std::vector<std::string>{"Stop 0", "Reset 1", "Detach"}), InstrumentLog());
    ConnectByPanel(second);
    EXPECT_EQ(second, app.GetConnectedDocument());

    // Destroying the connected document detaches it; the program's exit
    // disposes of the instrument and frees its library.
    ClearLogs();
    delete second;
    EXPECT_EQ(nullptr, app.GetConnectedDocument());
    EXPECT_EQ(std::vector<std::string>{"Detach"}, InstrumentLog());
    ClearLogs();
    app.UnloadInstrument();
    EXPECT_EQ(std::vector<std::string>{"DCDisposeInstrument"}, InstrumentLog());
    EXPECT_FALSE(Mapped(library));
    // The application's library goes as well, now that both documents that used it are gone.
    EXPECT_FALSE(Mapped(AppFolder() / "app_aq.so"));
}

TEST_F(BindingTest, DocumentsWithDataGoOffline)
{
    InstallInstrument("inst_806");
    struct Case {
        const char* name;
        DocShape shape;
        const char* file;
        std::vector<std::string> log;
    };
    DocShape data;
    data.wellsWithData = 2;
    // Copied from data, so both shapes have two wells with data and only the assay and run type
    // can explain the different outcome.
    DocShape pm = data;
    pm.assay = "+/- ";
    pm.run = "Read";
    InstallApp("app_pm");
    const std::vector<Case> cases = {
        {"real-time data", data, "d.kvr", {"Attach host", "SetOnline 0", "Detach"}},
        {"plate read data", pm, "p.kvr", {"Attach host", "SetOnline 1"}},
        {"template", DocShape{}, "t.kvt", {"Attach host", "SetOnline 0", "Detach"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSHDoc* doc = Open(MakeDoc(c.file, c.shape));
        ASSERT_NE(nullptr, doc);
        auto log = InstrumentLog();
        // The instrument is created by the first open and kept for the later ones, so this line is
        // dropped to let all cases compare alike.
        log.erase(std::remove(log.begin(), log.end(), "DCCreateInstrument"), log.end());
        EXPECT_EQ(c.log, log);
        delete doc;
        ClearLogs();
    }
}

TEST_F(BindingTest, ModulesOutsideTheInstallFolderAreRefused)
{
    // Links in the plug-in folders to modules elsewhere: neither is opened.
    const fs::path outside = Base() / "elsewhere";
    fs::create_directories(outside);
    fs::copy_file(Built("inst_806"), outside / "Marten2.so");
    fs::copy_file(Built("app_aq"), outside / "app_aq.so");
    fs::create_symlink(outside / "Marten2.so", InstrumentFolder() / "Marten2.so");
    // SetUp installed a real copy under this name, and create_symlink fails if the name is taken.
    fs::remove(AppFolder() / "app_aq.so");
    fs::create_symlink(outside / "app_aq.so", AppFolder() / "app_aq.so");
    presenter.ScriptAnswer(1); // the instrument warning
    presenter.ScriptAnswer(1); // no application for the assay
    const fs::path path = MakeDoc("aq.kvr");
    EXPECT_EQ(nullptr, Open(path));
    ASSERT_FALSE(Boxes().empty());
    // Position 0 means that the last box starts with this text; the path and reason after it are
    // left unchecked.
    EXPECT_EQ(0u, Boxes().back().find("Cannot open the following KVR Document:"));
    EXPECT_EQ(nullptr, app.GetInstrument());
    EXPECT_FALSE(Mapped(outside / "Marten2.so"));
    EXPECT_FALSE(Mapped(outside / "app_aq.so"));
    EXPECT_TRUE(AppLog().empty());
}

TEST_F(BindingTest, StudyApplicationNotedAtStartUp)
{
    InstallApp("app_study_debug", "a_study_debug.so");
    InstallApp("app_study", "b_study.so");
    app.NoteStudyApplication();
    EXPECT_TRUE(app.HasStudyApplication());
    EXPECT_EQ((AppFolder() / "b_study.so").string(), app.GetStudyAppFileName());
    // Noting the study application records its path only: no module may stay loaded after the
    // search.
    for (const fs::directory_entry& e : fs::directory_iterator(AppFolder()))
        EXPECT_FALSE(Mapped(e.path())) << e.path();
}

} // namespace
