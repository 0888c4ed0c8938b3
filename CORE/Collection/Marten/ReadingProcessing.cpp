/*
 * Turns the raw words of a well into corrected 16-bit values and reduces the three exposures of
 * each filter to one. ComputeWellValues fills three blocks of twelve: exposure times, normalised
 * values and final values, each indexed by 3 * filter + exposure. SetValues puts them into a
 * spectrum, one of the two selectors picks an exposure per filter, and KeepChosen drops the rest.
 * The registry settings that steer this and the log of the choices are here too.
 */
#include "ReadingProcessing.h"

#include "MartenUtility.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

uint16_t Clip16(double v)
{
    // Written as a negated test so that NaN also gives 0. Both limits come before the cast, which
    // is undefined for values out of range.
    if (!(v > 0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(v);
}

void KeepChosen(MartenSpectrum& spectrum, const int chosen[4])
{
    uint32_t* values = spectrum.GetValues();
    // The values are saved first because the fill wipes the slots they are picked from. With
    // choices 1, 2, 0, 2 the slots 25, 29, 30 and 35 move to 24 to 27.
    uint32_t saved[MartenSpectrum::kValueCount];
    std::copy(values, values + MartenSpectrum::kValueCount, saved);
    std::fill(values, values + MartenSpectrum::kValueCount, 0u);
    for (int f = 0; f < 4; ++f)
        values[24 + f] = saved[24 + 3 * f + chosen[f]];
    if (RegistryIsAutoExposureLogging())
        LogAutoExposureParams(spectrum.m_nFrame, spectrum.m_nWell, chosen[0], chosen[1], chosen[2], chosen[3]);
}

} // namespace

void SetValues(MartenSpectrum& spectrum, const uint16_t* values, int count)
{
    uint32_t* out = spectrum.GetValues();
    // Slots beyond the given count stay zero instead of keeping values from an earlier well.
    std::fill(out, out + spectrum.m_nCount, 0u);
    const int n = std::min(count, spectrum.m_nCount);
    for (int i = 0; i < n; ++i)
        out[i] = values[i];
}

// Takes the longest exposure that is not saturated, otherwise the shortest, otherwise the first.
// Times 100, 400 and 1600 with the last saturated give index 1. The comparisons are strict, so
// 400, 400, 100 without saturation has no single longest and gives index 2.
int ChooseExposure(const uint32_t exposures[3], const bool saturated[3])
{
    uint32_t masked[3];
    for (int i = 0; i < 3; ++i)
        masked[i] = saturated[i] ? 0 : exposures[i];
    for (int i = 0; i < 3; ++i)
        if (masked[i] > masked[(i + 1) % 3] && masked[i] > masked[(i + 2) % 3])
            return i;
    for (int i = 0; i < 3; ++i)
        if (exposures[i] < exposures[(i + 1) % 3] && exposures[i] < exposures[(i + 2) % 3])
            return i;
    return 0;
}

void SelectBestExposure(MartenSpectrum& spectrum)
{
    const uint32_t* values = spectrum.GetValues();
    const uint32_t bits = spectrum.m_nHeaderValue & 0xFFFFu;
    int chosen[4];
    for (int f = 0; f < 4; ++f) {
        bool saturated[3];
        for (int e = 0; e < 3; ++e)
            saturated[e] = (bits >> (3 * f + e)) & 1u;
        chosen[f] = ChooseExposure(values + 3 * f, saturated);
    }
    KeepChosen(spectrum, chosen);
}

// Follows the rule of ChooseExposure, but judges saturation by comparing raw words with the limit,
// and never picks an exposure time of zero.
void SelectBestExposureSimulated(MartenSpectrum& spectrum, uint32_t limit, const unsigned long* words, int count)
{
    const uint32_t* values = spectrum.GetValues();
    int chosen[4];
    for (int f = 0; f < 4; ++f) {
        uint32_t exposure[3], masked[3];
        unsigned long raw[3];
        for (int e = 0; e < 3; ++e) {
            const int s = 3 * f + e;
            exposure[e] = values[s];
            // A raw word that was not supplied counts as 0, which keeps its exposure from being
            // chosen as the longest.
            raw[e] = words && 12 + s < count ? words[12 + s] : 0;
            masked[e] = raw[e] > limit ? 0 : exposure[e];
        }
        chosen[f] = 0;
        bool found = false;
        for (int e = 0; e < 3 && !found; ++e) {
            if (raw[e] > 0 && raw[e] <= limit && exposure[e] != 0 && exposure[e] > masked[(e + 1) % 3] &&
                exposure[e] > masked[(e + 2) % 3]) {
                chosen[f] = e;
                found = true;
            }
        }
        for (int e = 0; e < 3 && !found; ++e) {
            if (exposure[e] != 0 && exposure[e] < exposure[(e + 1) % 3] && exposure[e] < exposure[(e + 2) % 3]) {
                chosen[f] = e;
                found = true;
            }
        }
    }
    KeepChosen(spectrum, chosen);
}

// Subtracts the bias, scales to the virtual exposure, then subtracts the slope. Raw 3100, bias
// 100, exposure 500, virtual exposure 1000 and slope 20 give 3000, then 6000, then 5980.
void ComputeWellValues(const unsigned long* words, const WellCalibration calibration[4], double virtualExposure,
                       uint16_t values[36], bool pureDyeLog, int wellIndex)
{
    if (pureDyeLog && wellIndex == 0) {
        WriteAnalysisLog(false, "Pure Dye Data");
        WriteAnalysisLog(false, "well,filter,Exposure,dye,water,dye-water");
    }
    for (int f = 0; f < 4; ++f) {
        for (int e = 0; e < 3; ++e) {
            const int s = 3 * f + e;
            const unsigned long exposure = words[s];
            const double corrected = static_cast<double>(static_cast<uint32_t>(words[12 + s])) - calibration[f].bias;
            double normalised = corrected, final = 0;
            // An exposure time of 0 cannot be divided by: the normalised value stays at raw minus
            // bias and the final value is 0.
            if (exposure > 0) {
                normalised = virtualExposure * corrected / static_cast<double>(exposure);
                final = normalised - calibration[f].slope;
                if (pureDyeLog)
                    WriteAnalysisLog(false, "%d,%d,%d,%.1f,%.1f,%.1f", wellIndex, f, e, normalised,
                                     calibration[f].slope, final);
            }
            values[s] = static_cast<uint16_t>(std::min<unsigned long>(exposure, 65535));
            // Held to 16 bits like the final values: a wrapped background
            // value would read as a bright one.
            values[12 + s] = Clip16(std::trunc(normalised));
            values[24 + s] = Clip16(final);
        }
    }
}

bool RegistryIsBKGDCorrectRunData()
{
    return ReadRegistryDWORD(true, "BKGD Correct Run Data", 0) != 0;
}

bool RegistryIsAutoExposureLogging()
{
    return ReadRegistryDWORD(false, "Auto Exposure Logging", 0) != 0;
}

uint32_t RegistryGetSimSatLimit()
{
    // Read as signed, so a stored value of 0x80000000 or more falls back to the default, while
    // 3000000 is cut to 2000000.
    const auto v = static_cast<int32_t>(ReadRegistryDWORD(false, "SimSatLimit", 730000));
    if (v < 0)
        return 730000;
    return v > 2000000 ? 2000000u : static_cast<uint32_t>(v);
}

uint32_t RegistryGetReadDeltaBeforeEndHold()
{
    return ReadRegistryDWORD(true, "Read Delta Before End Hold", 5000);
}

void LogAutoExposureParams(int reading, int well, int index0, int index1, int index2, int index3)
{
    CString path;
    AppendPath(path, GetSystemLogsFolder(), "LogAutoExposureParams.csv");
    std::error_code ec;
    // Does not follow links, so a symbolic link is not a regular file here and is not written
    // through.
    const auto status = std::filesystem::symlink_status(path, ec);
    const bool exists = std::filesystem::exists(status);
    // A folder in its place, or a file that may not be written, is left alone.
    if (exists && (!std::filesystem::is_regular_file(status) || !orvex::util::IsWritable(path)))
        return;
    // The run's first record starts the file afresh.
    const bool fresh = !exists || (reading == 0 && well == 1);
    // Binary mode keeps the written line ends as they are instead of expanding them again.
    FILE* file = std::fopen(path.c_str(), fresh ? "wb" : "ab");
    if (!file)
        return;
    if (fresh)
        std::fputs("Version 2 : CTS Filter Order\r\n"
                   "Automatic Exposure Index Selection Parameters for Each Filter\r\n"
                   "Cycle/Reading (ones based), Well Number (ones based), Filter A, Filter B, Filter C, Filter D\r\n",
                   file);
    // The indices go out in reverse to match the header: the Filter A column holds index3. The
    // reading counts from 0 and gets 1 added, while the well already counts from 1.
    std::fprintf(file, "%d,%d,%d,%d,%d,%d\r\n", reading + 1, well, index3, index2, index1, index0);
    std::fclose(file);
}
