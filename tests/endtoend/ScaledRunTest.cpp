// A scaled simulated run (the user's "SimulationMode Scalar") through the
// real program in a process of its own, on the real clock: the program keeps
// answering however fast the simulated cycler is polled. The status panel
// follows the run, the information log does not grow a line per poll, Stop
// and SIGTERM act at once, and memory stays flat.
#include "EndToEnd.h"
#include "RunDocument.h"

#include "Registry.h"
#include "TestEnvironment.h"
#include "Util.h"

#include <QProcess>

#include <chrono>
#include <csignal>
#include <sstream>

namespace scaled_run_test {

using namespace endtoend;
using Clock = std::chrono::steady_clock;

constexpr int kScale = 30;
constexpr int kCycles = 40;

// The default profile's cycling: 40 x (95.0 degC 15 s, 60.0 degC 60 s),
// then the melt.
TAGTPROTOCOL FortyCyclesAndAMelt()
{
    TAGTPROTOCOL p = martentest::ShortProfile(kCycles, true);
    p.stages[0].steps[0].holdTime = 15;
    p.stages[0].steps[1].holdTime = 60;
    return p;
}

struct ChildRun {
    std::vector<std::string> lines;
    int exitCode = -1;
    bool exitedNormally = false;
    std::string err;
    // From the SIGTERM (when one was sent) to the process's end.
    long long termMs = -1;
    long long wallMs = 0;

    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix + " ", 0) == 0)
                out.push_back(l.substr(prefix.size() + 1));
        return out;
    }
    int Frames() const { return static_cast<int>(With("frame").size()); }
};

class ScaledRunTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        WriteRegistryDWORD(false, "SimulationMode Scalar", kScale);
        CString runs;
        ASSERT_TRUE(GetSystemFolder(8, runs, true));
        document = fs::path(runs) / "Scaled Run.kvr";
        WriteRunDocument(document, FortyCyclesAndAMelt(), 24);
        // Once through the program, as the user's first start leaves the
        // libraries and settings.
        ASSERT_TRUE(StartProgram({document.string()}));
        CloseProgram();
    }

    // Runs the child in mode; with termAfterFrame >= 0 SIGTERM goes to it
    // once it reports that frame. The child is given budget (on a machine
    // as loaded as ORVEX_TEST_TIME_SCALE says), many times what the run
    // takes at its scale: a program that falls behind its own run (status
    // piling up before the readings) never gets there.
    ChildRun Run(const std::string& mode, int termAfterFrame = -1,
                 std::chrono::steady_clock::duration budgetAtScale = std::chrono::minutes(20))
    {
        ChildRun run;
        // Each run starts from the document as the user saved it.
        WriteRunDocument(document, FortyCyclesAndAMelt(), 24);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Freed memory comes back at once, so what the program holds is
        // what it keeps.
        env.insert("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=0:quarantine_size_mb=0");
        env.insert("ORVEX_SCALEDRUN_SHOT", QString::fromStdString((OutDir() / ("panel-" + mode + ".png")).string()));
        child.setProcessEnvironment(env);
        const auto start = Clock::now();
        child.start(ENDTOEND_SCALEDRUN_CHILD,
                    {QString::fromStdString((Install() / "OrvexK4Q").string()),
                     QString::fromStdString((Runtime() / ("child-" + mode)).string()),
                     QString::fromStdString(document.string()), QString::fromStdString(mode)});
        if (!child.waitForStarted(orvex::testing::RealTimeMs(std::chrono::seconds(30)))) {
            ADD_FAILURE() << "the child did not start";
            return run;
        }
        Clock::time_point termAt{};
        std::string partial;
        const auto budget = orvex::testing::RealTimeMs(budgetAtScale);
        while (child.state() != QProcess::NotRunning &&
               Clock::now() - start < std::chrono::milliseconds(budget)) {
            child.waitForReadyRead(50);
            partial += child.readAllStandardOutput().toStdString();
            for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
                run.lines.push_back(partial.substr(0, nl));
                if (termAfterFrame >= 0 && termAt == Clock::time_point{} &&
                    run.lines.back() == "frame " + std::to_string(termAfterFrame)) {
                    termAt = Clock::now();
                    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
                }
            }
        }
        if (child.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the child did not end; its last line: "
                          << (run.lines.empty() ? std::string() : run.lines.back());
            child.kill();
            child.waitForFinished();
        }
        const auto end = Clock::now();
        run.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
        if (termAt != Clock::time_point{})
            run.termMs = std::chrono::duration_cast<std::chrono::milliseconds>(end - termAt).count();
        partial += child.readAllStandardOutput().toStdString();
        std::istringstream rest(partial);
        for (std::string line; std::getline(rest, line);)
            run.lines.push_back(line);
        run.err = child.readAllStandardError().toStdString();
        run.exitedNormally = child.exitStatus() == QProcess::NormalExit;
        run.exitCode = child.exitCode();
        return run;
    }

    // Lines of the information log holding text.
    int InfoLogLines(const std::string& text) const
    {
        const std::string log = orvex::testing::ReadAll(fs::path(std::string(GetSystemLogsFolder())) / "infolog.txt");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    void ExpectCleanEnd(const ChildRun& run)
    {
        EXPECT_TRUE(run.exitedNormally) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    }

    fs::path document;
};

TEST_F(ScaledRunTest, FortyCyclesAndAMeltRunToTheEndWithThePanelFollowing)
{
    const int runningBefore = InfoLogLines("SetGeneralStatus() : Running...");
    const ChildRun run = Run("finish");
    ExpectCleanEnd(run);
    ASSERT_EQ(run.With("ended").size(), 1u) << run.err;
    // Every cycle read, then the melt.
    EXPECT_GT(run.Frames(), kCycles);
    // The Instrument tab as it looked at the fifth frame.
    EXPECT_TRUE(fs::exists(OutDir() / "panel-finish.png"));
    // The panel moved through the cycles and their steps as the run went:
    // Rep climbs to the last cycle, Step shows both steps.
    int highestRep = 0, repChanges = 0, lastRep = 0;
    bool sawStep1 = false, sawStep2 = false;
    for (const std::string& p : run.With("panel")) {
        std::istringstream in(p);
        int rep = 0, step = 0;
        if (!(in >> rep >> step))
            continue;
        if (rep != lastRep)
            ++repChanges;
        lastRep = rep;
        highestRep = std::max(highestRep, rep);
        sawStep1 |= step == 1;
        sawStep2 |= step == 2;
    }
    EXPECT_EQ(highestRep, kCycles);
    EXPECT_GE(repChanges, kCycles - 1);
    EXPECT_TRUE(sawStep1 && sawStep2);
    // The status line's "Running..." is logged when it starts being shown
    // (and again after a state that replaced it), not at every poll: the
    // run polled thousands of times.
    EXPECT_LE(InfoLogLines("SetGeneralStatus() : Running...") - runningBefore, 4);
    // Memory at the end is what it was at the first frame, within what the
    // run keeps: its 190 or so frames and their analysis (some 11 MB under
    // the address sanitizer). Status piling up for the user-interface thread
    // grew it by about a megabyte a second.
    const auto rss = run.With("rss");
    ASSERT_EQ(rss.size(), 2u);
    EXPECT_LT(std::stol(rss[1]) - std::stol(rss[0]), 24 * 1024) << rss[0] << " KB then " << rss[1] << " KB";
    // Far faster than the profile at real speed (40 x 75 s of holds alone).
    EXPECT_LT(run.wallMs, kCycles * 75 * 1000 / 4) << run.wallMs << " ms";
    std::printf("[ scaled run ] %d frames in %lld ms at a scale of %d; %s KB at the first frame, %s KB at the end\n",
                run.Frames(), run.wallMs, kScale, rss[0].c_str(), rss[1].c_str());
}

TEST_F(ScaledRunTest, StopAndSigtermActAtOnceWhileTheScaledRunGoes)
{
    // The worker takes the stop on its next pass, a few milliseconds away at
    // this scale, and the close is the user-interface thread's next event:
    // both take well under a second here. The bound is generous for a
    // loaded two-core machine under the sanitizers; a program whose
    // user-interface thread is flooded never gets to its fifth frame.
    const long long bound = orvex::testing::RealTimeMs(std::chrono::seconds(5));
    {
        SCOPED_TRACE("Stop");
        // Five cycles take some 20 s at this scale.
        const ChildRun run = Run("stop@5", -1, std::chrono::minutes(3));
        ExpectCleanEnd(run);
        const auto ended = run.With("ended");
        ASSERT_EQ(ended.size(), 1u) << run.err;
        EXPECT_GE(std::stoll(ended[0]), 0);
        EXPECT_LE(std::stoll(ended[0]), bound) << "the run ended " << ended[0] << " ms after Stop";
        EXPECT_LT(run.Frames(), 10);
        std::printf("[ scaled run ] Stop ended the run in %s ms\n", ended[0].c_str());
    }
    {
        SCOPED_TRACE("SIGTERM");
        const ChildRun run = Run("wait", 5, std::chrono::minutes(3));
        ExpectCleanEnd(run);
        ASSERT_GE(run.termMs, 0);
        EXPECT_LE(run.termMs, bound) << "the program ended " << run.termMs << " ms after SIGTERM";
        EXPECT_LT(run.Frames(), 10);
        std::printf("[ scaled run ] SIGTERM ended the program in %lld ms\n", run.termMs);
    }
}

} // namespace scaled_run_test
