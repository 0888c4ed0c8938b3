// The camera subsystem's settings, folders, logs and dumps.
#include "CameraTestSupport.h"

#include "Clock.h"
#include "MartenUtility.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>

namespace fs = std::filesystem;
using cameratest::ReadAll;
using cameratest::SetMachineDWORD;
using cameratest::SetMachineText;
using cameratest::WriteAll;
using orvex::testing::TempRootTest;

namespace {

// Exercises the free functions that read and write the camera's settings, logs, dumps and folders,
// against hive files and directories under a temporary root. Tests of stored settings move from no
// key, through a key without the value, to a stored value; where they loop, they remove the hive
// file first so that nothing from an earlier pass counts. This one key path serves both the
// machine's and the user's hive. Log tests run on a manual clock, which makes the stamps fixed
// text. The hooks that make a file or hive count as read-only are global, so a test that sets one
// clears it again.
const char kKey[] = "Software\\Tarvell\\TVQ Orvex K4Q";

class SettingsTest : public TempRootTest {
protected:
    // The company key of one hive, with nothing in it.
    void MakeKey(HKEY hive, const char* sub = nullptr)
    {
        // With true as its third argument, Open makes the key when it is missing. An ASSERT here
        // ends this helper, not the test that called it.
        CRegistryKey key;
        std::string path = kKey;
        if (sub)
            path += std::string("\\") + sub;
        ASSERT_TRUE(key.Open(hive, path.c_str(), true, false));
    }
};

// Each flag goes through the three key states, and the missing key is the special one: even Z500
// USB, whose default is true, reads false then. Its default counts once the key exists without the
// value.
TEST_F(SettingsTest, FlagsFollowTheMissingKeyRuleAndWriteOneOrZero)
{
    struct Flag {
        const char* value;
        // Chooses the hive: the local machine's when true, the current user's otherwise.
        bool machine;
        bool defaultWithKey;
        std::function<bool()> read;
        std::function<void(bool)> write; // null: read only
    };
    const std::vector<Flag> flags = {
        {"Skip CCD Control", true, false, RegistryIsSkipCCDControl, RegistrySetSkipCCDControl},
        {"Skip Digital I/O", true, false, RegistryIsSkipDigitalIO, RegistrySetSkipDigitalIO},
        {"Z500 USB", true, true, RegistryIsZ500USB, RegistrySetZ500USB},
        {"AcquisitionHistoryLogging", true, false, RegistryIsAcquisitionHistoryLogging,
         RegistrySetAcquisitionHistoryLogging},
        {"Force Idle Max", true, false, RegistryIsForceIdleMax, RegistrySetForceIdleMax},
        {"AskCC4Version", true, false, RegistryIsAskCC4Version, nullptr},
        {"True Otsu ROI", true, false, RegistryIsTrueOtsuROI, RegistrySetTrueOtsuROI},
        {"Blue LED Array Illumination", true, false, RegistryIsBlueLEDArrayIllumination, nullptr},
        {"Simulation Mode", false, false, IsSimulationModeOn, RegistrySetSimulationMode},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.value);
        const HKEY hive = f.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // Flags of one hive share a key, so the key made for the previous flag has to go before
        // the state without a key can be tested.
        fs::remove(orvex::HiveFile(hive));
        EXPECT_FALSE(f.read()) << "no key: false whatever the default";
        MakeKey(hive);
        EXPECT_EQ(f.read(), f.defaultWithKey) << "key without the value: the default";
        if (f.write) {
            // Writes the opposite of the default, so the read below cannot pass by falling back.
            f.write(!f.defaultWithKey);
            EXPECT_EQ(f.read(), !f.defaultWithKey);
            CRegistryKey key;
            ASSERT_TRUE(key.Open(hive, kKey, false, true));
            // 77 is the answer for a missing value, which tells a stored 0 from none. Z500 USB,
            // true by default, was just set to false and must hold 0.
            EXPECT_EQ(key.QueryDWORD(f.value, 77), f.defaultWithKey ? 0u : 1u);
        }
        CRegistryKey key;
        ASSERT_TRUE(key.Open(hive, kKey, false, false));
        key.SetDWORD(f.value, 5); // any non-zero number is set
        EXPECT_TRUE(f.read());
        key.SetString(f.value, "1"); // a text is no flag: the default
        EXPECT_EQ(f.read(), f.defaultWithKey);
    }
}

// The CSV line is stored one-based and read zero-based, so a stored 1 reads 0, while the fallback
// 34 comes back as it is. The temperature 0xFFFFFFFB comes back as the unsigned 4294967291, not as
// -5.
TEST_F(SettingsTest, NumbersFallBackToTheirDefaults)
{
    struct Number {
        const char* value;
        bool machine;
        long long fallback; // key missing, value missing or not a DWORD
        DWORD stored;
        long long expected;
        std::function<long long()> read;
    };
    const std::vector<Number> numbers = {
        {"Poll Interval", true, 1000, 250, 250, [] { return RegistryGetPollInterval(); }},
        {"PostRead CSV Line", false, 34, 1, 0, [] { return RegistryGetPostReadCSVLine(); }},
        {"SimulationMode Scalar", false, 1, 8, 8, [] { return RegistryGetSimulationModeScalar(); }},
        {"CCD Temperature", true, 20, 0xFFFFFFFBu, 0xFFFFFFFBu, [] { return RegistryGetCCDTemperature(); }},
    };
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.value);
        const HKEY hive = n.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        fs::remove(orvex::HiveFile(hive));
        EXPECT_EQ(n.read(), n.fallback);
        MakeKey(hive);
        EXPECT_EQ(n.read(), n.fallback);
        CRegistryKey key;
        ASSERT_TRUE(key.Open(hive, kKey, false, false));
        // A text gives the fallback even when it spells a number: the value's type decides, not
        // its content.
        key.SetString(n.value, "250");
        EXPECT_EQ(n.read(), n.fallback);
        key.SetDWORD(n.value, n.stored);
        EXPECT_EQ(n.read(), n.expected);
    }
    // The writers store what they are given, the one-based line unchanged.
    RegistrySetPollInterval(3000);
    RegistrySetPostReadCSVLine(12);
    EXPECT_EQ(RegistryGetPollInterval(), 3000u);
    EXPECT_EQ(RegistryGetPostReadCSVLine(), 11);
    // Reads the raw value past the getter's shift: 12 is stored where the getter gave 11.
    EXPECT_EQ(ReadRegistryDWORD(false, "PostRead CSV Line", 0), 12u);
}

// The optional last argument names a key below the main one. With 9 stored there, the same name in
// the main key or in the user's hive must still give the fallback 4, so a lookup does not spill
// over into another place.
TEST_F(SettingsTest, ReadRegistryDWORDLooksInTheSubKey)
{
    EXPECT_EQ(ReadRegistryDWORD(true, "Snapshots", 4, "Service"), 4u);
    MakeKey(HKEY_LOCAL_MACHINE, "Service");
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, (std::string(kKey) + "\\Service").c_str(), false, false));
    key.SetDWORD("Snapshots", 9);
    EXPECT_EQ(ReadRegistryDWORD(true, "Snapshots", 4, "Service"), 9u);
    EXPECT_EQ(ReadRegistryDWORD(true, "Snapshots", 4), 4u);
    EXPECT_EQ(ReadRegistryDWORD(false, "Snapshots", 4, "Service"), 4u);
}

// Filters 0 to 4 and indices 0 to 2 make the slots of a table, and the index alone picks the
// default: 2000, 1000 or 500. Outside them a read gives 0 and a write is dropped.
TEST_F(SettingsTest, ExposureTableKeysAndSlots)
{
    // Missing key: the index's default inside the 15 slots, 0 outside.
    struct Slot {
        int table, filter, index, expected;
    };
    for (const Slot& s : std::vector<Slot>{{1, 0, 0, 2000}, {1, 4, 1, 1000}, {2, 2, 2, 500}, {1, 5, 0, 0},
                                           {1, 0, 3, 0}, {1, -1, 0, 0}, {1, 0, -1, 0}}) {
        SCOPED_TRACE(std::to_string(s.table) + "," + std::to_string(s.filter) + "," + std::to_string(s.index));
        EXPECT_EQ(RegistryGetExposureTime(s.table, s.filter, s.index), s.expected);
    }

    RegistrySetExposureTime(1, 2, 1, 1234);
    RegistrySetExposureTime(2, 2, 1, 777);
    RegistrySetExposureTime(7, 4, 2, 55); // any table but 1 is the second key
    RegistrySetExposureTime(1, 5, 0, 99);  // outside the slots: nothing
    RegistrySetExposureTime(1, 0, 3, 99);
    EXPECT_EQ(ReadRegistryDWORD(true, "Exposure_FW2_EXP1", 0, "ExposureTime"), 1234u);
    EXPECT_EQ(ReadRegistryDWORD(true, "Exposure_FW2_EXP1", 0, "ExposureTime2"), 777u);
    EXPECT_EQ(RegistryGetExposureTime(1, 2, 1), 1234);
    EXPECT_EQ(RegistryGetExposureTime(2, 2, 1), 777);
    // Written as table 7 and read as table 3, since both lead to the second key.
    EXPECT_EQ(RegistryGetExposureTime(3, 4, 2), 55);
    EXPECT_EQ(RegistryGetExposureTime(1, 2, 0), 2000) << "a missing value in an existing key";
    EXPECT_EQ(RegistryGetExposureTime(1, 5, 0), 0);
    EXPECT_EQ(RegistryGetExposureTime(1, 0, 3), 0);
    // The getter gives 0 outside the slots in any case, so the raw values are read as well to show
    // that nothing was stored under these names.
    EXPECT_EQ(ReadRegistryDWORD(true, "Exposure_FW5_EXP0", 0, "ExposureTime"), 0u);
    EXPECT_EQ(ReadRegistryDWORD(true, "Exposure_FW0_EXP3", 0, "ExposureTime"), 0u);
}

// Without the blue flag, Max Exposure is held between 2000 and 4096: 100 gives 2000, 3000 stays,
// 5000 gives 4096, and a text counts as missing. With the flag the setting has no effect, and a
// stored 3000 still gives 500, the first of the shorter defaults.
TEST_F(SettingsTest, IlluminationConstants)
{
    struct Case {
        bool blue;
        std::function<void()> maxExposure; // what "Max Exposure" holds
        int defaults[3];
        int calibration, minimum, maximum;
        float virtualExposure;
    };
    auto none = [] {};
    // Returns a setter that is called much later, so v is captured by value; a reference would
    // dangle once dword has returned.
    auto dword = [](DWORD v) { return [v] { SetMachineDWORD("Max Exposure", v); }; };
    const std::vector<Case> cases = {
        {false, none, {2000, 1000, 500}, 2000, 100, 2000, 16.0f},
        {false, dword(100), {2000, 1000, 500}, 2000, 100, 2000, 16.0f},
        {false, dword(3000), {2000, 1000, 500}, 2000, 100, 3000, 16.0f},
        {false, dword(4096), {2000, 1000, 500}, 2000, 100, 4096, 16.0f},
        {false, dword(5000), {2000, 1000, 500}, 2000, 100, 4096, 16.0f},
        {false, [] { SetMachineText("Max Exposure", "3000"); }, {2000, 1000, 500}, 2000, 100, 2000, 16.0f},
        {true, dword(3000), {500, 250, 125}, 500, 100, 500, 1024.0f},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Clears both Max Exposure and the blue flag left by the case before.
        fs::remove(orvex::HiveFile(HKEY_LOCAL_MACHINE));
        const Case& c = cases[i];
        c.maxExposure();
        if (c.blue)
            SetMachineDWORD("Blue LED Array Illumination", 1);
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(GetDefaultExposureTime(index), c.defaults[index]);
        EXPECT_EQ(GetDefaultExposureTime(3), 0);
        EXPECT_EQ(GetDefaultExposureTime(-1), 0);
        EXPECT_EQ(GetCalibrationReadExposure(), c.calibration);
        EXPECT_EQ(GetMinimumExposure(), c.minimum);
        EXPECT_EQ(GetMaximumExposure(), c.maximum);
        EXPECT_EQ(MartenUtility::GetVirtualExposure(), c.virtualExposure);
    }
}

// Runs from the controller's code to the internal code and on to the text. The two ranges must not
// be mixed up: controller code 0 is an unknown error, like the codes above 20 tried here, while
// internal code 0 is the success message.
TEST_F(SettingsTest, CameraErrorCodesAndTheirTexts)
{
    const std::string unknown = "\n\nCCD Intialization Failed : UNKNOWN_ERROR\n\n"
                                "Possible Cause is missing CCD firmware files:\n\nFirmware.hex\nScanRam\nPixelRam\n"
                                "StartState\n\nPlease copy these files to the working directory and try again.";
    const std::string named = "\n\nCCD Intialization Failed : ";
    struct Case {
        unsigned controller;
        int internal;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 0x100, unknown},
        {1, 0x200, named + "INIT_DLL_ERROR"},
        {2, 0x400,
         named + "FAILED_OPEN_DRIVER\n\nPossible Cause : \n(1) Missing or uninistalled USB driver 'CCUSB.SYS' \n"
                 "(2) Disconnected USB to camera\n(3) The power is turned off the CCD camera\n\n"
                 "Please resolve the above potential problems and try again."},
        {3, 0x800, named + "FAILED_VENDER_REQUEST"},
        {4, 0x1100, named + "BAD_PARAMETERS"},
        {5, 0x1200, named + "USB_BUZY"},
        {6, 0x1400, named + "BULK_READ_ERROR"},
        {7, 0x2100, "\n\n"},
        {8, 0x2200, "\n\n"},
        {9, 0x3100, named + "FIRMWARE_FILE_MISSING\n\n"},
        {10, 0x3200, named + "FIRMWARE_DOWNLOAD_FAILED\n\n"},
        {11, 0x3400, named + "BAD_HEX_FILE\n\n"},
        {12, 0x3800, named + "OS_NOT_SUPPORTED\n\n"},
        {13, 0x4100, named + "OS_VERSION_INFO\n\n"},
        {14, 0x4200, named + "PIXEL_RAM_LOAD\n\n"},
        {15, 0x4400, named + "SCAN_RAM_LOAD\n\n"},
        {16, 0x4800, named + "START_STATE_LOAD\n\n"},
        {17, 0x4F00, named + "NO_PIXEL_RAM_FILE\n\n"},
        {18, 0x5100, named + "NO_SCAN_RAM_FILE\n\n"},
        {19, 0x5200, named + "NO_START_STATE_FILE\n\n"},
        {20, 0x5400, named + "GET_DESCRIPTORS_FAILED\n\n"},
        {21, 0x100, unknown},
        {25, 0x100, unknown},
        {0xFFFFFFFFu, 0x100, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        EXPECT_EQ(MapCCDErrorCode(c.controller), c.internal);
        EXPECT_EQ(GetCCDInitMessage(MapCCDErrorCode(c.controller)), c.text);
    }
    EXPECT_EQ(GetCCDInitMessage(0), "\n\nCC 12-bit CCD DLL Initialized OK");
    EXPECT_EQ(GetCCDInitMessage(N_CCD_CC_INIT_EXCEPTION), named + "N_CCD_CC_INIT_EXCEPTION");
    // A code without a text gives two line feeds and no heading, as do 0x2100 and 0x2200, which
    // controller codes 7 and 8 map to.
    EXPECT_EQ(GetCCDInitMessage(0x1234), "\n\n");
}

class LogTest : public SettingsTest {
protected:
    // Declared before m_scoped, which is built from it. Members are destroyed in reverse order, so
    // the clock outlives the object that refers to it.
    orvex::ManualClock m_clock{orvex::LocalTime{2026, 3, 7, 9, 5, 3, 0, 6}};
    orvex::ScopedClock m_scoped{m_clock};
    fs::path InfoLog() const { return HomeDir() / "System Logs" / "infolog.txt"; }
};

// Stamps have no leading zeros: 9:05:03 is written 9:5:3, and 15 hours and a minute later the day
// has changed and the time is 0:6:3. The limit of 2048 applies to the message without its stamp,
// so 952 of the 3000 letters are dropped. The line end is added even after a message's own line
// feed.
TEST_F(LogTest, InfoLogLinesAreStampedAndCut)
{
    WriteInfoLog("Optimization Routine: Ceiling=%d, Floor=%d, Exposure=%d\n", 2000, 100, 1500);
    m_clock.Advance(std::chrono::hours(15) + std::chrono::minutes(1));
    const std::string long3000(3000, 'q');
    WriteInfoLog("%s", long3000.c_str());
    EXPECT_EQ(ReadAll(InfoLog()), "Information on 3/7/2026 9:5:3 : Optimization Routine: Ceiling=2000, Floor=100, "
                                  "Exposure=1500\n\r\n"
                                  "Information on 3/8/2026 0:6:3 : " +
                                      std::string(2048, 'q') + "\r\n");
}

TEST_F(LogTest, InfoLogLeavesAReadOnlyFileAlone)
{
    WriteAll(InfoLog(), "kept");
    // The hook answers whether a path can be written. False for the log alone makes it count as
    // read-only without touching its permissions.
    orvex::util::SetWritableCheckForTesting([this](const std::string& p) { return p != InfoLog().string(); });
    WriteInfoLog("lost");
    orvex::util::SetWritableCheckForTesting(nullptr);
    EXPECT_EQ(ReadAll(InfoLog()), "kept");
    // A folder where the log should be is never written either.
    fs::remove(InfoLog());
    fs::create_directories(InfoLog());
    WriteInfoLog("lost");
    EXPECT_TRUE(fs::is_directory(InfoLog()));
}

// Flat arrays are dumped row by row, the row count before the column count: 2 and 3 turn six
// numbers into two lines of three.
TEST_F(SettingsTest, TableDumpsGoldenBytes)
{
    const fs::path csv = Base() / "table.csv";
    const unsigned short raw[6] = {0, 1, 65535, 40, 5, 6};
    WriteUShortTableCSV(csv.string(), raw, 2, 3);
    EXPECT_EQ(ReadAll(csv), "0,1,65535\r\n40,5,6\r\n");

    // Doubles are cut toward zero, taken as 32-bit integers and printed unsigned: -1.7 becomes -1
    // and prints 4294967295, while -0.2 becomes 0. 2^32 does not fit and comes out as 2147483648.
    const double stats[4] = {-1.7, 2.9, -0.2, 4294967296.0};
    WriteDoubleTableCSV(csv.string(), stats, 1, 4);
    EXPECT_EQ(ReadAll(csv), "4294967295,2,0,2147483648\r\n");

    // The file still holds the row written above, so finding it empty shows that a dump replaces
    // what was there.
    WriteDoubleTableCSV(csv.string(), stats, 0, 4);
    EXPECT_TRUE(fs::exists(csv));
    EXPECT_EQ(ReadAll(csv), "") << "no rows: an empty file";

    // A read-only dump and one in a folder that is not there: nothing.
    WriteAll(csv, "kept");
    orvex::util::SetWritableCheckForTesting([&](const std::string& p) { return p != csv.string(); });
    WriteUShortTableCSV(csv.string(), raw, 2, 3);
    orvex::util::SetWritableCheckForTesting(nullptr);
    EXPECT_EQ(ReadAll(csv), "kept");
    WriteUShortTableCSV((Base() / "missing" / "t.csv").string(), raw, 2, 3);
    EXPECT_FALSE(fs::exists(Base() / "missing"));
}

// Rows times columns gives the number of wells, so 2 by 2 heads the columns Well 1 to Well 4. The
// header belongs to a new file; the second and third rows are appended without one.
TEST_F(SettingsTest, ReadingCSVHeaderAndRows)
{
    const std::string csv = (Base() / "reading.csv").string();
    const long signedValues[4] = {-1, 2, 3, 2147483647};
    const unsigned long unsignedValues[4] = {4294967295ul, 0, 7, 8};
    // These print signed, unlike the table dump: -1.7 gives -1 and 2.5 gives 2. 1e12 does not fit
    // 32 bits and gives -2147483648.
    const double doubles[4] = {-1.7, 2.5, 1e12, 3.0};

    EXPECT_TRUE(AppendReadingCSVRow(csv.c_str(), true, 2, 2, 1, 2000, signedValues)); // missing: header first
    EXPECT_TRUE(AppendReadingCSVRowUnsigned(csv.c_str(), true, 2, 2, 2, 1000, unsignedValues));
    EXPECT_TRUE(AppendReadingCSVRowFromDoubles(csv.c_str(), true, 2, 2, 3, 500, doubles));
    EXPECT_EQ(ReadAll(csv), "Reading,Exposure Time,Well 1,Well 2,Well 3,Well 4\r\n"
                            "1,2000,-1,2,3,2147483647\r\n"
                            "2,1000,4294967295,0,7,8\r\n"
                            "3,500,-1,2,-2147483648,3\r\n");

    // keepExisting false starts afresh with the header and that one row.
    EXPECT_TRUE(AppendReadingCSVRow(csv.c_str(), false, 1, 3, 9, 40, signedValues));
    // 1 by 3 makes three wells, so the fourth value, 2147483647, is not written.
    EXPECT_EQ(ReadAll(csv), "Reading,Exposure Time,Well 1,Well 2,Well 3\r\n9,40,-1,2,3\r\n");

    // With no wells the two fixed columns remain, without a trailing comma.
    WriteReadingCSVHeader(csv.c_str(), 0);
    EXPECT_EQ(ReadAll(csv), "Reading,Exposure Time\r\n");

    const std::string nowhere = (Base() / "missing" / "r.csv").string();
    EXPECT_FALSE(AppendReadingCSVRow(nowhere.c_str(), true, 2, 2, 1, 2000, signedValues));
    EXPECT_FALSE(fs::exists(Base() / "missing"));
}

// The name has to be K4QD, a number and .hex, in either case, and the highest number wins by
// value: 12 beats 3, which a comparison of texts would turn round. 255 is still accepted and 256
// is not; 0, a leading zero and extra characters also rule a file out.
TEST_F(SettingsTest, DigitalIOFirmwareSearch)
{
    const fs::path folder = HomeDir() / "Firmware";
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected; // file name, empty for none
    };
    const std::vector<Case> cases = {
        {{}, {}, ""},
        {{"K4QD3.hex", "K4QD12.hex"}, {}, "K4QD12.hex"},
        {{"K4QD256.hex"}, {}, ""},
        {{"K4QD255.hex", "K4QD1.hex"}, {}, "K4QD255.hex"},
        {{"K4QD.hex", "K4QD12x.hex", "k4qd999.hex", "K4QD012.hex", "K4QD0.hex", "K4QD5.hex.bak"}, {}, ""},
        {{"K4QD3.hex"}, {"K4QD40.hex"}, "K4QD3.hex"},
        {{"k4qd7.HEX", "K4QD6.hex"}, {}, "k4qd7.HEX"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& f : cases[i].files)
            WriteAll(folder / f, ":00000001FF\r\n");
        // A folder can carry a matching name with a higher number, 40 against the file's 3, and
        // must still be passed over.
        for (const std::string& d : cases[i].folders)
            fs::create_directories(folder / d);
        const CString found = FindDigitalIOFirmwareFile();
        // The result is the full path with the name spelled as on disk, so k4qd7.HEX is not
        // changed to upper case.
        EXPECT_EQ(found, cases[i].expected.empty() ? std::string() : (folder / cases[i].expected).string());
    }
    fs::remove_all(folder);
    EXPECT_EQ(FindDigitalIOFirmwareFile(), "");
    EXPECT_TRUE(fs::is_directory(folder)) << "the firmware folder is made when missing";
}

TEST_F(SettingsTest, FoldersAndTheirSettings)
{
    // Puts the program's own folder inside the temporary root, so the Simulation folder made below
    // lands there.
    cameratest::ScopedProgramPath program((Base() / "install" / "OrvexK4Q").string());
    fs::create_directories(Base() / "install");

    // Internal images live under the data root; "Tiff Path" may move them,
    // the default folder is made all the same.
    EXPECT_EQ(GetProgramSubfolderSetting("Tiff Path", "SysImages"), (HomeDir() / "SysImages").string());
    // Removed so that finding it again below proves that the call made it, although the setting
    // points elsewhere.
    fs::remove_all(HomeDir() / "SysImages");
    SetMachineText("Tiff Path", (Base() / "elsewhere").string());
    EXPECT_EQ(GetProgramSubfolderSetting("Tiff Path", "SysImages"), (Base() / "elsewhere").string());
    EXPECT_TRUE(fs::is_directory(HomeDir() / "SysImages"));
    EXPECT_FALSE(fs::exists(Base() / "elsewhere"));
    // An empty text counts as no setting, so the default folder is used again.
    SetMachineText("Tiff Path", "");
    EXPECT_EQ(GetProgramSubfolderSetting("Tiff Path", "SysImages"), (HomeDir() / "SysImages").string());

    // Recorded simulation files stay beside the program.
    EXPECT_EQ(GetProgramSubfolderSetting("Simulation Path", "Simulation"), (Base() / "install" / "Simulation").string());
    EXPECT_TRUE(fs::is_directory(Base() / "install" / "Simulation"));

    // Until GetMaskFolder has run there is no mask path, and so no mask file name. That call makes
    // the folder and stores its path, after which 96 and 2 give MK_96R2.aoi; with false as the
    // last argument the name stays empty.
    EXPECT_EQ(ReadMaskPath(), "");
    EXPECT_EQ(GetRegistryMaskFileName(96, 2, true), "");
    const CString mask = GetMaskFolder();
    EXPECT_EQ(mask, (HomeDir() / "Mask").string());
    EXPECT_TRUE(fs::is_directory(mask));
    EXPECT_EQ(ReadMaskPath(), mask);
    EXPECT_EQ(GetRegistryMaskFileName(96, 2, true), (HomeDir() / "Mask" / "MK_96R2.aoi").string());
    EXPECT_EQ(GetRegistryMaskFileName(96, 2, false), "");

    // A machine hive that cannot be written: nothing stored, nothing made.
    fs::remove_all(HomeDir() / "Mask");
    // The stored mask path goes with the hive file, so GetMaskFolder has to store it again and
    // meets the read-only hive. The caller still gets the path.
    fs::remove(orvex::HiveFile(HKEY_LOCAL_MACHINE));
    orvex::registry::SetMachineHiveReadOnlyForTesting(true);
    EXPECT_EQ(GetMaskFolder(), mask);
    orvex::registry::SetMachineHiveReadOnlyForTesting(false);
    EXPECT_FALSE(fs::exists(HomeDir() / "Mask"));
    EXPECT_EQ(ReadMaskPath(), "");
}

// A missing key reads NONE, while a key without the value reads as an empty text, so callers can
// meet both before a name is written.
TEST_F(SettingsTest, SimDyeNameKeyAndValue)
{
    EXPECT_EQ(ReadSimDyeName(), "NONE");
    MakeKey(HKEY_CURRENT_USER);
    EXPECT_EQ(ReadSimDyeName(), "");
    WriteSimDyeName("FAM");
    EXPECT_EQ(ReadSimDyeName(), "FAM");
}

TEST_F(SettingsTest, TemporaryFilesAreNewEmptyAndPrivate)
{
    cameratest::ScopedEnv tmp("TMPDIR", Base().string());
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        CString path;
        // The call creates the file as well as naming it: the size and stat checks below need it
        // to exist.
        ASSERT_TRUE(GenerateTempFileName(path));
        EXPECT_EQ(fs::path(path).parent_path(), Base());
        EXPECT_EQ(fs::path(path).filename().string().rfind("Mar", 0), 0u);
        EXPECT_EQ(fs::file_size(path), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits from st_mode. 0600 leaves reading and writing to the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A set drops duplicates, so three entries at the end mean three different names.
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 3u);

    cameratest::ScopedEnv gone("TMPDIR", (Base() / "no such folder").string());
    // Starts with a text, so that a failed call that cleared or changed the caller's string would
    // show.
    CString untouched = "before";
    EXPECT_FALSE(GenerateTempFileName(untouched));
    EXPECT_EQ(untouched, "before");
}

// The append flag matters for writing: with it "old" becomes "oldnew", without it "new". A read
// gives "old" with either setting, and the binary flag makes no difference to these texts.
TEST_F(SettingsTest, StdioModes)
{
    const std::string path = (Base() / "f.txt").string();
    WriteAll(path, "old");
    struct Case {
        bool write, append, binary;
        std::string after; // the file after writing "new" (or reading)
    };
    const std::vector<Case> cases = {
        {true, true, true, "oldnew"}, {true, false, true, "new"},  {true, true, false, "oldnew"},
        {true, false, false, "new"},  {false, true, true, "old"},  {false, false, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.write) + std::to_string(c.append) + std::to_string(c.binary));
        WriteAll(path, "old");
        FILE* f = reinterpret_cast<FILE*>(1);
        ASSERT_TRUE(OpenStdioFile(&f, path.c_str(), c.write, c.append, c.binary));
        ASSERT_NE(f, nullptr);
        if (c.write)
            std::fputs("new", f);
        else {
            // At most seven bytes go into eight zeroed ones, so the text stays terminated for the
            // comparison.
            char buffer[8] = {};
            EXPECT_EQ(std::fread(buffer, 1, 7, f), 3u);
            EXPECT_STREQ(buffer, "old");
        }
        // Closing flushes the stream, so it has to come before the file is read back.
        std::fclose(f);
        EXPECT_EQ(ReadAll(path), c.after);
    }
    // Starts as a non-null dummy that is never used as a stream, so the null expected below shows
    // that a failed open sets the pointer itself.
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_FALSE(OpenStdioFile(&f, (Base() / "missing.txt").string().c_str(), false, false, true));
    EXPECT_EQ(f, nullptr);
}

TEST_F(SettingsTest, OpenFileDialogGivesPathAndFolder)
{
    orvex::testing::StrictPresenter presenter;
    const std::string chosen = (Base() / "img" / "img.tif").string();
    presenter.ScriptFilePick({chosen});
    CString path, folder = "unchanged";
    // The filter is a list of label and pattern, each ended by a zero byte, with one more to end
    // the list. Code that took it for an ordinary C string would stop after the first label.
    ASSERT_TRUE(ShowOpenFileDialog(nullptr, path, folder, "TIFF Files\0*.tif\0\0", "first.tif", "tif", "Open Image",
                                   Base().string().c_str()));
    EXPECT_EQ(path, chosen);
    // The folder ends in a slash, so a file name can be appended to it directly.
    EXPECT_EQ(folder, (Base() / "img").string() + "/");
    const auto calls = presenter.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].dialog.open);
    EXPECT_EQ(calls[0].dialog.title, "Open Image");
    EXPECT_EQ(calls[0].dialog.initialName, "first.tif");

    // An empty list of picks stands for a cancelled dialog: the result is false and both strings
    // keep what they held.
    presenter.ScriptFileDialog({});
    CString keepPath = "p", keepFolder = "f";
    EXPECT_FALSE(ShowOpenFileDialog(nullptr, keepPath, keepFolder, "All\0*.*\0\0", "", "", "Open", ""));
    EXPECT_EQ(keepPath, "p");
    EXPECT_EQ(keepFolder, "f");
}

} // namespace
