// The engine's per-well results as the rest of the system reads them: a
// reporter matrix (Rn or delta Rn per detector and cycle), a multicomponent
// matrix (dye contributions per reading) and melting curves. The analysis
// storage owns them and deletes them through their first operation.
//
// This header needs no linking: the document library includes it without
// linking the engine.
#pragma once

#include "Collections.h"

class IKXClippedMatrix {
public:
    virtual ~IKXClippedMatrix() = default;
    virtual short GetDetectorCount() const = 0;
    virtual short GetCycleCount() const = 0;
    // Row i from 0; empty when i is not below the count.
    virtual CString GetDetectorName(short i) const = 0;
    // The detector's values from cycle 1 on, one after the other; the name is
    // compared ignoring case. Null when the matrix holds no such detector.
    virtual float* GetClippedValuesByProbeName(const char* name) = 0;
};

class IKXMCMatrix {
public:
    virtual ~IKXMCMatrix() = default;
    virtual int GetDyeCount() const = 0;
    virtual int GetCycleCount() const = 0;
    // Empty when i is not below the count.
    virtual void GetDyeName(int i, CString& name) const = 0;
    // The dye's contributions from reading 0 on, one after the other; exact,
    // case-sensitive name. Null when there is no such dye.
    virtual float* GetDyeValues(const CString& name) = 0;
};

class IKXMeltingPoints {
public:
    virtual ~IKXMeltingPoints() = default;
    virtual int GetPointCount() const = 0;
    virtual short GetDetectorCount() const = 0;
    virtual CString GetDetectorName(short i) const = 0;
    // Rows by detector name (ignoring case); null when none.
    virtual float* GetTemperatures(const char* name) = 0;
    virtual float* GetSmoothedCurve(const char* name) = 0;
    virtual float* GetNegativeDerivative(const char* name) = 0;
};

// A well's melting point is the temperature of this point of its melting
// curve: the first largest positive value of the negative derivative, looked
// for away from both ends of the melt, where the kernels see its edges (from
// point 9 up to the eleventh point from the end); 0 when there is none.
inline int KXMeltingPeakIndex(const float* derivative, int points)
{
    constexpr int kPeakMargin = 9, kPeakTailMargin = 10;
    int peak = 0;
    float largest = 0.0f;
    for (int i = kPeakMargin; derivative && i < points - kPeakTailMargin; ++i)
        if (derivative[i] > largest) {
            largest = derivative[i];
            peak = i;
        }
    return peak;
}

// Row tags of a melting matrix: three rows per detector.
inline constexpr char kMeltTempTag[] = "__TEMP_5C21A7E9_3B40_4F8D_92AE__";
inline constexpr char kMeltReporterTag[] = "__REPR_5C21A7E9_3B40_4F8D_92AE__";
inline constexpr char kMeltDerivativeTag[] = "__DERV_5C21A7E9_3B40_4F8D_92AE__";
