// The Digital I/O Panel and the Firmware Download dialog on the simulated
// board, and the firmware file check they and the board controller share.
#include "ScriptedManager.h"

#include "DialogTesting.h"
#include "DigitalIODlgs.h"
#include "IntelHex.h"
#include "MartenMessages.h"
#include "MartenResources.h"
#include "SimulatedController.h"
#include "SimulatedDigitalIOBoard.h"
#include "TestEnvironment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvex::camera;
using namespace cameratest;
namespace fs = std::filesystem;

namespace {

// Intel HEX records of data, 16 bytes a line, and the end record.
std::string MakeHex(const std::vector<uint8_t>& data, const char* lineEnd = "\r\n")
{
    // Builds each record as count, 16-bit address, type 00, data and checksum. Eighteen bytes give
    // a record of 16 at 0000 and one of 2 at 0010. Addresses have four digits, so data should stay
    // within 64 KB.
    std::string out;
    char text[16];
    for (size_t at = 0; at < data.size(); at += 16) {
        const size_t n = std::min<size_t>(16, data.size() - at);
        // The checksum covers count, both address bytes and data; the type is 00 and adds nothing.
        unsigned sum = unsigned(n) + unsigned(at >> 8) + unsigned(at & 0xFF);
        std::snprintf(text, sizeof text, ":%02X%04X00", unsigned(n), unsigned(at));
        out += text;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, "%02X", data[at + i]);
            out += text;
            sum += data[at + i];
        }
        // Two's complement of the sum's low byte. For the single byte AA the sum is 01 + AA = AB,
        // so the checksum is 55 and the record :01000000AA55. The outer mask turns 0x100 into 00
        // when the low byte is zero.
        std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        out += text;
        out += lineEnd;
    }
    // The end record has no data and type 01, so its sum is 1 and its checksum FF.
    return out + ":00000001FF" + lineEnd;
}

// Lets a file's text be compared with what the board took in, which is checked without carriage
// returns and line feeds.
std::string WithoutLineEnds(std::string s)
{
    std::erase(s, '\r');
    std::erase(s, '\n');
    return s;
}

class DigitalIODlgsTest : public ReadingTest {
protected:
    void SetUp() override
    {
        ReadingTest::SetUp();
        InitMartenManagerEXTDLL();
    }
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = (Base() / name).string();
        orvex::testing::WriteAll(path, content);
        return path;
    }
    // Delivers the worker's progress messages until the download is over.
    static void WaitForDownload(CFirmwareDialogBase& d)
    {
        orvex::testing::WaitUntil([&] { return !d.IsDownloading(); }, orvex::fw::ProcessPosted);
        // Returns from this helper only. A download that never ends is reported here, and the
        // calling script still runs on.
        ASSERT_FALSE(d.IsDownloading());
    }
    // The texts in the order the boxes came, so that one comparison covers wording, order and
    // number.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& b : m_presenter.MessageBoxes())
            out.push_back(b.text);
        return out;
    }
    // Holds the script for each dialog id. A script runs inside DoModal, so it must be added
    // before that call.
    orvex::fw::ScriptedModals modals;
};

// Must match the dialogs' text to the character, line breaks included. The panel and the download
// dialog ask the same question under different captions.
constexpr const char* kQuestion = "You have selected a Digital I/O Firmware file to download.\n"
                                  "This process will take a few minutes\n"
                                  "and will over-write the existing firmware.\n\n"
                                  "Do you want to continue ?";
constexpr const char* kInvalid = "FW file is invalid, cannot continue.\nPlease select valid file";

TEST_F(DigitalIODlgsTest, OnlyWholeWellFormedFirmwareFilesPass)
{
    // Eighteen bytes, so the file has a full record, a short one and the end record.
    const std::string good = MakeHex({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    std::string badSum = good;
    // Changes the last checksum digit of the first record. Its sum is 10 + 88 = 98 hex, so the
    // checksum is 68 and becomes 69: still a hex digit, so only the sum is wrong.
    badSum[badSum.find("\r\n") - 1] ^= 1;
    std::string badCount = good;
    badCount[2] = '2'; // 0x12 bytes declared in a line of 16
    struct Case {
        const char* name;
        std::string content;
        bool valid;
    };
    // Most refused files break one rule and keep the others, so that the rule itself is tested.
    // The type 06 record has a correct checksum (06 + FA = 100 hex), and the record after the end
    // would pass anywhere before it. The binary case gives its length of 6, because the zero byte
    // inside would otherwise end the string.
    const Case cases[] = {
        {"generated", good, true},
        {"line feeds, no final line end", MakeHex({0xAA}, "\n").substr(0, MakeHex({0xAA}, "\n").size() - 1), true},
        {"blank lines", "\r\n" + good + "\r\n\r\n", true},
        {"bad checksum", badSum, false},
        {"bad count", badCount, false},
        {"odd digits", ":0100000001FE0\r\n:00000001FF\r\n", false},
        {"no colon", "0100000001FE\r\n:00000001FF\r\n", false},
        {"not hex", ":01000000G1FE\r\n:00000001FF\r\n", false},
        {"type 06", ":00000006FA\r\n:00000001FF\r\n", false},
        {"no end record", good.substr(0, good.find(":00000001FF")), false},
        {"data after the end", good + ":0100000001FE\r\n", false},
        {"two end records", good + ":00000001FF\r\n", false},
        {"binary", std::string("\x01\x02\0\x7f\xfe\n", 6), false},
        {"empty", "", false},
        {"a 5000-character line", ":" + std::string(4999, '0') + "\r\n:00000001FF\r\n", false},
        {"10 MB without a line end", std::string(10 << 20, '0'), false},
    };
    for (const Case& c : cases) {
        // One name serves all the cases, so each write has to replace the file before it.
        const fs::path p = Base() / "f.hex";
        orvex::testing::WriteAll(p, c.content);
        EXPECT_EQ(IsValidIntelHexFile(p.string()), c.valid) << c.name;
    }
    EXPECT_FALSE(IsValidIntelHexFile(Base().string())) << "a folder";
    EXPECT_FALSE(IsValidIntelHexFile((Base() / "missing.hex").string()));
    EXPECT_FALSE(IsValidIntelHexFile(""));
    const std::string fifo = (Base() / "fifo.hex").string();
    // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer,
    // so a check that opens it that way hangs the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(IsValidIntelHexFile(fifo)) << "a FIFO is refused without waiting for a writer";
}

TEST_F(DigitalIODlgsTest, TheTemplatesHoldEveryControlWithItsKindAndText)
{
    using K = ControlKind;
    // A null text leaves the caption unchecked, as for the check boxes here; an empty string
    // demands an empty caption.
    ExpectTemplate(IDD_DIO_PANEL, nullptr,
                   {{3119, K::CheckBox, nullptr}, {3126, K::CheckBox, nullptr}, {3127, K::CheckBox, nullptr},
                    {3134, K::CheckBox, nullptr}, {3136, K::Button, "Write Command"}, {3137, K::Edit, ""},
                    {3135, K::Button, "Read Response"}, {3142, K::Edit, ""}, {3138, K::Button, "Home FW"},
                    {3139, K::Button, "FW Pos 0"}, {3140, K::Button, "FW Pos 1"}, {3141, K::Button, "FW Pos 2"},
                    {3143, K::Button, "FW Pos 3"}, {3144, K::Button, "FW Pos 4"}, {3010, K::Button, "Shutter"},
                    {3145, K::Button, "Lamp Off"}, {3146, K::Button, "Lamp Idle"}, {3147, K::Button, "Lamp Max"},
                    {3042, K::Button, "Get Version"}, {3235, K::Edit, ""}, {3148, K::Button, "<< Cycle"},
                    {3150, K::Static, ""}, {3188, K::Button, "Download Firmware"}, {3035, K::Button, "Reset"},
                    {3036, K::Button, "Self Test"}, {3037, K::Button, "Get Error"}, {3038, K::Button, "Set LED 0"},
                    {3039, K::Button, "Set LED 1"}, {3040, K::Button, "Set LED 2"}, {IDOK, K::Button, "Done"},
                    {IDCANCEL, K::Button, "Cancel"}});
    ExpectTemplate(IDD_FIRMWARE_DOWNLOAD, nullptr,
                   {{3192, K::Static, ""}, {3193, K::Button, "Select file and Download"}, {IDOK, K::Button, "Done"},
                    {IDCANCEL, K::Button, "Cancel"}});
    // A value below 0x10 keeps its leading zero.
    EXPECT_EQ(FormatBoardByte(5), "0x05");
    EXPECT_EQ(FormatBoardByte(0x81), "0x81");
}

TEST_F(DigitalIODlgsTest, ThePanelWritesReadsAndCyclesTheBoardsBytes)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // The number the Get Version button is expected to show further down.
    Board().SetVersion(12);
    CDigitalIOPanelDlg dlg(&manager);
    modals.Add(IDD_DIO_PANEL, [&](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_SHUTTER), "Open Shutter");
        // Drops the bytes written so far, so that the next comparison sees only what the Write
        // button sends.
        Board().ClearWritten();
        d.CheckDlgButton(IDC_DIO_WRITE0, 1);
        // Bits 0 and 7 are ticked: 0x01 + 0x80 = 0x81.
        d.CheckDlgButton(IDC_DIO_WRITE0 + 7, 1);
        d.OnNotify(BN_CLICKED, IDC_DIO_WRITE);
        EXPECT_EQ(Board().Written(), std::vector<uint8_t>{0x81});
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_WRITTEN), "0x81");

        // Stands in for the board during one read, so that the byte is known.
        Controller().SetDigitalReadPeer([] { return uint8_t(5); });
        d.OnNotify(BN_CLICKED, IDC_DIO_READ);
        // The board has to answer again before the commands below, which check its state and its
        // version reply.
        Controller().SetDigitalReadPeer([this] { return Board().OnRead(); });
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_READ_BYTE), "0x05");
        // 5 is binary 101, so boxes 0 and 2 are ticked and the other six must be clear.
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_DIO_READ0 + bit), bit == 0 || bit == 2) << bit;

        d.OnNotify(BN_CLICKED, IDC_DIO_SHUTTER);
        EXPECT_TRUE(Board().ShutterOpen());
        // The caption names what the next click does, so it changes once the shutter is open.
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_SHUTTER), "Close Shutter");
        d.OnNotify(BN_CLICKED, IDC_DIO_LAMP_IDLE);
        EXPECT_EQ(Board().Lamp(), 1);
        d.OnNotify(BN_CLICKED, IDC_DIO_POS3);
        EXPECT_EQ(Board().Wheel(), 3);
        d.OnNotify(BN_CLICKED, IDC_DIO_VERSION);
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_VERSION_TEXT), "12");

        // The cycle: the walking bit, every value, the walking bit again.
        Board().ClearWritten();
        // Pauses taken before the cycle are skipped by this count when the cycle's own are
        // counted.
        const size_t sleeps = m_clock.Sleeps().size();
        d.OnNotify(BN_CLICKED, IDC_DIO_CYCLE);
        std::vector<uint8_t> expected;
        for (int bit = 0; bit < 8; ++bit)
            expected.push_back(uint8_t(1u << bit));
        // Starts at 1, so zero is not part of the cycle. v is an int because a uint8_t could never
        // exceed 255 and the loop would not end.
        for (int v = 1; v <= 255; ++v)
            expected.push_back(uint8_t(v));
        for (int bit = 0; bit < 8; ++bit)
            expected.push_back(uint8_t(1u << bit));
        EXPECT_EQ(Board().Written(), expected);
        // 8 + 255 + 8 bytes.
        EXPECT_EQ(expected.size(), 271u);
        const auto taken = m_clock.Sleeps();
        // A walking bit holds each byte for 200 ms, 8 in each of the two walks, and the count
        // through the values holds each for 25 ms.
        EXPECT_EQ(std::count(taken.begin() + ptrdiff_t(sleeps), taken.end(), std::chrono::milliseconds(200)), 16);
        EXPECT_EQ(std::count(taken.begin() + ptrdiff_t(sleeps), taken.end(), std::chrono::milliseconds(25)), 255);
        // The second walk ends on bit 7, so the text and the boxes stay at the last byte sent.
        EXPECT_EQ(d.GetDlgItemText(IDC_DIO_WRITTEN), "0x80");
        EXPECT_TRUE(d.IsDlgButtonChecked(IDC_DIO_WRITE0 + 7));
        EXPECT_FALSE(d.IsDlgButtonChecked(IDC_DIO_WRITE0));
        d.OnNotify(BN_CLICKED, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(m_presenter.MessageBoxes().empty());
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(DigitalIODlgsTest, AWellFormedFileDownloadsAndTheDialogCannotBeClosedMeanwhile)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    // Forty bytes make records of 16, 16 and 8. The values wrap past 255: byte 37 is 259 - 256 =
    // 3.
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    const std::string hex = MakeHex(data);
    const std::string path = Write("K4QD13.hex", hex);
    CDigitalIOPanelDlg dlg(&manager);
    modals.Add(IDD_DIO_PANEL, [&](CDialog& d) {
        // The script gets the base class; the cast holds because the dialog run under this id is
        // dlg.
        auto& panel = static_cast<CDigitalIOPanelDlg&>(d);
        Board().ClearWritten();
        // The pick and both answers are scripted before the click: Yes starts the download, and OK
        // closes the box that reports its end.
        m_presenter.ScriptFilePick({path});
        m_presenter.ScriptAnswer(IDYES);
        m_presenter.ScriptAnswer(IDOK);
        d.OnNotify(BN_CLICKED, IDC_DIO_DOWNLOAD);
        EXPECT_TRUE(panel.IsDownloading());
        EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        // If this closed the dialog, DoModal would not return IDOK below.
        d.OnCancel(); // Escape and the close box
        // Only one pick was scripted. The single question in the box list and the single download
        // confirm that this click did nothing.
        d.OnNotify(BN_CLICKED, IDC_DIO_DOWNLOAD); // a second start asks nothing
        // The progress messages are delivered on this thread, so the buttons come back only once
        // they have been pumped.
        WaitForDownload(panel);
        EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(IDC_DIO_CYCLE)->IsWindowEnabled());
        d.OnNotify(BN_CLICKED, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK) << "Cancel during the download did not close it";
    // The board must have taken in every record of the file in order, the end record included.
    EXPECT_EQ(Board().Received(), WithoutLineEnds(hex));
    EXPECT_EQ(Board().Downloads(), 1);
    EXPECT_TRUE(Board().Homed());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, "Download Complete"}));
    for (const auto& b : m_presenter.MessageBoxes())
        EXPECT_EQ(b.caption, "K4Q KVR Sub-System");
    // Kept in a local, so that begin, end and the entry found belong to the same vector.
    const auto calls = m_presenter.Calls();
    const auto pick = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.kind == "FileDialog"; });
    ASSERT_NE(pick, calls.end());
    EXPECT_EQ(pick->dialog.title, "Select Digital I/O Firmware (*.hex) file");
    EXPECT_EQ(manager.Terminate(), 0);
}

TEST_F(DigitalIODlgsTest, NoDamagedFileAndNoAnswerSendsTheBoardAnything)
{
    MartenManager manager(96);
    ASSERT_EQ(manager.Initialize(), 0);
    const std::string good = Write("good.hex", MakeHex({1, 2, 3}));
    // The sum is 01 + 01 = 02, which calls for checksum FE; FF is the file's only error.
    const std::string damaged = Write("bad.hex", ":0100000001FF\r\n:00000001FF\r\n");
    CFirmwareDownloadDlg dlg(&manager);
    modals.Add(IDD_FIRMWARE_DOWNLOAD, [&](CDialog& d) {
        auto& download = static_cast<CFirmwareDownloadDlg&>(d);
        Board().ClearWritten();
        // No file chosen.
        m_presenter.ScriptFileDialog({});
        d.OnNotify(BN_CLICKED, IDC_FW_DOWNLOAD);
        // A damaged file: refused, no question.
        m_presenter.ScriptFilePick({damaged});
        // Answers the box that says the file is invalid.
        m_presenter.ScriptAnswer(IDOK);
        d.OnNotify(BN_CLICKED, IDC_FW_DOWNLOAD);
        // A good file, and No.
        m_presenter.ScriptFilePick({good});
        m_presenter.ScriptAnswer(IDNO);
        d.OnNotify(BN_CLICKED, IDC_FW_DOWNLOAD);
        // Can be checked without waiting, as none of the three clicks got as far as starting a
        // download.
        EXPECT_FALSE(download.IsDownloading());
        EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        // End messages the board might send: failed, and an unknown code.
        for (LPARAM code : {LPARAM(1), LPARAM(7)}) {
            m_presenter.ScriptAnswer(IDOK);
            // Sent rather than posted, so the handler and its box are done before the next round.
            // The 3 marks the end of a download and code is its result: 1 gives the plain failure
            // text, 7 the one for unknown codes.
            d.SendMessage(WM_FIRMWARE_PROGRESS, 3, code);
        }
        d.OnNotify(BN_CLICKED, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Empty since ClearWritten at the top of the script, so neither the refused file, the answer
    // No nor the end messages wrote a byte.
    EXPECT_TRUE(Board().Written().empty());
    EXPECT_FALSE(Board().InDownloadMode());
    // Four boxes: the cancelled file dialog adds none, and the damaged file brings its refusal
    // without the question.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kInvalid, kQuestion, "Download did not complete\nPlease try again.",
                                                    "Unknown download message.\nDownload did not complete\nPlease try again."}));
    const auto boxes = m_presenter.MessageBoxes();
    // Box 0 is the refusal and box 1 the question, so one dialog uses two captions.
    EXPECT_EQ(boxes[0].caption, "K4Q KVR Sub-System");
    EXPECT_EQ(boxes[1].caption, "K4Q KVR") << "this dialog's question";
    EXPECT_EQ(manager.Terminate(), 0);
}

} // namespace
