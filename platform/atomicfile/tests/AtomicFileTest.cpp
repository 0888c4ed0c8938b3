/*
 * Drives AtomicFile and MakeFolders against a real temporary folder and checks what is left on
 * disk: contents, permission bits and the number of entries. Most tests open a target, write, then
 * commit or abandon, and read the target back by its path. Stale temporaries are produced by a
 * forked process that kills itself in the middle of a save. The process umask is shared state, so
 * tests that depend on it set it through a scope object that also drops the writer's remembered
 * value.
 */
#include "AtomicFile.h"
#include "TestSupport.h"

#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using orvex::AtomicFile;
using orvex::FolderUse;

// The tests count entries below Base(), which already holds two, config and home. A folder with
// one saved target therefore counts 3, and a forgotten temporary makes it 4.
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
    // A failed stat answers 07777, which no test expects, so a missing file fails the comparison
    // instead of passing as mode 0.
    static mode_t Mode(const fs::path& p)
    {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    }
    // A save of target by another process, killed half way through: it
    // leaves its temporary. Answers that process's id (-1, a failure, when
    // it did not die so).
    static pid_t KilledSave(const fs::path& target)
    {
        // The child ends by SIGKILL, so the destructor of its AtomicFile never runs and cannot
        // remove the temporary. The _exit behind it keeps the child from ever returning into the
        // test runner.
        const pid_t child = ::fork();
        if (child == 0) {
            AtomicFile f;
            if (f.Open(target))
                f.Write(std::string("half written"));
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        // Waiting also reaps the child: until then its id would still belong to a zombie process.
        // An ordinary exit is a failure here, since only death by a signal leaves the state the
        // callers need.
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
            ADD_FAILURE() << "the save was not killed half way";
            return -1;
        }
        return child;
    }
};

// Sets the process umask for a scope and makes the writer read it again.
class ScopedUmask {
public:
    // The new mask is in force before the remembered one is dropped, so the next read finds the
    // new one.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) { orvex::ForgetUmaskForTesting(); }
    ~ScopedUmask()
    {
        ::umask(m_old);
        // Without this, later tests would go on with the mask of this scope.
        orvex::ForgetUmaskForTesting();
    }

private:
    mode_t m_old;
};

TEST_F(AtomicFileTest, ReplacesOnlyOnCommitAndKeepsPermissions)
{
    // The mode 0640 set below is neither what a new file gets under the common umask 022 (0644)
    // nor a private 0600, so finding it after the commit shows that it was taken from the old
    // file.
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
    EXPECT_EQ(Mode(target), 0640u);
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
        // Gives up the descriptor while the save is still open; the temporary can then be written
        // only by its name.
        f.ReleaseDescriptor();
        EXPECT_FALSE(f.Write(std::string("after release"))) << "a write without a descriptor fails";
        // Releasing alone does not spoil a commit, as the link test shows; it is the failed write
        // before it that must make this one fail.
        EXPECT_FALSE(f.Commit());
    }
    EXPECT_EQ(Read(target), "good document");
    EXPECT_EQ(Entries(Base()), 3u);

    AtomicFile none;
    // The folder of the target is not made on the way: Open fails, and a commit without a
    // successful Open fails too.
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
    // The save is addressed to the link, but the bytes must land in the file it points to.
    // Renaming a temporary over the link itself would replace the link and leave real.pdf old.
    ASSERT_TRUE(f.Open(link, 0600));
    f.ReleaseDescriptor();
    // Stands for a writer that takes only a file name. The stream is a temporary object, so it is
    // flushed and closed at the end of this statement, before the commit.
    std::ofstream(f.TemporaryPath(), std::ios::binary) << "written by name";
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(fs::is_symlink(link)) << "the link survives";
    EXPECT_EQ(Read(real), "written by name");
}

TEST_F(AtomicFileTest, TargetsThatAreNoRegularFileOrReadOnlyAreRefusedAndUntouched)
{
    const fs::path folder = Base() / "a folder";
    fs::create_directory(folder);
    const fs::path fifo = Base() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path loop = Base() / "loop";
    // Two links that point at each other: resolving either never reaches a file.
    fs::create_symlink(Base() / "loop2", loop);
    fs::create_symlink(loop, Base() / "loop2");
    const fs::path readOnly = Base() / "read-only.kvr";
    std::ofstream(readOnly) << "kept";
    ::chmod(readOnly.c_str(), 0444);
    const fs::path linkToReadOnly = Base() / "link to read-only";
    fs::create_symlink(readOnly, linkToReadOnly);
    const fs::path ownerReadOnly = Base() / "owner read-only.bin";
    std::ofstream(ownerReadOnly) << "kept";
    ::chmod(ownerReadOnly.c_str(), 0464); // the group may write, the owner (we) may not

    // Counted after all the targets are made, so that any difference later comes from the refused
    // saves.
    const size_t before = Entries(Base());
    // Both ways in are tried on each target, the stepwise Open and the one-call Save. /dev/null
    // lies outside Base(), so for it only the two refusals are checked, not the entry count.
    for (const fs::path& target : {folder, fifo, loop, readOnly, linkToReadOnly, ownerReadOnly, fs::path("/dev/null")}) {
        SCOPED_TRACE(target);
        AtomicFile f;
        EXPECT_FALSE(f.Open(target));
        EXPECT_FALSE(AtomicFile::Save(target, "replacement"));
    }
    EXPECT_EQ(Entries(Base()), before) << "no temporary left and nothing replaced";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Read(readOnly), "kept");
    EXPECT_EQ(Read(ownerReadOnly), "kept");
    EXPECT_EQ(Mode(readOnly), 0444u);
}

TEST_F(AtomicFileTest, NewFilesAndFoldersFollowTheUmaskAndAreNeverWorldWritable)
{
    struct Case {
        mode_t umask, file, privateFile, shared, program, owners;
    };
    // One row per umask, columns in the order of Case. A new file gets 0666 less the umask and
    // less write for others: 022 gives 0644, and 000 gives 0664 rather than 0666. Shared folders
    // keep full group access whatever the umask, so 022 still gives 0775 and 077 gives 0770.
    // Program folders get 0755 less the umask; private files and folders stay with the owner.
    const Case cases[] = {
        {022, 0644, 0600, 0775, 0755, 0700},
        {077, 0600, 0600, 0770, 0700, 0700},
        {000, 0664, 0600, 0775, 0755, 0700},
        {002, 0664, 0600, 0775, 0755, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        // The mask is written in decimal here, so 022 makes the folder umask18; the names only
        // have to differ.
        const fs::path root = Base() / ("umask" + std::to_string(c.umask));
        fs::create_directory(root);
        ScopedUmask mask(c.umask);
        EXPECT_EQ(orvex::ProcessUmask(), c.umask);
        // umask can only be read by setting it. Setting the value expected anyway returns the one
        // in force and changes nothing.
        EXPECT_EQ(::umask(c.umask), c.umask) << "reading the umask does not change it";

        ASSERT_TRUE(AtomicFile::Save(root / "new.tif", "pixels"));
        EXPECT_EQ(Mode(root / "new.tif"), c.file);
        ASSERT_TRUE(AtomicFile::Save(root / "user.ini", "[x]\n", 0600));
        EXPECT_EQ(Mode(root / "user.ini"), c.privateFile);
        // An existing file keeps its mode, whatever the umask.
        ::chmod((root / "new.tif").c_str(), 0660);
        ASSERT_TRUE(AtomicFile::Save(root / "new.tif", "pixels again"));
        EXPECT_EQ(Mode(root / "new.tif"), 0660u);

        const struct {
            FolderUse use;
            mode_t expected;
        } folders[] = {{FolderUse::Shared, c.shared}, {FolderUse::Program, c.program}, {FolderUse::Private, c.owners}};
        for (const auto& f : folders) {
            const fs::path top = root / ("use" + std::to_string(static_cast<int>(f.use)));
            ASSERT_TRUE(orvex::MakeFolders(top / "a" / "b", f.use));
            // The folders made on the way must get the same mode as the last one, not just what
            // mkdir leaves under the umask.
            for (const fs::path& level : {top, top / "a", top / "a" / "b"})
                EXPECT_EQ(Mode(level), f.expected) << level;
            ::chmod(top.c_str(), 0711);
            EXPECT_TRUE(orvex::MakeFolders(top, f.use)) << "an existing folder is no error";
            EXPECT_EQ(Mode(top), 0711u) << "and keeps its mode";
        }
    }
    std::ofstream(Base() / "plain") << "x";
    // Something of that name exists, but it is not a folder; the second call meets it as a parent
    // instead of as the last part.
    EXPECT_FALSE(orvex::MakeFolders(Base() / "plain", FolderUse::Shared)) << "a file is no folder";
    EXPECT_FALSE(orvex::MakeFolders(Base() / "plain" / "below", FolderUse::Shared));
}

TEST_F(AtomicFileTest, NewFoldersKeepTheSetgidBitOfAGroupFolder)
{
    // A lab's shared data root: owned by the lab's group, setgid, so that
    // everything made below it stays in that group.
    const gid_t lab = 4711;
    const fs::path root = Base() / "lab";
    fs::create_directory(root);
    // The uid -1 leaves the owner as it is. Giving a folder to a group the process is not in needs
    // privileges, hence the skip.
    if (::chown(root.c_str(), static_cast<uid_t>(-1), lab) != 0)
        GTEST_SKIP() << "cannot give a folder to another group here";
    ASSERT_EQ(::chmod(root.c_str(), 02775), 0);
    ScopedUmask mask(022);
    for (FolderUse use : {FolderUse::Shared, FolderUse::Program}) {
        const fs::path top = root / ("use" + std::to_string(static_cast<int>(use)));
        ASSERT_TRUE(orvex::MakeFolders(top / "Data" / "CSV", use));
        for (const fs::path& level : {top, top / "Data", top / "Data" / "CSV"}) {
            SCOPED_TRACE(level);
            struct stat st {};
            ASSERT_EQ(::stat(level.c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, lab);
            // Setting a plain 0775 after mkdir would clear this bit, and folders made below would
            // then no longer inherit the group.
            EXPECT_TRUE(st.st_mode & S_ISGID) << "the inherited setgid bit is kept";
            EXPECT_EQ(st.st_mode & 0777, use == FolderUse::Shared ? 0775u : 0755u);
        }
        ASSERT_TRUE(AtomicFile::Save(top / "Data" / "CSV" / "new.csv", "1,2\n"));
        struct stat file {};
        ASSERT_EQ(::stat((top / "Data" / "CSV" / "new.csv").c_str(), &file), 0);
        EXPECT_EQ(file.st_gid, lab) << "a file below stays in the lab's group";
    }
}

TEST_F(AtomicFileTest, NamesUpToTheLongestAFolderTakesAreSaved)
{
    // 255 bytes of two-byte letters after one of one byte: where the long
    // name is cut, a letter must not be split.
    std::string twoByte = "x";
    // One byte and 127 letters of two bytes make exactly 255, the longest name common file systems
    // take.
    while (twoByte.size() < 255)
        twoByte += "\xC3\xA9";
    ASSERT_EQ(twoByte.size(), 255u);
    // The lengths run up to the limit. The temporary adds a dot, ".tmp", a process id, a dash and
    // a number, at least 8 bytes: a name of 250 would need 258, so it has to be shortened.
    const std::vector<std::string> names = {std::string(200, 'a'), std::string(243, 'b'), std::string(244, 'c'),
                                            std::string(250, 'd'), std::string(251, 'e') + ".kvr",
                                            std::string(255, 'f'), twoByte};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const fs::path target = Base() / name;
        {
            AtomicFile f;
            ASSERT_TRUE(f.Open(target)) << AtomicFile::LastFailure();
            const std::string temporary = f.TemporaryPath().filename().string();
            EXPECT_EQ(f.TemporaryPath().parent_path(), Base()) << "beside the target";
            EXPECT_LE(temporary.size(), 255u);
            EXPECT_EQ(temporary[0], '.');
            // A '~' marks where a name was cut. In UTF-8 a byte of 0xC0 or more begins a letter of
            // several bytes, so 0xC3 just before the mark would be a letter without its second
            // byte, while 0xA9 ends one. Names without the mark skip the check.
            if (const size_t cut = temporary.rfind('~'); cut != std::string::npos && cut > 0) {
                EXPECT_LT(static_cast<unsigned char>(temporary[cut - 1]), 0xC0) << "a letter split at the cut";
            }
            ASSERT_TRUE(f.Write(name));
            ASSERT_TRUE(f.Commit());
        }
        EXPECT_EQ(Read(target), name);
        ASSERT_TRUE(AtomicFile::Save(target, "again")) << "a replace too";
        EXPECT_EQ(Read(target), "again");
    }
    // Seven names besides config and home make 9 entries.
    EXPECT_EQ(Entries(Base()), names.size() + 2) << "no temporary left";

    // Two long names alike in their first 250 bytes, saved at the same
    // time, each get their own temporary and their own bytes.
    const fs::path first = Base() / (std::string(250, 'g') + "one.x"), second = Base() / (std::string(250, 'g') + "two.x");
    AtomicFile a, b;
    ASSERT_TRUE(a.Open(first));
    ASSERT_TRUE(b.Open(second));
    EXPECT_NE(a.TemporaryPath(), b.TemporaryPath());
    ASSERT_TRUE(a.Write(std::string("one")) && b.Write(std::string("two")));
    // Committed in the opposite order to the opening, so neither save may depend on the other
    // being finished.
    ASSERT_TRUE(b.Commit() && a.Commit());
    EXPECT_EQ(Read(first), "one");
    EXPECT_EQ(Read(second), "two");
}

TEST_F(AtomicFileTest, TheNextSaveRemovesTheTemporaryOfAKilledSaveOfALongName)
{
    const fs::path target = Base() / std::string(250, 'k');
    std::ofstream(target) << "saved";
    const pid_t child = KilledSave(target);
    ASSERT_GT(child, 0);
    // Config, home, the target and the temporary. Without this check the 3 expected below would
    // prove nothing.
    ASSERT_EQ(Entries(Base()), 4u) << "the killed save left its temporary";
    ASSERT_TRUE(AtomicFile::Save(target, "saved again"));
    EXPECT_EQ(Entries(Base()), 3u);
    EXPECT_EQ(Read(target), "saved again");
}

TEST_F(AtomicFileTest, TheNextSaveRemovesTheTemporaryOfAKilledSave)
{
    const fs::path target = Base() / "machine.ini";
    std::ofstream(target) << "saved";
    const pid_t child = KilledSave(target);
    ASSERT_GT(child, 0);
    fs::path stale;
    // The temporary's name is a dot, the target's name, ".tmp", the writer's process id, a dash
    // and a number. The dash belongs to the prefix, so that id 12 does not match a file of id 123.
    const std::string prefix = ".machine.ini.tmp" + std::to_string(child) + "-";
    for (const auto& e : fs::directory_iterator(Base()))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            stale = e.path();
    ASSERT_FALSE(stale.empty()) << "the killed save left its temporary";
    // The bytes outlived a SIGKILL, so Write had already handed them to the system and not kept
    // them in the process.
    EXPECT_EQ(Read(stale), "half written");

    // Temporaries that are not that target's or whose process lives stay.
    const std::vector<fs::path> kept = {
        Base() / (".machine.ini.tmp" + std::to_string(::getppid()) + "-3"), // a live process
        Base() / (".user.ini.tmp" + std::to_string(child) + "-0"),          // another target
        Base() / (".machine.ini.tmp" + std::to_string(child) + "-0x"),      // not our name
        Base() / (".machine.ini.tmp-0"),
    };
    // Each of these misses just one condition for removal, so a looser match on the name or the
    // process would delete one of them.
    for (const fs::path& p : kept)
        std::ofstream(p) << "x";

    // Cleaning up is part of an ordinary save of the same target; no separate call is made for it.
    ASSERT_TRUE(AtomicFile::Save(target, "saved again"));
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(Read(target), "saved again");
}

} // namespace
