/*
 * Checks the settings store through its public calls, against real hive files in a temporary
 * folder. Small helpers wrap the open, act and close sequence: SetString and SetDword create the
 * key and store one value, Query opens it and reads the value back. ReadAll and WriteAll go round
 * the store to the file itself, so a test can compare bytes or plant damaged contents. RunAs and
 * ExitCode run a writer in a child process under another user, which covers locking between
 * processes as the thread test covers it within one. The read-only switch is shared by the whole
 * process, so a test that sets it must lift it again.
 */
#include "Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "AtomicFile.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;

namespace {

const char* kCompany = "Software\\Tarvell\\TVQ Orvex K4Q";

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Stops at the first refusal: where the hive cannot be written, the error comes from
// RegCreateKeyExA and no value is attempted.
LONG SetString(HKEY root, const char* sub, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, sub, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The terminating zero is part of the stored size, so "FAM" is passed as 4 bytes.
    rc = RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
    return rc;
}

LONG SetDword(HKEY root, const char* sub, const char* name, DWORD v)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, sub, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
    return rc;
}

// Type and text of a value, or the error code as the type.
struct Read {
    LONG rc;
    DWORD type;
    std::string text;
    DWORD dword;
};

// Asks twice, first with null data for the size, then with a buffer of exactly that size. When the
// key or value is missing, rc holds the error while text stays empty and dword 0, so a test that
// expects 0 has to look at rc as well.
Read Query(HKEY root, const char* sub, const char* name)
{
    Read r{0, 0, {}, 0};
    HKEY key = nullptr;
    r.rc = RegOpenKeyExA(root, sub, KEY_READ, &key);
    if (r.rc != ERROR_SUCCESS)
        return r;
    DWORD size = 0;
    r.rc = RegQueryValueExA(key, name, &r.type, nullptr, &size);
    if (r.rc == ERROR_SUCCESS) {
        std::vector<BYTE> buf(size);
        r.rc = RegQueryValueExA(key, name, &r.type, buf.data(), &size);
        // The text is taken up to its terminating zero, which the query delivers with it. A DWORD
        // is put together from its lowest byte up: EF BE AD DE gives 0xDEADBEEF.
        if (r.type == REG_SZ)
            r.text.assign(reinterpret_cast<char*>(buf.data()));
        else if (size == 4)
            r.dword = DWORD(buf[0]) | DWORD(buf[1]) << 8 | DWORD(buf[2]) << 16 | DWORD(buf[3]) << 24;
    }
    RegCloseKey(key);
    return r;
}

// A file that cannot be examined gives 07777, which equals none of the modes in the umask table,
// so a missing file fails those comparisons.
mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Users and a group that need no entry in the user database.
constexpr uid_t kFirstUser = 60101, kSecondUser = 60102;
constexpr gid_t kLabGroup = 60100;

// The user is part of the name, as in "user 60101 value 7", so two writers never set the same
// value and a missing one shows whose write was lost.
std::string ValueName(uid_t user, int i) { return "user " + std::to_string(user) + " value " + std::to_string(i); }

// Runs body in a child process as user (root only); its result is the
// child's exit code.
pid_t RunAs(uid_t user, gid_t group, const std::function<int()>& body)
{
    // The parent leaves here with the child's pid, or with -1 when the fork failed, which ExitCode
    // turns into a failure.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // 100 stays the result when the identity cannot be changed, so the body never runs as root by
    // mistake. The groups go first and the user last, because after setuid the process may no
    // longer change its groups.
    int code = 100;
    if (::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0)
        code = body();
    ::_exit(code); // no test teardown in the child
}

// Gives -1 for a failed fork, a failed wait or a child ended by a signal, so none of these passes
// for exit code 0. A negative pid must not reach waitpid, where -1 means any child.
int ExitCode(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The fixture for all tests here; the base class supplies the temporary folders that Base, HomeDir
// and ConfigDir return.
class RegistryTest : public TempRootTest {
protected:
    // Runs even when a failed ASSERT leaves the test early, so a read-only machine hive does not
    // carry over into the next test.
    ~RegistryTest() override { orvex::registry::SetMachineHiveReadOnlyForTesting(false); }
};

TEST_F(RegistryTest, HivesLiveWhereTheConfigFolderSays)
{
    EXPECT_EQ(orvex::HiveFile(HKEY_LOCAL_MACHINE), ConfigDir() / "machine.ini");
    EXPECT_EQ(orvex::HiveFile(HKEY_CURRENT_USER), ConfigDir() / "user.ini");
    EXPECT_EQ(orvex::HiveFile(HKEY_CLASSES_ROOT), ConfigDir() / "classes.ini");
    EXPECT_EQ(orvex::DataRoot(), HomeDir());
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(ConfigDir() / "machine.ini"));
    // Only the hive that was written gets a file; asking for the path of the others does not
    // create them.
    EXPECT_FALSE(fs::exists(ConfigDir() / "user.ini"));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndMatchCaseInsensitively)
{
    // The top bit is set, so a value that passed through a signed or shorter type on its way would
    // come back different.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "FAM"), ERROR_SUCCESS);
    // A key path matches whatever its case and however many backslashes.
    Read d = Query(HKEY_CURRENT_USER, "software\\TARVELL\\\\tvq orvex k4q\\", "SIMULATION MODE");
    EXPECT_EQ(d.rc, ERROR_SUCCESS);
    EXPECT_EQ(d.type, REG_DWORD);
    EXPECT_EQ(d.dword, 0xDEADBEEFu);
    Read s = Query(HKEY_CURRENT_USER, kCompany, "pure dye");
    EXPECT_EQ(s.type, REG_SZ);
    EXPECT_EQ(s.text, "FAM");
    // Setting under another case replaces the value, it does not add one.
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "PURE DYE", "VIC"), ERROR_SUCCESS);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "VIC");
    std::string file = ReadAll(ConfigDir() / "user.ini");
    // The value keeps the spelling it was first stored under: the file still says "Pure Dye", now
    // with VIC.
    EXPECT_EQ(file.find("PURE DYE"), std::string::npos) << file;
    // The same names in the other hive are not there.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "Pure Dye").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, OpenFindsCreatedKeysAndTheirParents)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCompany, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarvell\\TVQ Orvex K4Q\\Service", KEY_READ | KEY_WRITE, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // "Software\Tarvell" was never created by name; it exists as a parent of the Service key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarvell", KEY_READ, &key), ERROR_SUCCESS);
    // A sub-key opened below an open key.
    HKEY child = nullptr;
    // An open key can stand in for the hive, and the path is then taken relative to it.
    EXPECT_EQ(RegOpenKeyExA(key, "TVQ Orvex K4Q\\service", KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    EXPECT_EQ(RegOpenKeyExA(key, "Other", KEY_READ, &child), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteTreeTakesTheKeyAndEverythingBelowItOnly)
{
    // A null name sets the key's default value.
    ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "CLSID\\{A}", nullptr, "A"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", nullptr, "a.so"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, "CLSID\\{AB}", nullptr, "AB"), ERROR_SUCCESS);
    // The path is given in lower case on purpose: deletion has to match names as opening does, for
    // the key and for the InprocServer32 key below it.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "clsid\\{a}"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{A}", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A sibling whose name only starts the same stays.
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "CLSID\\{AB}", nullptr).text, "AB");
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_FILE_NOT_FOUND);
    // An empty path would mean the hive's root, which is refused as a bad parameter and not as a
    // missing key.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ""), ERROR_INVALID_PARAMETER);
    // A hive that cannot be written keeps the key.
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, kCompany, "Pure Dye", "FAM"), ERROR_SUCCESS);
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCompany), ERROR_ACCESS_DENIED);
    orvex::registry::SetMachineHiveReadOnlyForTesting(false);
    // Read after the switch is lifted, so this shows that the refused deletion left the value in
    // place and did not merely hide the loss.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "Pure Dye").text, "FAM");
}

TEST_F(RegistryTest, QueryAsksForRoomWhenTheBufferIsSmall)
{
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye FilePath", "/data/dyes/pure.kvr"), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCompany, KEY_READ, &key), ERROR_SUCCESS);
    BYTE small[4];
    DWORD size = sizeof small, type = 0;
    // The 4-byte buffer is too small for the path, and size, which went in as 4, comes back as the
    // room needed.
    EXPECT_EQ(RegQueryValueExA(key, "Pure Dye FilePath", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 20u); // 19 characters and the zero
    EXPECT_EQ(RegQueryValueExA(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A read-only key takes no values.
    DWORD one = 1;
    // The hive itself is writable here; the refusal comes from the KEY_READ access the handle was
    // opened with.
    EXPECT_EQ(RegSetValueExA(key, "x", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AwkwardNamesAndTextsComeBackAsTheyWere)
{
    // Each name or text holds something an INI file gives a meaning to or would lose: delimiters,
    // comment signs, a section header, percent signs, outer blanks, line breaks. The names "@" and
    // "" must stay two different values, the second being the key's default.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Pure Dye FilePath", " "},
        {"a=b:c", "50% done; [x] # y"},
        {"  padded  ", "line one\r\nline two\t"},
        {"@", "not the default value"},
        {"", "the default value"},
        {"[section]", "=sz:fake"},
        {"utf8 µ", "Größe"},
    };
    for (const auto& [name, text] : cases)
        ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, name.c_str(), text), ERROR_SUCCESS) << name;
    // Read only after all are stored, so two names that fell together in the file would show up as
    // a wrong text.
    for (const auto& [name, text] : cases)
        EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, name.c_str()).text, text) << name;
}

TEST_F(RegistryTest, ReadOnlyMachineHiveRefusesWritesAndStaysByteForByte)
{
    // Writes once while the hive is still writable, so there is a file whose bytes can be compared
    // after the refusals.
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    const fs::path file = ConfigDir() / "machine.ini";
    const std::string before = ReadAll(file);
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    EXPECT_FALSE(orvex::registry::MachineHiveWritable());
    HKEY key = nullptr;
    // Asking for write access is refused at the open already, before any value is set.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCompany, KEY_READ | KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", KEY_READ | KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 0), ERROR_ACCESS_DENIED);
    // Reading still works, and the user hive is not affected.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath").dword, 1u);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
    EXPECT_EQ(ReadAll(file), before);
    orvex::registry::SetMachineHiveReadOnlyForTesting(false);
    EXPECT_TRUE(orvex::registry::MachineHiveWritable());
}

TEST_F(RegistryTest, FileModesRefuseMachineWritesForOrdinaryUsers)
{
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    const fs::path file = ConfigDir() / "machine.ini";
    // Renaming a new file over an old one needs write permission on the folder, not on the file.
    // The file's own mode would therefore not stop a replacement; the store has to respect it by
    // itself.
    fs::permissions(file, fs::perms::owner_read);
    // Root too: a hive made read-only is not replaced.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath").dword, 1u);
}

// Each round starts from an empty folder, because the expected modes are those of newly created
// files.
TEST_F(RegistryTest, NewHivesAndTheirLockFollowTheUmask)
{
    struct Case {
        mode_t umask, machine, user, lock;
    };
    // The machine hive and its lock get 0664 less the umask: 022 leaves 0644, 077 leaves 0600 and
    // 000 leaves 0664. The user hive is 0600 under each of the three.
    const Case cases[] = {{022, 0644, 0600, 0644}, {077, 0600, 0600, 0600}, {000, 0664, 0600, 0664}};
    // The umask can only be read by setting it, so it is set to 0 for a moment to learn the old
    // one, which is put back after the loop.
    const mode_t old = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        for (const auto& e : fs::directory_iterator(ConfigDir()))
            fs::remove(e.path());
        ::umask(c.umask);
        orvex::ForgetUmaskForTesting();
        ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
        EXPECT_EQ(ModeOf(ConfigDir() / "machine.ini"), c.machine);
        EXPECT_EQ(ModeOf(ConfigDir() / "user.ini"), c.user);
        EXPECT_EQ(ModeOf(ConfigDir() / "machine.ini.lock"), c.lock) << "the test folder is not the group's";
    }
    ::umask(old);
    orvex::ForgetUmaskForTesting();
    // In a folder the group may write, the lock is the group's as well.
    for (const auto& e : fs::directory_iterator(ConfigDir()))
        fs::remove(e.path());
    ::chmod(ConfigDir().c_str(), 0775);
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
    // Only the group's read and write bits are compared, since the umask is now whatever the test
    // run was started with.
    EXPECT_EQ(ModeOf(ConfigDir() / "machine.ini.lock") & 0060, 0060u);
}

// Two users writing one machine hive, each in a process of its own.
TEST_F(RegistryTest, TwoUsersWritingTheMachineHiveLoseNothing)
{
    // RunAs has to change user and group, which an ordinary user may not do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the two writers as two users";
    const gid_t lab = kLabGroup;
    ASSERT_EQ(::chmod(Base().c_str(), 0711), 0); // the writers pass through
    // The folder belongs to the lab group, and its mode 0770 gives others nothing, so both writers
    // reach the hive through their group alone.
    ASSERT_EQ(::chown(ConfigDir().c_str(), 0, lab), 0);
    ASSERT_EQ(::chmod(ConfigDir().c_str(), 0770), 0);
    constexpr int kValues = 300;
    std::vector<pid_t> writers;
    // Both children are started before either is waited for, so that their writes overlap.
    for (uid_t user : {kFirstUser, kSecondUser})
        writers.push_back(RunAs(user, lab, [user] {
            ::umask(002); // the lab's users share their files with the group
            // With umask 002 a new hive and its lock come out as 0664, so whichever user creates
            // them, the other may still write them through the group.
            orvex::ForgetUmaskForTesting();
            int failures = 0;
            for (int i = 0; i < kValues; ++i)
                failures += SetDword(HKEY_LOCAL_MACHINE, kCompany, ValueName(user, i).c_str(), DWORD(i)) !=
                            ERROR_SUCCESS;
            return failures;
        }));
    for (pid_t writer : writers)
        EXPECT_EQ(ExitCode(writer), 0) << "every write succeeded";
    for (uid_t user : {kFirstUser, kSecondUser})
        for (int i = 0; i < kValues; ++i) {
            // The parent wrote none of these 600 values, so it can only have them from the file
            // the two children left behind.
            const Read r = Query(HKEY_LOCAL_MACHINE, kCompany, ValueName(user, i).c_str());
            ASSERT_EQ(r.rc, ERROR_SUCCESS) << ValueName(user, i) << " was lost";
            EXPECT_EQ(r.dword, DWORD(i));
        }
}

// Without the lock nothing is written: another process's values would be
// lost to a write made from an older copy.
TEST_F(RegistryTest, AWriterThatCannotTakeTheLockIsRefusedAndWritesNothing)
{
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "First", 1), ERROR_SUCCESS);
    const fs::path file = ConfigDir() / "machine.ini";
    const std::string before = ReadAll(file);
    // Without its write bits the lock can still be read but not opened for writing.
    ASSERT_EQ(::chmod((ConfigDir() / "machine.ini.lock").c_str(), 0444), 0);
    // Tries a value in an existing key and then a new key, as creating a key changes the file too.
    // The result is 0 when both were refused, which serves as the child's exit code as well as for
    // a direct call.
    auto second = [] {
        const LONG set = SetDword(HKEY_LOCAL_MACHINE, kCompany, "Second", 2);
        const LONG created = SetDword(HKEY_LOCAL_MACHINE, "Software\\Elsewhere", "Third", 3);
        return set == ERROR_ACCESS_DENIED && created == ERROR_ACCESS_DENIED ? 0 : 1;
    };
    if (::geteuid() == 0) {
        // Root opens any file: the second writer is another user, who may
        // write the hive and its folder but not the lock.
        ASSERT_EQ(::chmod(Base().c_str(), 0711), 0);
        ASSERT_EQ(::chmod(ConfigDir().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        EXPECT_EQ(ExitCode(RunAs(kFirstUser, kLabGroup, second)), 0);
    } else {
        EXPECT_EQ(second(), 0);
    }
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "First").dword, 1u);
    // The refused value must not linger in memory either, where this process would read it
    // although the file lacks it.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "Second").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ALargeHiveParsesInLinearTime)
{
    // 200000 values in one key: a quadratic duplicate check would take
    // minutes under the sanitizers.
    std::string content = "[Software\\Tarvell\\TVQ Orvex K4Q]\n";
    for (int i = 0; i < 200000; ++i)
        content += "Value " + std::to_string(i) + "=dword:00000007\n";
    content += "value 17=dword:00000001\n"; // the same name in other case: damage
    WriteAll(ConfigDir() / "user.ini", content);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "value 199999").dword, 7u);
    // Line "Value 17" with 7 comes first; the later "value 17" with 1 is the duplicate and is
    // ignored.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "VALUE 17").dword, 7u) << "the first of two stands";
    // One duplicate is enough to refuse a write, even of a name that has nothing to do with it.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "x", 1), ERROR_ACCESS_DENIED) << "a damaged hive is kept";
}

TEST_F(RegistryTest, DamagedHivesGiveDefaultsAndAreNeverOverwritten)
{
    // A sound key and value that each case damages in one place, so the test can tell that the
    // rest of the file is still read.
    const std::string good = "[Software\\Tarvell\\TVQ Orvex K4Q]\nPure Dye=sz:FAM\n";
    struct Case {
        const char* what;
        std::string content;
        const char* badName; // reads as missing (or of the wrong type)
    };
    // A last line without its line break counts as cut, even though "sz:RO" looks complete. A
    // DWORD needs its prefix and all eight digits, so "dword:0001" and a bare "1" are rejected,
    // and a percent sign must start a full escape. The explicit length 20 in the last case keeps
    // the zero byte, at which a plain literal would end.
    const std::vector<Case> cases = {
        {"junk line", good + "%%%garbage%%%\nSim Dye Name=sz:ROX\n", nullptr},
        {"cut last line", good + "Sim Dye Name=sz:RO", "Sim Dye Name"},
        {"cut dword", good + "Simulation Mode=dword:0001\n", "Simulation Mode"},
        {"dword as text", good + "Simulation Mode=1\n", "Simulation Mode"},
        {"bad escape", good + "Sim Dye Name=sz:50%\n", "Sim Dye Name"},
        {"value outside a key", "Simulation Mode=dword:00000001\n" + good, "Simulation Mode"},
        {"1 MB string", good + "Sim Dye Name=sz:" + std::string(1 << 20, 'x') + "\n", "Sim Dye Name"},
        {"binary bytes", good + std::string("Sim Dye Name=sz:a\0b\n", 20), "Sim Dye Name"},
    };
    const fs::path file = ConfigDir() / "user.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(file, c.content);
        EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "FAM");
        // The junk line has no name that could be looked up, so that case only checks the sound
        // value and the refused write.
        if (c.badName) {
            EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, c.badName).rc, ERROR_FILE_NOT_FOUND);
        }
        // Writing back only what was understood would drop the damaged line, so the write is
        // refused and the bytes stay for someone to mend.
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "VIC"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadAll(file), c.content);
    }
    // A folder where the file should be, and a file that cannot be read.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").rc, ERROR_FILE_NOT_FOUND);
    // With a folder in the file's place, reads find nothing and writes are refused, and the folder
    // must survive the attempt.
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "VIC"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(file));
}

// A hive that cannot be written is said, once, with its file and why; a
// machine hive the user may not write is the lab's choice and stays silent.
TEST_F(RegistryTest, AHiveThatCannotBeWrittenIsSaidOnceWithItsFileAndWhy)
{
    // Records message boxes in place of showing them. It is declared before the scope that
    // installs it, so it is destroyed after it.
    orvex::RecordingPresenter presenter;
    orvex::ScopedPresenter scope(presenter);
    const fs::path user = ConfigDir() / "user.ini";
    const std::string damaged = "[Software\\Tarvell\\TVQ Orvex K4Q]\nPure Dye=sz:FAM\nSimulation Mode=dword:0000000Z\n";
    // Returns the texts recorded since the last call and clears them, so each check sees only new
    // boxes.
    auto boxes = [&] {
        std::vector<std::string> texts;
        for (const auto& call : presenter.MessageBoxes())
            texts.push_back(call.text);
        presenter.Clear();
        return texts;
    };
    const std::string said = "The settings in " + user.string() +
                             " cannot be saved: line 3 cannot be read.\n\nChanged settings are not kept until the "
                             "file is mended or removed.";

    WriteAll(user, damaged);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "VIC"), ERROR_ACCESS_DENIED);
    // Another key in the same hive adds no box: the message belongs to the file, not to the key or
    // value.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "Software\\Elsewhere", "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(boxes(), std::vector<std::string>{said}) << "once for the three refusals";
    EXPECT_EQ(ReadAll(user), damaged);

    // Mended, it is written again; damaged again later, it is said again.
    fs::remove(user);
    // A removed file counts as an empty hive, so the write succeeds and creates it anew. That
    // success also ends the silence, and the next damage is reported again.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
    EXPECT_TRUE(boxes().empty());
    WriteAll(user, damaged);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(boxes(), std::vector<std::string>{said});

    // A worker's refusal is said on the main thread, at its next call.
    fs::remove(user);
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1), ERROR_SUCCESS);
    WriteAll(user, damaged);
    std::thread([] { SetDword(HKEY_CURRENT_USER, kCompany, "Simulation Mode", 1); }).join();
    EXPECT_TRUE(boxes().empty()) << "no box from a worker";
    // This read succeeds by itself, yet as the next call on the main thread it brings up the box
    // for the worker's refusal.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "FAM");
    EXPECT_EQ(boxes(), std::vector<std::string>{said});

    // A lock that cannot be taken is said with the file it guards.
    const fs::path machine = ConfigDir() / "machine.ini";
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "First", 1), ERROR_SUCCESS);
    ::chmod(machine.c_str(), 0444);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "First", 2), ERROR_ACCESS_DENIED);
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    // Both ways of making the hive read-only are tried, the file's mode just before and the switch
    // here, and neither may bring up a box.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "First", 3), ERROR_ACCESS_DENIED);
    orvex::registry::SetMachineHiveReadOnlyForTesting(false);
    EXPECT_TRUE(boxes().empty()) << "a read-only machine hive is refused in silence";
    ::chmod(machine.c_str(), 0644);
    fs::remove(machine.string() + ".lock");
    // A folder cannot be opened for writing even by root, whereas a mode would not stop root. The
    // hive's own mode was restored above, so the lock is the only obstacle left.
    fs::create_directory(machine.string() + ".lock");
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "First", 4), ERROR_ACCESS_DENIED);
    const auto lock = boxes();
    ASSERT_EQ(lock.size(), 1u);
    // Compares only the start of the message, up to the mention of the lock file; the rest is left
    // open.
    EXPECT_NE(lock[0].find(machine.string() + " cannot be saved: its lock file"), std::string::npos) << lock[0];
}

TEST_F(RegistryTest, AChangedFileIsReadAgain)
{
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "FAM"), ERROR_SUCCESS);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "FAM");
    // Another process rewrites the file (same size, so only the file's
    // identity tells).
    const fs::path file = ConfigDir() / "user.ini";
    std::string content = ReadAll(file);
    // Both texts have six characters, so the length of the file stays as it was.
    content.replace(content.find("sz:FAM"), 6, "sz:VIC");
    ASSERT_TRUE(orvex::AtomicFile::Save(file, content));
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "VIC");
    fs::remove(file);
    // Once the file is gone its values are gone too; the copy in memory must not be served in its
    // place.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> threads;
    // Four threads with 25 names each, "v0_0" to "v3_24", write into the same key, so each write
    // has to keep what the others have just added.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                SetDword(HKEY_CURRENT_USER, kCompany, ("v" + std::to_string(t) + "_" + std::to_string(i)).c_str(), DWORD(i));
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, ("v" + std::to_string(t) + "_" + std::to_string(i)).c_str()).dword,
                      DWORD(i));
    // Besides the hive and its lock nothing may remain, which shows that no temporary file is left
    // over from the writes.
    for (const auto& e : fs::directory_iterator(ConfigDir()))
        EXPECT_TRUE(e.path().filename() == "user.ini" || e.path().filename() == "user.ini.lock") << e.path();
}

TEST_F(RegistryTest, AnIniReaderSeesOurNamesAndValues)
{
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, kCompany, "User CSV Directory", "/data/Data/CSV"), ERROR_SUCCESS);
    // The "=" in the name would split the line in the wrong place and the trailing blank would be
    // stripped by the reader, so both survive only if the file escapes them.
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, kCompany, "Odd = name", "50% ; x "), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Tarvell\\TVQ Orvex K4Q\\Service", "Port", "/dev/ttyS0"),
              ERROR_SUCCESS);
    const fs::path script = Base() / "check.py";
    // The parser is strict and raises an error on a repeated section or name. It splits at "="
    // alone and keeps the case of names, and unquote turns the percent escapes back into
    // characters.
    WriteAll(script,
             "import configparser, sys, urllib.parse\n"
             "p = configparser.RawConfigParser(strict=True, delimiters=('=',), comment_prefixes=(';', '#'))\n"
             "p.optionxform = str\n"
             "p.read(sys.argv[1], encoding='utf-8')\n"
             "for s in p.sections():\n"
             "    for k, v in p.items(s):\n"
             "        print(s + '|' + urllib.parse.unquote(k) + '|' + urllib.parse.unquote(v))\n");
    const fs::path out = Base() / "out.txt";
    std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + (ConfigDir() / "machine.ini").string() + "' > '" +
                      out.string() + "'";
    // An error raised in the script gives a non-zero exit code, so a file that Python cannot parse
    // fails here, before the output is compared.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Values appear in the order they were set, and the number 1 as eight hex digits. A section
    // without values would print nothing, so parent keys do not show.
    EXPECT_EQ(ReadAll(out), "Software\\Tarvell\\TVQ Orvex K4Q|BootUserDataPath|dword:00000001\n"
                            "Software\\Tarvell\\TVQ Orvex K4Q|User CSV Directory|sz:/data/Data/CSV\n"
                            "Software\\Tarvell\\TVQ Orvex K4Q|Odd = name|sz:50% ; x \n"
                            "Software\\Tarvell\\TVQ Orvex K4Q\\Service|Port|sz:/dev/ttyS0\n");
}

} // namespace
