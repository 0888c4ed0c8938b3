// The working form of an image: an array of rows that every processing step
// runs on; the image fills it from its pixel store and can write it back.
#pragma once

#include "Archive.h"
#include "CMNRect.h"
#include "Histogram.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AOIList;
class CMNImageAOI;

class CMNImageMatrix : public CArchiveObject {
public:
    static const ArchiveClass kClass;
    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    // The mask record; loading refuses malformed records before allocating.
    void Serialize(CArchive& ar) override;

    CMNImageMatrix() = default;
    CMNImageMatrix(const CMNImageMatrix&) = delete;
    CMNImageMatrix& operator=(const CMNImageMatrix&) = delete;
    ~CMNImageMatrix() override = default;

    // Kind 1 holds 8-bit elements, 2 holds 16-bit elements. Grows only when a
    // capacity is short; contents are not cleared.
    bool Resize(uint32_t rows, uint32_t columns, int16_t kind);
    void Release();

    bool CopyFrom8(std::span<const uint8_t> buffer, uint32_t rows, uint32_t columns);
    bool CopyFrom16(std::span<const uint16_t> buffer, uint32_t rows, uint32_t columns);
    bool CopyTo8(std::span<uint8_t> buffer, uint32_t rows, uint32_t columns) const;
    bool CopyTo16(std::span<uint16_t> buffer, uint32_t rows, uint32_t columns) const;

    // Copies the inclusive rectangle into target from its element (0, 0);
    // the target must already hold the rectangle's size and this kind.
    bool CopyRegion(const CMNRect& rect, CMNImageMatrix* target) const;

    bool SetAt(uint32_t row, uint32_t column, uint32_t value);
    uint32_t GetAt(uint32_t row, uint32_t column) const;
    void Clear();
    void ClearBorder();
    // Lowers minimum and raises maximum over all elements.
    void GetMinMax(uint32_t& minimum, uint32_t& maximum) const;

    // Statistics over the inclusive rectangle (every edge inside, else false
    // and out untouched). With a second matrix of this size, its non-zero
    // elements at the used positions give secondMean and secondCount.
    bool RegionStats(const CMNRect& rect, uint32_t low, uint32_t high, bool nonzeroOnly, RegionStatsResult& out,
                     const CMNImageMatrix* second = nullptr) const;

    // Lifts dark pixels of a 16-bit matrix to the mean of their bright
    // neighbours, then the dark border to the mean of the bright border.
    void FillDarkPixels(uint32_t limit);

    // Replaces spikes inside rect (clipped to the matrix; neighbours outside
    // it count 0) by the mean of their neighbours; answers how many changed.
    int ApplySpikeFilter(uint32_t limit, const CMNRect& rect);

    // Fills the histogram (already set up) from the rectangle, or the whole
    // matrix without one; then scales, equalises and smooths when asked.
    bool FillHistogram(Histogram* histogram, const CMNRect* rect, uint32_t smoothWidth, bool scale, bool autoRange,
                       bool equalise) const;
    // The histogram's threshold method, results converted to intensities.
    bool ComputeThreshold(Histogram* histogram, uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper,
                          uint32_t& window) const;

    // Binarising: mode 1 marks elements above t as objects, any other mode
    // those below t. False when t is below the background value.
    bool Threshold(uint32_t t, const CMNRect* rect, int mode, uint32_t objectValue, uint32_t backgroundValue);
    bool ThresholdRegions(std::span<const uint16_t> thresholds, std::span<const CMNRect> rects, int first, int last,
                          int mode, uint32_t objectValue, uint32_t backgroundValue);
    // Thresholds interpolated between the centres of the level-3 regions.
    bool ThresholdInterpolated(std::span<const uint16_t> thresholds, std::span<const CMNRect> rects, int first,
                               int last, int mode, uint32_t objectValue, uint32_t backgroundValue, bool extrapolate);

    // Cleans and grows the binarised spots and rings them (trueOtsu: the
    // spots' own outermost pixels form the ring).
    bool ShapeObjects(bool trueOtsu);
    bool RemoveThinPixels();
    void MarkOuterRing();
    void MarkInnerRing();
    void RingToObject();
    // Traces every ring into an AOI; keeps those of minimum to maximum
    // outline pixels. Answers how many were appended.
    int ExtractObjects(AOIList* list, int minimum, int maximum);
    bool TraceObject(CMNImageAOI& aoi, int& count, uint32_t row, uint32_t column);
    void FillObject(const CMNImageAOI& aoi);

    uint32_t GetRows() const { return m_nRows; }
    uint32_t GetColumns() const { return m_nCols; }
    uint32_t GetRowCapacity() const { return m_nRowCapacity; }
    uint32_t GetColumnCapacity() const { return m_nColCapacity; }
    int16_t GetKind() const { return m_nKind; }
    bool Has8BitRows() const { return m_bHas8; }
    bool Has16BitRows() const { return m_bHas16; }

    uint8_t* Row8(uint32_t r) { return m_Rows8[r].get(); }
    const uint8_t* Row8(uint32_t r) const { return m_Rows8[r].get(); }
    uint16_t* Row16(uint32_t r) { return m_Rows16[r].get(); }
    const uint16_t* Row16(uint32_t r) const { return m_Rows16[r].get(); }

    // Fields of the object search and the archive record.
    int32_t m_nTraceSteps = 0;
    int16_t m_nReserved = 0;
    int32_t m_nObjectsFound = 0;
    int16_t m_nObjectValue = 125;
    uint16_t m_nBackgroundValue = 0;
    int16_t m_nRingValue = 255;
    int16_t m_nLastThreshold = 0;
    bool m_bBinarised = false;
    bool m_bBorderCleared = false;

private:
    template <typename T>
    void FillDark(std::vector<std::unique_ptr<T[]>>& rows, uint32_t limit);
    template <typename T>
    int SpikeFilter(std::vector<std::unique_ptr<T[]>>& rows, uint32_t limit, const CMNRect& rect);

    friend class CMNTiffImage;

    uint32_t m_nRowCapacity = 0;
    uint32_t m_nRows = 0;
    uint32_t m_nColCapacity = 0;
    uint32_t m_nCols = 0;
    int16_t m_nKind = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_Rows8;
    std::vector<std::unique_ptr<uint16_t[]>> m_Rows16;
    bool m_bHas8 = false;
    bool m_bHas16 = false;
};
