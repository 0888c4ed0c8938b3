// The camera of the simulated instrument while the machine runs in
// simulation: no controller or board is started, yet the function test and
// the calibration dialog find a working camera. Lamp, shutter and filter
// wheel keep what they were last told, and an image is the plate in the
// simulated instrument as it shows under them at the exposure asked for.
// That plate is the ROI calibration plate, the same dye in every well: what
// Instrument > Calibrate takes its images of. The runs' readings are drawn
// apart, from their own documents or recorded files.
#pragma once

#include "FrameRenderer.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace orvex::camera {

class SimulatedCamera {
public:
    static constexpr int kRows = sim::FrameRenderer::kRows, kColumns = sim::FrameRenderer::kColumns;
    // The board firmware the simulated board reports.
    static constexpr unsigned char kBoardVersion = 12;

    SimulatedCamera();

    // As the board comes up: shutter closed, wheel home, lamp idle.
    void Start();

    // Board commands: 0, as a board that completed them answers.
    int OpenShutter(bool open);
    int MoveToFilter(int position);
    int Home();
    int SetLamp(int state);
    int GetVersion(unsigned char& version) const;

    int LampState() const;   // -1 until set, 0 off, 1 idle, 2 maximum
    bool ShutterOpen() const;
    int FilterPosition() const;

    // Takes an image (rows x columns); it stays the last image until the
    // next one.
    bool Acquire(int exposureMs);
    bool IsLastImageValid() const;
    std::vector<uint16_t> LastImage() const;

private:
    mutable std::mutex m_mutex;
    int m_lamp = -1, m_wheel = 0;
    bool m_shutter = false;
    bool m_valid = false;
    std::vector<uint16_t> m_image;
    sim::FrameRenderer m_renderer;
};

} // namespace orvex::camera
