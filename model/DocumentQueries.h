// The spectrum of one well in one reading, and the line fit of the
// background correction.
#pragma once

#include "AcqData.h"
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

class KVR2FileManager;

// One plate's spectra as KVR2FileManager::LoadSpectrum gives them, for a
// reader that takes many: the plate, its raw data block, whether the
// document corrects the readings (a background calibration document) and
// the virtual exposure it corrects them with are found once, when it is
// made, instead of at every spectrum. It stands for the document as it was
// then: after the block, the header or the machine's illumination flag
// changed, a new one reads what LoadSpectrum would.
class KVR2FILE_API KVR2SpectrumSource {
public:
    // plate: the study's plate of that name; this document when null or
    // unknown. The document's own assay decides the correction.
    KVR2SpectrumSource(const KVR2FileManager& document, const char* plate);

    const CAcqDataComp* GetBlock() const { return m_pBlock; }
    bool IsCorrected() const { return m_bCorrected; }
    // The virtual exposure of the correction; 0 when there is none.
    double GetExposure() const { return m_dExposure; }
    // The well's place in the block's records; -1 when the block has none.
    int GetWellIndex(int well) const;
    // The record LoadSpectrum reads: null beyond the counted frames and
    // wells (a counted frame without records gives records of zeros).
    const KVR2WellRecord* GetRecord(int frame, int index) const
    {
        return m_pBlock ? m_pBlock->GetRecord(frame, index) : nullptr;
    }
    // A record's 36 values as LoadSpectrum gives them, corrected when the
    // document corrects them.
    void GetValues(const KVR2WellRecord& record, uint32_t* values) const;
    // LoadSpectrum's work for the spectrum's frame and well.
    bool Load(MartenSpectrum& spectrum) const;

private:
    const CAcqDataComp* m_pBlock = nullptr;
    bool m_bCorrected = false;
    double m_dExposure = 0;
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
