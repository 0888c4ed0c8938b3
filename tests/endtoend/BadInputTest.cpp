// What a user can do wrong while the instrument runs: close the program,
// open what is no document of this instrument, fill the data folder. Each
// gets the program's own message; nothing committed is lost and the
// program stays usable.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "AcqData.h"
#include "CSHDoc.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "Panel.h"
#include "Util.h"

#include <csignal>
#include <sys/resource.h>

namespace bad_input_test {

using namespace endtoend;

constexpr int kCycles = 4;

class BadInputTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        CString runs;
        ASSERT_TRUE(GetSystemFolder(8, runs, true));
        document = fs::path(runs) / "Run.kvr";
        WriteRunDocument(document, kCycles);
    }

    // The program up with the document, its run started from the
    // Instrument tab and run until the document holds `frames` frames.
    void StartRun(int frames)
    {
        ASSERT_TRUE(StartProgram({document.string()}));
        ASSERT_EQ(Documents().size(), 1u);
        doc = Documents().front();
        IPanel* panel = ClickTab(doc, {"Instrument"});
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(ClickButton(panel->GetWidget(), "Start"));
        instrument = Instrument(doc);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->RunPhase(), kPhaseRunning);
        ASSERT_TRUE(RunUntil(*instrument, [&] { return Frames() >= frames; }));
    }
    int Frames() const { return doc->GetFileManager()->GetDataFrameCount(kRawDataType); }

    // The document as it lies on disk: its status and frame count, every
    // frame whole (well numbers and cycles in place) and walked by the
    // model's Python reader.
    void ExpectOnDisk(const char* status, int minFrames, int maxFrames)
    {
        ExpectFramesOnDisk(document, status, minFrames, maxFrames, 5);
    }

    fs::path document;
    CSHDoc* doc = nullptr;
    CInstrumentKTC* instrument = nullptr;
};

constexpr char kCloseQuestion[] =
    "The instrument is currently running\nare you sure you want close the application and terminate the run ?";

TEST_F(BadInputTest, ClosingTheProgramMidRunAsksAndNoKeepsItRunning)
{
    StartRun(2);
    presenter.ScriptAnswer(orvex::IDNO);
    ASSERT_TRUE(ClickMenu({"File", "Exit"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{kCloseQuestion});
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    EXPECT_TRUE(MainWindow()->isVisible());

    // The run goes on to its end and saves; then the program closes without
    // asking again.
    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    ExpectOnDisk("DONE", kCycles, kCycles);
    CloseProgram();
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
}

TEST_F(BadInputTest, ClosingTheProgramMidRunWithYesEndsTheRunAndKeepsItsFrames)
{
    StartRun(2);
    const int committed = Frames();
    presenter.ScriptAnswer(orvex::IDYES);
    ASSERT_TRUE(ClickMenu({"File", "Exit"}));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().front(), kCloseQuestion);
    EXPECT_TRUE(Documents().empty()) << ::testing::PrintToString(Boxes());
    CloseProgram();
    ExpectOnDisk("PROG", committed, kCycles - 1);
}

// Files a user may pick by mistake mid-run: each is refused with its
// message and stays as it was; the running document is not opened twice;
// a good one opens beside it; the run goes on to its end.
TEST_F(BadInputTest, OpeningWhatIsNoDocumentOfThisInstrumentMidRunIsRefused)
{
    const fs::path other = HomeDir() / "Other Instrument.kvr";
    WriteRunDocument(other, 2, 3, "Blue");
    const fs::path cut = HomeDir() / "Cut.kvr";
    WriteRunDocument(cut, 2, 3);
    {
        const std::string whole = orvex::testing::ReadAll(cut);
        orvex::testing::WriteAll(cut, whole.substr(0, whole.size() / 2));
    }
    const fs::path noise = HomeDir() / "Noise.kvr";
    orvex::testing::WriteAll(noise, std::string(4096, '\x5A'));
    const struct {
        fs::path file;
        const char* message;
    } cases[] = {
        {other, "This KVR document was not generated with the TVQ Orvex K4Q KVR Software.\n"
                "Only TVQ Orvex K4Q documents are supported by this software"},
        // A document cut short is said and asked about; No refuses it.
        {cut, "The file ends inside one of its parts: it was cut short. What comes before the cut is read; the rest "
              "is missing.\n\nThis KVR2 Document contains incomplete data.\nThe data analysis is potentially limited "
              "as a result of missing run data.\nDo you want to continue opening this document for off-line "
              "analysis ? "},
        {noise, "File not recognized as valid document format.\nPlease select valid file and try again"},
    };

    StartRun(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const std::string bytes = orvex::testing::ReadAll(c.file);
        presenter.Clear();
        presenter.ScriptFilePick({c.file.string()});
        presenter.ScriptAnswer(c.file == cut ? orvex::IDNO : orvex::IDOK);
        ASSERT_TRUE(ClickMenu({"File", "Open"}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(Documents().size(), 1u);
        EXPECT_TRUE(orvex::testing::ReadAll(c.file) == bytes);
        EXPECT_EQ(instrument->RunPhase(), kPhaseRunning);
    }
    // The running document itself: brought forward, not opened twice over
    // the file its run writes.
    presenter.Clear();
    presenter.ScriptFilePick({document.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Documents().size(), 1u);
    EXPECT_EQ(ActiveDocument(), doc);
    // A good document of this instrument opens beside the run, which goes
    // on to its end.
    const fs::path good = HomeDir() / "Good.kvr";
    WriteRunDocument(good, 2, 3);
    presenter.ScriptFilePick({good.string()});
    ASSERT_TRUE(ClickMenu({"File", "Open"}));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(Documents().size(), 2u);
    EXPECT_EQ(ActiveDocument(), Documents().back());

    ASSERT_TRUE(RunToEnd(*instrument));
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    ExpectOnDisk("DONE", kCycles, kCycles);
    CloseProgram();
}

// The data folder fills up mid-run (a file size limit stands in for the
// full disk): the frames already on disk stay readable, the save at the
// run's end says it failed and leaves no half-written file, and once there
// is room the user's save keeps the whole run.
TEST_F(BadInputTest, AFullDataFolderMidRunLosesNothingCommitted)
{
    StartRun(2);
    const int committed = Frames();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(document));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    presenter.ScriptAnswer(orvex::IDOK);
    const bool ended = RunToEnd(*instrument);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Failed to save data to KVR document.\n\nFile too large."});
    ExpectOnDisk("PROG", committed, committed);
    // No half-written file beside it.
    EXPECT_EQ(FilesUnder(document.parent_path()).size(), 1u);

    // The frames the disk did not take are still the document's, and so is
    // the run's end: it is modified, and once there is room File > Save
    // keeps every frame and the finished run.
    EXPECT_EQ(Frames(), kCycles);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetFileManager()->GetAcquisitionStatus(), "DONE");
    ASSERT_TRUE(ClickMenu({"File", "Save"}));
    EXPECT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(Boxes());
    EXPECT_FALSE(doc->IsModified());
    ExpectOnDisk("DONE", kCycles, kCycles);
    CloseProgram();
}

} // namespace bad_input_test
