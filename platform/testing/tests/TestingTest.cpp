/*
 * Checks the shared test helpers themselves, plus the font setup and the trial budget. The tests
 * drive each helper through ordinary use and through the edge it exists for, such as an unanswered
 * request, a locked folder or an unscripted message box. The font test starts fontconfig's
 * command-line tools, which inherit this process's environment, so it needs them and the DejaVu
 * and Liberation fonts installed.
 */
#include "RequestIds.h"
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest-spi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using orvex::testing::RecordingHost;

// A component as later modules write them: it keeps its host and asks it.
class Component : public CXDispatch {
public:
    explicit Component(CXDispatch* host) : m_pHost(host) {}
    int WellCount()
    {
        // Each outcome has its own value: -2 when the host refuses, -1 when it accepts but writes
        // nothing, otherwise the count it wrote.
        int count = -1;
        if (m_pHost->DoCommand(this, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&count)) != 0L)
            return -2;
        return count;
    }

private:
    // Not owned; the host must outlive the component.
    CXDispatch* m_pHost;
};

TEST(RecordingHost, RecordsEveryCallAndAnswersFromItsTable)
{
    RecordingHost host;
    host.AnswerData<int>(SH_CMD_GETWELLCOUNT, 96);
    host.Answer(SH_CMD_SAVEDOCUMENT, CXErr(0));

    Component c(&host);
    EXPECT_EQ(c.WellCount(), 96);
    EXPECT_EQ(host.DoCommand(&c, SH_CMD_SAVEDOCUMENT, 7, 9) == 0L, 1);
    EXPECT_EQ(host.DoCommand(&c, 4004, 1, 2) == -1L, 1) << "no entry answers like the base";

    // The list holds all three requests in the order sent, the unanswered 4004 included.
    ASSERT_EQ(host.Calls().size(), 3u);
    EXPECT_EQ(host.Calls()[0].sender, &c);
    EXPECT_EQ(host.Calls()[0].request, SH_CMD_GETWELLCOUNT);
    // The data word carries the address of WellCount's local variable, so it cannot be 0.
    EXPECT_NE(host.Calls()[0].data, 0);
    EXPECT_EQ(host.Calls()[1].param, 7);
    EXPECT_EQ(host.Calls()[1].data, 9);
    EXPECT_EQ(host.CountOf(4004), 1);

    // With an empty table the host answers -1, which WellCount turns into -2.
    RecordingHost silent;
    Component lost(&silent);
    EXPECT_EQ(lost.WellCount(), -2);
}

TEST(ScopedTempRoots, PointsBothRootsAtFreshFoldersAndCleansUp)
{
    // Kept outside the block because roots is gone when the path is checked.
    std::filesystem::path base;
    {
        orvex::testing::ScopedTempRoots roots;
        base = roots.Base();
        EXPECT_EQ(std::getenv("ORVEX_CONFIG_DIR"), roots.ConfigDir().string());
        EXPECT_EQ(std::getenv("ORVEX_HOME"), roots.HomeDir().string());
        EXPECT_TRUE(std::filesystem::is_empty(roots.ConfigDir()));
        std::filesystem::create_directories(roots.HomeDir() / "locked");
        std::ofstream(roots.HomeDir() / "locked" / "f") << "x";
        // With read permission alone an ordinary user can neither enter the folder nor delete f,
        // so cleanup works only if the destructor adds the missing rights first.
        std::filesystem::permissions(roots.HomeDir() / "locked", std::filesystem::perms::owner_read);
    }
    EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(StrictPresenter, AnUnscriptedBoxFailsTheTest)
{
    // The macro catches the failure raised inside its block and passes only if there is exactly
    // one, nonfatal, with "surprise" in its text.
    EXPECT_NONFATAL_FAILURE(
        {
            orvex::testing::StrictPresenter p;
            orvex::Presenter().MessageBox(nullptr, "surprise", "K4Q KVR", orvex::mb::OK);
        },
        "surprise");

    // A scripted answer comes back as the user's choice, and no failure is raised.
    orvex::testing::StrictPresenter p;
    p.ScriptAnswer(orvex::IDNO);
    EXPECT_EQ(orvex::Presenter().MessageBox(nullptr, "sure?", "", orvex::mb::YESNO), orvex::IDNO);
}

// Whatever else the machine has (the URW faces, the extra DejaVu ones in the
// core faces' own folder), a test sees only the faces the tests'
// configuration lists, and a face it names finds the same one everywhere.
TEST(ProjectFonts, OnlyTheListedFacesAreSeenWhateverTheMachineHas)
{
    ASSERT_EQ(std::getenv("FONTCONFIG_FILE"), orvex::testing::ProjectFontConfig());
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/", liberation = "/usr/share/fonts/truetype/liberation/";
    const std::set<std::string> dejavuFaces = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",  "DejaVuSansMono.ttf",
                                               "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};
    // The doubled backslash reaches fc-list as \n, which it turns into a line end, giving one path
    // a line.
    const auto listed = orvex::testing::RunCommand("fc-list --format '%{file}\\n'");
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::set<std::string> files;
    std::istringstream lines(listed.output);
    for (std::string file; std::getline(lines, file);)
        files.insert(file);
    // The listing is checked both ways: the core faces must all be there, and then nothing outside
    // them and the Liberation folder may be.
    for (const std::string& face : dejavuFaces)
        EXPECT_TRUE(files.count(dejavu + face)) << face << " is missing";
    for (const std::string& file : files) {
        // The folder alone is not enough: an extra face such as DejaVuSans-ExtraLight.ttf sits
        // beside the core ones and is rejected by its name.
        const bool core = file.rfind(dejavu, 0) == 0 && dejavuFaces.count(file.substr(dejavu.size()));
        EXPECT_TRUE(core || file.rfind(liberation, 0) == 0) << file << " is seen";
    }

    const struct {
        const char* asked;
        const char* found;
    } matches[] = {
        {"Arial", "LiberationSans-Regular.ttf"},
        {"Helvetica", "LiberationSans-Regular.ttf"},
        {"Times New Roman:bold", "LiberationSerif-Bold.ttf"},
        {"Courier New", "LiberationMono-Regular.ttf"},
        {"MS Sans Serif", "DejaVuSans.ttf"},
        {"Nimbus Sans", "DejaVuSans.ttf"},
        {"DejaVu Sans Condensed", "DejaVuSans.ttf"},
        {"DejaVu Sans:light", "DejaVuSans.ttf"},
        {"serif", "DejaVuSerif.ttf"},
        {"monospace", "DejaVuSansMono.ttf"},
    };
    for (const auto& m : matches) {
        const auto found = orvex::testing::RunCommand(std::string("fc-match --format '%{file}' '") + m.asked + "'");
        ASSERT_EQ(found.status, 0) << found.output;
        // A path ending in dejavu/DejaVuSans.ttf gives DejaVuSans.ttf. Without a slash, npos + 1
        // wraps to 0 and the whole text is kept.
        const std::string file = found.output.substr(found.output.find_last_of('/') + 1);
        EXPECT_EQ(file, m.found) << m.asked;
    }
}

// A table's rows take their least trials however little time is left, and
// their most when time is plenty; each row's end is written down with its
// count, so a run that only slows down shows it.
TEST(TrialBudget, EachRowTakesItsLeastAndAtMostItsMostWithinTheBudget)
{
    const struct {
        const char* name;
        std::chrono::steady_clock::duration budget;
        int each;
    } cases[] = {{"no time", std::chrono::steady_clock::duration::zero(), 3}, {"plenty", std::chrono::hours(1), 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            // Two rows with at least 3 and at most 7 trials each: a zero budget gives 3, an hour
            // gives 7.
            orvex::testing::TrialBudget trials(2, 3, 7, c.budget, out);
            for (const char* row : {"first", "second"}) {
                trials.Row(row);
                int taken = 0;
                while (trials.Another())
                    EXPECT_EQ(trials.Trials(), ++taken);
                EXPECT_EQ(taken, c.each);
                // Asking again after the end must not start another trial.
                EXPECT_FALSE(trials.Another());
            }
        }
        std::rewind(out);
        std::string text(4096, '\0');
        // The buffer shrinks to the bytes really read, so failure messages do not print padding.
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::fclose(out);
        for (const char* row : {"first", "second"}) {
            // In the case without time the first row must read "first": 3 of at most 7, done.
            const std::string line = std::string("\"") + row + "\": " + std::to_string(c.each) + " of at most 7, done";
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
    }
}

} // namespace
