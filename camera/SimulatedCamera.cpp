/*
 * Keeps the state of a simulated board and draws images from it. Commands store lamp, shutter and
 * wheel, Acquire renders a frame from those values, and LastImage hands out the result. One mutex
 * guards this state, so commands and readers may run on different threads.
 */
#include "SimulatedCamera.h"

namespace orvex::camera {

SimulatedCamera::SimulatedCamera() { m_renderer.SetCalibrationPlate(true); }

// The last image and its valid flag survive a restart; only the board state is reset.
void SimulatedCamera::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutter = false;
    m_wheel = 0;
    m_lamp = 1;
}

int SimulatedCamera::OpenShutter(bool open)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutter = open;
    return 0;
}

int SimulatedCamera::MoveToFilter(int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The board has five positions; any other command leaves the wheel.
    if (position >= 0 && position <= 4)
        m_wheel = position;
    return 0;
}

int SimulatedCamera::Home()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wheel = 0;
    return 0;
}

int SimulatedCamera::SetLamp(int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The board's lamp byte: idle, maximum, and off for anything else.
    m_lamp = state == 1 || state == 2 ? state : 0;
    return 0;
}

int SimulatedCamera::GetVersion(unsigned char& version) const
{
    version = kBoardVersion;
    return 0;
}

int SimulatedCamera::LampState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lamp;
}

bool SimulatedCamera::ShutterOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shutter;
}

int SimulatedCamera::FilterPosition() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wheel;
}

bool SimulatedCamera::Acquire(int exposureMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sim::FrameRenderer::State state;
    state.filter = m_wheel;
    state.shutterOpen = m_shutter;
    // Maximum gives full light, idle a tenth of it, and off or a lamp not yet set (-1) none.
    state.lamp = m_lamp == 2 ? 1.0 : m_lamp == 1 ? 0.1 : 0.0;
    // The controller takes exposures of 0 to 65535 ms.
    const uint32_t exposure = uint32_t(exposureMs < 0 ? 0 : exposureMs > 65535 ? 65535 : exposureMs);
    // Rendered under the lock, so a command cannot change the state halfway and waits until the
    // frame is done. An exposure of 70000 is rendered as 65535 and -5 as 0.
    m_image = m_renderer.Render(exposure, state);
    m_valid = true;
    return true;
}

bool SimulatedCamera::IsLastImageValid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_valid;
}

// Returns a copy, which a later Acquire cannot alter; it is empty before the first image.
std::vector<uint16_t> SimulatedCamera::LastImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

} // namespace orvex::camera
