// Mask files, the ROI calibration that makes them from a calibration plate
// image, and the image statistics of the diagnostics dialogs.
#include "MartenManager.h"

#include "AOIList.h"
#include "CMNTiffImage.h"
#include "CameraCommandWorker.h"
#include "Histogram.h"
#include "MartenInternal.h"
#include "Presenter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using orvex::camera::detail::kCaption;

namespace {

CString MaskPath(int wells, const char* format, int filter)
{
    char name[64];
    std::snprintf(name, sizeof name, format, wells);
    CString file = name;
    std::snprintf(name, sizeof name, "%d%s", filter, ".aoi");
    file += name;
    CString path;
    AppendPath(path, GetMaskFolder(), file);
    return path;
}

bool Exists(const CString& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

CString MartenManager::GenerateIntermediateMaskFilePath(int filter) { return MaskPath(m_nWells, "MK_%dI", filter); }
CString MartenManager::GenerateFailedMaskFilePath(int filter) { return MaskPath(m_nWells, "~MK_%dR", filter); }

void MartenManager::SavePlateMask(CString& path, PlateMask* mask, int filter)
{
    if (path.empty() || (Exists(path) && !orvex::util::IsWritable(path))) {
        const CString text = "ROI Mask File:\n" + path +
                             "\nDoes not have Write Permission.\nChange file attribute from read-only and try again.";
        ShowMessageBox(nullptr, text.c_str(), kCaption, orvex::mb::ICONSTOP | orvex::mb::OK);
        return;
    }
    PlateMask* stored = mask ? mask : GetMask(filter);
    if (stored)
        WriteMaskFile(path, *stored); // beside the file, then renamed over it
}

long MartenManager::UpdateMask(int filter)
{
    if (filter < 0 || filter > 4)
        return 0;
    CString intermediate = GenerateIntermediateMaskFilePath(filter);
    _loadPlateMask(intermediate, m_pMasks[filter]);
    CString path = GenerateMaskFilePath(filter);
    if (m_pMasks[filter])
        SavePlateMask(path, m_pMasks[filter].get(), filter);
    for (int f = 0; f < 4; ++f)
        m_bMaskLoaded[f] = LoadMask(GenerateMaskFilePath(f), f);
    return 0;
}

// ---- ROI calibration ----

long MartenManager::Calibrate(int filter, bool flip, int expectedWells, const CMNRect* inset, const char* tiffPath)
{
    if (!m_pImage || filter < 0 || filter > 4)
        return 0;
    if (tiffPath && *tiffPath) {
        // Read aside first: a file that is no plate image leaves the
        // current one as it was.
        CKTC_Image loaded;
        int32_t cols = 0, rows = 0;
        uint16_t kind = 0;
        if (!loaded.ReadTiff(tiffPath, true))
            return 0;
        loaded.GetDimensions(cols, rows, kind);
        if (cols != 640 || rows != 240 || kind != 2)
            return 0;
        *m_pImage = loaded;
    } else {
        if (!m_pWorker)
            return 0;
        const auto* pixels = reinterpret_cast<const uint16_t*>(m_pWorker->GetFrameBuffer());
        if (!m_pImage->SetPixels16(std::span<const uint16_t>(pixels, size_t(240) * 640), 240, 640, flip))
            return 0;
        m_pImage->WriteTiff(m_strCalTiffPath);
    }
    m_pImage->ApplyNeighbourhoodFilter(10);
    return _calibrateHelper(filter, expectedWells, inset);
}

long MartenManager::_calibrateHelper(int filter, int expectedWells, const CMNRect* inset)
{
    long result = 0;
    Histogram histogram;
    m_pImage->m_bTrueOtsuROI = IsTrueOtsuROI();
    if (!m_pImage->ThresholdWithHistogram(&histogram, 14, nullptr, 0, false, false, false))
        return 0;
    uint32_t largest = 0, smallest = 0, occupied = 0, binOfLargest = 0, binOfSmallest = 0;
    uint64_t total = 0, below = 0, from = 0;
    histogram.GetCalibrationStats(&largest, &smallest, &occupied, &total, &binOfLargest, &binOfSmallest, 250, &below,
                                  &from);
    uint32_t threshold = 0;
    HistogramPeak lower, upper;
    if (!histogram.FindThreshold(threshold, lower, upper))
        return 0;
    const auto clip16 = [](uint32_t v) { return uint16_t(std::min<uint32_t>(v, 0xFFFF)); };
    const uint16_t background = clip16(lower.pairs[0].bin), wellLevel = clip16(upper.pairs[0].bin);
    if (!PreQualifyImageForCalibrateHelper(background, wellLevel, clip16(threshold)))
        return 0;
    auto mask = std::make_unique<PlateMask>();
    long wells = m_pImage->FindWellObjects(threshold, 50, 150, true, mask.get(), 0, 4, 0, 4, true, -1, true, false,
                                           true, 1, true);
    mask->SetParameters(int16_t(threshold), 1, int16_t(background), int16_t(wellLevel), 0, 0);
    if (inset)
        wells -= m_pImage->RemoveObjectsOutside(inset, mask.get());
    result = wells;
    CString target;
    if (wells == expectedWells) {
        target = GenerateIntermediateMaskFilePath(filter);
        ::unlink(target.c_str());
        mask->SortIntoWellOrder();
    } else {
        target = GenerateFailedMaskFilePath(filter);
        ::unlink(target.c_str());
    }
    SavePlateMask(target, mask.get(), filter);
    mask.reset();
    if (LoadMask(target, filter)) {
        CString image = m_strCalTiffPath;
        LoadImageA(image);
    }
    return result;
}

bool MartenManager::PreQualifyImageForCalibrateHelper(unsigned short background, unsigned short wellLevel,
                                                      unsigned short threshold)
{
    const CString causes = CString("(1) Low exposure\n") + "(2) Missing calibration plate\n" +
                           "(3) Lamp is off or burned out\n" + "(4) Shutter is closed\n\n";
    const CString recommendation = CString("It is recommended that you use a better image for calibration.\n\n") +
                                   "Would you like to perform the calibration with the current image ?";
    const unsigned short least = uint16_t(unsigned(threshold * 1.3));
    if (wellLevel <= 3750 && threshold > 500 && wellLevel > 1000 && background <= 500 && wellLevel >= least)
        return threshold > 300;
    if (threshold < 300) {
        const CString text = "Image exposure is too low for valid calibration, possible causes:\n" + causes +
                             "The calibration process will not continue with the current image.\n\n" +
                             "Please increase the exposure time and try again.";
        ShowMessageBox(nullptr, text.c_str(), kCaption, orvex::mb::ICONSTOP | orvex::mb::OK);
        return false;
    }
    if (wellLevel > 3750) {
        ShowMessageBox(nullptr,
                       "The image is over exposed and cannot be used to calibrate the instrument.\n"
                       "Please reduce the exposure time and try again.\n\n",
                       kCaption, orvex::mb::ICONWARNING | orvex::mb::OK);
        return false;
    }
    CString text;
    if (wellLevel < least)
        text = "Image quality has poor resolution of the wells,\n" + recommendation;
    else if (background > 500)
        text = "The image has a high background, which may be due to a light leak,\n" + recommendation;
    else
        text = "Image exposure is too low for a good calibration, possible causes:\n" + causes + recommendation;
    const int answer = ShowMessageBox(nullptr, text.c_str(), kCaption, orvex::mb::ICONWARNING | orvex::mb::YESNO);
    return answer == orvex::IDYES && threshold > 300;
}

// ---- image statistics ----

bool MartenManager::GetUniformityStats(int filter, CString& minWell, long& minValue, CString& maxWell, long& maxValue)
{
    ExtractObjects(filter);
    const int rows = GetPlateRows(), cols = GetPlateCols();
    std::vector<double> table(size_t(rows) * size_t(cols), 0.0);
    std::copy_n(m_pWellValues.begin(), std::min(table.size(), m_pWellValues.size()), table.begin());
    CString path;
    AppendPath(path, m_strUserCSVDir, "uniformity.csv");
    WriteDoubleTableCSV(path, table.data(), rows, cols);
    double largest = -1.0, smallest = -1.0;
    int largestAt = -1, smallestAt = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int w = r * cols + c;
            if (w >= m_nWells)
                continue;
            const double v = table[size_t(w)];
            if (v > largest) {
                largest = v;
                largestAt = w;
            }
            if (smallest == -1.0 || v < smallest) {
                smallest = v;
                smallestAt = w;
            }
        }
    bool result = false;
    if (largest != -1.0 && smallest != -1.0)
        result = std::fabs(largest / smallest) <= 2.0;
    maxValue = orvex::camera::TruncateToInt32(largest);
    minValue = orvex::camera::TruncateToInt32(smallest);
    // Rows past "P" take the plate's well-label rule (Q to Z, then AA...).
    const auto label = [this](int well) {
        CString text = FormatWellLabel(size_t(well), size_t(m_nWells));
        text.erase(0, text.find_first_not_of(' '));
        return text;
    };
    if (largestAt >= 0 && smallestAt >= 0) {
        maxWell = label(largestAt);
        minWell = label(smallestAt);
    } else {
        maxWell = minWell = "error";
    }
    return result;
}

bool MartenManager::RunCCDStats(int exposure, double* mean, double* stdDev, double* minimum, double* maximum,
                                long* zeroCount, long*, long* pixelCount, int* histogram, int histogramBins,
                                int binWidth)
{
    if (!AcquireImage(exposure, 0, GetNumSnapshots(), 0))
        return false;
    int32_t cols = 0, rows = 0;
    uint16_t kind = 0;
    m_pImage->GetDimensions(cols, rows, kind);
    RegionStatsResult stats;
    bool result = false;
    if (m_pImage->GetRegionStats(CMNRect{0, 0, cols - 1, rows - 1}, 10, 250, 4095, true, stats)) {
        result = true;
        if (mean)
            *mean = stats.mean;
        if (stdDev)
            *stdDev = stats.standardDeviation;
        if (minimum)
            *minimum = double(stats.minimum);
        if (maximum)
            *maximum = double(stats.maximum);
        if (zeroCount)
            *zeroCount = long(stats.zeroCount);
        if (pixelCount)
            *pixelCount = long(stats.usedCount);
    }
    if (histogram && histogramBins == 10) {
        std::fill(histogram, histogram + 10, 0);
        if (binWidth > 0)
            for (uint16_t v : m_pImage->Pixels16()) {
                const int bin = int(v) / binWidth;
                if (bin < 10)
                    ++histogram[bin];
            }
    }
    return result;
}

void MartenManager::GetSaturationStats(int filter, std::vector<int>& flags, long& value)
{
    flags.assign(size_t(m_nWells), 0);
    PlateMask* mask = GetMask(filter);
    if (!mask || !m_pImage || m_nWells == 0)
        return;
    std::vector<double> values(size_t(m_nWells), 0.0);
    if (!mask->ComputeSaturationStats(m_pImage.get(), values, false, 0))
        return;
    for (int w = 0; w < m_nWells; ++w) {
        const double v = values[size_t(w)];
        flags[size_t(w)] = v > 0.8 * 4095 ? 1 : v > 0.3 * 4095 ? 2 : 0;
    }
    value = orvex::camera::TruncateToInt32(values.back());
}

bool MartenManager::CalculateMedianMode(int filter, long& median, long& mode, long& minimum, long& maximum)
{
    PlateMask* mask = GetMask(filter);
    if (!mask || !m_pImage)
        return false;
    std::vector<uint32_t> bins(65535, 0);
    const bool ok = mask->ComputeMedianMode(m_pImage.get(), size_t(m_nWells), bins, 0);
    uint64_t total = 0;
    long first = -1, last = -1, modeBin = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        total += bins[i];
        if (bins[i]) {
            if (first < 0)
                first = long(i);
            last = long(i);
        }
        if (bins[i] > bins[size_t(modeBin)])
            modeBin = long(i);
    }
    mode = modeBin;
    minimum = first;
    maximum = last;
    uint64_t running = 0;
    median = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        running += bins[i];
        if (total > 0 && running * 2 >= total) {
            median = long(i) - 1;
            break;
        }
    }
    return ok;
}
