// The spectrum of one well in one reading, and the line fit of the
// background correction.
#pragma once

#include "Component.h"

#include <algorithm>
#include <cstdint>
#include <memory>

// Made by the caller and filled by KVR2FileManager::LoadSpectrum. Values 24
// to 27 are the readings through filters D, C, B and A.
class MartenSpectrum {
public:
    static constexpr int kValueCount = 36;

    MartenSpectrum(int frame, int well) : m_pValues(new uint32_t[kValueCount]()), m_nFrame(frame), m_nWell(well) {}
    MartenSpectrum(const MartenSpectrum&) = delete;
    MartenSpectrum& operator=(const MartenSpectrum&) = delete;

    void Reset(int frame, int well)
    {
        std::fill(m_pValues.get(), m_pValues.get() + kValueCount, 0u);
        m_nFrame = frame;
        m_nWell = well;
        m_bMissing = false;
        m_nHeaderValue = 0;
    }
    bool IsMissing() const { return m_bMissing; }
    uint32_t* GetValues() const { return m_pValues.get(); }

    std::unique_ptr<uint32_t[]> m_pValues;
    int m_nCount = kValueCount;
    int m_nFrame = 0; // 0-based reading
    int m_nWell = 0;  // 1-based, as in the block's well list
    bool m_bMissing = false;
    // Record word 3: the temperature in tenths of a degree Celsius. 32 bits
    // also hold the instrument's 16-bit word.
    uint32_t m_nHeaderValue = 0;
};

// Least squares line y = intercept + slope x through count points, in
// double precision. False (and both 0) without points or when every x is
// the same.
KVR2FILE_API bool LeastSquaresFit(const double* x, const double* y, int count, double& intercept, double& slope);

// The machine's virtual exposure: 1024 with the machine flag "Blue LED
// Array Illumination", else 16.
KVR2FILE_API int GetVirtualExposure();

// The background correction of a background calibration document's
// spectrum: only values 24 to 27 change.
KVR2FILE_API void CorrectBackground(uint32_t* values, double exposure);
