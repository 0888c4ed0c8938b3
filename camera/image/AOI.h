// An area of interest: one well's spot on the camera image, with its traced
// outline, bounds, own mask and the statistics the extraction fills.
#pragma once

#include "Archive.h"
#include "CMNImageMatrix.h"
#include "CMNRect.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AOIStats {
public:
    void Serialize(CArchive& ar);

    uint16_t m_nLowLimit = 0;
    uint16_t m_nHighLimit = 0;
    int32_t m_nBelowCount = 0;
    int32_t m_nAboveCount = 0;
    int32_t m_nZeroCount = 0;
    uint16_t m_nMinimum = 0;
    uint16_t m_nMaximum = 0;
    bool m_bInside = true;
    double m_dSum = 0.0;
    double m_dSumOfSquares = 0.0;
    double m_dMean = 0.0;
    double m_dStdDev = 0.0;
    int32_t m_nUsedCount = 0;
    bool m_bNonzeroOnly = true;
    uint16_t m_nOutlierWindow = 0;
    uint16_t m_nOutlierCount = 0;
    double m_dOutlierMean = 0.0;
    double m_dOutlierStdDev = 0.0;
    uint16_t m_nSpikeLimit = 10;
    bool m_bReserved = true;
    int32_t m_nSpikeCount = 0;
    double m_dSecondMean = 0.0;  // not archived
    int32_t m_nSecondCount = 0;  // not archived
};

struct AOIPoint {
    int32_t x;
    int32_t y;
};

// What Draw needs of a device context; the viewer paints with it, tests
// record it.
class IAOIDrawContext {
public:
    virtual ~IAOIDrawContext() = default;
    virtual void SetSolidPen(uint32_t colour, int width) = 0;
    virtual void SetSolidBrush(uint32_t colour) = 0;
    virtual void Polyline(std::span<const AOIPoint> points) = 0;
    virtual void Polygon(std::span<const AOIPoint> points) = 0;
};

class AOIbase : public CArchiveObject {
public:
    static const ArchiveClass kClass;
    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    void Serialize(CArchive& ar) override;

    virtual void Draw(IAOIDrawContext&, double /*zoom*/, int32_t /*origin*/, uint32_t /*colour*/, bool /*fill*/,
                      int /*verticalSign*/)
    {
    }
    virtual bool GetFirstPixel(int32_t& row, int32_t& column);
    virtual bool GetNextPixel(int32_t& row, int32_t& column);
    virtual bool GetFirstInnerPixel(int32_t& row, int32_t& column, bool mode);
    virtual bool GetNextInnerPixel(int32_t& row, int32_t& column);

    void GetGeometry(double* centreColumn, double* centreRow, double* width, double* height) const;
    void GetRotatedCentre(double& column, double& row) const;
    void SetRotatedCentre(double column, double row);
    void SetStatsParameters(uint16_t low, uint16_t high, bool nonzeroOnly, uint16_t outlierWindow, uint16_t spikeLimit,
                            bool reserved);

    AOIStats m_Stats;
    double m_dCentreColumn = 0.0;
    double m_dCentreRow = 0.0;
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
    double m_dRotatedColumn = 0.0;
    double m_dRotatedRow = 0.0;
    int32_t m_nPixelCursor = 0;
    int32_t m_nInnerCursor = 0;
    bool m_bInnerMode = true;
};

// The pixel rectangle of an AOI's geometry, in 64 bits (a centre far off or
// not a number gives a rectangle outside every image).
struct AOIPixelRect {
    int64_t left, top, right, bottom;
};
AOIPixelRect AOIBounds(const AOIbase& aoi);

class CMNImageAOI : public AOIbase {
public:
    static const ArchiveClass kClass;
    // The object extraction makes AOIs with room for 256 pixels; the archive
    // reader makes them empty.
    explicit CMNImageAOI(uint16_t capacity = 0);
    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    void Serialize(CArchive& ar) override;

    void Draw(IAOIDrawContext& dc, double zoom, int32_t origin, uint32_t colour, bool fill,
              int verticalSign) override;
    bool GetFirstPixel(int32_t& row, int32_t& column) override;
    bool GetNextPixel(int32_t& row, int32_t& column) override;
    bool GetFirstInnerPixel(int32_t& row, int32_t& column, bool mode) override;
    bool GetNextInnerPixel(int32_t& row, int32_t& column) override;

    // False once the capacity is above 32767.
    bool AddPixel(int32_t row, int32_t column);
    void Reset();
    void UpdateBounds();
    bool CaptureMask(const CMNImageMatrix& matrix);

    uint16_t GetCapacity() const { return m_nCapacity; }
    uint16_t GetCount() const { return m_nCount; }
    std::span<const int32_t> Rows() const { return {m_Rows.data(), m_nCount}; }
    std::span<const int32_t> Columns() const { return {m_Cols.data(), m_nCount}; }
    const CMNRect* GetBounds() const { return m_pBounds.get(); }
    CMNImageMatrix* GetMask() const { return m_pMask.get(); }

private:
    bool NextMaskCell(int32_t& cursor, int32_t& row, int32_t& column, bool innerOnly);

    std::vector<int32_t> m_Rows;
    std::vector<int32_t> m_Cols;
    uint16_t m_nCapacity = 0;
    uint16_t m_nCount = 0;
    std::unique_ptr<CMNRect> m_pBounds;
    std::unique_ptr<CMNImageMatrix> m_pMask;
    std::vector<uint8_t> m_Outline; // mask-sized: 1 where an outline pixel lies
};
