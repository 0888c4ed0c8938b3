/*
 * Drives the in-memory controller through the same transport calls a host makes, then checks the
 * factory and the libusb back end. The simulator tests run in host order: open, vendor requests or
 * bulk reads, close. State set by one request decides how later ones answer, so the order of calls
 * within a test matters.
 */
#include "SimulatedController.h"

#include <gtest/gtest.h>

using orvex::usb::SimulatedController;

namespace {

// Builds the request type from the vendor bit 0x40 and the direction bit 0x80, giving 0xC0 for
// reads and 0x40 for writes.
int Vendor(SimulatedController& sim, bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
           uint16_t length)
{
    return sim.ControlTransfer(static_cast<uint8_t>((in ? 0x80 : 0) | 0x40), request, value, index, data, length, 100);
}

} // namespace

TEST(SimulatedController, TransfersNeedAnOpenHandle)
{
    SimulatedController sim;
    uint8_t v = 0;
    EXPECT_EQ(Vendor(sim, true, 0xB6, 0, 0x4015, &v, 1), orvex::usb::kErrorNoDevice);
    ASSERT_TRUE(sim.Open(nullptr));
    EXPECT_EQ(Vendor(sim, true, 0xB6, 0, 0x4015, &v, 1), 1);
    sim.Close();
    EXPECT_EQ(sim.OpenHandles(), 0);
}

TEST(SimulatedController, BootModeAnswersDescriptorsAndRamWritesThenReenumerates)
{
    SimulatedController sim(true);
    sim.SetReenumerationOpens(2);
    ASSERT_TRUE(sim.Open(nullptr));
    uint8_t device[18] = {};
    ASSERT_EQ(sim.ControlTransfer(0x80, 6, 0x0100, 0, device, 18, 100), 18);
    // Descriptor words are little-endian, so the low byte comes first.
    EXPECT_EQ(device[8] | device[9] << 8, 0x1209);
    EXPECT_EQ(device[10] | device[11] << 8, 0x0001);
    uint8_t v = 0;
    EXPECT_LT(Vendor(sim, true, 0xB6, 0, 0x4015, &v, 1), 0);
    uint8_t one = 1, zero = 0, code[3] = {1, 2, 3};
    // Register 0x7F92 takes 1 before the code bytes go to RAM and 0 after them; that release with
    // RAM written starts the re-enumeration.
    EXPECT_EQ(Vendor(sim, false, 0xA0, 0x7F92, 0, &one, 1), 1);
    EXPECT_EQ(Vendor(sim, false, 0xA0, 0x0100, 0, code, 3), 3);
    EXPECT_EQ(Vendor(sim, false, 0xA0, 0x7F92, 0, &zero, 1), 1);
    sim.Close();
    EXPECT_EQ(sim.Ram()[0x0101], 2);
    // The two refused opens use up the count of 2 set above; the third finds the firmware's
    // product id.
    EXPECT_FALSE(sim.Open(nullptr));
    EXPECT_FALSE(sim.Open(nullptr));
    ASSERT_TRUE(sim.Open(nullptr));
    ASSERT_EQ(sim.ControlTransfer(0x80, 6, 0x0100, 0, device, 18, 100), 18);
    EXPECT_EQ(device[10] | device[11] << 8, 0x0002);
    sim.Close();
}

TEST(SimulatedController, FrameStreamNeedsTheLastPieceRegister)
{
    SimulatedController sim;
    ASSERT_TRUE(sim.Open(nullptr));
    Vendor(sim, false, 0xB5, 0, 0x4017, nullptr, 0);
    std::vector<uint8_t> buffer(SimulatedController::kStreamBytes);
    const int first = SimulatedController::kStreamBytes - SimulatedController::kLastPieceBytes;
    EXPECT_EQ(sim.BulkTransfer(0x82, buffer.data(), first, 100), first);
    // The timed-out read must consume nothing: the retry after writing 8 to 0x4001 gets the same
    // final 1024 bytes.
    EXPECT_EQ(sim.BulkTransfer(0x82, buffer.data() + first, 1024, 100), orvex::usb::kErrorTimeout);
    Vendor(sim, false, 0xB5, 8, 0x4001, nullptr, 0);
    EXPECT_EQ(sim.BulkTransfer(0x82, buffer.data() + first, 1024, 100), 1024);
    const auto words = sim.StreamWords();
    ASSERT_EQ(words.size(), 189440u);
    // A step of 997 samples 191 words; the last, 189430, lies in the final piece, which starts at
    // word 188928.
    for (size_t i = 0; i < words.size(); i += 997)
        EXPECT_EQ(words[i], buffer[2 * i] | buffer[2 * i + 1] << 8) << i;
    sim.Close();
}

TEST(CreateTransport, SettingsChooseTheBackEnd)
{
    orvex::usb::ControllerSettings settings;
    settings.transport = "simulated";
    auto simulated = orvex::usb::CreateTransport(settings);
    auto* sim = dynamic_cast<SimulatedController*>(simulated.get());
    ASSERT_NE(sim, nullptr);
    EXPECT_FALSE(sim->InBootMode());
    settings.transport = "usb";
    EXPECT_EQ(dynamic_cast<SimulatedController*>(orvex::usb::CreateTransport(settings).get()), nullptr);
}

TEST(LibusbTransport, NoMatchingDeviceFailsWithAReason)
{
    orvex::usb::ControllerSettings settings;
    settings.productId = 0xFFFE; // no such controller on a test machine
    auto usb = orvex::usb::CreateLibusbTransport(settings);
    std::string reason;
    EXPECT_FALSE(usb->Open(&reason));
    EXPECT_FALSE(reason.empty());
    uint8_t byte = 0;
    EXPECT_EQ(usb->ControlTransfer(0xC0, 0xB6, 0, 0x4015, &byte, 1, 100), orvex::usb::kErrorNoDevice);
    EXPECT_EQ(usb->BulkTransfer(0x82, &byte, 1, 100), orvex::usb::kErrorNoDevice);
    // No open succeeded, so these calls only have to return.
    usb->Abort(0x82);
    usb->Close();
}
