// The instrument without hardware: one simulated camera controller with the
// digital I/O board on its registers, and the start-up files the controller
// library reads.
#pragma once

#include "FrameRenderer.h"
#include "SimulatedController.h"
#include "SimulatedDigitalIOBoard.h"

#include <filesystem>
#include <memory>

namespace orvex::sim {

class SimulatedInstrument {
public:
    SimulatedInstrument();

    const std::shared_ptr<usb::SimulatedController>& Controller() const { return m_controller; }
    SimulatedDigitalIOBoard& Board() const { return *m_board; }
    // The controller's frames: the default plate under the board's wheel,
    // shutter and lamp.
    FrameRenderer& Renderer() const { return *m_renderer; }

    // Writes the controller's start-up files (empty "PixelRam", "ScanRam"
    // and "StartState") into folder, made when missing; false when they
    // cannot be written.
    static bool WriteStartupFiles(const std::filesystem::path& folder);

private:
    std::shared_ptr<usb::SimulatedController> m_controller;
    std::shared_ptr<SimulatedDigitalIOBoard> m_board;
    std::shared_ptr<FrameRenderer> m_renderer;
};

} // namespace orvex::sim
