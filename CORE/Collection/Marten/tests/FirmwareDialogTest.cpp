// The firmware download dialog: its progress texts from the messages, the
// manual download of a cycler image to the cycler at the far end of the
// in-memory pair, damaged files, the automatic start and its chain.
#include "ServiceDialogBench.h"

#include "FirmwareImage.h"
#include "MartenUtility.h"
#include "HangWatchdog.h"
#include "ModuleScope.h"
#include "QtPresenter.h"
#include "ServiceDialogs.h"
#include "TCFirmwareDownloadDLG.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using marten2::TCFirmwareDownloadDLG;

namespace {

// The dialog is driven from within its own modal run: Run registers a script that presses buttons,
// sends progress messages and looks at the controls, while the presenter records the boxes and
// gives the answers queued for it. Real downloads go through the instrument's firmware thread to
// the simulated cycler, so a script pumps messages until the thread and the dialog are both done.
// File picks and answers have to be queued before the click or message that needs them. The last
// tests leave the dialog out and dispose of the instrument while that thread is still at work.
constexpr int kSelect = 2093, kText = 2095;
// The two image sizes, 16384 and 507904 bytes; the smaller one is 32 packets of 512 bytes.
constexpr size_t kBoot = orvex::testing::kFirmwareBoot, kAppl = orvex::testing::kFirmwareAppl;

// A false flag spoils the sum of the boot part or of the whole image, which makes a file the
// dialog has to refuse.
std::vector<uint8_t> Image(size_t size, bool bootSumRight = true, bool imageSumRight = true)
{
    return orvex::testing::FirmwareImage(size, bootSumRight, imageSumRight);
}

class FirmwareDialogTest : public martentest::CyclerBench {
protected:
    // The name matters as much as the bytes: the dialog compares the version in it with the
    // cycler's, so tecZ500_2_27_00Z2_appl.bin counts as 2.27.00Z2.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (Base() / name).string();
        orvex::testing::WriteAll(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    void Run(bool automatic, const std::string& tcFile, const std::string& dioFile,
             std::function<void(TCFirmwareDownloadDLG&)> script)
    {
        // Registered before the dialog is run, because the call below returns only once the dialog
        // has closed.
        modals.Add(marten2::IDD_FIRMWARE_DOWNLOAD, [&](CDialog& d) {
            auto& dlg = static_cast<TCFirmwareDownloadDLG&>(d);
            EXPECT_EQ(orvex::fw::CurrentResourceModule(), marten2::kModuleName);
            script(dlg);
            // A script may leave an idle dialog open and it is cancelled here. Under a download
            // Cancel does nothing, so a script has to bring its download to an end first.
            if (!Closed(dlg) && !dlg.Downloading())
                d.OnNotify(BN_CLICKED, IDCANCEL);
        });
        // The board's file goes before the cycler's here, the reverse of this method's own
        // parameters.
        marten2::RunFirmwareDownloadDialog(&Instrument(), dioFile, tcFile, automatic ? 1 : 0, nullptr);
    }
    static bool Closed(CDialog& d) { return !d.GetWidget()->isVisible(); }
    // Sent, not posted: the dialog has handled the message when this returns, so its controls can
    // be read at once.
    static void Send(CDialog& d, int code, int value) { d.SendMessage(marten2::WM_FIRMWARE_PROGRESS, code, value); }
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const auto& b : presenter.MessageBoxes())
            texts.push_back(b.text);
        return texts;
    }
    // The thread's end alone is not enough, since the dialog may still have to handle the message
    // that reports it.
    bool Ended(TCFirmwareDownloadDLG& d)
    {
        return !Instrument().IsWorkerAlive() && !d.Downloading();
    }
};

TEST_F(FirmwareDialogTest, ProgressTextsOfEachCode)
{
    struct Step {
        // The clock moves on before the message is sent. An empty text means that the message
        // leaves the text as it was.
        int advanceSeconds, code, value;
        const char* text;
    };
    // The time left scales the time since the stage began by the bytes still to go: 5 s for 1024
    // of 14336 bytes give 5 * 13312 / 1024 = 65 s, shown as 1:05. For the board 4 s for 6 of 300
    // units give 4 * 294 / 6 = 196 s, 3:16. A retry, code 18, shows its value plus one and adds no
    // bytes.
    const Step steps[] = {
        // The cycler: 28 packets of 512 bytes.
        {0, 14, 28, ""}, {0, 15, 14336, ""}, {0, 16, 512, ""},
        {0, 12, 0, "512 of 14336 bytes sent: 3% complete"},
        {5, 12, 0, "1024 of 14336 bytes sent: 7% complete, time left 1:05"},
        {0, 18, 2, "1024 of 14336 bytes sent(3): 7% complete, time left 1:05"},
        {1, 12, 0, "1536 of 14336 bytes sent: 10% complete, time left 0:50"},
        {6, 12, 0, "2048 of 14336 bytes sent: 14% complete, time left 1:12"},
        // A long image: no estimate below 2 %.
        {0, 14, 1000, ""}, {0, 15, 512000, ""},
        {0, 12, 0, "512 of 512000 bytes sent: 0% complete"},
        {10, 18, 0, "512 of 512000 bytes sent(1): 0% complete"},
        // The board: bytes are units.
        {0, 4, 300, ""},
        {0, 2, 0, "1 of 300 bytes sent"},
        {0, 2, 0, "2 of 300 bytes sent"},
        {0, 2, 0, "3 of 300 bytes sent: 1% complete"},
        {0, 2, 0, "4 of 300 bytes sent: 1% complete"},
        {0, 2, 0, "5 of 300 bytes sent: 1% complete"},
        {4, 2, 0, "6 of 300 bytes sent: 2% complete, time left 3:16"},
        {0, 20, 0, "Validating Firmware File"}, {0, 21, 0, "Starting Firmware Downloader"},
        {0, 22, 0, "Erasing Firmware Image ..."}, {0, 23, 0, "Downloading Firmware ..."},
        {0, 24, 11, "Download Complete, restarting firmware ..."},
        // Unknown codes change nothing.
        {0, 0, 0, "Download Complete, restarting firmware ..."}, {0, 99, 7, "Download Complete, restarting firmware ..."},
        {0, -3, 0, "Download Complete, restarting firmware ..."},
        // Totals of 0, negative values, units beyond the total.
        {0, 14, 0, ""}, {0, 15, 0, ""},
        {0, 12, 0, "1 of 0 bytes sent: 0% complete"},
        {0, 14, -5, ""}, {0, 16, -512, ""},
        {0, 12, 0, "-512 of 0 bytes sent: 0% complete"},
        {0, 18, -7, "-512 of 0 bytes sent(-6): 0% complete"},
        {0, 14, 2, ""}, {0, 15, 1024, ""}, {0, 16, 512, ""},
        {0, 12, 0, "512 of 1024 bytes sent: 50% complete"},
        {0, 12, 0, "1024 of 1024 bytes sent: 100% complete"},
        {9, 12, 0, "1536 of 1024 bytes sent: 150% complete"},
    };
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        EXPECT_EQ(d.GetDlgItemText(kText), "");
        EXPECT_TRUE(d.GetDlgItem(kSelect)->IsWindowVisible());
        std::string text;
        // All steps go to one dialog and build on each other. The packet size of 512 still holds
        // for the long image, which sends none; the board's start sets it to 1, so the next cycler
        // stage counts "1 of 0 bytes" until a new size arrives.
        for (const Step& s : steps) {
            SCOPED_TRACE(std::to_string(s.code) + " " + std::to_string(s.value));
            clock.Advance(std::chrono::seconds(s.advanceSeconds));
            Send(d, s.code, s.value);
            if (*s.text || s.code == 20)
                text = s.text;
            // Codes 14 and 4 begin a stage: they set the title and the bar's range, where a
            // negative count becomes 0.
            if (s.code == 14 || s.code == 4) {
                EXPECT_EQ(d.GetWindowText(), s.code == 4 ? "Stage I Firmware Download" : "Stage II Firmware Download");
                int lower = -1, upper = -1;
                d.Progress().GetRange(lower, upper);
                EXPECT_EQ(upper, std::max(0, s.value));
            }
            EXPECT_EQ(d.GetDlgItemText(kText), text);
        }
        // No code so far has ended the download, which is what makes the dialog refuse to close
        // below.
        EXPECT_TRUE(d.Downloading());
        // Cancel, Escape and the close box do nothing under a download.
        d.OnNotify(BN_CLICKED, IDCANCEL);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(d.GetWidget(), &escape);
        d.GetWidget()->close();
        // Lets anything the close attempts may have posted take effect before the dialog is looked
        // at.
        orvex::fw::ProcessPosted();
        EXPECT_FALSE(Closed(d));
        // Code 25 puts the dialog back to idle without a box: text and bar are cleared and OK is
        // enabled again.
        Send(d, 25, 0);
        EXPECT_EQ(d.GetDlgItemText(kText), "");
        EXPECT_EQ(d.Progress().GetPos(), 0);
        EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_FALSE(d.Downloading());
    });
    EXPECT_TRUE(presenter.MessageBoxes().empty());
}

TEST_F(FirmwareDialogTest, ManualDownloadOfANewerImage)
{
    const auto image = Image(kBoot);
    const std::string file = Put("tecZ500_2_27_00Z2_appl.bin", image);
    ASSERT_EQ(Cycler().Connect(false), 0);
    // Queued in the order of use: the file, Yes to the question about the newer version, OK to the
    // box at the end.
    presenter.ScriptFilePick({file});
    presenter.ScriptAnswer(orvex::IDYES);
    presenter.ScriptAnswer(orvex::IDOK);
    int range = -1;
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        d.OnNotify(BN_CLICKED, kSelect);
        // The click returns while the thread is still downloading, so the button is seen disabled
        // here.
        EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        // The question is the first box and was answered within the click; the second is the
        // result, shown when the thread is done.
        EXPECT_TRUE(PumpUntil([&] { return Ended(d) && presenter.MessageBoxes().size() == 2; }));
        int lower = 0;
        // The range is read while the dialog exists and checked after Run has returned.
        d.Progress().GetRange(lower, range);
        EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(kSelect)->IsWindowEnabled());
        EXPECT_EQ(d.GetDlgItemText(kText), "");
    });
    const auto calls = presenter.Calls();
    const auto dialog = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.kind == "FileDialog"; });
    ASSERT_NE(dialog, calls.end());
    EXPECT_EQ(dialog->dialog.title, "Select Thermal Cycler Firmware (*.bin) file");
    EXPECT_EQ(dialog->dialog.defaultExtension, "bin");
    EXPECT_EQ(dialog->dialog.initialFolder, std::string(GetFirmwareFolder()));
    ASSERT_EQ(dialog->dialog.filters.size(), 2u);
    EXPECT_EQ(dialog->dialog.filters[0].name, "Thermal Cycler Firmware (*.bin)");
    EXPECT_EQ(dialog->dialog.filters[1].patterns, "*.*");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "You have selected a Z500 Firmware file that is newer\nthan the current instrument "
                             "firmware.  This upgrade\nwill take several minutes and will over-write the existing "
                             "firmware.\n\nDo you want to continue ?");
    EXPECT_EQ(boxes[0].flags, orvex::mb::YESNO | orvex::mb::ICONINFORMATION);
    EXPECT_EQ(boxes[1].text, "Download Complete");
    EXPECT_EQ(boxes[1].flags & orvex::mb::ICONMASK, orvex::mb::ICONINFORMATION);
    EXPECT_EQ(range, 33) << "32 packets and the empty read that ends the file";
    // The cycler holds the file byte for byte and has left its boot loader.
    EXPECT_EQ(Device().Firmware(), image);
    EXPECT_FALSE(Device().InBootMode());
}

TEST_F(FirmwareDialogTest, ComparisonQuestions)
{
    struct Case {
        const char* version;
        const char* name;
        const char* opening;
        unsigned icon;
    };
    // With equal numbers the suffix decides, B5 being older than Z2. A name without a version
    // counts as older, even against 2.27.00B1.
    const Case cases[] = {
        {"2.27.00Z2", "tecZ500_2_27_00Z2_appl.bin",
         "You have selected firmware that is the same\nversion as the current instrument firmware.  This process "
         "is\nunnecessary.  If you proceed, this download will\n",
         orvex::mb::ICONINFORMATION},
        {"2.27.00Z2", "tecZ500_2_27_00B5_appl.bin",
         "You have selected a firmware that is older than the\ncurrent instrument firmware.  This process is not "
         "recommended\nunless supported by service.  If you proceed, this download will\n",
         orvex::mb::ICONEXCLAMATION},
        {"2.27.00B1", "firmware.bin",
         "You have selected a firmware that is older than the\ncurrent instrument firmware.  This process is not "
         "recommended\nunless supported by service.  If you proceed, this download will\n",
         orvex::mb::ICONEXCLAMATION},
    };
    ASSERT_EQ(Cycler().Connect(false), 0);
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Changed after Connect: the first file is newer than the simulated cycler's own
            // version, as the manual download shows, so "same" can only come from a version read
            // after this line.
            Device().SetVersion(c.version);
            // The recorded boxes add up, so each case starts from none in order to count its own.
            presenter.Clear();
            presenter.ScriptFilePick({Put(c.name, Image(kBoot))});
            // No ends the matter before the download, and the same dialog can serve the next case.
            presenter.ScriptAnswer(orvex::IDNO);
            d.OnNotify(BN_CLICKED, kSelect);
            const auto boxes = presenter.MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, std::string(c.opening) + "will take several minutes and will over-write the "
                                                              "existing firmware.\n\nDo you want to continue ?");
            EXPECT_EQ(boxes[0].flags, orvex::mb::YESNO | c.icon);
            EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
            EXPECT_TRUE(d.GetDlgItem(kSelect)->IsWindowEnabled());
        }
        // No file chosen: nothing asked.
        presenter.Clear();
        // An empty answer stands for a file dialog closed without a choice.
        presenter.ScriptFileDialog({});
        d.OnNotify(BN_CLICKED, kSelect);
        EXPECT_TRUE(presenter.MessageBoxes().empty());
        EXPECT_TRUE(d.GetDlgItem(kSelect)->IsWindowEnabled());
    });
    // After three refusals and one cancelled choice the cycler has received no firmware and no
    // request to enter its boot loader.
    EXPECT_TRUE(Device().Firmware().empty());
    const auto ids = Device().RequestIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), TC_ENTER_BOOT), 0);
}

TEST_F(FirmwareDialogTest, DamagedFilesAreRefusedBeforeTheCyclerIsTouched)
{
    // Every name carries a version newer than the cycler's, so a refusal can come only from the
    // file itself. The rows for the folder and the fifo are made below by their index, 6 and 7;
    // the missing one is never made.
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", Put("tecZ500_2_27_00Z2_a.bin", {})},
        {"16383 bytes", Put("tecZ500_2_27_00Z2_b.bin", [] { auto v = Image(kBoot); v.pop_back(); return v; }())},
        {"507905 bytes", Put("tecZ500_2_27_00Z2_c.bin", [] { auto v = Image(kAppl); v.push_back(0); return v; }())},
        {"wrong magic", Put("tecZ500_2_27_00Z2_d.bin", [] { auto v = Image(kBoot); v[1] = 'X'; return v; }())},
        {"bad boot sum", Put("tecZ500_2_27_00Z2_e.bin", Image(kBoot, false))},
        {"bad image sum", Put("tecZ500_2_27_00Z2_f.bin", Image(kAppl, true, false))},
        {"folder", (Base() / "tecZ500_2_27_00Z2_g.bin").string()},
        {"fifo", (Base() / "tecZ500_2_27_00Z2_h.bin").string()},
        {"missing", (Base() / "tecZ500_2_27_00Z2_i.bin").string()},
    };
    std::filesystem::create_directory(files[6].second);
    // Nobody writes to this fifo, so a plain blocking open for reading would never return; the
    // dialog has to refuse it without waiting.
    ASSERT_EQ(mkfifo(files[7].second.c_str(), 0600), 0);
    // Root can read a file whatever its mode, so this row makes sense only for other users.
    if (geteuid() != 0) {
        const std::string locked = Put("tecZ500_2_27_00Z2_j.bin", Image(kBoot));
        chmod(locked.c_str(), 0);
        files.push_back({"unreadable", locked});
    }
    ASSERT_EQ(Cycler().Connect(false), 0);
    // Counted after Connect, whose own requests are not of interest.
    const size_t requests = Device().RequestIds().size();
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        for (const auto& [what, path] : files) {
            SCOPED_TRACE(what);
            presenter.Clear();
            presenter.ScriptFilePick({path});
            presenter.ScriptAnswer(orvex::IDOK);
            d.OnNotify(BN_CLICKED, kSelect);
            const auto boxes = presenter.MessageBoxes();
            // One box means that the version question was not asked either.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "FW file is invalid, cannot continue.\nPlease select valid file");
            EXPECT_EQ(boxes[0].caption, "K4Q KVR");
            EXPECT_TRUE(d.GetDlgItem(kSelect)->IsWindowEnabled());
        }
    });
    // Not a single request was sent, not even one for the version.
    EXPECT_EQ(Device().RequestIds().size(), requests);
}

TEST_F(FirmwareDialogTest, FailedDownloadsSayTheyDidNotComplete)
{
    struct Case {
        const char* what;
        Z500Device::Fault fault;
        int count;
        uint16_t id;
    };
    // A count of 1000 outlasts the retries, so that step never succeeds. For a packet four silent
    // tries are enough to give up.
    const Case cases[] = {
        {"no boot loader answers", Z500Device::Fault::WrongId, 1000, TC_GET_MODE},
        {"erase unanswered", Z500Device::Fault::Silence, 1000, TC_ERASE_WITH_BOOT},
        {"a packet failing four times", Z500Device::Fault::Silence, 4, TC_FIRMWARE_PACKET},
    };
    const std::string file = Put("tecZ500_2_27_00Z2_appl.bin", Image(kBoot));
    ASSERT_EQ(Cycler().Connect(false), 0);
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // A download that failed may have left the cycler in its boot loader; each case begins
            // with the normal firmware running.
            Device().SetBootMode(false);
            presenter.Clear();
            presenter.ScriptFilePick({file});
            presenter.ScriptAnswer(orvex::IDYES);
            presenter.ScriptAnswer(orvex::IDOK);
            // Limited to one request id, so the exchanges before that step still work and the
            // download fails where the case wants it.
            Device().SetFault(c.fault, c.count, c.id);
            d.OnNotify(BN_CLICKED, kSelect);
            EXPECT_TRUE(PumpUntil([&] { return Ended(d) && presenter.MessageBoxes().size() == 2; }));
            // What is left of the count would otherwise stay in force after the case.
            Device().SetFault(Z500Device::Fault::None, 0);
            const auto boxes = presenter.MessageBoxes();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].text, "Download did not complete\nPlease try again.");
            EXPECT_EQ(boxes[1].flags & orvex::mb::ICONMASK, orvex::mb::ICONEXCLAMATION);
            EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        }
    });
}

TEST_F(FirmwareDialogTest, AutomaticDownloadStartsAtOnceAndCloses)
{
    const auto image = Image(kBoot);
    const std::string file = Put("tecZ500_2_27_00Z2_appl.bin", image);
    ASSERT_EQ(Cycler().Connect(false), 0);
    // One answer only: an automatic download asks no question and shows just the result.
    presenter.ScriptAnswer(orvex::IDOK);
    Run(true, file, "", [&](TCFirmwareDownloadDLG& d) {
        EXPECT_FALSE(d.GetDlgItem(kSelect)->IsWindowVisible());
        EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
        // The dialog closes by itself once the result box is answered; the script presses nothing.
        EXPECT_TRUE(PumpUntil([&] { return Closed(d); }));
    });
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Download Complete"});
    EXPECT_EQ(Device().Firmware(), image);
}

TEST_F(FirmwareDialogTest, ChainWithAFailedBoardStageEndsAsFailed)
{
    // Without a camera the board's download cannot start: that stage has
    // failed, the cycler's goes on and the one box at the end says so.
    const auto image = Image(kBoot);
    const std::string file = Put("tecZ500_2_27_00Z2_appl.bin", image);
    ASSERT_EQ(Cycler().Connect(false), 0);
    presenter.ScriptAnswer(orvex::IDOK);
    Run(true, file, Put("K4QD7.hex", {1, 2, 3}), [&](TCFirmwareDownloadDLG& d) {
        EXPECT_TRUE(PumpUntil([&] { return Closed(d); }));
    });
    // The cycler's success does not hide the board's failure, and the failed stage shows no box of
    // its own.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Download did not complete\nPlease try again."});
    EXPECT_EQ(Device().Firmware(), image);
}

TEST_F(FirmwareDialogTest, BoardEndsWithUnknownOrFailedResults)
{
    struct Case {
        int result;
        const char* text;
    };
    // The value of code 3 is the board's result: 0 is success, 11 a known failure, and an unknown
    // value such as 1 gets a line of its own and counts as a failure too.
    const Case cases[] = {{0, "Download Complete"},
                          {11, "Download did not complete\nPlease try again."},
                          {1, "Unknown download message.\nDownload did not complete\nPlease try again."}};
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        for (const Case& c : cases) {
            presenter.Clear();
            // The box comes up while the last message is being sent, so its answer has to be
            // queued before.
            presenter.ScriptAnswer(orvex::IDOK);
            // A short board stage: 10 units announced, one sent, then the end with the result.
            Send(d, 4, 10);
            Send(d, 2, 0);
            Send(d, 3, c.result);
            EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
            EXPECT_FALSE(d.Downloading());
            EXPECT_FALSE(Closed(d)) << "a manual dialog stays";
        }
    });
}

TEST_F(FirmwareDialogTest, BarFillFollowsThePacketsDone)
{
    Run(false, "", "", [&](TCFirmwareDownloadDLG& d) {
        QWidget* bar = d.Progress().GetWidget();
        ASSERT_NE(bar, nullptr);
        // The same counters a real boot image gives: 33 packets of 512 bytes, 16896 in all.
        Send(d, 14, 33);
        Send(d, 15, 16896);
        Send(d, 16, 512);
        auto row = [&] {
            const QImage image = bar->grab().toImage();
            return std::make_pair(image, image.height() / 2);
        };
        // Taken before any packet is reported: this picture of the empty bar is what the later
        // ones are compared with, along their middle row.
        const auto [empty, y] = row();
        // Counts the columns whose pixel on that row differs from the empty bar, which gives the
        // width of the fill without knowing its colours.
        auto filled = [&, y = y, empty = empty](const QImage& image) {
            int columns = 0;
            for (int x = 0; x < image.width(); ++x)
                columns += image.pixel(x, y) != empty.pixel(x, y);
            return columns;
        };
        std::vector<std::pair<int, int>> widths;
        for (int done = 1; done <= 33; ++done) {
            Send(d, 12, 0);
            // Measured at a third, at 20 of 33 and at the end; the last width is the scale for the
            // others.
            if (done == 11 || done == 20 || done == 33) {
                const QImage image = row().first;
                if (done == 20) {
                    ASSERT_TRUE(image.save(QString::fromStdString((Base() / "firmware-progress.png").string())));
                }
                widths.push_back({done, filled(image)});
            }
        }
        // The saved picture reads back as what was drawn.
        QImage saved(QString::fromStdString((Base() / "firmware-progress.png").string()));
        ASSERT_FALSE(saved.isNull());
        // widths[1] is the measurement at 20 packets, the one whose picture was saved.
        EXPECT_EQ(filled(saved), widths[1].second);
        const int full = widths.back().second;
        // On a bar this wide the tolerance of one column below is less than one percent.
        ASSERT_GT(full, 100);
        // With a full width of 330 columns, 11 packets should fill 110 and 20 packets 200.
        for (auto [done, width] : widths)
            EXPECT_NEAR(width, full * done / 33.0, 1.0) << done;
        // Ends the download, as Run could not cancel the dialog otherwise.
        Send(d, 25, 0);
    });
}

// A window that keeps the download's progress messages in their order.
class ProgressWindow : public CWnd {
public:
    ProgressWindow()
    {
        // Each message is kept as its code and value, and nothing is answered or shown, so what
        // arrives is exactly what was reported.
        MapMessage(marten2::WM_FIRMWARE_PROGRESS, [this](WPARAM code, LPARAM value) {
            got.emplace_back(static_cast<int>(code), static_cast<int>(value));
            return 0;
        });
    }
    std::vector<std::pair<int, int>> got;
};

struct FirmwareThreadRow {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores; the name below may have spaces.
    const char* id;
    const char* name;
    bool window;        // progress goes to a window
    int damaged = 0;    // this many of the cycler's replies have a wrong sum (each exchange beeps)
    bool ask = false;   // the main thread asks the cycler (and waits for the download's hold on it) first
};

// GoogleTest finds this by the parameter's type and prints the name instead of the bytes of the
// row.
void PrintTo(const FirmwareThreadRow& row, std::ostream* out) { *out << row.name; }

class FirmwareThreadDisposal : public FirmwareDialogTest, public ::testing::WithParamInterface<FirmwareThreadRow> {
};

// The instrument goes (the main thread joins its firmware thread) while
// that thread reports progress to its window, or beeps in an exchange with
// a cycler whose replies are damaged, the program's own presenter
// installed: the disposal returns. The progress reaches the window
// afterwards in its order, the counters ahead of the first packet.
TEST_P(FirmwareThreadDisposal, TheInstrumentGoesWhileItsFirmwareThreadReportsOrBeeps)
{
    const FirmwareThreadRow& row = GetParam();
    orvex::QtPresenter qtPresenter;
    // Takes the place of the fixture's recording presenter until the end of the test.
    orvex::ScopedPresenter onScreen(qtPresenter);
    orvex::testing::HangWatchdog watchdog;
    const std::string file = Put("tecZ500_2_27_00Z2_appl.bin", Image(kBoot));
    ProgressWindow window;
    ASSERT_TRUE(window.Create(nullptr, CRect(0, 0, 10, 10), 0, false));
    ASSERT_EQ(Cycler().Connect(false), 0);
    // Set after Connect, so that the damaged replies fall to the exchanges that follow it.
    if (row.damaged)
        Device().SetFault(Z500Device::Fault::WrongChecksum, row.damaged);
    // File and window have to be set before the thread starts; a null handle means that no window
    // gets the progress.
    Instrument().SetThermalCyclerFirmwareFile(file, row.window ? window.GetSafeHwnd() : nullptr);
    // Taken before the thread starts, so any higher number shows that the download has begun to
    // talk to the cycler.
    const size_t requests = Device().RequestIds().size();
    ASSERT_TRUE(Instrument().StartFirmwareThread());
    // Two threads waiting for each other would fail no expectation, they would just never go on;
    // the watch covers all the waiting steps that follow.
    watchdog.Guard(std::string("disposal during a download: ") + row.name);
    if (row.ask) {
        // Once the download has the cycler, the main thread's own exchange
        // waits for the download's end.
        ASSERT_TRUE(PumpUntil([&] { return Device().RequestIds().size() > requests; }));
        TCStatusRecord status;
        Instrument().ThermalCycler()->GetStatus(status);
    }
    // Returns only after the firmware thread has ended. This thread handles no window messages of
    // its own accord here, so progress that needed an answer from it would block both.
    DisposeInstrument();
    // Delivers the progress that was posted to the window while the instrument was going.
    orvex::fw::ProcessPosted();
    if (!row.window) {
        EXPECT_TRUE(window.got.empty());
        return;
    }
    // Checked first, because the next line takes four entries from the front.
    ASSERT_GE(window.got.size(), 5u);
    const std::vector<std::pair<int, int>> first(window.got.begin(), window.got.begin() + 4);
    // Validation comes first, then the counters: 33 packets including the empty last read, 33 *
    // 512 = 16896 bytes, and the packet size.
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{20, 0}, {14, 33}, {15, 33 * 512}, {16, 512}}));
    // 16384 / 512 = 32; the empty read that ends the file is counted in the total but not reported
    // as sent.
    EXPECT_EQ(std::count(window.got.begin(), window.got.end(), std::make_pair(12, 0)), 32) << "one for each packet";
    // Disposing of the instrument waits for a running download and does not cut it short.
    EXPECT_EQ(window.got.back(), std::make_pair(13, 0)) << "the download completed";
}

// The id, not the longer name, goes into the test's name. The numbers are the damaged replies, and
// the last true makes the main thread ask the cycler first.
INSTANTIATE_TEST_SUITE_P(Rows, FirmwareThreadDisposal,
                         ::testing::Values(FirmwareThreadRow{"Progress", "progress to its window", true},
                                           FirmwareThreadRow{"Beeps", "beeps in its exchanges", false, 3},
                                           FirmwareThreadRow{"BeepsWhileTheCyclerIsAsked",
                                                             "beeps in its exchanges while the cycler is asked",
                                                             false, 3, true}),
                         [](const auto& info) { return std::string(info.param.id); });

} // namespace
