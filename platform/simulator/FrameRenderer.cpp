/*
 * Turns the plate model, the board's filter, shutter and lamp, and the block's cycle and
 * temperature into 12-bit camera frames. The setters store these sources under one mutex, and
 * CurrentState samples them into a State that the level functions then take as an argument. Render
 * fills the image with background and read noise, then paints each well's spot from a cached
 * footprint scaled by SpotLevel. Paint places that image, mirrored, in the full sensor frame.
 * WellValue sums the same levels without noise, which gives the figure a reading of the frame can
 * be compared with.
 */
#include "FrameRenderer.h"

#include "SimulatedController.h"
#include "SimulatedDigitalIOBoard.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvex::sim {

namespace {

// Where the manager's image lies on the sensor: full-frame columns 57 to
// 696 mirrored, lines 2 to 241.
constexpr int kFirstLine = 2, kLastColumn = 696;

// Fixed-pattern noise of a pixel, a standard normal from its place (the
// same in every frame, so readings repeat).
double PixelNoise(int row, int column, int which)
{
    // The three inputs occupy separate bits: a column below 640 shifted by 8 ends well under bit
    // 32, where the row begins, and the low byte is left for which. Each pixel and noise kind
    // therefore starts its own sequence.
    uint64_t x = (uint64_t(row) << 32) ^ (uint64_t(column) << 8) ^ uint64_t(which) ^ 0x243F6A8885A308D3ull;
    auto next = [&x] {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // The shift keeps 53 bits, as many as a double holds exactly, and the factor is 2 to the
        // power -53, so the result lies in [0, 1).
        return double((z ^ (z >> 31)) >> 11) * (1.0 / 9007199254740992.0);
    };
    // A zero draw would make the logarithm infinite; the floor also limits the deviate to about
    // 7.4 either way.
    const double u1 = std::max(next(), 1e-12), u2 = next();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// The plate's area on the image.
constexpr double kLeft = 24.0, kRight = 616.0, kTop = 14.0, kBottom = 226.0;

} // namespace

FrameRenderer::FrameRenderer(std::shared_ptr<const PlateModel> plate) : m_plate(std::move(plate)) {}

void FrameRenderer::SetPlate(std::shared_ptr<const PlateModel> plate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plate = std::move(plate);
}

std::shared_ptr<const PlateModel> FrameRenderer::Plate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plate;
}

void FrameRenderer::SetThermalStateProvider(ThermalState provider)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thermal = std::move(provider);
}

void FrameRenderer::SetBoard(std::shared_ptr<const SimulatedDigitalIOBoard> board)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_board = std::move(board);
}

void FrameRenderer::SetCalibrationPlate(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calibration = on;
}

void FrameRenderer::SetBlankedWell(int well)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blanked = well;
}

// The provider and the board are copied under the lock but called after it is released, so a
// provider may call back into the renderer without deadlock.
FrameRenderer::State FrameRenderer::CurrentState() const
{
    State state;
    ThermalState thermal;
    std::shared_ptr<const SimulatedDigitalIOBoard> board;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thermal = m_thermal;
        board = m_board;
    }
    if (board) {
        // A negative wheel position counts as filter 0, while positions above 3 pass through and
        // SpotLevel treats them as dark.
        state.filter = std::max(board->Wheel(), 0);
        state.shutterOpen = board->ShutterOpen();
        const int lamp = board->Lamp();
        state.lamp = lamp == 2 ? 1.0 : lamp == 1 ? 0.1 : 0.0;
    }
    if (thermal)
        thermal(state.cycle, state.temperature);
    return state;
}

// With 96 wells the pitch is 592 / 12 = 49.33 columns by 212 / 8 = 26.5 rows, so well 0 is centred
// at column 48.67, row 27.25, with radii 14.8 and 7.95. Light ends at 1.25 x 0.3 = 0.375 of a
// pitch, short of halfway to the next well.
FrameRenderer::Spot FrameRenderer::SpotOf(int wells, int well)
{
    const int columns = wells == 384 ? 24 : wells == 1536 ? 48 : 12;
    const int rows = wells == 384 ? 16 : wells == 1536 ? 32 : 8;
    const double pitchX = (kRight - kLeft) / columns, pitchY = (kBottom - kTop) / rows;
    const int r = well / columns, c = well % columns;
    return {kLeft + pitchX * (c + 0.5), kTop + pitchY * (r + 0.5), 0.3 * pitchX, 0.3 * pitchY};
}

// Rho is the distance from the centre in units of the radii. At 1.2 the share is (1.25 - 1.2) /
// 0.25 = 0.2, and it reaches one half at 1.125.
double FrameRenderer::Profile(const Spot& spot, int row, int column)
{
    const double x = (column - spot.centreColumn) / spot.radiusColumns;
    const double y = (row - spot.centreRow) / spot.radiusRows;
    const double rho = std::sqrt(x * x + y * y);
    return rho <= 1.0 ? 1.0 : rho >= kEdge ? 0.0 : (kEdge - rho) / (kEdge - 1.0);
}

double FrameRenderer::BackgroundLevel(uint32_t exposureMs, const State& state) const
{
    if (!state.shutterOpen)
        return kBias;
    return kBias + kBackgroundPerMs * exposureMs * state.lamp;
}

// The result includes the background, so callers subtract it to get the light alone. For the
// calibration plate at 500 ms and full lamp the background is 100 + 10 = 110 and the spot adds
// 1.25 x 0.9 x 500 = 562.5, giving 672.5.
double FrameRenderer::SpotLevel(int well, uint32_t exposureMs, const State& state) const
{
    std::shared_ptr<const PlateModel> plate;
    bool calibration;
    int blanked;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        plate = m_plate;
        calibration = m_calibration;
        blanked = m_blanked;
    }
    const double background = BackgroundLevel(exposureMs, state);
    // These cases return exactly the background, so the spot's light comes out as zero and the
    // well cannot be told from its surroundings.
    if (!state.shutterOpen || well == blanked || state.filter > 3)
        return background;
    const double amount =
        calibration ? kCalibrationAmount : plate->Signal(well, state.filter, state.cycle, state.temperature);
    return background + amount * kCountsPerMs * exposureMs * state.lamp;
}

namespace {
// Visits the box around the spot, cut to the image, and passes on only shares of at least one
// half. WellValue and WellPixels both go through here, so sum and count cover the same pixels.
template <class Each>
void ForEachWellPixel(const FrameRenderer::Spot& spot, Each each)
{
    const double edge = FrameRenderer::kEdge;
    const int top = std::max(0, int(std::floor(spot.centreRow - edge * spot.radiusRows)));
    const int bottom = std::min(FrameRenderer::kRows - 1, int(std::ceil(spot.centreRow + edge * spot.radiusRows)));
    const int left = std::max(0, int(std::floor(spot.centreColumn - edge * spot.radiusColumns)));
    const int right =
        std::min(FrameRenderer::kColumns - 1, int(std::ceil(spot.centreColumn + edge * spot.radiusColumns)));
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (const double share = FrameRenderer::Profile(spot, r, c); share >= 0.5)
                each(share);
}
} // namespace

double FrameRenderer::WellValue(int well, uint32_t exposureMs, const State& state) const
{
    const int wells = Plate()->Wells();
    const double background = BackgroundLevel(exposureMs, state);
    const double light = SpotLevel(well, exposureMs, state) - background;
    double sum = 0.0;
    ForEachWellPixel(SpotOf(wells, well), [&](double share) {
        // The limit applies to each pixel before summing, as in a saturated frame; clipping the
        // total instead would overstate bright wells.
        sum += std::min(background + share * light, double(kLimit));
    });
    return sum;
}

int FrameRenderer::WellPixels(int wells, int well)
{
    int n = 0;
    ForEachWellPixel(SpotOf(wells, well), [&](double) { ++n; });
    return n;
}

std::vector<uint16_t> FrameRenderer::Render(uint32_t exposureMs) const { return Render(exposureMs, CurrentState()); }

namespace {

// The fixed pattern of every pixel, worked out once: its read noise in
// counts and its share of a spot's light noise (a standard normal). A frame
// then costs little more than writing its pixels.
struct NoiseField {
    std::vector<double> read, light;
};

// The static is built on the first call, which C++ makes thread-safe, and is only read afterwards.
// Its row-major index must match the one used for the image and the footprints.
const NoiseField& Noise()
{
    static const NoiseField field = [] {
        NoiseField f;
        f.read.resize(size_t(FrameRenderer::kRows) * FrameRenderer::kColumns);
        f.light.resize(f.read.size());
        for (int r = 0; r < FrameRenderer::kRows; ++r)
            for (int c = 0; c < FrameRenderer::kColumns; ++c) {
                const size_t i = size_t(r) * FrameRenderer::kColumns + size_t(c);
                f.read[i] = FrameRenderer::kReadNoise * PixelNoise(r, c, 0);
                f.light[i] = PixelNoise(r, c, 1);
            }
        return f;
    }();
    return field;
}

// The pixels a plate geometry's spots light, each with its share of the
// spot's light, in the order they are painted (a later well over an earlier
// one where their edges meet).
struct SpotPixel {
    uint32_t index;
    double share;
};
struct Footprint {
    std::vector<SpotPixel> pixels;
    std::vector<uint32_t> ends; // one past each well's last pixel
};

// Footprints depend only on the well count, so each is built once and kept. The lock covers the
// building too, so concurrent first calls do not duplicate it; the result is const and can be read
// without the lock.
std::shared_ptr<const Footprint> FootprintOf(int wells)
{
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const Footprint>> known;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = known[wells];
    if (!slot) {
        auto f = std::make_shared<Footprint>();
        for (int w = 0; w < wells; ++w) {
            const FrameRenderer::Spot spot = FrameRenderer::SpotOf(wells, w);
            const double edge = FrameRenderer::kEdge;
            const int top = std::max(0, int(std::floor(spot.centreRow - edge * spot.radiusRows)));
            const int bottom =
                std::min(FrameRenderer::kRows - 1, int(std::ceil(spot.centreRow + edge * spot.radiusRows)));
            const int left = std::max(0, int(std::floor(spot.centreColumn - edge * spot.radiusColumns)));
            const int right =
                std::min(FrameRenderer::kColumns - 1, int(std::ceil(spot.centreColumn + edge * spot.radiusColumns)));
            for (int r = top; r <= bottom; ++r)
                for (int c = left; c <= right; ++c)
                    if (const double share = FrameRenderer::Profile(spot, r, c); share > 0.0)
                        f->pixels.push_back({uint32_t(r * FrameRenderer::kColumns + c), share});
            // Pushed even if a well lit no pixel, so that ends has one entry per well and Render
            // can index it by well.
            f->ends.push_back(uint32_t(f->pixels.size()));
        }
        slot = std::move(f);
    }
    return slot;
}

} // namespace

std::vector<uint16_t> FrameRenderer::Render(uint32_t exposureMs, const State& state) const
{
    const auto clip = [](double v) { return uint16_t(std::clamp(std::round(v), 0.0, double(kLimit))); };
    // Read noise of a few counts everywhere, and 1 % of a spot's light.
    const NoiseField& noise = Noise();
    const double background = BackgroundLevel(exposureMs, state);
    std::vector<uint16_t> image(size_t(kRows) * kColumns);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = clip(background + noise.read[i]);
    const int wells = Plate()->Wells();
    const std::shared_ptr<const Footprint> footprint = FootprintOf(wells);
    uint32_t first = 0;
    for (int w = 0; w < wells; ++w) {
        const double light = SpotLevel(w, exposureMs, state) - background;
        const uint32_t end = footprint->ends[size_t(w)];
        for (uint32_t p = first; p < end; ++p) {
            const SpotPixel& px = footprint->pixels[p];
            const double spotLight = px.share * light;
            // Overwrites the background pixel instead of adding to it, so background and read
            // noise enter once and rounding and clipping happen once, on the full sum.
            image[px.index] =
                clip(background + spotLight + noise.read[px.index] + kLightNoise * spotLight * noise.light[px.index]);
        }
        first = end;
    }
    return image;
}

// The state is sampled once for the whole frame. Pixels outside the image window hold the plain
// bias without noise, whatever the lamp does.
void FrameRenderer::Paint(uint32_t exposureMs, std::vector<uint16_t>& frame) const
{
    constexpr int columns = usb::SimulatedController::kFrameColumns, lines = usb::SimulatedController::kFrameLines;
    const State state = CurrentState();
    const std::vector<uint16_t> image = Render(exposureMs, state);
    frame.assign(size_t(columns) * lines, uint16_t(kBias));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            frame[size_t(r + kFirstLine) * columns + size_t(kLastColumn - c)] = image[size_t(r) * kColumns + size_t(c)];
}

} // namespace orvex::sim
