// A camera frame in memory: rows x columns of 8- or 16-bit pixels in one
// store, four texts that travel into TIFF files, and the work matrix that
// the processing steps run on.
#pragma once

#include "CMNImageMatrix.h"
#include "CMNRect.h"
#include "CMNTiffFile.h"
#include "Collections.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

class AOIList;
class AOIbase;

class CMNTiffImage : public CObject {
public:
    CMNTiffImage();
    CMNTiffImage(const CMNTiffImage&) = delete;
    // Copies the pixels (not the texts, matrices or object list).
    CMNTiffImage& operator=(const CMNTiffImage& other);
    ~CMNTiffImage() override;

    void SetDefaultTexts();

    // Kind 1 or 2 bytes per pixel; zero rows or columns succeed without a
    // store. Refuses negative sizes and stores above 4 GiB.
    bool Allocate(int32_t columns, int32_t rows, uint16_t kind);
    void Release();
    bool ConvertTo16Bit();
    void GetDimensions(int32_t& columns, int32_t& rows, uint16_t& kind) const;

    bool PrepareWorkMatrix();
    bool StoreWorkMatrix();
    CMNImageMatrix* GetWorkMatrix() { return m_pWorkMatrix.get(); }
    bool IsCurrent() const { return m_bCurrent; }

    // Statistics over the inclusive rectangle of the pixel store; cap limits
    // the 16-bit values that count for the sums. False for a rectangle not
    // inside the image.
    bool GetRegionStats(const CMNRect& rect, uint32_t low, uint32_t high, uint32_t cap, bool nonzeroOnly,
                        RegionStatsResult& out) const;

    // Fills the AOI's statistics from the pixels under its mask. An AOI
    // whose rectangle lies outside the image gets zeroed statistics (false).
    bool ComputeAOIStats(AOIbase& aoi);
    // Adds the AOI's masked pixel values v (0 < v < bins) to the histogram.
    virtual bool GetAOIStats(AOIbase* aoi, std::span<uint32_t> histogram);

    // The image's own histogram (16 bits, or 8) over the rectangle or the
    // whole image, thresholded by the image's method.
    bool AutoThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, const CMNRect* rect,
                       uint32_t& binReduction, uint32_t& window);
    bool AutoThresholdPeaks(uint32_t& threshold, uint32_t& lowerPeak, uint32_t& upperPeak, const CMNRect* rect,
                            uint32_t& binReduction, uint32_t& window);
    Histogram* GetHistogram() { return m_pHistogram.get(); }

    bool WriteTiff(const std::filesystem::path& path);
    // A failed read leaves the image as it was; GetLastTiffError says why.
    virtual bool ReadTiff(const std::filesystem::path& path, bool widen8Bit);
    TiffError GetLastTiffError() const { return m_LastTiffError; }
    const char* GetLastTiffErrorText() const { return TiffErrorText(m_LastTiffError); }

    std::span<uint8_t> Pixels8() { return {m_pPixels8, m_pPixels8 ? m_nStoreSize : 0}; }
    std::span<const uint8_t> Pixels8() const { return {m_pPixels8, m_pPixels8 ? m_nStoreSize : 0}; }
    std::span<uint16_t> Pixels16() { return {m_pPixels16, m_pPixels16 ? m_nStoreSize / 2 : 0}; }
    std::span<const uint16_t> Pixels16() const { return {m_pPixels16, m_pPixels16 ? m_nStoreSize / 2 : 0}; }
    uint32_t GetStoreSize() const { return m_nStoreSize; }
    // Callers that write into the store directly say so.
    void PixelsChanged() { m_bCurrent = false; }
    AOIList* GetObjectList() { return m_pObjectList.get(); }

    int32_t m_nThresholdMethod = 2;
    CString m_Description;
    CString m_Software;
    CString m_Artist;
    CString m_DateTime;

protected:
    bool AllocatePixels(uint16_t kind, uint32_t bytes);
    bool AllocatePixels8(uint32_t bytes);
    bool AllocatePixels16(uint32_t bytes);
    void FreePixels();

    uint8_t* m_pPixels8 = nullptr;
    uint16_t* m_pPixels16 = nullptr;
    uint16_t m_nKind = 0;
    uint32_t m_nStoreSize = 0;
    int32_t m_nRows = 0;
    int32_t m_nCols = 0;
    std::unique_ptr<uint16_t[]> m_hStore;
    std::unique_ptr<Histogram> m_pHistogram;
    std::unique_ptr<CMNImageMatrix> m_pWorkMatrix;
    std::unique_ptr<CMNImageMatrix> m_pAOIMatrix;
    bool m_bCurrent = false;
    std::unique_ptr<AOIList> m_pObjectList;
    TiffError m_LastTiffError = TiffError::None;

private:
    // The AOI matrix sized to the AOI's rectangle, holding the work matrix
    // under the AOI's mask and 0 elsewhere; false outside the image.
    bool MaskedAOIMatrix(AOIbase& aoi);
};

// The camera manager's plate image.
class CKTC_Image : public CMNTiffImage {
public:
    CKTC_Image() = default;
    ~CKTC_Image() override;

    // Allocate rows x columns of 16 bits, then CopyPixels16.
    bool SetPixels16(std::span<const uint16_t> buffer, int32_t rows, int32_t columns, bool flip);
    // Copies row by row; with flip, source row i lands in row rows - 1 - i.
    bool CopyPixels16(std::span<const uint16_t> buffer, int32_t rows, int32_t columns, bool flip);
    bool ApplyNeighbourhoodFilter(uint32_t limit);
    // histogram must be a Histogram; set up at depth for this image's bits,
    // then filled from the work matrix.
    // The well spot search of a calibration image: binarise against region
    // thresholds, shape, trace and keep plausible spots inside the insets.
    // Answers the number of AOIs added to list and kept.
    int FindWellObjects(uint32_t threshold, int minimumOutline, int maximumOutline, bool useGrid, AOIList* list,
                        int insetLeft, int insetTop, int insetRight, int insetBottom, bool emptyFirst, int unused,
                        bool rejectOutliers, bool fitSurface, bool interpolate, int mode, bool extrapolate);
    int FindObjects(uint32_t threshold, int minimum, int maximum, bool useGrid, AOIList* list, bool emptyFirst,
                    int unused, bool rejectOutliers, bool fitSurface, bool interpolate, int mode, bool extrapolate);
    bool ApplyThresholdGrid(uint32_t threshold, bool useGrid, bool rejectOutliers, bool fitSurface, bool interpolate,
                            int mode, uint32_t objectValue, uint32_t backgroundValue, bool extrapolate);
    int RemoveObjectsOutside(const CMNRect* rect, AOIList* list);
    // The 85 region thresholds of the last grid (level 0, 1 to 4, 5 to 20,
    // 21 to 84) and their rectangles.
    std::vector<uint16_t> m_GridThresholds;
    std::vector<CMNRect> m_GridRects;
    // "True Otsu ROI": the camera manager fills it from its settings.
    bool m_bTrueOtsuROI = false;

    bool ThresholdWithHistogram(CObject* histogram, uint32_t depth, const CMNRect* rect, uint32_t smoothWidth,
                                bool scale, bool autoRange, bool equalise);
};
