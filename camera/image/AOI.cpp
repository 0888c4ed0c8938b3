/*
 * Keeps an area of interest as a list of outline pixels, a bounding rectangle and a cut-out copy
 * of a pixel matrix, and walks the nonzero cells of that copy. AddPixel collects the outline,
 * UpdateBounds derives the rectangle, centre and size from it, and CaptureMask cuts the matrix at
 * that rectangle, so the calls belong in that order. The pixel walk and the inner walk share one
 * search routine but keep separate cursors, and the inner walk also needs a map of the outline
 * cells. Reading an archive rebuilds the rectangle and geometry from the outline instead of
 * relying on the stored geometry.
 */
#include "AOI.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rejects infinities as well as NaN. A NaN centre would have no consistent place in the sorts that
// later order AOIs by position.
double ReadFinite(CArchive& ar)
{
    const double v = ar.ReadDouble();
    if (!std::isfinite(v))
        throw CArchiveException(CArchiveException::malformed, "a centre or size that is not a number");
    return v;
}

// The static_cast in CMNImageAOI::Serialize relies on this table listing no class but
// CMNImageMatrix.
const ArchiveFactory kMaskFactory[] = {
    {&CMNImageMatrix::kClass, [] { return std::unique_ptr<CArchiveObject>(new CMNImageMatrix); }},
};

} // namespace

// The order and width of the fields are the file format, so a change in the storing branch needs
// the same change in the reading branch.
void AOIStats::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.Write16(m_nLowLimit);
        ar.Write16(m_nHighLimit);
        ar.Write32(static_cast<uint32_t>(m_nBelowCount));
        ar.Write32(static_cast<uint32_t>(m_nAboveCount));
        ar.Write32(static_cast<uint32_t>(m_nZeroCount));
        ar.Write16(m_nMinimum);
        ar.Write16(m_nMaximum);
        ar.WriteDouble(m_dSum);
        ar.WriteDouble(m_dSumOfSquares);
        ar.WriteDouble(m_dMean);
        ar.WriteDouble(m_dStdDev);
        ar.Write32(static_cast<uint32_t>(m_nUsedCount));
        ar.Write16(m_nOutlierWindow);
        ar.Write16(m_nSpikeLimit);
        ar.Write16(m_nOutlierCount);
        ar.WriteDouble(m_dOutlierMean);
        ar.WriteDouble(m_dOutlierStdDev);
        ar.WriteBool(m_bInside);
        ar.WriteBool(m_bNonzeroOnly);
        ar.WriteBool(m_bReserved);
        ar.Write32(static_cast<uint32_t>(m_nSpikeCount));
        return;
    }
    m_nLowLimit = ar.Read16();
    m_nHighLimit = ar.Read16();
    m_nBelowCount = static_cast<int32_t>(ar.Read32());
    m_nAboveCount = static_cast<int32_t>(ar.Read32());
    m_nZeroCount = static_cast<int32_t>(ar.Read32());
    m_nMinimum = ar.Read16();
    m_nMaximum = ar.Read16();
    m_dSum = ar.ReadDouble();
    m_dSumOfSquares = ar.ReadDouble();
    m_dMean = ar.ReadDouble();
    m_dStdDev = ar.ReadDouble();
    m_nUsedCount = static_cast<int32_t>(ar.Read32());
    m_nOutlierWindow = ar.Read16();
    m_nSpikeLimit = ar.Read16();
    m_nOutlierCount = ar.Read16();
    m_dOutlierMean = ar.ReadDouble();
    m_dOutlierStdDev = ar.ReadDouble();
    m_bInside = ar.ReadBool();
    m_bNonzeroOnly = ar.ReadBool();
    m_bReserved = ar.ReadBool();
    m_nSpikeCount = static_cast<int32_t>(ar.Read32());
    // These two have no place in the record, so they are zeroed to keep an object that is read
    // into twice from holding old values.
    m_dSecondMean = 0.0;
    m_nSecondCount = 0;
}

// Turns centre and size back into inclusive pixel edges, the reverse of UpdateBounds. Columns 10
// to 14 are held as width 5 and centre 12.5, which gives left 12.5 - 2.5 = 10 and right 10 + 5 - 1
// = 14.
AOIPixelRect AOIBounds(const AOIbase& aoi)
{
    auto trunc = [](double v) -> int64_t {
        // Casting a double beyond the 64-bit range is undefined, so huge and non-finite values
        // become a far negative edge before the cast is reached.
        if (!std::isfinite(v) || v > 1e15 || v < -1e15)
            return std::numeric_limits<int32_t>::min();
        return static_cast<int64_t>(std::trunc(v));
    };
    AOIPixelRect r;
    r.top = trunc(aoi.m_dCentreRow - aoi.m_dHeight * 0.5);
    r.bottom = trunc(double(r.top) + aoi.m_dHeight - 1);
    r.left = trunc(aoi.m_dCentreColumn - aoi.m_dWidth * 0.5);
    r.right = trunc(double(r.left) + aoi.m_dWidth - 1);
    return r;
}

const ArchiveClass AOIbase::kClass = {"AOIbase", 2};

void AOIbase::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteDouble(m_dCentreColumn);
        ar.WriteDouble(m_dCentreRow);
        ar.WriteDouble(m_dWidth);
        ar.WriteDouble(m_dHeight);
        ar.Write32(static_cast<uint32_t>(m_nPixelCursor));
        ar.WriteDouble(m_dRotatedColumn);
        ar.WriteDouble(m_dRotatedRow);
        m_Stats.Serialize(ar);
        return;
    }
    m_dCentreColumn = ReadFinite(ar);
    m_dCentreRow = ReadFinite(ar);
    m_dWidth = ReadFinite(ar);
    m_dHeight = ReadFinite(ar);
    m_nPixelCursor = static_cast<int32_t>(ar.Read32());
    // Schema 1 records end the geometry at the pixel cursor. Reading the rotated centre from them
    // would swallow the start of the statistics.
    if (ar.GetObjectSchema() >= 2) {
        m_dRotatedColumn = ReadFinite(ar);
        m_dRotatedRow = ReadFinite(ar);
    } else {
        m_dRotatedColumn = m_dRotatedRow = 0.0;
    }
    m_Stats.Serialize(ar);
    // The inner cursor and mode are not archived, so an inner walk starts afresh after reading.
    m_nInnerCursor = 0;
    m_bInnerMode = true;
}

bool AOIbase::GetFirstPixel(int32_t&, int32_t&)
{
    m_nPixelCursor = 0;
    return true;
}

bool AOIbase::GetNextPixel(int32_t&, int32_t&)
{
    m_nPixelCursor = 0;
    return true;
}

bool AOIbase::GetFirstInnerPixel(int32_t&, int32_t&, bool mode)
{
    m_nInnerCursor = 0;
    m_bInnerMode = mode;
    return true;
}

bool AOIbase::GetNextInnerPixel(int32_t&, int32_t&)
{
    m_nInnerCursor = 0;
    return true;
}

// Each output is optional: a null pointer skips that value.
void AOIbase::GetGeometry(double* centreColumn, double* centreRow, double* width, double* height) const
{
    if (centreColumn)
        *centreColumn = m_dCentreColumn;
    if (centreRow)
        *centreRow = m_dCentreRow;
    if (width)
        *width = m_dWidth;
    if (height)
        *height = m_dHeight;
}

void AOIbase::GetRotatedCentre(double& column, double& row) const
{
    column = m_dRotatedColumn;
    row = m_dRotatedRow;
}

void AOIbase::SetRotatedCentre(double column, double row)
{
    m_dRotatedColumn = column;
    m_dRotatedRow = row;
}

// Changes just the inputs of the statistics. Counts, means and extremes from an earlier run stay
// as they are.
void AOIbase::SetStatsParameters(uint16_t low, uint16_t high, bool nonzeroOnly, uint16_t outlierWindow,
                                 uint16_t spikeLimit, bool reserved)
{
    m_Stats.m_nLowLimit = low;
    m_Stats.m_nHighLimit = high;
    m_Stats.m_bNonzeroOnly = nonzeroOnly;
    m_Stats.m_nOutlierWindow = outlierWindow;
    m_Stats.m_nSpikeLimit = spikeLimit;
    m_Stats.m_bReserved = reserved;
}

const ArchiveClass CMNImageAOI::kClass = {"CMNImageAOI", 2};

// The vectors are sized, not merely reserved, because AddPixel stores by index. The capacity must
// therefore always equal their length.
CMNImageAOI::CMNImageAOI(uint16_t capacity)
    : m_Rows(capacity), m_Cols(capacity), m_nCapacity(capacity), m_pBounds(std::make_unique<CMNRect>())
{
}

bool CMNImageAOI::AddPixel(int32_t row, int32_t column)
{
    if (m_nCount >= m_nCapacity) {
        // The capacity is a 16-bit number, and doubling 32768 would give 65536, which wraps to 0.
        // Starting from 256 the steps are 512, 1024 and so on up to 32768, where a full outline
        // refuses further pixels.
        if (m_nCapacity > 32767)
            return false;
        // An AOI made by name starts with no room at all.
        const uint32_t grown = m_nCapacity == 0 ? 256u : uint32_t{m_nCapacity} * 2;
        m_Rows.resize(grown);
        m_Cols.resize(grown);
        m_nCapacity = static_cast<uint16_t>(grown);
    }
    m_Rows[m_nCount] = row;
    m_Cols[m_nCount] = column;
    ++m_nCount;
    return true;
}

// Keeps the capacity for reuse. The mask, centre and size hold their previous values until
// CaptureMask and UpdateBounds run again.
void CMNImageAOI::Reset()
{
    m_nCount = 0;
    if (!m_pBounds)
        m_pBounds = std::make_unique<CMNRect>();
    *m_pBounds = CMNRect{};
}

void CMNImageAOI::UpdateBounds()
{
    if (!m_pBounds)
        m_pBounds = std::make_unique<CMNRect>();
    // Starts inverted so that the first pixel sets all four edges, which suits coordinates from 0
    // to 65535. With no pixels it stays inverted, and CaptureMask uses that to recognise an empty
    // outline.
    CMNRect b{65535, 65535, 0, 0};
    for (uint16_t i = 0; i < m_nCount; ++i) {
        b.left = std::min(b.left, m_Cols[i]);
        b.right = std::max(b.right, m_Cols[i]);
        b.top = std::min(b.top, m_Rows[i]);
        b.bottom = std::max(b.bottom, m_Rows[i]);
    }
    *m_pBounds = b;
    // Both edges are inclusive, hence the + 1. A single pixel in column 7 gives width 1 and centre
    // 7.5, the middle of that pixel.
    m_dWidth = b.right - b.left + 1;
    m_dHeight = b.bottom - b.top + 1;
    m_dCentreColumn = b.left + m_dWidth * 0.5;
    m_dCentreRow = b.top + m_dHeight * 0.5;
}

// Copies every cell inside the bounds, not just those within the outline, so mask cell (0, 0) is
// the top left corner of the bounds. Bounds that are out of date cut out the wrong place.
bool CMNImageAOI::CaptureMask(const CMNImageMatrix& matrix)
{
    if (!m_pBounds)
        UpdateBounds();
    const CMNRect& b = *m_pBounds;
    // Inverted bounds must be refused before height and width are turned into unsigned numbers.
    if (b.right < b.left || b.bottom < b.top || matrix.GetKind() == 0)
        return false;
    if (!m_pMask)
        m_pMask = std::make_unique<CMNImageMatrix>();
    const uint32_t h = static_cast<uint32_t>(b.Height()), w = static_cast<uint32_t>(b.Width());
    if (!m_pMask->Resize(h, w, matrix.GetKind()))
        return false;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j)
            m_pMask->SetAt(i, j, matrix.GetAt(uint32_t(b.top) + i, uint32_t(b.left) + j));
    // The outline map was laid out for the former mask. Emptying it makes GetNextInnerPixel build
    // a new one.
    m_Outline.clear();
    return true;
}

// The cursor is the row-by-row index of the next cell to test. In a mask 5 wide with bounds at top
// 20 and left 10, index 7 is cell (1, 2), reported as row 21, column 12, and the cursor moves to
// 8. When false is returned, row and column are untouched.
bool CMNImageAOI::NextMaskCell(int32_t& cursor, int32_t& row, int32_t& column, bool innerOnly)
{
    if (!m_pBounds)
        UpdateBounds();
    if (!m_pMask) {
        cursor = 0;
        return false;
    }
    const int64_t h = m_pMask->GetRows(), w = m_pMask->GetColumns();
    for (int64_t k = cursor; k < h * w; ++k) {
        const uint32_t i = uint32_t(k / w), j = uint32_t(k % w);
        if (m_pMask->GetAt(i, j) == 0)
            continue;
        // With m_bInnerMode set, a cell is dropped if it or one of its eight neighbours lies on
        // the outline; otherwise just the outline cells are dropped. The caller must have sized
        // m_Outline to the mask.
        if (innerOnly) {
            bool nearOutline = false;
            const int64_t reach = m_bInnerMode ? 1 : 0;
            for (int64_t di = -reach; di <= reach && !nearOutline; ++di)
                for (int64_t dj = -reach; dj <= reach && !nearOutline; ++dj) {
                    const int64_t ii = i + di, jj = j + dj;
                    nearOutline = ii >= 0 && jj >= 0 && ii < h && jj < w && m_Outline[size_t(ii * w + jj)];
                }
            if (nearOutline)
                continue;
        }
        cursor = static_cast<int32_t>(k + 1);
        row = m_pBounds->top + int32_t(i);
        column = m_pBounds->left + int32_t(j);
        return true;
    }
    // Going back to 0 means that a further call after the end begins the walk again.
    cursor = 0;
    return false;
}

bool CMNImageAOI::GetFirstPixel(int32_t& row, int32_t& column)
{
    m_nPixelCursor = 0;
    return NextMaskCell(m_nPixelCursor, row, column, false);
}

bool CMNImageAOI::GetNextPixel(int32_t& row, int32_t& column)
{
    return NextMaskCell(m_nPixelCursor, row, column, false);
}

bool CMNImageAOI::GetFirstInnerPixel(int32_t& row, int32_t& column, bool mode)
{
    m_nInnerCursor = 0;
    m_bInnerMode = mode;
    if (!m_pBounds)
        UpdateBounds();
    // The map is rebuilt on each new walk because pixels may have been added since the last one.
    m_Outline.clear();
    if (m_pMask) {
        const int64_t h = m_pMask->GetRows(), w = m_pMask->GetColumns();
        m_Outline.assign(size_t(h * w), 0);
        for (uint16_t p = 0; p < m_nCount; ++p) {
            // Outline pixels are in image coordinates and the map in mask coordinates. Pixels that
            // fall outside the mask are skipped, as they would index past the map.
            const int64_t i = int64_t{m_Rows[p]} - m_pBounds->top, j = int64_t{m_Cols[p]} - m_pBounds->left;
            if (i >= 0 && j >= 0 && i < h && j < w)
                m_Outline[size_t(i * w + j)] = 1;
        }
    }
    return NextMaskCell(m_nInnerCursor, row, column, true);
}

bool CMNImageAOI::GetNextInnerPixel(int32_t& row, int32_t& column)
{
    // After reading an archive or capturing a new mask the map is empty, so the walk starts from
    // the beginning with the mode last set.
    if (m_pMask && m_Outline.size() != size_t{m_pMask->GetRows()} * m_pMask->GetColumns())
        return GetFirstInnerPixel(row, column, m_bInnerMode);
    return NextMaskCell(m_nInnerCursor, row, column, true);
}

void CMNImageAOI::Draw(IAOIDrawContext& dc, double zoom, int32_t origin, uint32_t colour, bool fill,
                       int verticalSign)
{
    if (m_nCount == 0)
        return;
    // The origin packs two signed 16-bit values, x in the high half and y in the low half:
    // 0x0005FFFE means x 5 and y -2.
    const int32_t originX = static_cast<int16_t>(static_cast<uint32_t>(origin) >> 16);
    const int32_t originY = static_cast<int16_t>(static_cast<uint32_t>(origin) & 0xFFFF);
    const double whole = std::trunc(zoom);
    std::vector<AOIPoint> points;
    points.reserve(size_t{m_nCount} + 1);
    // Runs one step past the last pixel and repeats the first, so that the polyline closes.
    for (uint16_t i = 0; i <= m_nCount; ++i) {
        const uint16_t p = i == m_nCount ? 0 : i;
        // Half the whole zoom moves the point to the middle of the enlarged pixel: at zoom 4,
        // column 3 covers 12 to 16 and is drawn at 2 + 12 = 14.
        const int32_t x = static_cast<int32_t>(std::trunc(whole * 0.5 + m_Cols[p] * zoom)) - originX;
        const int32_t y = (static_cast<int32_t>(std::trunc(whole * 0.5 + m_Rows[p] * zoom)) - originY) * verticalSign;
        points.push_back({x, y});
    }
    dc.SetSolidPen(colour, static_cast<int>(whole));
    if (fill) {
        dc.SetSolidBrush(colour);
        dc.Polygon(std::span(points).first(m_nCount));
    }
    dc.Polyline(points);
}

void CMNImageAOI::Serialize(CArchive& ar)
{
    AOIbase::Serialize(ar);
    if (ar.IsStoring()) {
        ar.Write16(m_nCapacity);
        ar.Write16(m_nCount);
        for (uint16_t i = 0; i < m_nCount; ++i) {
            ar.Write32(static_cast<uint32_t>(m_Rows[i]));
            ar.Write32(static_cast<uint32_t>(m_Cols[i]));
        }
        ar.WriteObject(m_pMask.get());
        return;
    }
    const uint16_t capacity = ar.Read16();
    const uint16_t count = ar.Read16();
    // Checked before anything is allocated or read. Each pixel takes two 4-byte values, hence the
    // 8.
    if (count > capacity || size_t{count} * 8 > ar.BytesLeft())
        throw CArchiveException(CArchiveException::malformed, "an outline longer than its capacity or the file");
    // Filled as locals first, so a bad pixel leaves the existing outline and its counts unchanged.
    std::vector<int32_t> rows(capacity), cols(capacity);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t r = ar.Read32(), c = ar.Read32();
        if (r > 65535 || c > 65535)
            throw CArchiveException(CArchiveException::malformed, "an outline pixel outside any image");
        rows[i] = static_cast<int32_t>(r);
        cols[i] = static_cast<int32_t>(c);
    }
    m_Rows = std::move(rows);
    m_Cols = std::move(cols);
    m_nCapacity = capacity;
    m_nCount = count;
    m_pBounds = std::make_unique<CMNRect>();
    // UpdateBounds also recomputes the centre and size from the outline.
    UpdateBounds();
    // The pointer stored here is null for an AOI that never captured a mask.
    std::unique_ptr<CArchiveObject> mask = ar.ReadObject(kMaskFactory, true);
    m_pMask.reset(static_cast<CMNImageMatrix*>(mask.release()));
    m_Outline.clear();
}
