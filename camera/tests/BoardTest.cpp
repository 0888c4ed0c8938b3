// The digital I/O controller against the simulated board, on the clock.
#include "CameraFixture.h"

#include "CcdLink.h"
#include "DigitalIOController.h"
#include "SimulatedInstrument.h"

#include <gtest/gtest.h>

using cameratest::MessageLog;
using Fault = orvex::sim::SimulatedDigitalIOBoard::Fault;
using Bytes = std::vector<uint8_t>;

namespace {

// Points the link at the fixture's simulated instrument, so a DigitalIOController built in a test
// talks to the board that Board() gives access to. The tests then compare three things: the
// controller's result, the bytes the board got, and the time that passed on the fixture's clock.
// The base SetUp has to run first because the transport is taken from m_instrument.
class BoardTest : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        orvex::ccdlink::SetTransport(m_instrument->Controller());
    }
    std::string WriteFirmware(const std::string& name, const std::string& text)
    {
        const auto path = Base() / name;
        cameratest::WriteAll(path, text);
        return path.string();
    }
    // The host's bytes since the last call.
    Bytes Written()
    {
        // Reading also clears, so each expectation lists only the bytes sent since the one before
        // it.
        Bytes out = Board().Written();
        Board().ClearWritten();
        return out;
    }
};

// An Intel HEX data record of 43 characters: the colon and 21 bytes as hex pairs. The end record
// below has 11. The character totals in the download tests are sums of these two lengths.
const std::string kLine43 = ":10000000000102030405060708090A0B0C0D0E0F78";
const std::string kEnd = ":00000001FF";

// A normal command is two bytes: 0x00 has to be answered before the command byte goes out. That is
// why the silent board sees only {0x00} and the result is kNotIdle, while a wrong echo comes after
// both bytes were written.
TEST_F(BoardTest, CommandTable)
{
    struct Case {
        const char* name;
        Fault fault;
        // Polls until the board reports completion. The clock moves 100 ms for each: 1 poll takes
        // 100 ms, 4 take 400 ms.
        int polls;
        std::function<int(DigitalIOController&)> run;
        Bytes written;
        int result;
        long long elapsedMs; // on the clock, -1: not looked at
    };
    // These build the call for a row, so that the table can hold it before there is a controller
    // to run it on.
    auto shutter = [](bool open) { return [open](DigitalIOController& c) { return c.OpenShutter(open); }; };
    auto lamp = [](int state) { return [state](DigitalIOController& c) { return c.SetLamp(state); }; };
    // The time limits show in the last column: 5000 ms for a board that never gets idle, 1000 ms
    // for a bad echo, 1200 ms for a missing completion and 7200 ms when the command is homing. The
    // last row passes false as the third argument of SendCommand, and the leading 0x00 is not
    // sent.
    const std::vector<Case> cases = {
        {"shutter open", Fault::None, 1, shutter(true), {0x00, 0xC8}, 0, 100},
        {"shutter closed", Fault::None, 1, shutter(false), {0x00, 0xC0}, 0, -1},
        {"completion a little later", Fault::None, 4, shutter(true), {0x00, 0xC8}, 0, 400},
        {"lamp idle", Fault::None, 1, lamp(1), {0x00, 0x68}, 0, -1},
        {"lamp maximum", Fault::None, 1, lamp(2), {0x00, 0x70}, 0, -1},
        {"lamp state 7 is off", Fault::None, 1, lamp(7), {0x00, 0x60}, 0, -1},
        {"home", Fault::None, 1, [](DigitalIOController& c) { return c.Home(); }, {0x00, 0x08}, 0, -1},
        {"silent board", Fault::Silent, 1, shutter(true), {0x00}, DigitalIOController::kNotIdle, 5000},
        {"wrong echo", Fault::WrongEcho, 1, shutter(true), {0x00, 0xC8}, DigitalIOController::kNotIdle, 1000},
        {"echo 0xFF", Fault::DeadEcho, 1, shutter(true), {0x00, 0xC8}, DigitalIOController::kNoBoard, 1000},
        {"no completion", Fault::NoCompletion, 1, shutter(true), {0x00, 0xC8}, DigitalIOController::kNoCompletion,
         1200},
        {"homing never completes", Fault::NoCompletion, 1, [](DigitalIOController& c) { return c.Home(); },
         {0x00, 0x08}, DigitalIOController::kNoCompletion, 7200},
        {"download step without idle", Fault::DeadEcho, 1,
         [](DigitalIOController& c) { return c.SendCommand(0xF0, 0xF0, false, 0); }, {0xF0},
         DigitalIOController::kNoBoard, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The board is shared by all rows, so fault, poll count and byte log are set again for
        // each; otherwise a row would inherit the fault of the one before.
        Board().SetFault(c.fault);
        Board().SetCompletionPolls(c.polls);
        Board().ClearWritten();
        // A new controller per row starts with nothing recorded from earlier commands.
        DigitalIOController board;
        const auto start = m_clock.Elapsed();
        EXPECT_EQ(c.run(board), c.result);
        if (c.elapsedMs >= 0) {
            EXPECT_EQ((m_clock.Elapsed() - start).count(), c.elapsedMs);
        }
        EXPECT_EQ(Written(), c.written);
    }
}

// Before the first command lamp and filter are unknown (-1). Start opens and closes the shutter,
// homes the wheel and sets the lamp to 1, in that order, and each success is recorded.
TEST_F(BoardTest, RecordsOnlyWhatSucceeded)
{
    DigitalIOController board;
    EXPECT_EQ(board.GetLampState(), -1);
    EXPECT_EQ(board.GetFilterPosition(), -1);
    EXPECT_FALSE(board.IsReady());
    EXPECT_EQ(board.Start(), 0);
    EXPECT_EQ(Written(), Bytes({0x00, 0xC8, 0x00, 0xC0, 0x00, 0x08, 0x00, 0x68}));
    EXPECT_TRUE(board.IsReady());
    EXPECT_EQ(board.GetLampState(), 1);
    EXPECT_TRUE(board.IsLampOn());
    EXPECT_EQ(board.GetFilterPosition(), 0);
    EXPECT_FALSE(board.GetShutterState());
    EXPECT_EQ(Board().Lamp(), 1);
    EXPECT_EQ(Board().Wheel(), 0);

    // From here the commands are sent but not completed. The getters must still give the values
    // from Start: lamp 1, shutter closed, wheel at 0.
    Board().SetFault(Fault::NoCompletion);
    EXPECT_EQ(board.SetLamp(2), DigitalIOController::kNoCompletion);
    EXPECT_EQ(board.OpenShutter(true), DigitalIOController::kNoCompletion);
    EXPECT_EQ(board.MoveFilter(3, false), DigitalIOController::kNoCompletion);
    EXPECT_EQ(board.GetLampState(), 1);
    EXPECT_FALSE(board.GetShutterState());
    EXPECT_EQ(board.GetFilterPosition(), 0);
}

// A controller that has not homed yet sends 0x08 before its first move. Later moves send only
// their own byte, which grows by 8 per position: 0x98 for 2, 0xA8 for 4.
TEST_F(BoardTest, FilterMovesHomeFirstOnce)
{
    DigitalIOController board;
    EXPECT_EQ(board.MoveFilter(2, false), 0);
    EXPECT_EQ(Written(), Bytes({0x00, 0x08, 0x00, 0x98}));
    EXPECT_EQ(board.GetFilterPosition(), 2);
    EXPECT_EQ(board.MoveFilter(7, true), 0);
    EXPECT_EQ(Written(), Bytes({0x00, 0x80})) << "homed: no second homing; 7 is the generic move";
    EXPECT_EQ(board.GetFilterPosition(), 7);
    EXPECT_EQ(board.MoveFilter(4, false), 0);
    EXPECT_EQ(Written(), Bytes({0x00, 0xA8}));
    EXPECT_EQ(Board().Wheel(), 4);

    // A homing that fails is the move's answer, and nothing moves.
    DigitalIOController other;
    // The second controller has no position yet, although the first one has already homed the same
    // board, so it homes again. Only the homing bytes may appear; a move byte after them would
    // mean that the failure was ignored.
    Board().SetFault(Fault::NoCompletion);
    EXPECT_EQ(other.MoveFilter(1, false), DigitalIOController::kNoCompletion);
    EXPECT_EQ(Written(), Bytes({0x00, 0x08}));
    EXPECT_EQ(other.GetFilterPosition(), -1);
}

TEST_F(BoardTest, SkipLeavesTheBoardAloneButTheVersionQuery)
{
    // Stored before the controller is built. IsReady is then true without Start, unlike in the
    // test of the records above.
    cameratest::SetMachineDWORD("Skip Digital I/O", 1);
    DigitalIOController board;
    EXPECT_TRUE(board.IsReady());
    EXPECT_EQ(board.Start(), 0);
    EXPECT_EQ(board.OpenShutter(true), 0);
    EXPECT_EQ(board.SetLamp(2), 0);
    EXPECT_EQ(board.MoveFilter(3, false), 0);
    // The calls report success and the shutter and lamp are recorded as asked, yet no byte has
    // reached the board.
    EXPECT_EQ(Written(), Bytes());
    EXPECT_TRUE(board.GetShutterState());
    EXPECT_EQ(board.GetLampState(), 2);
    EXPECT_EQ(board.GetFilterPosition(), 0) << "homing recorded, the move not";

    Board().SetVersion(9);
    unsigned char version = 0;
    EXPECT_EQ(board.GetVersion(&version), 0);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(Written(), Bytes({0x00, 0x28}));
}

TEST_F(BoardTest, VersionQuery)
{
    DigitalIOController board;
    Board().SetVersion(12);
    // A marker value that the board is not set to answer, so the checks show that GetVersion
    // really wrote to the variable.
    unsigned char version = 0xEE;
    EXPECT_EQ(board.GetVersion(&version), 0);
    EXPECT_EQ(version, 12);
    // Version 0 can't be told from no answer: the query waits the full 5000 ms, gives
    // kNoCompletion and leaves 0 in the variable.
    Board().SetVersion(0);
    version = 0xEE;
    const auto start = m_clock.Elapsed();
    EXPECT_EQ(board.GetVersion(&version), DigitalIOController::kNoCompletion);
    EXPECT_EQ(version, 0);
    EXPECT_EQ((m_clock.Elapsed() - start).count(), 5000);
    Board().SetFault(Fault::Silent);
    // OpenShutter answers kNotIdle on a silent board; the version query gives kNoCompletion for
    // the same condition.
    EXPECT_EQ(board.GetVersion(&version), DigitalIOController::kNoCompletion) << "never idle";
}

// Turns pairs into the messages a window receives. Code 4 carries the number of characters to
// send, 2 comes once per character taken, and 3 ends the download with 0 for success or 1 for
// failure.
std::vector<MessageLog::Message> Progress(std::vector<std::pair<WPARAM, LPARAM>> list)
{
    std::vector<MessageLog::Message> out;
    for (auto [w, l] : list)
        out.push_back({WM_FIRMWARE_PROGRESS, w, l});
    return out;
}

TEST_F(BoardTest, DownloadCountsAndSendsEveryCharacter)
{
    MessageLog window({WM_FIRMWARE_PROGRESS});
    DigitalIOController board;
    const std::string file = WriteFirmware("K4QD12.hex", kLine43 + "\r\n" + kLine43 + "\r\n" + kEnd + "\r\n");
    EXPECT_TRUE(board.DownloadFirmware(file, window.GetSafeHwnd()));
    // 43 + 43 + 11 = 97 characters. Line ends are neither counted nor sent, as the received text
    // below shows too.
    std::vector<std::pair<WPARAM, LPARAM>> expected = {{4, 97}};
    expected.insert(expected.end(), 97, {2, 0});
    expected.push_back({3, 0});
    EXPECT_EQ(window.Take(), Progress(expected));
    EXPECT_EQ(Board().Received(), kLine43 + kLine43 + kEnd);
    EXPECT_EQ(Board().Downloads(), 1);
    const Bytes written = Written();
    // Only the frame around the download is compared here; the characters in between are covered
    // by Received().
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), Bytes({0xF0, 0xF1, 0xF3, 0xF2}));
    EXPECT_EQ(Bytes(written.end() - 4, written.end()), Bytes({0xF6, 0x00, 0x00, 0x08})) << "then the wheel homes";
    EXPECT_TRUE(Beeps().empty());
}

TEST_F(BoardTest, DownloadThatDoesNotEnd)
{
    struct Case {
        const char* name;
        std::string file;
        // A function and not a value, because it has to act on the board after the loop has
        // replaced the instrument.
        std::function<void()> fault;
        std::vector<std::pair<WPARAM, LPARAM>> expected; // besides the per-character units
        int units; // -1: the file is refused before the board hears of it
        bool beeps;
    };
    auto none = [] {};
    // With one data line and the end record the total is 43 + 11 = 54. A refusal at character 43,
    // the last of its line, ends the download after 42 units. A refusal at character 5 costs only
    // that unit, so 53 are reported and the download succeeds. An empty first line is found only
    // after the total was announced, hence {4, 54} with no units. Files without an end record fail
    // with {3, 1} alone.
    const std::vector<Case> cases = {
        // No end record: no download at all.
        {"86 characters", kLine43 + "\r\n" + kLine43 + "\r\n", none, {{3, 1}}, -1, false},
        {"0xF2 after a line", kLine43 + "\r\n" + kLine43 + "\r\n" + kEnd + "\r\n",
         [this] { Board().RefuseAtCharacter(43); }, {{4, 97}, {3, 1}}, 42, false},
        // Only a line's last character decides.
        {"acknowledgement not 0x00", kLine43 + "\r\n" + kEnd + "\r\n", [this] { Board().AcknowledgeWith(43, 0xF2); },
         {{4, 54}, {3, 1}}, 42, false},
        {"refused mid-line, then taken", kLine43 + "\r\n" + kEnd, [this] { Board().RefuseAtCharacter(5); },
         {{4, 54}, {3, 0}}, 53, false},
        {"empty file", "", none, {{3, 1}}, -1, false},
        {"empty first line", "\r\n" + kLine43 + "\r\n" + kEnd + "\r\n", none, {{4, 54}, {3, 1}}, 0, false},
        {"line feeds only", kEnd + "\n", none, {{4, 11}, {3, 0}}, 11, false},
        {"no line end", kEnd, none, {{4, 11}, {3, 0}}, 11, false},
        {"a 5000-character line", std::string(5000, 'A'), none, {{3, 1}}, -1, false},
        {"binary", std::string("\x01\x02\0\x7f\xfe", 5) + "\n", none, {{3, 1}}, -1, false},
        {"silent board", kEnd, [this] { Board().SetFault(Fault::Silent); }, {{4, 11}, {3, 1}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new instrument, so a refusal set for one can't reach the next. The
        // transport must follow it, or the controller would still talk to the old one.
        m_instrument = std::make_shared<orvex::sim::SimulatedInstrument>();
        orvex::ccdlink::SetTransport(m_instrument->Controller());
        m_presenter.Clear();
        c.fault();
        MessageLog window({WM_FIRMWARE_PROGRESS});
        DigitalIOController board;
        // The return value has to agree with the closing message: true exactly when its second
        // number is 0.
        EXPECT_EQ(board.DownloadFirmware(WriteFirmware("f.hex", c.file), window.GetSafeHwnd()),
                  c.expected.back().second == 0);
        std::vector<std::pair<WPARAM, LPARAM>> expected = c.expected;
        // Puts the per-character units between the opening and the closing message. Rows with -1
        // have only the closing one and are used as they stand.
        if (c.units >= 0) {
            expected = {c.expected.front()};
            expected.insert(expected.end(), size_t(c.units), {2, 0});
            expected.push_back(c.expected.back());
        }
        EXPECT_EQ(window.Take(), Progress(expected));
        if (c.units < 0) {
            EXPECT_EQ(Written(), Bytes()) << "the board is not put into download mode";
        }
        const auto beeps = Beeps();
        EXPECT_EQ(!beeps.empty(), c.beeps);
        for (const auto& b : beeps)
            EXPECT_EQ(std::make_pair(b.a, b.b), std::make_pair(100, 100));
    }
}

TEST_F(BoardTest, DownloadWithoutAFile)
{
    MessageLog window({WM_FIRMWARE_PROGRESS});
    DigitalIOController board;
    EXPECT_FALSE(board.DownloadFirmware("", window.GetSafeHwnd()));
    EXPECT_FALSE(board.DownloadFirmware((Base() / "missing.hex").string(), window.GetSafeHwnd()));
    // One failure message for the empty name and one for the missing file, with no total before
    // either.
    EXPECT_EQ(window.Take(), Progress({{3, 1}, {3, 1}}));
    EXPECT_EQ(Written(), Bytes()) << "the board is not put into download mode";
    // Without a window the download runs and reports nothing.
    EXPECT_FALSE(board.DownloadFirmware(WriteFirmware("e.hex", kEnd + "\r\n"), nullptr));
    // The result above is false even though the end record alone is a complete file. The board's
    // count is what shows that the download ran.
    EXPECT_EQ(Board().Downloads(), 1);
}

} // namespace
