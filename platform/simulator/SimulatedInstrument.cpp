#include "SimulatedInstrument.h"

#include <fstream>

namespace orvex::sim {

SimulatedInstrument::SimulatedInstrument()
    : m_controller(std::make_shared<usb::SimulatedController>(false)),
      m_board(std::make_shared<SimulatedDigitalIOBoard>())
{
    SimulatedDigitalIOBoard::Attach(m_board, *m_controller);
}

bool SimulatedInstrument::WriteStartupFiles(const std::filesystem::path& folder)
{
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
