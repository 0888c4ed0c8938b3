/*
 * Checks the settings functions against registry hives that are kept as files below a temporary
 * root. A value is written by one function and read back through another, or through CRegistryKey
 * directly, which shows the hive and name it is stored under. The machine, user and classes hives
 * are separate stores, and several tests rely on starting without the key they ask for. A switch
 * can make the machine hive read-only, to show that writing then changes nothing while reading
 * goes on.
 */
#include "UtilTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using orvex::testing::TempRootTest;

namespace {

class SettingsTest : public TempRootTest {
protected:
    // The switch is global and would stay on for later tests. Resetting it here works even when an
    // ASSERT ends a test early.
    ~SettingsTest() override { orvex::registry::SetMachineHiveReadOnlyForTesting(false); }
};

const char kKey[] = "Software\\Tarvell\\TVQ Orvex K4Q";

TEST_F(SettingsTest, CompanyKeyIsBuiltFromItsParts) { EXPECT_EQ(GetCompanyKey(), kKey); }

TEST_F(SettingsTest, ReadRegistryFlagOverKeyValueTypeAndDefault)
{
    // What is put into the hive before the flag is read.
    enum Setup { NoKey, KeyOnly, DwordZero, DwordSeven, AsText, InSubKey };
    struct Case {
        Setup setup;
        DWORD defaultValue;
        const char* subKey;
        bool expected;
    };
    // AsText stores the text "0", yet the result follows the default: 1 gives true and 0 gives
    // false. The last row asks for a subkey that was not made, so it is false although the default
    // is 1; a missing key outweighs the default, a missing value does not.
    const std::vector<Case> cases = {
        {NoKey, 0, nullptr, false},     {NoKey, 1, nullptr, false}, // no key: false whatever the default
        {KeyOnly, 0, nullptr, false},   {KeyOnly, 1, nullptr, true}, // no value: the default
        {DwordZero, 1, nullptr, false}, {DwordSeven, 0, nullptr, true},
        {AsText, 1, nullptr, true},     {AsText, 0, nullptr, false}, // not a DWORD: the default
        {InSubKey, 0, "Service", true}, {InSubKey, 0, nullptr, false},
        {KeyOnly, 1, "Service", false},
    };
    for (bool machine : {true, false}) {
        const HKEY hive = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(machine) + " setup " + std::to_string(c.setup) + " default " +
                         std::to_string(c.defaultValue));
            // Each case starts without its hive file; otherwise the key and value of the case
            // before would still be there.
            fs::remove(orvex::HiveFile(hive));
            CRegistryKey key;
            if (c.setup != NoKey) {
                ASSERT_TRUE(key.Open(hive, c.setup == InSubKey ? "Software\\Tarvell\\TVQ Orvex K4Q\\Service" : kKey,
                                     true, false));
            }
            if (c.setup == DwordZero)
                key.SetDWORD("Flag", 0);
            // 7 stands for any value other than 0: the flag is true for it, not just for 1.
            if (c.setup == DwordSeven || c.setup == InSubKey)
                key.SetDWORD("Flag", 7);
            if (c.setup == AsText)
                key.SetString("Flag", "0");
            key.Close();
            // Stored as "Flag" and read as "flag", so value names have to match regardless of
            // case.
            EXPECT_EQ(ReadRegistryFlag(machine, "flag", c.defaultValue, c.subKey), c.expected);
        }
    }
}

TEST_F(SettingsTest, TheFlagsOfTheTable)
{
    EXPECT_FALSE(IsSimulationModeOn());
    // The first argument chooses the hive: false is the user's, true the machine's.
    WriteRegistryDWORD(false, "Simulation Mode", 1);
    EXPECT_TRUE(IsSimulationModeOn());
    EXPECT_FALSE(IsBootUserDataPath());
    SetBootUserDataPath(true);
    EXPECT_TRUE(IsBootUserDataPath());
    SetBootUserDataPath(false);
    EXPECT_FALSE(IsBootUserDataPath());
    EXPECT_TRUE(fs::exists(ConfigDir() / "machine.ini"));
    EXPECT_FALSE(ReadRegistryFlag(true, "Simulation Mode", 0)) << "the two hives are apart";

    EXPECT_FALSE(IsPowerUser());
    WriteRegistryDWORD(false, "Power User", 1);
    EXPECT_FALSE(IsPowerUser()) << "a user's own hive makes nobody a power user";
    WriteRegistryDWORD(true, "Power User", 1);
    EXPECT_TRUE(IsPowerUser());
}

TEST_F(SettingsTest, RegistryKeyOpenQuerySetAndGrow)
{
    CRegistryKey key;
    // The last two arguments are create and read-only. Without create, a missing key is an error
    // and is not made, as the next two checks show.
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, kKey, false, true));
    EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey, true, false));
    // A call that succeeds clears the error left by the one before.
    EXPECT_EQ(key.LastError(), 0);
    EXPECT_TRUE(key.SetDWORD("Count", 42));
    EXPECT_TRUE(key.SetString("Name", "ab"));
    // The default 9 differs from the stored 42, so the result tells which of the two was returned.
    EXPECT_EQ(key.QueryDWORD("Count", 9), 42u);
    EXPECT_EQ(key.QueryDWORD("Name", 9), 9u) << "a string is no DWORD";
    EXPECT_EQ(key.QueryDWORD("Missing", 9), 9u);
    EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(key.QueryString("Count", "dflt"), "dflt");
    EXPECT_EQ(key.QueryString("Missing", nullptr), nullptr);
    EXPECT_STREQ(key.QueryString("Name", nullptr), "ab");
    // The buffer grows for a longer text and still serves a shorter one.
    const std::string longText(5000, 'L');
    ASSERT_TRUE(key.SetString("Long", longText.c_str()));
    EXPECT_EQ(key.QueryString("Long", ""), longText);
    EXPECT_STREQ(key.QueryString("Name", nullptr), "ab");
    EXPECT_EQ(key.QueryString("Long", ""), longText);
    // A read-only open refuses sets; reopening closes what was open.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey, false, true));
    EXPECT_FALSE(key.SetDWORD("Count", 1));
    EXPECT_EQ(key.LastError(), ERROR_ACCESS_DENIED);
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    key.Close(); // twice is harmless
}

TEST_F(SettingsTest, StringsOfTheUserHive)
{
    // The answer for no stored path is a single space, not an empty string.
    EXPECT_EQ(ReadPureDyeFilePath(), " ");
    // Writing another value creates the key, so the next read finds the key but not its value, a
    // different case from the read above.
    WritePureDye("FAM");
    WriteSimDyeName("ROX");
    EXPECT_EQ(ReadPureDyeFilePath(), " ") << "key there, value missing";
    WritePureDyeFilePath("/data/pure.kvr");
    EXPECT_EQ(ReadPureDyeFilePath(), "/data/pure.kvr");
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey, false, true));
    EXPECT_STREQ(key.QueryString("Pure Dye", ""), "FAM");
    EXPECT_STREQ(key.QueryString("Sim Dye Name", ""), "ROX");
}

TEST_F(SettingsTest, MachineSettingsWritableOrNot)
{
    EXPECT_TRUE(CanWriteMachineSettings());
    WriteRegistryDWORD(true, "BootUserDataPath", 1);
    // Taken before the hive is locked, to compare the whole file with afterwards.
    const std::string before = utiltest::ReadAll(ConfigDir() / "machine.ini");
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    EXPECT_FALSE(CanWriteMachineSettings());
    WriteRegistryDWORD(true, "BootUserDataPath", 0); // silently nothing
    SetBootUserDataPath(false);
    GetUserCSVDirectory(); // builds the default but cannot store it
    // Reading still works on the locked hive, and the flag keeps the 1 written before the lock.
    EXPECT_TRUE(IsBootUserDataPath());
    EXPECT_EQ(utiltest::ReadAll(ConfigDir() / "machine.ini"), before);
}

TEST_F(SettingsTest, UserDirectoriesDefaultUnderTheDataRootAndAreRemembered)
{
    EXPECT_EQ(GetCurrentDrive(), "");
    struct Case {
        CString (*get)();
        const char* value;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {GetUserLBVDirectory, "User LBV Directory", HomeDir() / "Data" / "LBV"},
        {GetUserTiffDirectory, "User Tiff Directory", HomeDir() / "Data" / "Tiff"},
        {GetUserCSVDirectory, "User CSV Directory", HomeDir() / "Data" / "CSV"},
        {GetDocumentsDirectory, "KVR Documents", HomeDir() / "KVR Documents"},
    };
    // Building the folders must leave the process's working directory as it was.
    const fs::path before = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Removes folders made by the cases before, so that each function has to create its own.
        fs::remove_all(HomeDir());
        EXPECT_EQ(c.get(), c.folder.string());
        EXPECT_TRUE(fs::is_directory(c.folder));
        CRegistryKey key;
        ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kKey, false, true));
        // The folder is remembered in the machine hive, not the user's.
        EXPECT_EQ(std::string(key.QueryString(c.value, "")), c.folder.string());
    }
    EXPECT_EQ(fs::current_path(), before);
    // A stored folder is taken as it is, even one that is not there.
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kKey, true, false));
    key.SetString("User CSV Directory", "/nowhere/csv");
    EXPECT_EQ(GetUserCSVDirectory(), "/nowhere/csv");
    // An empty one, or the boot flag, rebuilds the default.
    SetBootUserDataPath(true);
    // With the flag on, the stored "/nowhere/csv" is passed over and the default is stored in its
    // place. That is why the default still comes back below, after the flag is off again.
    EXPECT_EQ(GetUserCSVDirectory(), (HomeDir() / "Data" / "CSV").string());
    SetBootUserDataPath(false);
    EXPECT_EQ(GetUserCSVDirectory(), (HomeDir() / "Data" / "CSV").string());
    key.SetString("User CSV Directory", "");
    EXPECT_EQ(GetUserCSVDirectory(), (HomeDir() / "Data" / "CSV").string());
}

TEST_F(SettingsTest, ClassesRootValues)
{
    // The arguments are key, value and value name; a null name means the key's unnamed default
    // value, which the query below also reads with null.
    EXPECT_TRUE(WriteClassesRootValue(".kvr", "OrvexK4Q.Document", nullptr));
    EXPECT_TRUE(WriteClassesRootValue("OrvexK4Q.Document\\DefaultIcon", "icon", "Icon"));
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CLASSES_ROOT, ".kvr", false, true));
    EXPECT_STREQ(key.QueryString(nullptr, ""), "OrvexK4Q.Document");
    ASSERT_TRUE(key.Open(HKEY_CLASSES_ROOT, "OrvexK4Q.Document\\DefaultIcon", false, true));
    EXPECT_STREQ(key.QueryString("Icon", ""), "icon");
    EXPECT_TRUE(fs::exists(ConfigDir() / "classes.ini"));
}

} // namespace
