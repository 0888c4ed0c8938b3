/*
 * Runs the control's firmware download against the in-memory cycler and checks it from three
 * sides: the progress and texts gathered in m_progress and m_messages, the requests the device
 * recorded, and the image it ended up holding. A download test writes its file to a temporary
 * directory, sets a device fault beforehand if it wants one, then downloads and reads the results.
 * The last two tests cover the revision number taken from file names and version texts, and the
 * comparison of a file with the cycler.
 */
#include "FirmwareImage.h"
#include "TestSupport.h"
#include "Z500Bench.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvex::testing;
using Fault = Z500Device::Fault;

namespace {

constexpr size_t kBoot = kFirmwareBoot, kAppl = kFirmwareAppl, kBoth = kFirmwareBoth;

std::vector<uint8_t> Image(size_t size, bool bootSumRight = true, bool imageSumRight = true)
{
    return FirmwareImage(size, bootSumRight, imageSumRight);
}

using Progress = ProgressMessage;

class Z500Firmware : public Z500Bench {
protected:
    // The bytes travel in a std::string built from iterators, so the zero bytes of an image are
    // kept. A name used again gives the same path, which the table of bad files relies on.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_roots.Base() / name).string();
        WriteAll(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // No result is checked here: the tests judge the outcome by the progress and the messages,
    // which must be complete when DownloadFirmware returns.
    void Download(const std::string& path)
    {
        m_control.SetFirmwareFile(path, nullptr);
        m_control.DownloadFirmware();
    }
    // Counts over everything the device has received since the test began, repeats included, so a
    // packet sent four times counts as four.
    int Requests(uint16_t id) const
    {
        const auto ids = m_device.RequestIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }

    ScopedTempRoots m_roots;
};

TEST_F(Z500Firmware, BootBlockGoesInThirtyTwoPacketsThroughTheBootLoader)
{
    const auto image = Image(kBoot);
    // The block count reported is size / 512 + 1: 16384 / 512 is 32, which gives 33, and the byte
    // figure is that count times 512, not the file's size.
    Download(Put("tecZ500_2_27_00Z2_appl.bin", image));
    std::vector<Progress> expected = {{true, 20, 0}, {true, 14, 33}, {true, 15, 33 * 512}, {true, 16, 512},
                                      {false, 21, 0}, {false, 22, 0}, {false, 23, 0}};
    // One message per 512-byte packet, and 32 * 512 is the whole 16384-byte boot block.
    expected.insert(expected.end(), 32, Progress{false, 12, 0});
    expected.push_back({false, 24, 11});
    expected.push_back({false, 13, 0});
    EXPECT_EQ(expected, m_progress);
    EXPECT_EQ(image, m_device.Firmware());
    EXPECT_EQ(1, Requests(TC_ENTER_BOOT));
    EXPECT_EQ(1, Requests(TC_ERASE_WITH_BOOT));
    // The download has to leave the boot loader again and initialise the restarted cycler, or the
    // control could not be used afterwards.
    EXPECT_FALSE(m_device.InBootMode());
    EXPECT_TRUE(m_control.IsInitialized());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(Z500Firmware, ApplicationImageErasesWithoutTheBootBlock)
{
    const auto image = Image(kAppl);
    Download(Put("appl.bin", image));
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ((Progress{false, 13, 0}), m_progress.back());
    // The size selects the erase request: an image without a boot block must not erase the one in
    // the cycler.
    EXPECT_EQ(1, Requests(TC_ERASE_APPLICATION));
    EXPECT_EQ(0, Requests(TC_ERASE_WITH_BOOT));
    EXPECT_EQ(image, m_device.Firmware());
}

TEST_F(Z500Firmware, ResentPacketRepeatsItsNumber)
{
    const auto image = Image(kBoot);
    m_device.SetFault(Fault::Silence, 1, TC_FIRMWARE_PACKET);
    Download(Put("boot.bin", image));
    // Seven messages come before the packets, four with true and three with false, so index 7 is
    // the first packet's failed try and index 8 its successful repeat.
    EXPECT_EQ((Progress{false, 18, 0}), m_progress[7]);
    EXPECT_EQ((Progress{false, 12, 0}), m_progress[8]);
    EXPECT_EQ((Progress{false, 13, 0}), m_progress.back());
    std::vector<uint32_t> packets;
    const auto ids = m_device.RequestIds();
    const auto sequences = m_device.RequestSequences();
    // Ids and sequences are parallel lists, so one index finds the number a packet was sent with.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == TC_FIRMWARE_PACKET)
            packets.push_back(sequences[i]);
    ASSERT_GE(packets.size(), 3u);
    // The repeat carries the number of the lost packet, and only the next packet moves on by one.
    EXPECT_EQ(packets[0], packets[1]);
    EXPECT_EQ(packets[1] + 1, packets[2]);
    EXPECT_EQ(image, m_device.Firmware());
    EXPECT_TRUE(Logged("_resend_firmware_packet"));
}

// The cycler never took the packet: its image is not whole, and the
// download says so even though the cycler restarts.
TEST_F(Z500Firmware, PacketThatFailsFourTimesEndsTheLoopAsAFailure)
{
    m_device.SetFault(Fault::Silence, 4, TC_FIRMWARE_PACKET);
    Download(Put("boot.bin", Image(kBoot)));
    EXPECT_EQ(4, Requests(TC_FIRMWARE_PACKET));
    // The last six messages are the four tries, numbered 0 to 3, and the two closing ones. The 24
    // message carries 11 after a good download too; it is the 11 in the final 13 message, 0 on
    // success, that tells the failure.
    const std::vector<Progress> tail(m_progress.end() - 6, m_progress.end());
    EXPECT_EQ((std::vector<Progress>{{false, 18, 0}, {false, 18, 1}, {false, 18, 2}, {false, 18, 3}, {false, 24, 11},
                                     {false, 13, 11}}),
              tail);
}

TEST_F(Z500Firmware, EraseThatNeverAnswersEndsBeforeAnyPacket)
{
    // Three silent replies use up all the tries of the erase, and no packet may follow a flash
    // that was not erased.
    m_device.SetFault(Fault::Silence, 3, TC_ERASE_WITH_BOOT);
    Download(Put("boot.bin", Image(kBoot)));
    EXPECT_EQ(3, Requests(TC_ERASE_WITH_BOOT));
    EXPECT_EQ(0, Requests(TC_FIRMWARE_PACKET));
    EXPECT_EQ((Progress{false, 13, 11}), m_progress.back());
}

TEST_F(Z500Firmware, BadFilesAreRefusedBeforeTheCyclerIsTouched)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int count;
    };
    std::vector<uint8_t> noMagic = Image(kBoot);
    noMagic[0] = 'X';
    // Bytes 4 to 7 hold the boot length with the low byte first: 00 40 00 00 is 16384, and 0x41 in
    // byte 5 makes it 16640.
    std::vector<uint8_t> wrongBootLength = Image(kBoth);
    wrongBootLength[5] = 0x41;
    // A wrong boot sum in the full image is written before the image sum is taken over it, so
    // there the image sum still matches and the boot sum alone is at fault.
    const Case cases[] = {
        {"image sum wrong", Image(kBoth, true, false), 1025},
        {"boot sum wrong", Image(kBoth, false, true), 1025},
        {"boot block sum wrong", Image(kBoot, false), 33},
        {"no Z500", noMagic, 33},
        {"boot length not 16384", wrongBootLength, 1025},
        {"empty", {}, 1},
        {"odd size", std::vector<uint8_t>(1000, 0), 2},
        {"10 MB", std::vector<uint8_t>(10 * 1024 * 1024, 0), 20481},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives through the whole table, so both lists are emptied for each row.
        m_progress.clear();
        m_messages.clear();
        Download(Put("fw.bin", c.bytes));
        EXPECT_EQ((std::vector<std::string>{"FW file is invalid, cannot continue.\nPlease select valid file"}),
                  m_messages);
        // The file is measured before it is judged, so even refused files report their blocks:
        // 1000 bytes give 1000 / 512 + 1 = 2 and 1024, an empty file gives 1 and 512.
        EXPECT_EQ((std::vector<Progress>{{true, 20, 0}, {true, 14, c.count}, {true, 15, c.count * 512}, {true, 16, 512},
                                         {false, 13, 11}}),
                  m_progress);
    }
    // Nothing resets the device between rows, so these zeros hold for all the files above.
    EXPECT_EQ(0, Requests(TC_ENTER_BOOT));
    EXPECT_EQ(0, Requests(TC_FIRMWARE_PACKET));
}

TEST_F(Z500Firmware, MissingFileOrPath)
{
    Download((m_roots.Base() / "none.bin").string());
    EXPECT_EQ((std::vector<std::string>{"Firmware file does not exist, cannot continue."}), m_messages);
    EXPECT_TRUE(m_progress.empty());
    Download("");
    // The missing file left no progress, so this one message comes from the empty path alone.
    EXPECT_EQ((std::vector<Progress>{{false, 13, 11}}), m_progress);
    // Root can read a file whatever its mode, so the denied case can only be shown as another
    // user.
    if (::geteuid() != 0) {
        const std::string locked = Put("locked.bin", Image(kBoot));
        ::chmod(locked.c_str(), 0);
        m_messages.clear();
        Download(locked);
        EXPECT_EQ((std::vector<std::string>{"Access to firmware denied, cannot continue."}), m_messages);
    }
    EXPECT_TRUE(m_device.RequestIds().empty());
}

TEST(Z500Revision, FileNamesAndVersionTexts)
{
    // The letter and digit at the end make the number: Y counts from 0 and Z from 10, so Y6 is 6
    // and Z2 is 12. Another prefix, another version such as 2.26, or no version at all gives 0.
    EXPECT_EQ(12, TCZ500Control::FileRevision("/fw/tecZ500_2_27_00Z2_appl.bin"));
    EXPECT_EQ(12, TCZ500Control::FileRevision("/fw/TECZ500_2_27_00Z2_APPL.BIN"));
    EXPECT_EQ(6, TCZ500Control::FileRevision("tecZ500_2_27_00Y6_appl.bin"));
    EXPECT_EQ(0, TCZ500Control::FileRevision("/fw/firmware_2_27_00Z2.bin"));
    EXPECT_EQ(0, TCZ500Control::FileRevision("/fw/tecZ500"));
    EXPECT_EQ(9, TCZ500Control::VersionRevision("2.27.00Y9"));
    EXPECT_EQ(13, TCZ500Control::VersionRevision("2.27.00Z3 extra"));
    EXPECT_EQ(0, TCZ500Control::VersionRevision("2.26.00Z3"));
    EXPECT_EQ(0, TCZ500Control::VersionRevision(""));
}

TEST_F(Z500Bench, FileNewerThanTheCyclersFirmware)
{
    m_device.SetVersion("2.27.00Y9");
    // The result is the sign of file against cycler: 12 against 9 gives 1, 9 against 9 gives 0, 6
    // against 9 gives -1.
    EXPECT_EQ(1, m_control.CompareFirmwareVersion("tecZ500_2_27_00Z2_appl.bin"));
    EXPECT_EQ(0, m_control.CompareFirmwareVersion("tecZ500_2_27_00Y9_appl.bin"));
    EXPECT_EQ(-1, m_control.CompareFirmwareVersion("tecZ500_2_27_00Y6_appl.bin"));
    EXPECT_EQ("2.27.00Y9", m_control.GetVersionText());
}

} // namespace
