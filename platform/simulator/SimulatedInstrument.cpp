/*
 * Wires the simulated parts together: the controller's register traffic goes to the board, and its
 * frames come from a renderer that is given the same board.
 */
#include "SimulatedInstrument.h"

#include <fstream>

namespace orvex::sim {

SimulatedInstrument::SimulatedInstrument()
    : m_controller(std::make_shared<usb::SimulatedController>(false)),
      m_board(std::make_shared<SimulatedDigitalIOBoard>()), m_renderer(std::make_shared<FrameRenderer>())
{
    SimulatedDigitalIOBoard::Attach(m_board, *m_controller);
    m_renderer->SetBoard(m_board);
    // Held weakly, so a controller kept beyond the instrument leaves its frames unpainted.
    std::weak_ptr<FrameRenderer> renderer = m_renderer;
    m_controller->SetFramePainter([renderer](uint32_t exposureMs, std::vector<uint16_t>& frame) {
        if (auto r = renderer.lock())
            r->Paint(exposureMs, frame);
    });
}

bool SimulatedInstrument::WriteStartupFiles(const std::filesystem::path& folder)
{
    // Never checked: if the folder cannot be made, opening the first file fails and reports it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const char* name : {"PixelRam", "ScanRam", "StartState"}) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
    }
    return true;
}

} // namespace orvex::sim
