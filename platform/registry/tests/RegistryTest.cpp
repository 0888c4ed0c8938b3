#include "Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

LONG SetString(HKEY root, const char* sub, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, sub, KEY_READ | KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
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
        if (r.type == REG_SZ)
            r.text.assign(reinterpret_cast<char*>(buf.data()));
        else if (size == 4)
            r.dword = DWORD(buf[0]) | DWORD(buf[1]) << 8 | DWORD(buf[2]) << 16 | DWORD(buf[3]) << 24;
    }
    RegCloseKey(key);
    return r;
}

class RegistryTest : public TempRootTest {
protected:
    ~RegistryTest() override { orvex::registry::SetMachineHiveReadOnlyForTesting(false); }
};

} // namespace

TEST_F(RegistryTest, HivesLiveWhereTheConfigFolderSays)
{
    EXPECT_EQ(orvex::HiveFile(HKEY_LOCAL_MACHINE), ConfigDir() / "machine.ini");
    EXPECT_EQ(orvex::HiveFile(HKEY_CURRENT_USER), ConfigDir() / "user.ini");
    EXPECT_EQ(orvex::HiveFile(HKEY_CLASSES_ROOT), ConfigDir() / "classes.ini");
    EXPECT_EQ(orvex::DataRoot(), HomeDir());
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(ConfigDir() / "machine.ini"));
    EXPECT_FALSE(fs::exists(ConfigDir() / "user.ini"));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndMatchCaseInsensitively)
{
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
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarvell", KEY_READ, &key), ERROR_SUCCESS);
    // A sub-key opened below an open key.
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(key, "TVQ Orvex K4Q\\service", KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    EXPECT_EQ(RegOpenKeyExA(key, "Other", KEY_READ, &child), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryAsksForRoomWhenTheBufferIsSmall)
{
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye FilePath", "/data/dyes/pure.kvr"), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kCompany, KEY_READ, &key), ERROR_SUCCESS);
    BYTE small[4];
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Pure Dye FilePath", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 20u); // 19 characters and the zero
    EXPECT_EQ(RegQueryValueExA(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A read-only key takes no values.
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "x", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AwkwardNamesAndTextsComeBackAsTheyWere)
{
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
    for (const auto& [name, text] : cases)
        EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, name.c_str()).text, text) << name;
}

TEST_F(RegistryTest, ReadOnlyMachineHiveRefusesWritesAndStaysByteForByte)
{
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    const fs::path file = ConfigDir() / "machine.ini";
    const std::string before = ReadAll(file);
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    EXPECT_FALSE(orvex::registry::MachineHiveWritable());
    HKEY key = nullptr;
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "file modes refuse nothing to root";
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    const fs::path file = ConfigDir() / "machine.ini";
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath").dword, 1u);
}

TEST_F(RegistryTest, DamagedHivesGiveDefaultsAndAreNeverOverwritten)
{
    const std::string good = "[Software\\Tarvell\\TVQ Orvex K4Q]\nPure Dye=sz:FAM\n";
    struct Case {
        const char* what;
        std::string content;
        const char* badName; // reads as missing (or of the wrong type)
    };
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
        if (c.badName) {
            EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, c.badName).rc, ERROR_FILE_NOT_FOUND);
        }
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "VIC"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadAll(file), c.content);
    }
    // A folder where the file should be, and a file that cannot be read.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "VIC"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(RegistryTest, AChangedFileIsReadAgain)
{
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, kCompany, "Pure Dye", "FAM"), ERROR_SUCCESS);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "FAM");
    // Another process rewrites the file (same size, so only the file's
    // identity tells).
    const fs::path file = ConfigDir() / "user.ini";
    std::string content = ReadAll(file);
    content.replace(content.find("sz:FAM"), 6, "sz:VIC");
    const fs::path tmp = ConfigDir() / "other.tmp";
    WriteAll(tmp, content);
    fs::rename(tmp, file);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").text, "VIC");
    fs::remove(file);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, kCompany, "Pure Dye").rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> threads;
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
    for (const auto& e : fs::directory_iterator(ConfigDir()))
        EXPECT_TRUE(e.path().filename() == "user.ini" || e.path().filename() == "user.ini.lock") << e.path();
}

TEST_F(RegistryTest, AnIniReaderSeesOurNamesAndValues)
{
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, kCompany, "BootUserDataPath", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, kCompany, "User CSV Directory", "/data/Data/CSV"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, kCompany, "Odd = name", "50% ; x "), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "Software\\Tarvell\\TVQ Orvex K4Q\\Service", "Port", "/dev/ttyS0"),
              ERROR_SUCCESS);
    const fs::path script = Base() / "check.py";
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
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadAll(out), "Software\\Tarvell\\TVQ Orvex K4Q|BootUserDataPath|dword:00000001\n"
                            "Software\\Tarvell\\TVQ Orvex K4Q|User CSV Directory|sz:/data/Data/CSV\n"
                            "Software\\Tarvell\\TVQ Orvex K4Q|Odd = name|sz:50% ; x \n"
                            "Software\\Tarvell\\TVQ Orvex K4Q\\Service|Port|sz:/dev/ttyS0\n");
}
