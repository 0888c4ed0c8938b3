/*
 * Takes the library through its start-up: firmware download in boot mode, the settle wait, the
 * three register scripts and the FIFO reset, plus the descriptor query that a start depends on.
 * Tests write a firmware file and scripts into a folder, choose a platform version, call the start
 * and compare the error code with the simulator's log, RAM and registers. Time comes from a test
 * clock, so waits are measured, not endured. The last part feeds damaged input straight to the
 * three parsers.
 */
#include "CcdFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

using ccdtest::CcdTest;
using Request = orvex::usb::SimulatedController::Request;

namespace {

// One Intel HEX record with its checksum (or a wrong one).
std::string Record(int type, uint16_t address, const std::vector<uint8_t>& data, bool goodChecksum = true)
{
    char buf[16];
    std::string s = ":";
    // The checksum covers the count, both address bytes, the type and the data, and is the negated
    // low byte of that sum.
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    s += buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    // Adding 1 gives a checksum that is wrong by exactly one while the rest of the record stays
    // well formed.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>((-sum + (goodChecksum ? 0 : 1)) & 0xFF));
    s += buf;
    return s + "\r\n";
}

// Steps of 7 modulo 256 do not repeat within 256 bytes, so a shifted or swapped block shows up in
// a comparison. Bytes(3, 200) gives 200, 207, 214.
std::vector<uint8_t> Bytes(int n, int seed)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// The end record has no data and type 01, so its sum is 1 and its checksum FF.
const std::string kEnd = ":00000001FF\r\n";

// Request 0xA0 also carries the hold and release of the core, written to 0x7F92. Leaving that
// address out keeps just the firmware data.
std::vector<Request> RamWrites(const std::vector<Request>& log)
{
    std::vector<Request> out;
    for (const auto& r : log)
        if (r.control && r.request == 0xA0 && r.value != 0x7F92)
            out.push_back(r);
    return out;
}

} // namespace

class Startup : public CcdTest {
protected:
    // Puts a new simulator in place of the fixture's own. Faults, registers and other settings
    // made on the old one are lost, so they must be set after this call.
    void BootMode()
    {
        sim = std::make_shared<orvex::usb::SimulatedController>(true);
        orvex::ccdlink::SetTransport(sim);
    }
    // Checks on each start, failed ones included, that the status comes back as 1, then returns
    // the result for the test to judge.
    int InitDLL()
    {
        unsigned short status = 0;
        const int r = ccInitDLL(&status, &readoutDone, &imageReady);
        EXPECT_EQ(status, 1);
        return r;
    }
};

TEST_F(Startup, FirmwareIdsMeanNoDownloadAndNoSettleWait)
{
    NEEDS_SIMULATOR();
    WriteEmptyScripts();
    // This version has a 5000 ms settle after a download, so a clock that has not moved proves
    // that the wait was skipped and not merely zero for the platform.
    orvex::ccdlink::SetPlatformVersion({true, 2, 5, 1});
    ASSERT_EQ(InitDLL(), 1);
    EXPECT_EQ(LastError(), 0);
    EXPECT_TRUE(RamWrites(sim->Log()).empty());
    EXPECT_EQ(clock.Slept(), std::chrono::steady_clock::duration::zero());
    // The FIFO reset is the only command of the start-up.
    const auto log = VendorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].index, 9);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(orvex::ccdlink::AcquisitionExitCode(), -1);
}

TEST_F(Startup, BootIdsDownloadWaitForTheControllerAndRunTheScripts)
{
    NEEDS_SIMULATOR();
    BootMode();
    // Keeps the controller away for some opens after the download, so the start has to poll beyond
    // the settle time.
    sim->SetReenumerationOpens(5);
    const auto data = Bytes(16, 3);
    // The file mixes an address record, one data record at 0x0100 and a start record. Only the
    // data record may reach the RAM.
    WriteFile("Firmware.hex", Record(4, 0, {0, 0}) + Record(0, 0x0100, data) + Record(3, 0, {0, 0, 1, 0}) + kEnd);
    // Two values after one address go to consecutive registers: 01 to 0x4012 and 02 to 0x4013.
    WriteFile("PixelRam", "UWP@4012,01,02;\r\n");
    WriteFile("ScanRam", "");
    WriteFile("StartState", "");
    orvex::ccdlink::SetPlatformVersion({true, 2, 5, 1});
    ASSERT_EQ(InitDLL(), 1) << LastError();
    EXPECT_FALSE(sim->InBootMode());
    EXPECT_FALSE(sim->CoreHeld());
    const auto ram = sim->Ram();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ram.begin() + 0x100));
    EXPECT_EQ(ram[0], 0) << "the address record writes nothing";
    EXPECT_EQ(sim->Register(0x4012), 1);
    EXPECT_EQ(sim->Register(0x4013), 2);
    // 5000 ms settle, then polls of 100 ms while the controller is away.
    EXPECT_GE(clock.Slept(), std::chrono::milliseconds(5000 + 100));
    EXPECT_LT(clock.Slept(), std::chrono::milliseconds(5000 + 1000));
    ASSERT_EQ(ccStartAcquisition(), 1);
    ASSERT_TRUE(imageReady.Wait(std::chrono::seconds(20)));
    EXPECT_TRUE(readoutDone.IsSet());
}

// After a download the platform version decides how long to wait or whether to refuse. Platforms 1
// and 2 at version 4.0 fail with code 12 and a false first field with code 13, both without any
// wait. Platform 1 at 4.10 waits 50 s, platform 2 at 5.0 and 5.1 waits 5 s, and the remaining rows
// do not wait.
TEST_F(Startup, SettleTableByPlatform)
{
    NEEDS_SIMULATOR();
    struct Case {
        orvex::ccdlink::PlatformVersion version;
        int result, code;
        long settleMs;
    } cases[] = {
        {{true, 1, 4, 0}, 0, 12, 0},   {{true, 2, 4, 0}, 0, 12, 0},   {{true, 1, 4, 10}, 1, 0, 50000},
        {{true, 2, 5, 0}, 1, 0, 5000}, {{true, 2, 5, 1}, 1, 0, 5000}, {{true, 2, 6, 0}, 1, 0, 0},
        {{true, 0, 0, 0}, 1, 0, 0},    {{false, 0, 0, 0}, 0, 13, 0},
    };
    const auto data = Bytes(4, 1);
    WriteFile("Firmware.hex", Record(0, 0x10, data) + kEnd);
    WriteEmptyScripts();
    for (const auto& c : cases) {
        // The trace packs the version into one number, so platform 2 at 5.1 shows as 251.
        SCOPED_TRACE(c.version.platform * 100 + c.version.major * 10 + c.version.minor);
        ccShutDownDLL(0, 5000);
        BootMode();
        // With no opens refused, the settle time is all that can move the clock.
        sim->SetReenumerationOpens(0);
        orvex::ccdlink::SetPlatformVersion(c.version);
        // The clock adds up over all cases, so each one is judged by the difference.
        const auto before = clock.Slept();
        EXPECT_EQ(InitDLL(), c.result);
        EXPECT_EQ(LastError(), c.code);
        EXPECT_EQ(clock.Slept() - before, std::chrono::milliseconds(c.settleMs));
    }
}

// Each script has two codes, one for a missing file and one for content that does not load:
// PixelRam 17 and 14, ScanRam 18 and 15, StartState 19 and 16.
TEST_F(Startup, MissingScriptsAndFailedLoads)
{
    NEEDS_SIMULATOR();
    struct Case {
        const char* missing; // file left out
        const char* bad;     // file holding a broken script
        int code;
    } cases[] = {
        {"PixelRam", nullptr, 17}, {"ScanRam", nullptr, 18}, {"StartState", nullptr, 19},
        {nullptr, "PixelRam", 14}, {nullptr, "ScanRam", 15}, {nullptr, "StartState", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : c.bad);
        // Restores all three files, so that only the fault of the current case is present.
        WriteEmptyScripts();
        if (c.missing)
            std::filesystem::remove(folder / c.missing);
        if (c.bad)
            WriteFile(c.bad, "UXY@0000;");
        EXPECT_EQ(InitDLL(), 0);
        EXPECT_EQ(LastError(), c.code);
        // Shutdown with no thread keeps the start-up's reason.
        EXPECT_EQ(ccShutDownDLL(0, 1000), 1);
        EXPECT_EQ(LastError(), c.code);
        int gain = 0;
        // After a failed start the library counts as not initialised, and the call is refused with
        // code 1.
        EXPECT_EQ(ccGetCamera(&gain), 0);
        EXPECT_EQ(LastError(), 1);
    }
}

TEST_F(Startup, NoPixelRamReadsNoLaterScript)
{
    NEEDS_SIMULATOR();
    // Both later scripts hold a valid write, so running either of them would leave a request in
    // the log that must stay empty.
    WriteFile("ScanRam", "UWP@4000,11;");
    WriteFile("StartState", "UWP@4001,22;");
    EXPECT_EQ(InitDLL(), 0);
    EXPECT_EQ(LastError(), 17);
    EXPECT_TRUE(VendorLog().empty());
}

TEST_F(Startup, NoFolderGivesCodes17And9)
{
    orvex::ccdlink::SetFirmwareFolder({});
    EXPECT_EQ(InitDLL(), 0);
    EXPECT_EQ(LastError(), 17);
    // The same unset folder is reported differently by the two entry points: 17 for the missing
    // first script, 9 for the missing firmware file.
    EXPECT_EQ(ccDownloadInternal(nullptr), 0);
    EXPECT_EQ(LastError(), 9);
}

// Each script is run as ScanRam between two empty ones, so a failure gives code 15. A script is
// checked as a whole before it runs: in "UWP@4012,01;UXY;UWP@4013,01;" the unknown second command
// prevents even the first write.
TEST_F(Startup, ScriptsByRegisterLogAndCode)
{
    NEEDS_SIMULATOR();
    // Letters match in either case, and text between commands is ignored until a U begins the next
    // one. Data bytes are two hex digits, but repeat counts are decimal, so 00A003 fails. A
    // command, or a U// remark, needs its closing semicolon.
    struct Case {
        const char* script;
        bool loads;
        // URT repeats only the next command, and zero or a negative count skips it. UWP moves on
        // to the next register with each byte, across repeats too: a count of 2 on UWP@4000,01
        // writes 0x4000 and 0x4001, and the following UWP@4100 runs once. UWN stays on its
        // register.
        std::vector<std::pair<uint16_t, uint8_t>> writes; // (register, value) in order
    } cases[] = {
        {"UWP@4012,01,02;", true, {{0x4012, 1}, {0x4013, 2}}},
        {"URT@000003;UWN@4012,AA,BB;", true,
         {{0x4012, 0xAA}, {0x4012, 0xBB}, {0x4012, 0xAA}, {0x4012, 0xBB}, {0x4012, 0xAA}, {0x4012, 0xBB}}},
        {"URT@000002;UWP@4000,01;UWP@4100,02;", true, {{0x4000, 1}, {0x4001, 1}, {0x4100, 2}}},
        {"URT@000000;UWP@4000,01;", true, {}},
        {"URT@-00001;UWP@4000,01;", true, {}},
        {"UXY@0000;", false, {}},
        {"U//anything at all;", true, {}},
        {"U// no end", false, {}},
        {"", true, {}},
        {"uwp @ 4012 , 05 ;\r\n", true, {{0x4012, 5}}},
        {"abc UWP@4012,07; more abc", true, {{0x4012, 7}}},
        {"junk UWP@4012,07;", false, {}}, // the U of "junk" starts a command
        {"UWP@4012,0G;", false, {}},
        {"UWP@4012,\t5;", false, {}},
        {"UWP@4012,05", false, {}},
        {"UWP@401", false, {}},
        {"URP@4012,02;", true, {}},
        {"URN@4012,000003;", true, {}},
        {"URN@4012,00A003;", false, {}},
        {"UMS;UWP@4012,03;", true, {{0x4012, 3}}},
        {"UBR@500001;", false, {}},
        {"UWP@4012,01;UXY;UWP@4013,01;", false, {}},
        {"\x01\x7f\xffU\x00\x00;", false, {}},
        {"UBR@999999;", false, {}},
        {"URT@999999;", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        orvex::testing::StrictPresenter presenter;
        // UMS opens a message box during the start, so the answer has to be queued before InitDLL
        // is called.
        if (std::string(c.script).find("UMS") != std::string::npos)
            presenter.ScriptAnswer(orvex::IDOK);
        WriteEmptyScripts();
        WriteFile("ScanRam", c.script);
        sim->ClearLog();
        EXPECT_EQ(InitDLL(), c.loads ? 1 : 0);
        EXPECT_EQ(LastError(), c.loads ? 0 : 15);
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        for (const auto& r : VendorLog())
            if (r.request == 0xB5)
                writes.emplace_back(r.index, static_cast<uint8_t>(r.value));
        EXPECT_EQ(writes, c.writes);
        if (std::string(c.script).find("UMS") != std::string::npos) {
            const auto boxes = presenter.MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Pause Until OK");
            EXPECT_EQ(boxes[0].caption, "K4Q KVR Sub-System");
        }
        // Ends the started library so that the next script gets a complete start of its own.
        ccShutDownDLL(0, 5000);
    }
}

TEST_F(Startup, ScriptReadsAndI2C)
{
    NEEDS_SIMULATOR();
    sim->SetRegister(0x4020, 0x11);
    sim->SetRegister(0x4021, 0x22);
    sim->SetI2C(0x0050, {1, 2, 3});
    WriteEmptyScripts();
    WriteFile("PixelRam", "URP@4020,02;UIR@0050,03;URT@000002;UIW@0060,0A,0B;URN@4020,000002;");
    ASSERT_EQ(InitDLL(), 1) << LastError();
    std::vector<std::pair<int, int>> reads; // (request, index)
    for (const auto& r : VendorLog())
        if (r.request == 0xB6 || r.request == 0xB3)
            reads.emplace_back(r.request, r.index);
    // The log follows the script order. URP reads two consecutive registers, while the closing URN
    // reads 0x4020 twice.
    const std::vector<std::pair<int, int>> expected = {
        {0xB6, 0x4020}, {0xB6, 0x4021}, {0xB3, 2}, {0xB3, 1}, {0xB3, 1}, {0xB6, 0x4020}, {0xB6, 0x4020}};
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(sim->I2C(0x0060), (std::vector<uint8_t>{0x0A, 0x0B}));
}

TEST_F(Startup, LongI2CWriteFailsItsScript)
{
    NEEDS_SIMULATOR();
    std::string script = "UIW@0050";
    // All 256 data bytes are valid hex, so the length alone makes the script fail.
    for (int i = 0; i < 256; ++i)
        script += ",00";
    WriteEmptyScripts();
    WriteFile("StartState", script + ";");
    EXPECT_EQ(InitDLL(), 0);
    EXPECT_EQ(LastError(), 16);
    // Nothing may arrive at the address: the write is refused whole, not shortened.
    EXPECT_TRUE(sim->I2C(0x50).empty());
}

TEST_F(Startup, FailingRegisterWriteFailsTheScript)
{
    NEEDS_SIMULATOR();
    WriteEmptyScripts();
    WriteFile("PixelRam", "UWP@4012,01;");
    // The script itself is well formed. A write refused by the controller gives the same code 14
    // as a PixelRam that does not parse.
    sim->FailRequest(0xB5);
    EXPECT_EQ(InitDLL(), 0);
    EXPECT_EQ(LastError(), 14);
}

TEST_F(Startup, DescriptorFailureIsCode20)
{
    NEEDS_SIMULATOR();
    // With all scripts present, a missing-script code cannot hide the descriptor failure.
    WriteEmptyScripts();
    sim->Unplug();
    EXPECT_EQ(InitDLL(), 0);
    EXPECT_EQ(LastError(), 20);
}

// ---- firmware ----

TEST_F(Startup, HexFilesCheckedBeforeTheCoreIsHeld)
{
    NEEDS_SIMULATOR();
    const auto a = Bytes(16, 5), b = Bytes(3, 200);
    std::string valid = Record(0, 0x0000, a) + Record(0, 0x1F00, b) + kEnd;
    // The end record lies within the first 77 characters, so the garbage after it does not matter.
    std::string padded = valid + std::string(70000, 'x');
    // 65540 line feeds push the whole file beyond the first 65536 bytes, where its records are no
    // longer seen.
    std::string past = std::string(65540, '\n') + valid;
    // Addresses must fit in 16 bits. Sixteen bytes at 0xFFF0 end exactly at 0xFFFF, but at 0xFFF8
    // they would run to 0x10007. Records of type 02 or 04 with a non-zero base are therefore
    // refused, a zero 04 and a 05 are passed over, and type 06 is an error.
    struct Case {
        const char* name;
        std::string file;
        int result, code;
    } cases[] = {
        {"valid", valid, 1, 0},
        {"valid, garbage past 64 KiB", padded, 1, 0},
        {"end record past 64 KiB", past, 0, 11},
        {"bad checksum", Record(0, 0, a, false) + kEnd, 0, 11},
        {"no end", Record(0, 0, a), 0, 11},
        {"no record", "hello\r\n", 0, 11},
        {"colon last", "x:", 0, 11},
        {"04 zero", Record(4, 0, {0, 0}) + Record(0, 0x10, a) + kEnd, 1, 0},
        {"04 non-zero", Record(4, 0, {0, 1}) + Record(0, 0x10, a) + kEnd, 0, 11},
        {"02 non-zero", Record(2, 0, {0x10, 0}) + kEnd, 0, 11},
        {"05 skipped", Record(5, 0, {0, 0, 0, 0}) + kEnd, 1, 0},
        {"type 06", Record(6, 0, {}) + kEnd, 0, 11},
        {"past 0xFFFF", Record(0, 0xFFF8, a) + kEnd, 0, 11},
        {"up to 0xFFFF", Record(0, 0xFFF0, a) + kEnd, 1, 0},
        {"bad digit", ":0100000G00FF\r\n" + kEnd, 0, 11},
        {"truncated", valid.substr(0, 20), 0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case starts with an empty log, which the check for broken files
        // relies on.
        BootMode();
        WriteFile("Firmware.hex", c.file);
        // The argument has no influence: the firmware comes from the folder, and other tests pass
        // null.
        EXPECT_EQ(ccDownloadInternal("ignored"), c.result);
        EXPECT_EQ(LastError(), c.code);
        if (!c.result) {
            EXPECT_TRUE(sim->Log().empty()) << "nothing sent for a broken file";
            EXPECT_FALSE(sim->CoreHeld());
        } else {
            EXPECT_FALSE(sim->CoreHeld());
        }
        orvex::ccdlink::ResetForTest();
        // The reset drops the folder along with the other state, and the next case needs it again.
        orvex::ccdlink::SetFirmwareFolder(folder);
    }
}

// Compares the download with an independent reading of the same file, so objcopy must be installed
// where the test runs.
TEST_F(Startup, DownloadedRamMatchesObjcopy)
{
    NEEDS_SIMULATOR();
    const auto a = Bytes(32, 9), b = Bytes(16, 77), c = Bytes(5, 1);
    const std::string file = Record(0, 0x0040, a) + Record(0, 0x0060, b) + Record(0, 0x0200, c) + kEnd;
    BootMode();
    WriteFile("Firmware.hex", file);
    ASSERT_EQ(ccDownloadInternal(nullptr), 1);
    const auto bin = folder / "Firmware.bin";
    const std::string command =
        "objcopy -I ihex -O binary '" + (folder / "Firmware.hex").string() + "' '" + bin.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(bin, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The binary image starts at the lowest address, 0x40, and ends after the last byte at 0x204,
    // which makes 453 bytes. Of these, 53 come from records and 400 are the gap that objcopy fills
    // with zeros.
    ASSERT_EQ(image.size(), 0x205u - 0x40u);
    const auto ram = sim->Ram();
    // The gap is compared as well, so the download must also have left the RAM between the records
    // at zero.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ram.begin() + 0x40));
    // Hold, three writes, release.
    const auto log = sim->Log();
    std::vector<std::pair<int, int>> a0;
    // For the core register the pair holds the byte written, 1 to hold and 0 to release; for other
    // addresses it holds the length.
    for (const auto& r : log)
        if (r.request == 0xA0)
            a0.emplace_back(r.value, r.value == 0x7F92 ? r.data.at(0) : r.length);
    // Each record is sent as one write, even though the first two are adjacent.
    const std::vector<std::pair<int, int>> expected = {{0x7F92, 1}, {0x40, 32}, {0x60, 16}, {0x200, 5}, {0x7F92, 0}};
    EXPECT_EQ(a0, expected);
    for (const auto& r : log)
        if (r.request == 0xA0) {
            // 0x40 marks a vendor request from host to device.
            EXPECT_EQ(r.requestType, 0x40);
        }
}

TEST_F(Startup, FailingRamWriteIsCode10AndKeepsTheCoreHeld)
{
    NEEDS_SIMULATOR();
    BootMode();
    // The two failures are used up by the hold and the first record. A loader that carried on
    // would get the second record through, so code 10 shows that it stopped.
    WriteFile("Firmware.hex", Record(0, 0x10, Bytes(4, 0)) + Record(0, 0x20, Bytes(4, 0)) + kEnd);
    sim->FailRequest(0xA0, -1, 2); // the hold's result is not looked at; the first write fails
    EXPECT_EQ(ccDownloadInternal(nullptr), 0);
    EXPECT_EQ(LastError(), 10);
    EXPECT_TRUE(sim->InBootMode());
}

TEST_F(Startup, DownloadWithoutDeviceIsCode2)
{
    NEEDS_SIMULATOR();
    // One refused open is enough for code 2, as no second attempt is made.
    sim->FailOpens(1);
    EXPECT_EQ(ccDownloadInternal(nullptr), 0);
    EXPECT_EQ(LastError(), 2);
}

// ---- descriptors ----

TEST_F(Startup, DescriptorRecordAndPipeTable)
{
    NEEDS_SIMULATOR();
    DeviceDescriptors record;
    ASSERT_EQ(ccGetDescriptors(&record), 1);
    // The vendor id is stored low byte first at offsets 8 and 9 of a USB device descriptor.
    EXPECT_EQ(record.deviceDescriptor[8] | record.deviceDescriptor[9] << 8, 0x1209);
    EXPECT_EQ(record.interfaceDescriptor[1], 4);
    EXPECT_EQ(record.pipeTable[12], 3);
    // Pipe entries begin at offset 16 and are 20 bytes apart, with the endpoint address 2 bytes
    // in. The count of 3 sits before them at offset 12.
    EXPECT_EQ(record.pipeTable[16 + 2], 0x01);
    EXPECT_EQ(record.pipeTable[36 + 2], 0x81);
    EXPECT_EQ(record.pipeTable[56 + 2], 0x82);
    EXPECT_EQ(record.string1[1], 3);
    // 8 bytes per step while they fit: the last 7-byte endpoint does not.
    EXPECT_EQ(record.endpointDescriptors[0][2], 0x01);
    EXPECT_EQ(record.endpointDescriptors[1][2], 0x81);
    EXPECT_EQ(record.endpointDescriptors[2][0], 0);
    for (const auto& r : sim->Log())
        if (r.request == 6 && (r.value >> 8) == 3) {
            // In a string descriptor request the index carries the language id.
            EXPECT_EQ(r.index, 27);
        }
}

TEST_F(Startup, HostileDescriptorsFail)
{
    NEEDS_SIMULATOR();
    using orvex::usb::SimulatedController;
    // Writes the real size into the total length field, so that a hand-made descriptor fails for
    // the fault under test and not for a wrong total.
    auto config = [](std::vector<uint8_t> c) {
        if (c.size() >= 4) {
            c[2] = static_cast<uint8_t>(c.size());
            c[3] = static_cast<uint8_t>(c.size() >> 8);
        }
        return c;
    };
    std::vector<uint8_t> fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back(static_cast<uint8_t>(0x81 + i));
    // A total of 65535 promises far more than is delivered, yet the query succeeds on the bytes
    // that arrived.
    auto lyingTotal = SimulatedController::MakeConfiguration({0x82});
    lyingTotal[2] = 0xFF;
    lyingTotal[3] = 0xFF;
    auto shortTotal = SimulatedController::MakeConfiguration({0x82});
    shortTotal[2] = 9;
    shortTotal[3] = 0;
    auto zeroLength = SimulatedController::MakeConfiguration({0x82, 0x01});
    // Offset 18 is the length byte of the first endpoint, after 9 bytes each of configuration and
    // interface. A walk that advances by this length would never move on from a zero.
    zeroLength[18] = 0;
    auto hugeOffset = SimulatedController::MakeConfiguration({0x82});
    // The first byte says where the interface descriptor begins, and 240 points beyond the data.
    hugeOffset[0] = 0xF0;
    struct Case {
        const char* name;
        std::vector<uint8_t> config;
        int result;
    } cases[] = {
        {"lying total length", lyingTotal, 1},
        {"total below 10", shortTotal, 0},
        {"interface short", config({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0}), 0},
        {"descriptor length 0", zeroLength, 0},
        {"interface offset outside", hugeOffset, 0},
        {"15 pipes", SimulatedController::MakeConfiguration(fifteen), 0},
        {"14 pipes", SimulatedController::MakeConfiguration(std::vector<uint8_t>(fifteen.begin(), fifteen.end() - 1)), 1},
        {"endpoint cut short", config({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x82}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->SetConfigurationDescriptor(c.config);
        DeviceDescriptors record;
        EXPECT_EQ(ccGetDescriptors(&record), c.result);
        // The device must be closed again after a failure as well as after a success.
        EXPECT_EQ(sim->OpenHandles(), 0);
    }
    // A valid configuration is put back first, so the device descriptor, 2 bytes long while
    // claiming 18, is the only fault left.
    sim->SetConfigurationDescriptor(SimulatedController::MakeConfiguration({0x82}));
    sim->SetDeviceDescriptor({18, 1});
    DeviceDescriptors record;
    EXPECT_EQ(ccGetDescriptors(&record), 0) << "short device descriptor";
}

// ---- fuzz drivers: every truncation and a set of byte changes ----

namespace {
// Runs the parser on every prefix of the seed, the empty one included, and then on the full seed
// with one byte changed at a time. Results are ignored, since only a crash counts.
void Drive(int (*entry)(const uint8_t*, size_t), const std::string& seed)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    for (size_t n = 0; n <= seed.size(); ++n)
        entry(bytes, n);
    std::string mutated = seed;
    for (size_t i = 0; i < seed.size(); ++i)
        for (int v : {0x00, 0xFF, int(':'), int('U'), int(';'), int('0'), int('F'), 0x02, 0x05, 0x04}) {
            mutated[i] = static_cast<char>(v);
            entry(reinterpret_cast<const uint8_t*>(mutated.data()), mutated.size());
            // Puts the byte back, so changes never pile up.
            mutated[i] = seed[i];
        }
}
} // namespace

TEST(FuzzDrivers, TruncationsAndByteChangesNeverCrash)
{
    const auto a = Bytes(8, 1);
    // The last data record fills 0xFFF8 to 0xFFFF exactly, which leaves no room for a larger count
    // or address.
    Drive(orvex::ccdlink::FuzzHexFile, Record(4, 0, {0, 0}) + Record(0, 0x10, a) + Record(0, 0xFFF8, a) + kEnd);
    Drive(orvex::ccdlink::FuzzScript, "URP@4020,02;UIR@0050,03;URT@000002;UIW@0060,0A,0B;U//x;UMS;UBR@000010;");
    const auto config = orvex::usb::SimulatedController::MakeConfiguration({0x01, 0x81, 0x82});
    Drive(orvex::ccdlink::FuzzDescriptors, std::string(config.begin(), config.end()));
    // Drive passes a real pointer even at length 0, so null needs a call of its own.
    EXPECT_EQ(orvex::ccdlink::FuzzHexFile(nullptr, 0), 0);
}
