// The simulated camera's frames: one spot per well at the plate geometry
// over bias and background, as bright as the well's dyes shine through the
// filter the board's wheel holds, for the exposure the host set and the
// lamp the board keeps. A closed shutter gives the dark frame.
#pragma once

#include "PlateModel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvex::sim {

class SimulatedDigitalIOBoard;

class FrameRenderer {
public:
    static constexpr int kRows = 240, kColumns = 640;
    static constexpr double kBias = 100.0;            // counts in every pixel
    static constexpr double kBackgroundPerMs = 0.02;  // plate background at full lamp
    static constexpr double kCountsPerMs = 0.9;       // a unit of dye at full lamp
    static constexpr double kCalibrationAmount = 1.25; // the calibration plate's dye, every filter
    static constexpr int kLimit = 4095;
    static constexpr double kReadNoise = 3.0, kLightNoise = 0.01;

    // Cycle and temperature of the block at the moment of a frame.
    using ThermalState = std::function<void(double& cycle, double& temperature)>;
    struct State {
        int filter = 0;
        double lamp = 1.0; // share of full light: 1 maximum, 0.1 idle, 0 off
        bool shutterOpen = true;
        double cycle = 0.0, temperature = 60.0;
    };
    struct Spot {
        double centreColumn, centreRow, radiusColumns, radiusRows;
    };

    explicit FrameRenderer(std::shared_ptr<const PlateModel> plate = std::make_shared<PlateModel>());

    void SetPlate(std::shared_ptr<const PlateModel> plate);
    std::shared_ptr<const PlateModel> Plate() const;
    // Without one: cycle 0 at 60.0 degrees.
    void SetThermalStateProvider(ThermalState provider);
    // The board whose wheel, shutter and lamp a frame follows (none: filter
    // 0, shutter open, full lamp).
    void SetBoard(std::shared_ptr<const SimulatedDigitalIOBoard> board);
    // The calibration plate: the same dye in every well; a blanked well
    // shows no spot.
    void SetCalibrationPlate(bool on);
    void SetBlankedWell(int well);

    State CurrentState() const;
    // The image as the camera manager holds it, rows x columns.
    std::vector<uint16_t> Render(uint32_t exposureMs) const;
    std::vector<uint16_t> Render(uint32_t exposureMs, const State& state) const;
    // The controller's full frame (lines x columns of the sensor).
    void Paint(uint32_t exposureMs, std::vector<uint16_t>& frame) const;

    static Spot SpotOf(int wells, int well);
    // A pixel's share of its spot's light: all of it inside the spot's
    // ellipse, falling linearly to none at kEdge times its radii.
    static double Profile(const Spot& spot, int row, int column);
    static constexpr double kEdge = 1.25;
    // A pixel of a well's spot before clipping.
    double SpotLevel(int well, uint32_t exposureMs, const State& state) const;
    double BackgroundLevel(uint32_t exposureMs, const State& state) const;
    // What extraction reports for a well without noise: the sum over the
    // pixels at least half as bright as the spot (the area a calibration
    // traces) of their clipped levels.
    double WellValue(int well, uint32_t exposureMs, const State& state) const;
    // The number of those pixels.
    static int WellPixels(int wells, int well);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const PlateModel> m_plate;
    ThermalState m_thermal;
    std::shared_ptr<const SimulatedDigitalIOBoard> m_board;
    bool m_calibration = false;
    int m_blanked = -1;
};

} // namespace orvex::sim
