#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <fstream>

namespace {

using orvex::testing::RecordingHost;

// A component as later modules write them: it keeps its host and asks it.
class Component : public CXDispatch {
public:
    explicit Component(CXDispatch* host) : m_pHost(host) {}
    int WellCount()
    {
        int count = -1;
        if (m_pHost->DoCommand(this, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&count)) != 0L)
            return -2;
        return count;
    }

private:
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

    ASSERT_EQ(host.Calls().size(), 3u);
    EXPECT_EQ(host.Calls()[0].sender, &c);
    EXPECT_EQ(host.Calls()[0].request, SH_CMD_GETWELLCOUNT);
    EXPECT_NE(host.Calls()[0].data, 0);
    EXPECT_EQ(host.Calls()[1].param, 7);
    EXPECT_EQ(host.Calls()[1].data, 9);
    EXPECT_EQ(host.CountOf(4004), 1);

    RecordingHost silent;
    Component lost(&silent);
    EXPECT_EQ(lost.WellCount(), -2);
}

TEST(ScopedTempRoots, PointsBothRootsAtFreshFoldersAndCleansUp)
{
    std::filesystem::path base;
    {
        orvex::testing::ScopedTempRoots roots;
        base = roots.Base();
        EXPECT_EQ(std::getenv("ORVEX_CONFIG_DIR"), roots.ConfigDir().string());
        EXPECT_EQ(std::getenv("ORVEX_HOME"), roots.HomeDir().string());
        EXPECT_TRUE(std::filesystem::is_empty(roots.ConfigDir()));
        std::filesystem::create_directories(roots.HomeDir() / "locked");
        std::ofstream(roots.HomeDir() / "locked" / "f") << "x";
        std::filesystem::permissions(roots.HomeDir() / "locked", std::filesystem::perms::owner_read);
    }
    EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(StrictPresenter, AnUnscriptedBoxFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            orvex::testing::StrictPresenter p;
            orvex::Presenter().MessageBox(nullptr, "surprise", "K4Q KVR", orvex::mb::OK);
        },
        "surprise");

    orvex::testing::StrictPresenter p;
    p.ScriptAnswer(orvex::IDNO);
    EXPECT_EQ(orvex::Presenter().MessageBox(nullptr, "sure?", "", orvex::mb::YESNO), orvex::IDNO);
}

} // namespace
