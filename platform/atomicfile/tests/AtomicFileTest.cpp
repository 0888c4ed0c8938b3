#include "AtomicFile.h"
#include "TestSupport.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using orvex::AtomicFile;

class AtomicFileTest : public orvex::testing::TempRootTest {
protected:
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static size_t Entries(const fs::path& folder)
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(AtomicFileTest, ReplacesOnlyOnCommitAndKeepsPermissions)
{
    const fs::path target = Base() / "Calibration.bin";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(target));
        ASSERT_TRUE(f.Write(std::string("new contents")));
        EXPECT_EQ(Read(target), "old") << "nothing visible before the commit";
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(Read(target), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(Base()), 3u) << "config, home and the target: no temporary left";
}

TEST_F(AtomicFileTest, AbandonedOrFailedWritesLeaveTheOldFile)
{
    const fs::path target = Base() / "run.kvr";
    std::ofstream(target) << "good document";
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(target));
        f.Write(std::string("half"));
        // destroyed without a commit: an exception or an early return
    }
    EXPECT_EQ(Read(target), "good document");
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(target));
        f.ReleaseDescriptor();
        EXPECT_FALSE(f.Write(std::string("after release"))) << "a write without a descriptor fails";
        EXPECT_FALSE(f.Commit());
    }
    EXPECT_EQ(Read(target), "good document");
    EXPECT_EQ(Entries(Base()), 3u);

    AtomicFile none;
    EXPECT_FALSE(none.Open(Base() / "no such folder" / "x"));
    EXPECT_FALSE(none.Commit());
}

TEST_F(AtomicFileTest, WritesThroughALinkAndByNameAfterRelease)
{
    const fs::path real = Base() / "real.pdf";
    const fs::path link = Base() / "link.pdf";
    std::ofstream(real) << "old";
    fs::create_symlink(real, link);
    AtomicFile f;
    ASSERT_TRUE(f.Open(link, 0600));
    f.ReleaseDescriptor();
    std::ofstream(f.TemporaryPath(), std::ios::binary) << "written by name";
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(fs::is_symlink(link)) << "the link survives";
    EXPECT_EQ(Read(real), "written by name");
}

} // namespace
