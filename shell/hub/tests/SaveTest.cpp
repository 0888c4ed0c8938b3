/*
 * Saves plate, template and study documents through the hub's document class and checks the result
 * on disk, in the message boxes and in the document itself. Answers and file picks are queued on
 * the presenter before the save that will use them, because a save raises its boxes while it runs.
 * What was written is read back with a fresh KVR2FileManager, so the checks don't lean on the
 * state of the document that saved it. Tests that loop over cases clear the presenter on each
 * pass, since many checks compare the whole list of boxes.
 */
#include "HubFixture.h"

#include "TestSupport.h"
#include "CSHThermalProtocol.h"
#include "Panel.h"
#include "RequestIds.h"
#include "PlateDirector.h"
#include "PlateRecord.h"
#include "WellRecord.h"
#include "Util.h"
#include "CFile.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace hubtest;

namespace {

class SaveTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        InstallApp("app_aq");
        InstallApp("app_pm");
    }

    // An opened document with unsaved changes.
    CSHDoc* Opened(const std::string& name, const DocShape& shape = {})
    {
        // Open may give null; it is passed on unflagged so that the caller's ASSERT_NE reports it.
        // The caller owns the document and deletes it.
        CSHDoc* doc = Open(MakeDoc(name, shape));
        if (doc)
            doc->SetModifiedFlag(TRUE);
        return doc;
    }

    // Picks the file dialogs out of the recorded calls, in the order they were shown. The result
    // holds copies, so it stays valid after the presenter is cleared.
    std::vector<orvex::RecordingPresenter::Call> FileDialogs() const
    {
        std::vector<orvex::RecordingPresenter::Call> out;
        for (const auto& call : presenter.Calls())
            if (call.kind == "FileDialog")
                out.push_back(call);
        return out;
    }

    // Reduces each matching log line to its tail from "data=" on, so a line ending in "data=1"
    // yields "data=1". A matching line without "data=" would make substr throw std::out_of_range.
    std::vector<std::string> AnalyzeEvents() const
    {
        std::vector<std::string> out;
        for (const std::string& l : AppLog())
            if (l.find("event 4010 5900") != std::string::npos)
                out.push_back(l.substr(l.find("data=")));
        return out;
    }
};

// The fixed first part of the failure box; where a reason is known, the box goes on with a blank
// line and that reason. As a char array it must be wrapped in std::string before text can be added
// with +.
const char kSaveFailed[] = "Failed to save data to KVR document.";

TEST_F(SaveTest, ReadOnlyTargetIsRefusedBeforeAnythingIsWritten)
{
    CSHDoc* doc = Opened("aq.kvr");
    ASSERT_NE(nullptr, doc);
    const fs::path target = MakeDoc("locked.kvr");
    const std::string before = ReadFile(target);
    // Only the target is reported as unwritable. The hook replaces real permission bits, which
    // would not stop a privileged user. The lambda holds target by reference, so it has to be
    // taken out again before the test returns; no ASSERT stands between the two calls that could
    // skip that.
    orvex::util::SetWritableCheckForTesting([&](const std::string& p) { return p != target.string(); });
    presenter.ScriptAnswer(1);
    EXPECT_EQ(0, doc->Save(target.c_str(), false));
    orvex::util::SetWritableCheckForTesting(nullptr);
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ("The document being saved already exists but doesn't have write permission.\n"
              "The document may be read-only and cannot be saved.",
              Boxes()[0]);
    // Comparing the bytes also catches a target that was truncated or rewritten before the
    // refusal.
    EXPECT_EQ(before, ReadFile(target));
    EXPECT_TRUE(doc->IsModified());
    delete doc;
}

TEST_F(SaveTest, RefusedWriteFailsTheSaveAndKeepsTheDocumentModified)
{
    CSHDoc* doc = Opened("aq.kvr");
    ASSERT_NE(nullptr, doc);
    // A folder in the way of the file: the writer cannot put it there.
    const fs::path target = HomeDir() / "docs" / "folder.kvr";
    // The inner folder keeps the target from being empty, so it can't be quietly removed or
    // replaced by a rename, and its survival is checked at the end.
    fs::create_directories(target / "inside");
    presenter.ScriptAnswer(1);
    EXPECT_EQ(0, doc->Save(target.c_str(), false));
    // Comparing the whole list proves that one box was shown, not just that the right text was
    // among several.
    EXPECT_EQ(std::vector<std::string>{std::string(kSaveFailed) + "\n\nIs a directory."}, Boxes());
    EXPECT_EQ(orvex::mb::ICONERROR, presenter.MessageBoxes()[0].flags & orvex::mb::ICONMASK);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    delete doc;
}

// A save the system refuses says the system's reason after the failure's
// own text, and leaves the target and the document as they were.
TEST_F(SaveTest, FailedSavesSayTheSystemsReason)
{
    struct Case {
        const char* what;
        // A function and not a path, so that the obstacle is put in place only when its case runs,
        // after the document has been opened.
        std::function<fs::path()> target;
        std::string reason;
        bool fullDisk = false;
    };
    const fs::path folder = HomeDir() / "docs";
    fs::create_directories(folder);
    const std::vector<Case> cases = {
        {"a folder of that name",
         [&] {
             fs::create_directories(folder / "folder.kvr");
             return folder / "folder.kvr";
         },
         "Is a directory."},
        {"a pipe of that name",
         [&] {
             const fs::path p = folder / "pipe.kvr";
             // Opening a pipe for writing blocks until a reader comes, so a save that simply
             // opened the target would hang here instead of failing.
             EXPECT_EQ(0, ::mkfifo(p.c_str(), 0600));
             return p;
         },
         "It is not a regular file."},
        {"a disk that fills up", [&] { return folder / "full.kvr"; }, "No space left on device.", true},
        {"a folder that is not there", [&] { return folder / "gone" / "new.kvr"; },
         "The folder cannot take a new file: No such file or directory."},
        {"a folder the user may not write",
         [&] {
             fs::create_directories(folder / "locked");
             // Read and execute let the folder be listed and entered, but without the write bit no
             // new entry can be made in it.
             fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return folder / "locked" / "new.kvr";
         },
         "The folder cannot take a new file: Permission denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSHDoc* doc = Opened("aq.kvr");
        ASSERT_NE(nullptr, doc);
        const fs::path target = c.target();
        // Boxes of the previous case go before this one's answer is queued; the exact comparison
        // below would otherwise see them too.
        presenter.Clear();
        presenter.ScriptAnswer(1);
        // Switched on only after the document has been made and opened, as those steps need
        // working writes. With 0 the first write already fails.
        if (c.fullDisk)
            CFile::FailWritesAfter(0);
        {
            // The locked-folder case depends on permission bits, which the system does not apply
            // to a privileged process. The inner block ends this object's life right after the
            // save, so the checks and later cases run as before.
            orvex::testing::WithoutFileOverride asLabUser;
            EXPECT_EQ(0, doc->Save(target.c_str(), false));
        }
        // The setting is static and outlives the document, so it is reset in every case; the next
        // pass has to write its own aq.kvr.
        CFile::FailWritesAfter(-1);
        EXPECT_EQ(std::vector<std::string>{std::string(kSaveFailed) + "\n\n" + c.reason}, Boxes());
        EXPECT_TRUE(doc->IsModified());
        // Nothing was at this path before, so a file found here would be a partial one left behind
        // by the failed save.
        if (c.fullDisk) {
            EXPECT_FALSE(fs::exists(target));
        }
        delete doc;
    }
}

TEST_F(SaveTest, TemplateSaveStripsTheDataFromTheFileOnly)
{
    DocShape data;
    data.wellsWithData = 4;
    CSHDoc* doc = Opened("run.kvr", data);
    ASSERT_NE(nullptr, doc);
    const std::string ownPath = doc->GetPathName();
    const fs::path target = HomeDir() / "templates" / "plate.kvt";
    fs::create_directories(target.parent_path());
    EXPECT_TRUE(doc->OnSaveDocument(target.c_str()));

    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(target.c_str(), false));
    EXPECT_EQ("ZERO", back.GetAcquisitionStatus());
    EXPECT_EQ(0, back.GetDataFrameCount(kRawDataType));
    // Starting at -1 makes the checks for 0 fail if GetPrePostFlags leaves the variables
    // untouched.
    int pre = -1;
    int post = -1;
    back.GetPrePostFlags(pre, post);
    EXPECT_EQ(0, pre);
    EXPECT_EQ(0, post);
    // A second reader, separate from the C++ file manager, walks the file, so an error that the
    // writer and reader share can still show. The quotes keep a path with blanks as one argument,
    // and the script's output is printed on failure.
    const auto walk = orvex::testing::RunCommand("/usr/bin/python3 " HUB_KVR_WALK " '" + target.string() + "'");
    EXPECT_EQ(0, walk.status) << walk.output;

    // The document keeps its path, its readings and its changes.
    EXPECT_EQ(ownPath, doc->GetPathName());
    // The template on disk has 0 frames while the document still has its 3: the stripping must
    // work on what is written, not on the open document.
    EXPECT_EQ(3, doc->GetFileManager()->GetDataFrameCount(kRawDataType));
    EXPECT_TRUE(doc->IsModified());
    // The folder is remembered, not the file: the entry ends at the template's parent directory.
    EXPECT_NE(app.calls.end(), std::find(app.calls.begin(), app.calls.end(),
                                         "Profile Templates MRU/path=" + target.parent_path().string()));
    delete doc;
}

// The plate has 96 wells but neither sample nor detector, which is what raises the question. Yes
// lets the save go on and holds for later saves of the same document; No ends the save without
// creating the file.
TEST_F(SaveTest, RQPlateQuestionAskedOnce)
{
    DocShape rqp;
    rqp.assay = "RelQ";
    rqp.setupWells = 96;
    InstallApp("app_aq", "zz_rqp.so"); // serves 1000 only: the RQ plate needs its own
    CSHDoc doc;
    ASSERT_EQ(0, doc.GetFileManager()->ReadFromFile(MakeDoc("rq.kvr", rqp).c_str(), false));
    const fs::path target = HomeDir() / "docs" / "rq2.kvr";
    // One answer is queued for two saves; the second save must get by without asking.
    presenter.ScriptAnswer(orvex::IDYES);
    EXPECT_EQ(1, doc.Save(target.c_str(), false));
    EXPECT_EQ(1, doc.Save(target.c_str(), false));
    ASSERT_EQ(1u, Boxes().size());
    // A result of 0 from find means the box starts with this text; whatever follows it is left
    // open.
    EXPECT_EQ(0u, Boxes()[0].find("The RQ Plate being saved doesn't contain any wells with sample and detector."));

    // A new document is needed, because the first has already had its question answered with Yes.
    CSHDoc refused;
    ASSERT_EQ(0, refused.GetFileManager()->ReadFromFile(MakeDoc("rq3.kvr", rqp).c_str(), false));
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_EQ(0, refused.Save((HomeDir() / "docs" / "rq4.kvr").c_str(), false));
    EXPECT_FALSE(fs::exists(HomeDir() / "docs" / "rq4.kvr"));
}

// Runs four kinds of target with both answers, eight passes in all. The wording depends on the
// target's extension and on whether the file already there holds data, not on the document being
// saved, which is the same aq.kvr throughout.
TEST_F(SaveTest, OverwriteQuestions)
{
    struct Case {
        const char* target;
        bool targetHasData;
        const char* question;
    };
    const std::vector<Case> cases = {
        {"old.kvr", true, "Warning! This KVR Document contains data.\nAre you sure you want to overwrite KVR Document ?"},
        {"old.kvt", true, "Warning! This KVT Document contains data.\nAre you sure you want to overwrite KVT Document ?"},
        {"old.kvr", false, "Are you sure you want to overwrite the KVR Document ?"},
        {"old.kvt", false, "Are you sure you want to overwrite the KVT Document ?"},
    };
    for (const Case& c : cases) {
        for (int answer : {orvex::IDNO, orvex::IDYES}) {
            SCOPED_TRACE(std::string(c.target) + (c.targetHasData ? " data " : " empty ") + std::to_string(answer));
            presenter.Clear();
            CSHDoc* doc = Opened("aq.kvr");
            ASSERT_NE(nullptr, doc);
            DocShape shape;
            // The fixture file gets readings in 2 wells or in none; this alone moves the question
            // from the plain wording to the warning.
            shape.wellsWithData = c.targetHasData ? 2 : 0;
            const fs::path target = MakeDoc(c.target, shape);
            const std::string before = ReadFile(target);
            presenter.ScriptAnswer(answer);
            EXPECT_EQ(answer == orvex::IDYES ? 1 : 0, doc->DoSave(target.c_str(), true, false));
            ASSERT_EQ(1u, Boxes().size());
            EXPECT_EQ(c.question, Boxes()[0]);
            if (answer == orvex::IDNO) {
                EXPECT_EQ(before, ReadFile(target));
            }
            delete doc;
        }
    }
}

TEST_F(SaveTest, StudyOverwriteQuestionSaysKVM)
{
    // Has to be installed before the study document is opened. The question then names KVM, where
    // plates give KVR or KVT.
    InstallApp("app_study");
    DocShape study;
    study.assay = "RQSt";
    study.study = true;
    CSHDoc* doc = Opened("s.kvm", study);
    ASSERT_NE(nullptr, doc);
    const fs::path target = MakeDoc("other.kvm", study);
    presenter.ScriptAnswer(orvex::IDNO);
    EXPECT_EQ(0, doc->DoSave(target.c_str(), true, false));
    EXPECT_EQ(std::vector<std::string>{"Are you sure you want to overwrite the KVM Document ?"}, Boxes());
    delete doc;
}

// Checks which Analyze command follows a save when DoSave's last argument is true. A real-time run
// sends 0, a plate read sends 1 unless its setting is set, and a background plate sends none.
TEST_F(SaveTest, SaveAsDialogAndAnalyseAfter)
{
    struct Case {
        const char* name;
        DocShape shape;
        int plateReadSetting;
        std::vector<std::string> analyze; // the Analyze commands' data words
    };
    DocShape aq;
    DocShape pm;
    // The trailing blank counts: it brings the code to four characters, the length of the other
    // assay codes used here.
    pm.assay = "+/- ";
    pm.run = "Read";
    DocShape bg;
    bg.assay = "BGND";
    bg.run = "Read";
    InstallApp("app_bg");
    const std::vector<Case> cases = {
        {"real-time", aq, 0, {"data=0"}},
        {"plate read, setting clear", pm, 0, {"data=1"}},
        {"plate read, setting set", pm, 1, {"data=0"}},
        {"background", bg, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        CSHDoc* doc = Opened("doc.kvr", c.shape);
        ASSERT_NE(nullptr, doc);
        doc->m_nPlateReadSetting = c.plateReadSetting;
        // Drops what opening the document logged, so that only events caused by the save are
        // compared.
        ClearLogs();
        const fs::path target = HomeDir() / "docs" / "saved" / "new.kvr";
        fs::create_directories(target.parent_path());
        // The previous case left its file here. If it stayed, the save would ask about
        // overwriting, and no answer is queued for that.
        fs::remove(target);
        presenter.ScriptFilePick({target.string()});
        EXPECT_EQ(1, doc->DoSave(nullptr, true, true));
        EXPECT_EQ(target.string(), doc->GetPathName());
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(c.analyze, AnalyzeEvents());
        // The document's counter must agree with the log: 1 where one event is expected, 0 for the
        // background plate.
        EXPECT_EQ(int(c.analyze.size()), doc->m_nAnalyseCount);
        delete doc;
    }
}

// The title a save leaves is the one the close prompt and the window show:
// the file's name and the document's kind, as when it was opened.
TEST_F(SaveTest, ASavedDocumentGoesByItsFileNameAndKind)
{
    struct Case {
        const char* name;
        const char* target; // picked in the dialog; null: the document's own path
        const char* title;
    };
    const Case cases[] = {
        {"Save As", "new.kvr", "new.kvr"},
        {"Save", nullptr, "doc.kvr"},
        {"Save As a template", "plate.kvt", "Opened Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        CSHDoc* doc = Opened("doc.kvr");
        ASSERT_NE(nullptr, doc);
        // A title unlike the file name shows which saves rename the document: the template save
        // must leave "Opened Title" standing, the other two replace it.
        doc->SetTitle("Opened Title " + doc->GetKindCaption());
        if (c.target) {
            presenter.ScriptFilePick({(HomeDir() / c.target).string()});
            EXPECT_EQ(1, doc->DoSave(nullptr, true, false));
        } else {
            EXPECT_EQ(1, doc->SaveRequest(doc->GetPathName().c_str()));
        }
        EXPECT_EQ(std::string(c.title) + " (Absolute Quantification)", doc->GetTitle());

        // A successful document save clears the flag, and SaveModified would then have nothing to
        // ask. Answering No still returns TRUE, meaning that the close may go on.
        doc->SetModifiedFlag(TRUE);
        presenter.ScriptAnswer(orvex::IDNO);
        EXPECT_TRUE(doc->SaveModified());
        // The prompt shows the title without the kind in brackets, so "new.kvr (Absolute
        // Quantification)" is asked about as "new.kvr".
        EXPECT_EQ("Save changes to " + std::string(c.title) + " ?", Boxes().back());
        delete doc;
    }
}

// A name typed without an extension is saved as the type chosen in the
// dialog says: the templates' type writes a template (its readings left
// out) and leaves the document where it was; the documents' type and "All
// KVR Files" write a document under the typed name.
TEST_F(SaveTest, SaveAsOfABareNameFollowsTheTypeChosen)
{
    // The first three values are positions in the dialog's filter list and are used below to index
    // it, so they must keep the order of the filters.
    enum { Documents, Templates, AllKvrFiles, NoType = -1 };
    struct Case {
        const char* name;
        int type; // the filter chosen in the dialog
        const char* typed;
        const char* written;
        bool isTemplate;
    };
    // The last two rows show that a typed extension wins over the chosen type: "plate.kvr" under
    // Templates stays a full document, and "plate.kvt" under Documents becomes a template.
    const Case cases[] = {
        {"documents", Documents, "plate", "plate.kvr", false},
        {"templates", Templates, "plate", "plate.kvt", true},
        {"all KVR files", AllKvrFiles, "plate", "plate.kvr", false},
        {"no type told", NoType, "plate", "plate.kvr", false},
        {"templates, the extension typed", Templates, "plate.kvr", "plate.kvr", false},
        {"documents, a template typed", Documents, "plate.kvt", "plate.kvt", true},
    };
    DocShape data;
    data.wellsWithData = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        // A folder for each case, so that the listing below holds nothing but what this save
        // wrote.
        const fs::path folder = HomeDir() / "saved" / c.name;
        fs::create_directories(folder);
        CSHDoc* doc = Opened("run.kvr", data);
        ASSERT_NE(nullptr, doc);
        const std::string ownPath = doc->GetPathName();
        presenter.ScriptFilePick({(folder / c.typed).string()}, c.type);
        EXPECT_EQ(1, doc->DoSave(nullptr, true, false));

        const auto dialogs = FileDialogs();
        ASSERT_EQ(1u, dialogs.size());
        ASSERT_EQ(3u, dialogs[0].dialog.filters.size());
        EXPECT_EQ("*.kvt", dialogs[0].dialog.filters[Templates].patterns);

        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().filename().string());
        // One entry only: the save must not leave a bare "plate" beside the file with the
        // extension.
        EXPECT_EQ(std::vector<std::string>{c.written}, files);
        KVR2FileManager back;
        ASSERT_EQ(0, back.ReadFromFile((folder / c.written).c_str(), false));
        if (c.isTemplate) {
            EXPECT_EQ("ZERO", back.GetAcquisitionStatus());
            EXPECT_EQ(0, back.GetDataFrameCount(kRawDataType));
            EXPECT_EQ(ownPath, doc->GetPathName());
        } else {
            EXPECT_EQ(3, back.GetDataFrameCount(kRawDataType));
            EXPECT_EQ((folder / c.written).string(), doc->GetPathName());
        }
        delete doc;
    }
}

// Save As of a template starts among the templates (made when missing),
// with the template's own name; a document starts at its own file.
TEST_F(SaveTest, SaveAsOfATemplateStartsInTheTemplatesFolder)
{
    const fs::path templates = GetTemplatesFolder();
    // The folder has to be missing at the start, or finding it later would not prove that the
    // first case's Save As created it.
    ASSERT_FALSE(fs::exists(templates));
    struct Case {
        const char* opened;
        std::string folder; // where the dialog starts
        std::string name;   // the name it offers
    };
    // The template is opened from outside the templates folder, yet the dialog starts there and
    // offers the bare name. The document is offered its own full path, less the extension.
    const Case cases[] = {
        {"elsewhere/plate.kvt", templates.string(), "plate"},
        {"elsewhere/run.kvr", GetDocumentsDirectory(), (HomeDir() / "docs" / "elsewhere" / "run").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        presenter.Clear();
        CSHDoc* doc = Opened(c.opened);
        ASSERT_NE(nullptr, doc);
        // An empty pick is Cancel, so DoSave returns 0 and only the dialog's starting values are
        // of interest.
        presenter.ScriptFileDialog({});
        EXPECT_EQ(0, doc->DoSave(nullptr, true, false));
        const auto calls = FileDialogs();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.folder, calls[0].dialog.initialFolder);
        EXPECT_EQ(c.name, calls[0].dialog.initialName);
        EXPECT_TRUE(fs::is_directory(templates));
        delete doc;
    }
}

TEST_F(SaveTest, SaveAsRefusesWrongExtensionsAndCancel)
{
    struct Case {
        const char* name;
        std::vector<std::string> pick; // empty: Cancel
        const char* message;
    };
    const std::vector<Case> cases = {
        {"cancel", {}, nullptr},
        {"wrong extension", {"plate.txt"}, "KVR single plate document should be saved with '.kvr' or '.kvt' file extension.\n"},
        {"study extension for a plate", {"plate.kvm"}, "KVR single plate document should be saved with '.kvr' or '.kvt' file extension.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Clear();
        CSHDoc* doc = Opened("aq.kvr");
        ASSERT_NE(nullptr, doc);
        if (c.pick.empty())
            presenter.ScriptFileDialog({});
        else
            presenter.ScriptFilePick({(HomeDir() / c.pick[0]).string()});
        // Cancel shows no box, so no answer is queued for it; the expected list below is empty in
        // that case.
        if (c.message)
            presenter.ScriptAnswer(1);
        EXPECT_EQ(0, doc->DoSave(nullptr, true, false));
        EXPECT_EQ(c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}, Boxes());
        if (!c.pick.empty()) {
            EXPECT_FALSE(fs::exists(HomeDir() / c.pick[0]));
        }
        EXPECT_TRUE(doc->IsModified());
        delete doc;
    }
}

TEST_F(SaveTest, FailingSaveKeepsAnExistingTarget)
{
    CSHDoc* doc = Opened("aq.kvr");
    ASSERT_NE(nullptr, doc);
    // The chosen name is a folder with the user's files in it: the save
    // fails and takes nothing of it away.
    const fs::path target = HomeDir() / "docs" / "keep.kvr";
    fs::create_directories(target);
    hubtest::HubTest::WriteDoc(target / "inside.kvr", {});
    // The pick and the two answers are queued in the order the save asks for them: the file, the
    // overwrite question, then the failure box.
    presenter.ScriptFilePick({target.string()});
    presenter.ScriptAnswer(orvex::IDYES); // overwrite?
    presenter.ScriptAnswer(1);            // the failure
    EXPECT_EQ(0, doc->DoSave(nullptr, true, false));
    EXPECT_TRUE(fs::exists(target / "inside.kvr"));
    EXPECT_EQ(std::string(kSaveFailed) + "\n\nIs a directory.", Boxes().back());
    // The path moves to the new name only when the save succeeds.
    EXPECT_NE(target.string(), doc->GetPathName());
    delete doc;
}

// 98 goes in and 95 must come out of the saved file: a confidence that is not one of the accepted
// levels is replaced on saving, without the save failing.
TEST_F(SaveTest, StudySavesConfidenceAsNinetyFiveWhenNotALevel)
{
    InstallApp("app_study");
    DocShape study;
    study.assay = "RQSt";
    study.study = true;
    study.confidence = 98;
    CSHDoc* doc = Open(MakeDoc("s.kvm", study));
    ASSERT_NE(nullptr, doc);
    const fs::path target = HomeDir() / "docs" / "s2.kvm";
    EXPECT_EQ(1, doc->Save(target.c_str(), false));
    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(target.c_str(), false));
    float stored = 0;
    ASSERT_EQ(0, back.GetConfidencePercent(stored));
    EXPECT_FLOAT_EQ(95.0f, stored);
    delete doc;
}

TEST_F(SaveTest, PlateSetupGoesThroughThePlateDirector)
{
    DocShape shape;
    shape.setupWells = 96;
    shape.sample = "Liver";
    shape.detector = "GAPDH";
    CSHDoc* doc = Opened("setup.kvr", shape);
    ASSERT_NE(nullptr, doc);
    ASSERT_NE(nullptr, doc->GetPlateDirector());
    CSHWellSetup* setup = doc->GetPlateDirector()->GetPlateSetup();
    ASSERT_NE(nullptr, setup);
    TAGWELL well;
    ASSERT_EQ(0, setup->GetWell(0, &well).GetID());
    EXPECT_STREQ("Liver", well.sampleName);
    EXPECT_TRUE(doc->GetPlateDirector()->HasSamples());

    // This changes only the local copy; the document sees the new name once SetWell has put the
    // well back.
    std::strcpy(well.sampleName, "Kidney");
    setup->SetWell(0, &well);
    const fs::path target = HomeDir() / "docs" / "setup2.kvr";
    EXPECT_EQ(1, doc->Save(target.c_str(), false));
    KVR2FileManager back;
    ASSERT_EQ(0, back.ReadFromFile(target.c_str(), false));
    KVR2PlateSetup stored;
    ASSERT_EQ(0, back.GetPlateSetupInfo(&stored));
    ASSERT_EQ(96, stored.GetWellCount());
    // The file was opened with "Liver", so "Kidney" here shows that the save took the wells from
    // the plate director and not from the setup read earlier.
    EXPECT_EQ("Kidney", stored.Well(0).m_SampleName.Str());
    delete doc;
}

TEST_F(SaveTest, RQPlateWithASampleAsksNothing)
{
    DocShape rqp;
    rqp.assay = "RelQ";
    rqp.setupWells = 96;
    rqp.sample = "S1";
    rqp.detector = "D1";
    CSHDoc doc;
    KVR2FileManager* fm = doc.GetFileManager();
    ASSERT_EQ(0, fm->ReadFromFile(MakeDoc("rq.kvr", rqp).c_str(), false));
    // The file was read straight into the file manager, bypassing Open, so the plate director is
    // brought in by hand before the save looks for samples.
    ASSERT_TRUE(doc.GetPlateDirector()->ExchangeWithDocument(false, &doc, fm));
    EXPECT_EQ(1, doc.Save((HomeDir() / "docs" / "rq2.kvr").c_str(), false));
    // No answer was queued; one well setup with both a sample and a detector is enough to keep the
    // RQ question away.
    EXPECT_TRUE(Boxes().empty());
}

// The instrument panel's side of a save: the profile in its editor.
class ProfilePanel : public IPanel {
public:
    // Answers a store request by sending the profile back to the host as a command, while the host
    // is still in its save. The command carries the address of the member, so the panel must
    // outlive the call. Requests in either direction are counted.
    bool Serialize(CXDispatch* host, int storing) override
    {
        ++asked;
        if (storing && host)
            host->DoCommand(nullptr, SH_CMD_SETTHERMALPROTOCO, 0, reinterpret_cast<intptr_t>(&profile));
        return true;
    }
    TAGTPROTOCOL profile;
    int asked = 0;
};

// Only stage 0 and its first two steps are filled, in line with stageCount 1 and stepCount 2; a
// change to the counts needs matching entries.
TAGTPROTOCOL EditedProfile()
{
    TAGTPROTOCOL p;
    p.stageCount = 1;
    p.stages[0].repetitions = 7;
    p.stages[0].stepCount = 2;
    p.stages[0].steps[0].temperature = 950;
    p.stages[0].steps[0].holdTime = 3;
    p.stages[0].steps[1].temperature = 600;
    p.stages[0].steps[1].holdTime = 5;
    p.appendMelting = 1;
    p.meltingStartTemp = 650;
    return p;
}

// The profile a user edited lives in the instrument panel until a save: a
// template or run document saved without it would run the old profile.
TEST_F(SaveTest, TheInstrumentPanelsProfileIsWhatTheFileStores)
{
    for (const char* name : {"edited.kvt", "edited.kvr"}) {
        SCOPED_TRACE(name);
        CSHDoc* doc = Opened("aq.kvr");
        ASSERT_NE(nullptr, doc);
        ProfilePanel panel;
        panel.profile = EditedProfile();
        // The cast to IPanel comes first because the address travels as an integer: it must be
        // that of the IPanel part, which need not equal the address of the derived object. The
        // panel is a local declared inside the loop, so the document is deleted before it goes out
        // of scope.
        doc->DoCommand(nullptr, SH_CMD_SETINSTRUMENTPANEL, 0, reinterpret_cast<intptr_t>(static_cast<IPanel*>(&panel)));
        const fs::path target = HomeDir() / "docs" / name;
        fs::create_directories(target.parent_path());
        EXPECT_TRUE(doc->OnSaveDocument(target.c_str()));
        // Setting the panel does not query it, and the save does so once, for a template and a
        // document alike.
        EXPECT_EQ(1, panel.asked);

        KVR2FileManager back;
        ASSERT_EQ(0, back.ReadFromFile(target.c_str(), false));
        CSHThermalProtocol stored;
        // With false the protocol is filled from the file manager, so the values below come from
        // the saved file and not from the panel.
        ASSERT_TRUE(stored.Transfer(false, &back));
        EXPECT_EQ(1, stored.stageCount);
        EXPECT_EQ(7, stored.stages[0].repetitions);
        EXPECT_EQ(5, stored.stages[0].steps[1].holdTime);
        EXPECT_EQ(1, stored.appendMelting);
        EXPECT_EQ(650, stored.meltingStartTemp);
        delete doc;
    }
}

} // namespace
