/*
 * Runs the same cases over the Qt and termios links, with a real pseudo-terminal as the wire.
 * SetUp creates the pair and opens the link on its path, while the test plays the device through
 * the master descriptor. Cases that close the master set m_master to -1 so that TearDown does not
 * close it again. A second suite needs no pseudo-terminal and checks the error codes for paths
 * that can't be opened.
 */
#include "SerialLink.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

using namespace orvex::serial;

namespace {

// Both system back ends answer alike, so every case runs over each.
struct Backend {
    const char* name;
    // A factory and not a ready link, so each test starts with a fresh one.
    std::unique_ptr<ISerialLink> (*make)();
};
const Backend kBackends[] = {{"QtSerialPort", MakeSystemSerialLink}, {"Termios", MakeTermiosSerialLink}};
// Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
// underscores.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

// The system link on the far end of a pseudo-terminal, the test on its master.
class PtyLink : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (const int error = OpenPtyPair(m_master, m_path))
            GTEST_SKIP() << "no pseudo-terminals here: " << error;
        ASSERT_EQ(0, m_link->Open(m_path, 9600));
    }
    void TearDown() override
    {
        m_link->Close();
        // The master is still -1 when SetUp skipped, because TearDown runs even then.
        if (m_master >= 0)
            ::close(m_master);
    }
    // Polling first bounds each wait at 2000 ms, since the master itself is blocking. The result
    // is short after a timeout and may exceed count if more bytes were waiting.
    std::string MasterRead(size_t count)
    {
        std::string got;
        char buffer[256];
        while (got.size() < count) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    void MasterWrite(const std::string& bytes) { ASSERT_EQ(ssize_t(bytes.size()), ::write(m_master, bytes.data(), bytes.size())); }

    int m_master = -1;
    std::string m_path;
    std::unique_ptr<ISerialLink> m_link = GetParam().make();
};

TEST_P(PtyLink, BytesCrossRawInBothDirections)
{
    // Bytes a terminal would translate or act on pass unchanged.
    const std::string out = std::string("X\r\n\x03\x11\x13\xff", 7);
    ASSERT_EQ(0, m_link->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 2000));
    EXPECT_EQ(out, MasterRead(out.size()));

    // The explicit length keeps the zero byte; without it the string would end after three
    // characters. In a line-editing terminal 0x04 would mean end of file and 0x7f erase.
    MasterWrite(std::string("\r\n\x04\x00\x7f", 5));
    uint8_t in[5] = {};
    size_t received = 0;
    EXPECT_EQ(0, m_link->Read(in, 5, 2000, received));
    EXPECT_EQ(std::string("\r\n\x04\x00\x7f", 5), std::string(reinterpret_cast<char*>(in), received));
}

TEST_P(PtyLink, ShortReadGivesWhatCameAndPurgeDropsTheRest)
{
    MasterWrite("ab");
    uint8_t in[8] = {};
    size_t received = 0;
    // Eight bytes are asked for and two come, so the read ends at its 50 ms limit with success.
    EXPECT_EQ(0, m_link->Read(in, 8, 50, received));
    EXPECT_EQ(2u, received);
    MasterWrite("stale");
    ::usleep(20000);
    // By now the Qt link may have moved the bytes into its inbox, while the termios link leaves
    // them in the kernel's queue. Purge must empty either place.
    EXPECT_EQ(0, m_link->Purge());
    EXPECT_EQ(0, m_link->Read(in, 8, 0, received));
    EXPECT_EQ(0u, received);
}

TEST_P(PtyLink, ClosedMasterFailsReadsAndWrites)
{
    ::close(m_master);
    m_master = -1;
    uint8_t in[4] = {};
    size_t received = 0;
    // The hang-up itself must end the wait, and with no bytes received the error is reported.
    EXPECT_EQ(EIO, m_link->Read(in, 4, 5000, received));
    EXPECT_EQ(0u, received);
    const uint8_t out[1] = {1};
    EXPECT_NE(0, m_link->Write(out, 1, 2000));
}

TEST_P(PtyLink, SecondOpenerIsRefusedWhileTheFirstHoldsIt)
{
    auto other = GetParam().make();
    // The lock belongs to each separate open of the device, so it refuses a second link even
    // within one process.
    EXPECT_EQ(EBUSY, other->Open(m_path, 9600));
    m_link->Close();
    EXPECT_EQ(0, other->Open(m_path, 9600));
}

TEST_P(PtyLink, CallsFromSeveralThreadsShareOneLink)
{
    // The run thread waits for a reply while the user-interface thread
    // writes the request; the reply reaches the waiting reader.
    std::string got;
    std::thread reader([&] {
        uint8_t in[3] = {};
        size_t received = 0;
        // Waiting here must not hold up Write: if it did, the request would leave only after the
        // 5000 ms limit and no reply could arrive in time.
        EXPECT_EQ(0, m_link->Read(in, 3, 5000, received));
        got.assign(reinterpret_cast<char*>(in), received);
    });
    const uint8_t out[2] = {'h', 'i'};
    ASSERT_EQ(0, m_link->Write(out, 2, 2000));
    ASSERT_EQ("hi", MasterRead(2));
    MasterWrite("ok!");
    // The reader fills got without a lock, so it may be looked at only after the join.
    reader.join();
    EXPECT_EQ("ok!", got);
}

TEST_P(PtyLink, ReopensAfterTheDeviceWentAway)
{
    ::close(m_master);
    m_master = -1;
    uint8_t in[1] = {};
    size_t received = 0;
    EXPECT_EQ(EIO, m_link->Read(in, 1, 5000, received));
    // Needed before reopening: Open on a link that still holds its old device returns 0 without
    // trying the new path.
    m_link->Close();
    EXPECT_FALSE(m_link->IsOpen());
    ASSERT_EQ(0, OpenPtyPair(m_master, m_path));
    ASSERT_EQ(0, m_link->Open(m_path, 9600));
    MasterWrite("z");
    EXPECT_EQ(0, m_link->Read(in, 1, 2000, received));
    EXPECT_EQ(1u, received);
}

TEST_P(PtyLink, DtrIsRefusedOnALineWithoutModemSignals)
{
    EXPECT_NE(0, m_link->SetDtr(true));
    // The refusal leaves the link open and usable.
    EXPECT_TRUE(m_link->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Backends, PtyLink, ::testing::ValuesIn(kBackends), BackendName);

// A separate fixture without SetUp, so these cases run even where pseudo-terminals are
// unavailable.
class SystemSerialLink : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, SystemSerialLink, ::testing::ValuesIn(kBackends), BackendName);

TEST_P(SystemSerialLink, DevicesThatCannotBeOpened)
{
    orvex::testing::ScopedTempRoots roots;
    const std::string file = (roots.Base() / "plain").string();
    orvex::testing::WriteAll(file, "x");
    struct Case {
        std::string path;
        int error;
    };
    // The empty path is refused before any system call. A directory fails at open for read and
    // write, while the plain file opens and locks, then fails when its terminal settings are read.
    const Case cases[] = {{"", ENOENT}, {(roots.Base() / "missing").string(), ENOENT},
                          {roots.Base().string(), EISDIR}, {file, ENOTTY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto link = GetParam().make();
        EXPECT_EQ(c.error, link->Open(c.path, 9600));
        EXPECT_FALSE(link->IsOpen());
    }
}

} // namespace
