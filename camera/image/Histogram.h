// Binned intensity counts with the two threshold methods (Otsu's
// between-class variance, the default, and an iterative mean of means) that
// separate the bright well spots from the dark plate.
#pragma once

#include "Collections.h"

#include <cstdint>
#include <span>
#include <vector>

struct HistogramPeak {
    struct Pair {
        uint32_t bin = 0;
        uint32_t count = 0;
    };
    Pair pairs[3];
    void Set(uint32_t bin, uint32_t count)
    {
        for (auto& p : pairs)
            p = {bin, count};
    }
};

class Histogram : public CObject {
public:
    // depth 1 to 16 bits of bin index, data bits from depth to 16.
    bool Setup(uint32_t depth, uint32_t dataBits);
    bool Add(uint16_t value);
    bool Add(uint8_t value) { return Add(static_cast<uint16_t>(value)); }
    bool AddScaled(double value);
    bool Scale();
    void Equalise();
    bool GetRange(uint32_t& first, uint32_t& last) const;
    bool Smooth(uint32_t width);
    bool GetCalibrationStats(uint32_t* largest, uint32_t* smallest, uint32_t* occupied, uint64_t* total,
                             uint32_t* binOfLargest, uint32_t* binOfSmallest, uint32_t splitBin,
                             uint64_t* sumBelowSplit, uint64_t* sumFromSplit) const;

    // Results in bins (the padded indices of the Otsu method).
    bool Threshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, uint32_t& window);
    // Otsu with the strict split test; results as intensities.
    bool FindThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper);
    bool OtsuThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, uint32_t& window);
    bool IterativeThreshold(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper, uint32_t& window);
    bool CheckSplit(uint32_t a, uint32_t t, uint32_t b, uint64_t lowerCount, uint64_t upperCount) const;
    bool CheckSplitStrict(uint32_t a, uint32_t t, uint32_t b, uint64_t lowerCount, uint64_t upperCount) const;
    // A bin result back to an intensity: through the auto-range, or to the
    // centre of the bin's range.
    uint32_t ToIntensity(uint32_t v) const;
    void ConvertResults(uint32_t& threshold, HistogramPeak& lower, HistogramPeak& upper) const;

    bool IsEmpty() const;
    std::span<const uint32_t> Bins() const { return {m_Bins.data(), m_nBinCount}; }
    std::span<uint32_t> Bins() { return {m_Bins.data(), m_nBinCount}; }
    std::span<const double> Variance() const { return m_Variance; }
    uint32_t GetBinCount() const { return m_nBinCount; }
    uint32_t GetTotal() const { return m_nTotal; }
    uint8_t GetShift() const { return m_nShift; }
    uint8_t GetDepth() const { return m_nDepth; }

    double m_dScale = 1.0;
    int32_t m_nOffset = 0;
    bool m_bScaled = false;
    int32_t m_nMethod = 2;

private:
    uint32_t BinAt(uint64_t index) const { return index < m_nBinCount ? m_Bins[index] : 0; }
    uint64_t MeanIndex(uint32_t from, uint32_t to) const;

    std::vector<uint32_t> m_Bins;
    uint32_t m_nBinCount = 0;
    uint32_t m_nTotal = 0;
    uint8_t m_nShift = 0;
    uint8_t m_nDepth = 0;
    std::vector<double> m_Variance;
    bool m_bStrict = false;
};
