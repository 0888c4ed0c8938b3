// Lists of areas of interest with their calibration parameters, the plate
// mask of one filter, and the mask files (".aoi") that keep them.
#pragma once

#include "AOI.h"
#include "Archive.h"

#include <deque>
#include <functional>
#include <string>
#include <filesystem>
#include <memory>

class AOIList : public CArchiveObject {
public:
    static const ArchiveClass kClass;
    AOIList() = default;
    AOIList(const AOIList&) = delete;
    AOIList& operator=(const AOIList&) = delete;
    ~AOIList() override = default;
    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    void Serialize(CArchive& ar) override;

    // The list owns its AOIs; RemoveHead hands one back to the caller.
    void AddHead(std::unique_ptr<CMNImageAOI> aoi);
    void AddTail(std::unique_ptr<CMNImageAOI> aoi);
    std::unique_ptr<CMNImageAOI> RemoveHead();
    void RemoveAll() { m_List.clear(); }
    // Deletes the AOI at index.
    void RemoveAt(size_t index) { m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(index)); }
    size_t GetCount() const { return m_List.size(); }
    bool IsEmpty() const { return m_List.empty(); }
    CMNImageAOI* GetAt(size_t index) const { return m_List[index].get(); }

    void SetParameters(int16_t threshold, int32_t calibrationMark, int16_t lowerPeak, int16_t upperPeak,
                       int16_t spare1, int16_t spare2);
    // Takes every AOI of other, in order, and its parameters.
    void MoveFrom(AOIList& other);

    // Well order: rotation removed, rows top to bottom, each left to right.
    void SortIntoWellOrder(double* xPitch = nullptr, double* yPitch = nullptr);
    // Only on a sorted list (the answer); smallest positive gaps, 100000
    // when there is none.
    int32_t GetPitch(double* xPitch, double* yPitch) const;
    void FindReferenceWells(double& x1, double& y1, double& x2, double& y2) const;
    void Rotate(double x, double y, double angle);

    int16_t m_nThreshold = 12500;
    int16_t m_nLowerPeak = 5000;
    int16_t m_nUpperPeak = 20000;
    int16_t m_nSpare1 = 0;
    int16_t m_nSpare2 = 0;
    int32_t m_nSorted = 0;
    int32_t m_nRotated = 0;
    int32_t m_nCalibrationMark = 0;
    int32_t m_nFirstRow = 120000;
    int32_t m_nLastRow = 0;

private:
    std::deque<std::unique_ptr<CMNImageAOI>> m_List;
};

class CMNTiffImage;

// What the walks report besides their table; each pointer is optional.
struct WellWalkOutputs {
    uint32_t* firstRow = nullptr;
    uint32_t* lastRow = nullptr;
    int32_t* saturatedCount = nullptr;
    double* largestMean = nullptr;
};

class PlateMask : public AOIList {
public:
    static const ArchiveClass kClass;
    const ArchiveClass& GetArchiveClass() const override { return kClass; }

    // Each walk refuses (false, nothing computed) when the well count it is
    // given differs from the number of AOIs. window owns the alignment
    // warning (0: the desktop).
    bool ForEachWell(int mode, CMNTiffImage* image, std::span<double> table, bool markSaturated, intptr_t window,
                     const WellWalkOutputs& out = {});
    bool ComputeSaturationStats(CMNTiffImage* image, std::span<double> table, bool markSaturated, intptr_t window,
                                const WellWalkOutputs& out = {});
    bool ComputeMedianMode(CMNTiffImage* image, size_t wellCount, std::span<uint32_t> histogram, intptr_t window,
                           const WellWalkOutputs& out = {});
    bool ExtractWellValues(double scale, int mode, CMNTiffImage* image, std::span<double> values, size_t wellCount,
                           bool sumForSaturated, const WellWalkOutputs& out = {});
    bool ExtractWellIntensities(double scale, int mode, CMNTiffImage* image, std::span<double> values,
                                std::span<double> aboveCounts, size_t wellCount, const WellWalkOutputs& out = {});
    double GetMaxPixelCount() const;

private:
    template <typename PerWell>
    void Walk(CMNTiffImage* image, intptr_t window, bool warn, const WellWalkOutputs& out, PerWell perWell);
};

// " A1" for well 0 of 96; row letters beyond Z take a leading letter.
std::string FormatWellLabel(size_t well, size_t wellCount);

// The saturated-well alignment warning goes to this hook; the camera
// manager shows it, tests record it. Returns the previous hook.
using AlignmentWarningHook = std::function<void(intptr_t window, const std::string& text, const std::string& caption)>;
AlignmentWarningHook SetAlignmentWarningHook(AlignmentWarningHook hook);

enum class MaskError {
    None,
    OpenFailed,
    CreateFailed,
    WriteFailed,
    EndOfFile,
    BadClass,
    BadIndex,
    Malformed,
    OutOfMemory,
    NotAFile,
    ReadFailed,
    TooLarge,
};

// Far above any mask the ROI calibration writes (one spot's outline and its
// small mask per well: some hundred kilobytes for the largest plate); a
// larger file is no mask, and reading it would only cost memory.
constexpr size_t kMaxMaskFileBytes = size_t{64} << 20;

const char* MaskErrorText(MaskError error);

// Saves through a temporary file beside path, renamed over it.
bool WriteMaskFile(const std::filesystem::path& path, PlateMask& mask, MaskError* reason = nullptr);
// Empties the slot, then fills it with the file's mask (an AOIList root is
// moved into a new PlateMask). False with the reason otherwise.
bool ReadMaskFile(const std::filesystem::path& path, std::unique_ptr<PlateMask>& slot, MaskError* reason = nullptr);
// The same from bytes in memory.
bool ReadMask(std::span<const uint8_t> bytes, std::unique_ptr<PlateMask>& slot, MaskError* reason = nullptr);
std::vector<uint8_t> StoreMask(PlateMask& mask);
