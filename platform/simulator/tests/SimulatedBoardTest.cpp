// The digital I/O board's side of its protocol.
#include "SimulatedDigitalIOBoard.h"
#include "SimulatedInstrument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using orvex::sim::SimulatedDigitalIOBoard;
using Fault = SimulatedDigitalIOBoard::Fault;

namespace {

// Writes one byte, then reads n times.
std::vector<uint8_t> Exchange(SimulatedDigitalIOBoard& board, uint8_t byte, int reads)
{
    // The number of reads decides how far a command gets: the first fetches the echo, and a
    // command read only once is left uncompleted.
    board.OnWrite(byte);
    std::vector<uint8_t> got;
    for (int i = 0; i < reads; ++i)
        got.push_back(board.OnRead());
    return got;
}

} // namespace

TEST(SimulatedBoard, CommandsEchoThenComplete)
{
    struct Case {
        uint8_t byte;
        int polls;
        Fault fault;
        std::vector<uint8_t> reads;
    };
    // A completed command answers its echo plus one, so 0xC8 ends in 0xC9, and with 3 polls 0x08
    // repeats its echo until the third read after the first. 0x00 has no such ending, and 0x28
    // returns a value instead of an echo. Without completion the echo simply goes on.
    const std::vector<Case> cases = {
        {0x00, 1, Fault::None, {0x00, 0x00}},
        {0xC8, 1, Fault::None, {0xC8, 0xC9, 0xC9}},
        {0x08, 3, Fault::None, {0x08, 0x08, 0x08, 0x09}},
        {0x28, 1, Fault::None, {12, 12}},
        {0xC8, 1, Fault::Silent, {0xFF, 0xFF}},
        {0x00, 1, Fault::Silent, {0xFF}},
        {0xC8, 1, Fault::WrongEcho, {0xD8, 0xD8}},
        {0xC8, 1, Fault::DeadEcho, {0xFF, 0xFF}},
        {0x70, 1, Fault::NoCompletion, {0x70, 0x70, 0x70, 0x70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte));
        // A fresh board for each case, so no fault or half finished command carries over.
        SimulatedDigitalIOBoard board;
        board.SetCompletionPolls(c.polls);
        board.SetFault(c.fault);
        EXPECT_EQ(Exchange(board, c.byte, int(c.reads.size())), c.reads);
    }
}

TEST(SimulatedBoard, KeepsWheelShutterAndLamp)
{
    SimulatedDigitalIOBoard board;
    // Until commands have completed, wheel and lamp read -1 for not known.
    EXPECT_EQ(board.Wheel(), -1);
    EXPECT_FALSE(board.Homed());
    EXPECT_EQ(board.Lamp(), -1);
    // Two reads each, echo and completion, because a command takes effect only once completed.
    Exchange(board, 0x08, 2);
    Exchange(board, 0xA0, 2);
    Exchange(board, 0xC8, 2);
    Exchange(board, 0x70, 2);
    EXPECT_TRUE(board.Homed());
    EXPECT_EQ(board.Wheel(), 3);
    EXPECT_TRUE(board.ShutterOpen());
    EXPECT_EQ(board.Lamp(), 2);
    // The generic move and an echo never completed change nothing.
    Exchange(board, 0x80, 2);
    // Read only once, so this command stays at its echo and the shutter remains open.
    Exchange(board, 0xC0, 1);
    EXPECT_EQ(board.Wheel(), 3);
    EXPECT_TRUE(board.ShutterOpen());
}

TEST(SimulatedBoard, DownloadModeAcknowledgesEachCharacterAndEnds)
{
    SimulatedDigitalIOBoard board;
    // These three steps alone do not enter the mode; 0xF2 must follow them. Each is answered by
    // its own value twice, not by a completion.
    for (uint8_t step : {0xF0, 0xF1, 0xF3})
        EXPECT_EQ(Exchange(board, step, 2), std::vector<uint8_t>({step, step}));
    EXPECT_FALSE(board.InDownloadMode());
    EXPECT_EQ(Exchange(board, 0xF2, 2), std::vector<uint8_t>({0xF2, 0xF2}));
    EXPECT_TRUE(board.InDownloadMode());

    // Two Intel HEX records, the second being the end-of-file record that tells the board the file
    // is complete.
    const std::string file = ":0100000001FE:00000001FF";
    for (char c : file) {
        EXPECT_EQ(Exchange(board, uint8_t(c), 1), std::vector<uint8_t>({uint8_t(c)}));
        // After each character's echo, a written 0x00 fetches two bytes, both 0 when all is well.
        EXPECT_EQ(Exchange(board, 0x00, 2), std::vector<uint8_t>({0x00, 0x00})) << "acknowledgement and state";
    }
    EXPECT_EQ(board.Received(), file);
    // Read without a write before it: the board announces 0xF6 by itself, and writing 0xF6 back
    // ends the mode.
    EXPECT_EQ(board.OnRead(), 0xF6) << "the whole file is there";
    EXPECT_EQ(Exchange(board, 0xF6, 1), std::vector<uint8_t>({0x00}));
    EXPECT_FALSE(board.InDownloadMode());
    EXPECT_EQ(board.Downloads(), 1);
    EXPECT_EQ(Exchange(board, 0xC8, 2), std::vector<uint8_t>({0xC8, 0xC9})) << "back at work";
}

TEST(SimulatedBoard, DownloadFaults)
{
    SimulatedDigitalIOBoard board;
    // Characters count from 1, so the refusal falls on '0' and the odd acknowledgement on the last
    // '1' of ":01".
    board.RefuseAtCharacter(2);
    board.AcknowledgeWith(3, 0x55);
    for (uint8_t step : {0xF0, 0xF1, 0xF3, 0xF2})
        Exchange(board, step, 2);
    std::vector<uint8_t> states;
    for (char c : std::string(":01")) {
        Exchange(board, uint8_t(c), 1);
        const auto got = Exchange(board, 0x00, 2);
        states.push_back(got[0]);
        states.push_back(got[1]);
    }
    // In pairs of acknowledgement and state: the refusal shows as 0xF2 in the second pair's state,
    // 0x55 as the third pair's acknowledgement. The refusal does not last, as the third state is 0
    // again.
    EXPECT_EQ(states, std::vector<uint8_t>({0x00, 0x00, 0x00, 0xF2, 0x55, 0x00}));
    // Out of order steps do not enter the mode.
    SimulatedDigitalIOBoard other;
    // The same four steps as above with 0xF1 and 0xF3 swapped.
    for (uint8_t step : {0xF0, 0xF3, 0xF1, 0xF2})
        Exchange(other, step, 2);
    EXPECT_FALSE(other.InDownloadMode());
}

TEST(SimulatedBoard, InstrumentCarriesTheBoardOnTheControllerRegisters)
{
    orvex::sim::SimulatedInstrument instrument;
    auto& controller = *instrument.Controller();
    ASSERT_TRUE(controller.Open(nullptr));
    // 0x40 and 0xC0 are USB vendor requests to and from the device: the byte to write travels in
    // the value field, the byte read comes back in the buffer.
    auto write = [&](uint8_t b) { return controller.ControlTransfer(0x40, 0xB5, b, 0x4012, nullptr, 0, 1000); };
    auto read = [&] {
        // Filled beforehand with a value the test never expects, so a transfer that leaves the
        // buffer alone cannot pass for an answer.
        uint8_t b = 0xAA;
        EXPECT_EQ(controller.ControlTransfer(0xC0, 0xB6, 0, 0x4015, &b, 1, 1000), 1);
        return b;
    };
    write(0xC8);
    EXPECT_EQ(read(), 0xC8);
    EXPECT_EQ(read(), 0xC9);
    EXPECT_TRUE(instrument.Board().ShutterOpen());
    controller.Close();

    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("simstart-" + std::to_string(::getpid()));
    ASSERT_TRUE(orvex::sim::SimulatedInstrument::WriteStartupFiles(folder));
    for (const char* name : {"PixelRam", "ScanRam", "StartState"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
        EXPECT_EQ(std::filesystem::file_size(folder / name), 0u);
    }
    std::filesystem::remove_all(folder);
}
