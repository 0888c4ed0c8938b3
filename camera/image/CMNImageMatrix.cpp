/*
 * Keeps an image as separately allocated rows of 8-bit or 16-bit elements and runs the pixel steps
 * on them: copying, filling dark pixels, spike filtering, statistics, histograms and archiving.
 * One set of rows is live at a time, and m_nKind with the two flags tells which. Resize and the
 * loading half of Serialize set up this state, and Release clears it. The allocated capacity may
 * exceed the used rows and columns, so loops run over the used size.
 */
#include "CMNImageMatrix.h"

#include "RegionStats.inl"
#include "SpikeFilter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The elements are left uninitialised, so the caller must write them before reading. If memory
// runs out midway the rows already made are dropped, so the caller never sees a partly allocated
// set.
template <typename T>
bool AllocateRows(std::vector<std::unique_ptr<T[]>>& rows, uint32_t rowCapacity, uint32_t columnCapacity)
{
    try {
        rows.clear();
        rows.resize(rowCapacity);
        for (auto& row : rows)
            row = std::make_unique_for_overwrite<T[]>(columnCapacity);
    } catch (const std::bad_alloc&) {
        rows.clear();
        return false;
    }
    return true;
}

} // namespace

bool CMNImageMatrix::Resize(uint32_t rows, uint32_t columns, int16_t kind)
{
    if (kind != 1 && kind != 2)
        return false;
    // A change of kind drops the old rows. Release also zeroes the capacities, which makes the
    // test below allocate rows of the new kind.
    if ((kind == 1 && m_bHas16) || (kind == 2 && m_bHas8))
        Release();
    if (m_nRowCapacity < rows || m_nColCapacity < columns) {
        // Neither dimension shrinks: a 100 by 200 capacity asked for 150 by 50 becomes 150 by 200.
        // The old rows are released before the new ones are allocated, so growing loses the
        // contents, and a failed allocation leaves the matrix empty.
        const uint32_t rowCapacity = std::max(m_nRowCapacity, rows);
        const uint32_t columnCapacity = std::max(m_nColCapacity, columns);
        Release();
        const bool ok = kind == 1 ? AllocateRows(m_Rows8, rowCapacity, columnCapacity)
                                  : AllocateRows(m_Rows16, rowCapacity, columnCapacity);
        if (!ok)
            return false;
        m_nRowCapacity = rowCapacity;
        m_nColCapacity = columnCapacity;
    }
    if (kind == 1)
        m_bHas8 = true;
    else
        m_bHas16 = true;
    m_nKind = kind;
    m_nRows = rows;
    m_nCols = columns;
    return true;
}

void CMNImageMatrix::Release()
{
    m_Rows8.clear();
    m_Rows16.clear();
    m_nRowCapacity = m_nRows = m_nColCapacity = m_nCols = 0;
    m_nKind = 0;
    m_bHas8 = m_bHas16 = false;
}

bool CMNImageMatrix::CopyFrom8(std::span<const uint8_t> buffer, uint32_t rows, uint32_t columns)
{
    // The product is taken in 64 bits because 65536 by 65536 would wrap to 0 in 32 bits and pass
    // the test. The buffer is checked before Resize, so a short one leaves the matrix as it was.
    if (buffer.size() < uint64_t{rows} * columns || !Resize(rows, columns, 1))
        return false;
    for (uint32_t r = 0; r < rows; ++r)
        std::copy_n(buffer.data() + size_t{r} * columns, columns, m_Rows8[r].get());
    // The flags described the previous pixels and no longer hold for the new ones.
    m_bBinarised = m_bBorderCleared = false;
    return true;
}

bool CMNImageMatrix::CopyFrom16(std::span<const uint16_t> buffer, uint32_t rows, uint32_t columns)
{
    if (buffer.size() < uint64_t{rows} * columns || !Resize(rows, columns, 2))
        return false;
    for (uint32_t r = 0; r < rows; ++r)
        std::copy_n(buffer.data() + size_t{r} * columns, columns, m_Rows16[r].get());
    m_bBinarised = m_bBorderCleared = false;
    return true;
}

bool CMNImageMatrix::CopyTo8(std::span<uint8_t> buffer, uint32_t rows, uint32_t columns) const
{
    // A size below the matrix's own copies its top left part. The buffer is packed with the
    // requested column count as its stride, not the matrix's.
    if (!m_bHas8 || m_nKind != 1 || rows > m_nRows || columns > m_nCols || buffer.size() < uint64_t{rows} * columns)
        return false;
    for (uint32_t r = 0; r < rows; ++r)
        std::copy_n(m_Rows8[r].get(), columns, buffer.data() + size_t{r} * columns);
    return true;
}

bool CMNImageMatrix::CopyTo16(std::span<uint16_t> buffer, uint32_t rows, uint32_t columns) const
{
    if (!m_bHas16 || m_nKind != 2 || rows > m_nRows || columns > m_nCols || buffer.size() < uint64_t{rows} * columns)
        return false;
    for (uint32_t r = 0; r < rows; ++r)
        std::copy_n(m_Rows16[r].get(), columns, buffer.data() + size_t{r} * columns);
    return true;
}

bool CMNImageMatrix::CopyRegion(const CMNRect& rect, CMNImageMatrix* target) const
{
    // Besides rectangles reaching outside the matrix, those ending in row 0 or column 0 are
    // refused, so a single row or column at the very edge cannot be copied.
    if (!target || rect.bottom == 0 || rect.right == 0 || !rect.LiesInside(m_nRows, m_nCols) || m_nKind == 0)
        return false;
    const uint32_t h = static_cast<uint32_t>(rect.Height()), w = static_cast<uint32_t>(rect.Width());
    if (target->m_nKind != m_nKind || target->m_nRows < h || target->m_nCols < w)
        return false;
    for (uint32_t r = 0; r < h; ++r) {
        const uint32_t src = static_cast<uint32_t>(rect.top) + r;
        if (m_nKind == 1)
            std::copy_n(m_Rows8[src].get() + rect.left, w, target->m_Rows8[r].get());
        else
            std::copy_n(m_Rows16[src].get() + rect.left, w, target->m_Rows16[r].get());
    }
    return true;
}

bool CMNImageMatrix::SetAt(uint32_t row, uint32_t column, uint32_t value)
{
    if (row >= m_nRows || column >= m_nCols)
        return false;
    // The value is cut to the element width without a range check: 300 stored in an 8-bit matrix
    // becomes 44.
    if (m_nKind == 1)
        m_Rows8[row][column] = static_cast<uint8_t>(value);
    else if (m_nKind == 2)
        m_Rows16[row][column] = static_cast<uint16_t>(value);
    else
        return false;
    return true;
}

uint32_t CMNImageMatrix::GetAt(uint32_t row, uint32_t column) const
{
    // A position outside answers 0, which the caller cannot tell from a zero element.
    if (row >= m_nRows || column >= m_nCols)
        return 0;
    if (m_nKind == 1)
        return m_Rows8[row][column];
    if (m_nKind == 2)
        return m_Rows16[row][column];
    return 0;
}

void CMNImageMatrix::Clear()
{
    for (uint32_t r = 0; r < m_nRows; ++r) {
        if (m_nKind == 1)
            std::fill_n(m_Rows8[r].get(), m_nCols, uint8_t{0});
        else if (m_nKind == 2)
            std::fill_n(m_Rows16[r].get(), m_nCols, uint16_t{0});
    }
}

void CMNImageMatrix::ClearBorder()
{
    if (m_nRows == 0 || m_nCols == 0 || m_nKind == 0)
        return;
    for (uint32_t r = 0; r < m_nRows; ++r) {
        SetAt(r, 0, 0);
        SetAt(r, m_nCols - 1, 0);
    }
    for (uint32_t c = 0; c < m_nCols; ++c) {
        SetAt(0, c, 0);
        SetAt(m_nRows - 1, c, 0);
    }
    m_bBorderCleared = true;
}

// The caller must seed both values, because they are only narrowed towards the elements found:
// FillHistogram starts with the minimum at the top of its range and the maximum at 0. An empty
// matrix leaves them unchanged.
void CMNImageMatrix::GetMinMax(uint32_t& minimum, uint32_t& maximum) const
{
    for (uint32_t r = 0; r < m_nRows; ++r)
        for (uint32_t c = 0; c < m_nCols; ++c) {
            const uint32_t v = GetAt(r, c);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
}

bool CMNImageMatrix::RegionStats(const CMNRect& rect, uint32_t low, uint32_t high, bool nonzeroOnly,
                                 RegionStatsResult& out, const CMNImageMatrix* second) const
{
    if (m_nKind == 0 || !rect.LiesInside(m_nRows, m_nCols))
        return false;
    // A second matrix of another size is ignored rather than refused, so the call still succeeds
    // with the statistics of this matrix alone.
    if (second && (second->m_nRows != m_nRows || second->m_nCols != m_nCols))
        second = nullptr;
    if (m_nKind == 1)
        RegionStatsOver<uint8_t>([this](uint32_t r) { return m_Rows8[r].get(); }, rect, low, high, 0xFFFFFFFFu,
                                 nonzeroOnly, out, second);
    else
        RegionStatsOver<uint16_t>([this](uint32_t r) { return m_Rows16[r].get(); }, rect, low, high, 0xFFFFFFFFu,
                                  nonzeroOnly, out, second);
    return true;
}

void CMNImageMatrix::FillDarkPixels(uint32_t limit)
{
    if (m_nKind != 2 || !m_bHas16 || m_nRows == 0 || m_nCols == 0)
        return;
    auto& rows = m_Rows16;
    // Interior, in place: a pixel filled early counts as a neighbour of the
    // pixels after it.
    for (uint32_t r = 1; r + 1 < m_nRows; ++r)
        for (uint32_t c = 1; c + 1 < m_nCols; ++c) {
            if (rows[r][c] > limit)
                continue;
            uint64_t sum = 0;
            uint32_t n = 0;
            for (uint32_t rr = r - 1; rr <= r + 1; ++rr)
                for (uint32_t cc = c - 1; cc <= c + 1; ++cc) {
                    if (rr == r && cc == c)
                        continue;
                    const uint32_t v = rows[rr][cc];
                    if (v > limit) {
                        sum += v;
                        ++n;
                    }
                }
            // Only neighbours above the limit count. With limit 10, a pixel of 5 whose bright
            // neighbours are 20 and 31 becomes 51 / 2 = 25. Without a bright neighbour it stays
            // dark.
            if (n > 0)
                rows[r][c] = static_cast<uint16_t>(sum / n);
        }

    // Border: both side columns of every row, then the top and bottom rows
    // whole (so the corners count twice).
    const uint32_t last = m_nCols - 1, bottom = m_nRows - 1;
    // The mean is complete before any border pixel is filled, so unlike the interior pass, filled
    // pixels do not feed into it. A border with no bright pixel is left alone.
    uint64_t sum = 0;
    uint32_t n = 0;
    auto take = [&](uint32_t r, uint32_t c) {
        if (rows[r][c] > limit) {
            sum += rows[r][c];
            ++n;
        }
    };
    for (uint32_t r = 0; r < m_nRows; ++r) {
        take(r, 0);
        take(r, last);
    }
    for (uint32_t c = 0; c < m_nCols; ++c) {
        take(0, c);
        take(bottom, c);
    }
    if (n == 0)
        return;
    const uint16_t mean = static_cast<uint16_t>(sum / n);
    auto fill = [&](uint32_t r, uint32_t c) {
        if (rows[r][c] <= limit)
            rows[r][c] = mean;
    };
    for (uint32_t r = 0; r < m_nRows; ++r) {
        fill(r, 0);
        fill(r, last);
    }
    for (uint32_t c = 0; c < m_nCols; ++c) {
        fill(0, c);
        fill(bottom, c);
    }
}

// Results go to a separate buffer and are copied back at the end, so each pixel is judged by its
// neighbours' original values and the scan order does not matter.
template <typename T>
int CMNImageMatrix::SpikeFilter(std::vector<std::unique_ptr<T[]>>& rows, uint32_t limit, const CMNRect& rect)
{
    const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    // The bounds are computed in 64 bits so that an empty matrix gives -1 rather than a wrapped
    // unsigned value; the test below then returns 0.
    const int32_t right = std::min<int64_t>(rect.right, int64_t{m_nCols} - 1);
    const int32_t bottom = std::min<int64_t>(rect.bottom, int64_t{m_nRows} - 1);
    if (left > right || top > bottom)
        return 0;
    const size_t w = static_cast<size_t>(right - left + 1), h = static_cast<size_t>(bottom - top + 1);
    std::vector<T> result(w * h);
    auto at = [&](int32_t r, int32_t c) -> T {
        return (r < top || r > bottom || c < left || c > right) ? T{0} : rows[r][c];
    };
    int changed = 0;
    for (int32_t r = top; r <= bottom; ++r)
        for (int32_t c = left; c <= right; ++c) {
            const T centre = rows[r][c];
            T v = 0;
            // A zero pixel stays zero and never reaches the filter, so background is not raised by
            // bright neighbours.
            if (centre != 0) {
                const T upper[3] = {at(r - 1, c - 1), at(r - 1, c), at(r - 1, c + 1)};
                const T middle[3] = {at(r, c - 1), centre, at(r, c + 1)};
                const T lower[3] = {at(r + 1, c - 1), at(r + 1, c), at(r + 1, c + 1)};
                if constexpr (sizeof(T) == 1)
                    v = SpikeFilter8(upper, middle, lower, limit);
                else
                    v = SpikeFilter16(upper, middle, lower, limit);
            }
            if (v != centre)
                ++changed;
            result[static_cast<size_t>(r - top) * w + static_cast<size_t>(c - left)] = v;
        }
    for (size_t r = 0; r < h; ++r)
        std::copy_n(result.data() + r * w, w, rows[static_cast<size_t>(top) + r].get() + left);
    return changed;
}

int CMNImageMatrix::ApplySpikeFilter(uint32_t limit, const CMNRect& rect)
{
    if (m_nKind == 1 && m_bHas8)
        return SpikeFilter(m_Rows8, limit, rect);
    if (m_nKind == 2 && m_bHas16)
        return SpikeFilter(m_Rows16, limit, rect);
    return 0;
}

const ArchiveClass CMNImageMatrix::kClass = {"CMNImageMatrix", 1};

// Storing and loading must keep the same field order and widths, since the record carries no field
// names. The header holds capacities and used sizes, but the elements stored are those of the used
// part only.
void CMNImageMatrix::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.Write32(m_nRowCapacity);
        ar.Write32(m_nRows);
        ar.Write32(m_nColCapacity);
        ar.Write32(m_nCols);
        ar.Write16(static_cast<uint16_t>(m_nKind));
        ar.WriteBool(m_bHas8);
        ar.WriteBool(m_bHas16);
        ar.Write16(static_cast<uint16_t>(m_nReserved));
        ar.Write32(static_cast<uint32_t>(m_nObjectsFound));
        ar.Write16(static_cast<uint16_t>(m_nObjectValue));
        ar.Write16(m_nBackgroundValue);
        ar.Write16(static_cast<uint16_t>(m_nRingValue));
        ar.Write16(static_cast<uint16_t>(m_nLastThreshold));
        ar.WriteBool(m_bBinarised);
        ar.WriteBool(m_bBorderCleared);
        for (uint32_t r = 0; r < m_nRows; ++r) {
            if (m_bHas8)
                ar.WriteBytes({m_Rows8[r].get(), m_nCols});
            else if (m_bHas16)
                for (uint32_t c = 0; c < m_nCols; ++c)
                    ar.Write16(m_Rows16[r][c]);
        }
        return;
    }
    // The header goes into locals first, so a record refused by the size check leaves the matrix
    // unchanged.
    const uint32_t rowCapacity = ar.Read32(), rows = ar.Read32();
    const uint32_t columnCapacity = ar.Read32(), columns = ar.Read32();
    const int16_t kind = static_cast<int16_t>(ar.Read16());
    const bool has8 = ar.ReadBool(), has16 = ar.ReadBool();
    const int16_t reserved = static_cast<int16_t>(ar.Read16());
    const int32_t objectsFound = static_cast<int32_t>(ar.Read32());
    const int16_t objectValue = static_cast<int16_t>(ar.Read16());
    const uint16_t backgroundValue = ar.Read16();
    const int16_t ringValue = static_cast<int16_t>(ar.Read16());
    const int16_t lastThreshold = static_cast<int16_t>(ar.Read16());
    // The two stored flags are read only to keep the position in the archive. Their values are
    // dropped, and a loaded matrix counts as neither binarised nor border-cleared.
    ar.ReadBool();
    ar.ReadBool();

    const uint32_t size = has8 ? 1 : has16 ? 2 : 0;
    // The flags must agree with the kind, and used sizes must fit the capacities. Capacity is
    // limited per side and in total: 4096 by 4096 is exactly 2^24 elements and passes, 4097 by
    // 4096 does not. The last test refuses a record that claims more pixel bytes than the archive
    // still has.
    if ((has8 && has16) || (has8 && kind != 1) || (has16 && kind != 2) || rows > rowCapacity ||
        columns > columnCapacity || rowCapacity > 65536 || columnCapacity > 65536 ||
        uint64_t{rowCapacity} * columnCapacity > (uint64_t{1} << 24) ||
        uint64_t{rows} * columns * size > ar.BytesLeft())
        throw CArchiveException(CArchiveException::malformed, "a mask matrix of impossible size");
    Release();
    // A record with neither flag has no pixel data: the matrix stays empty with kind 0, whatever
    // kind and sizes the header gave, and only the fields below are taken over.
    if (size != 0) {
        const bool ok = size == 1 ? AllocateRows(m_Rows8, rowCapacity, columnCapacity)
                                  : AllocateRows(m_Rows16, rowCapacity, columnCapacity);
        if (!ok)
            throw CArchiveException(CArchiveException::malformed, "no memory for a mask matrix");
        m_nRowCapacity = rowCapacity;
        m_nColCapacity = columnCapacity;
        m_nRows = rows;
        m_nCols = columns;
        m_nKind = kind;
        m_bHas8 = has8;
        m_bHas16 = has16;
        for (uint32_t r = 0; r < rows; ++r) {
            if (has8)
                ar.ReadBytes({m_Rows8[r].get(), columns});
            else
                for (uint32_t c = 0; c < columns; ++c)
                    m_Rows16[r][c] = ar.Read16();
        }
    }
    m_nReserved = reserved;
    m_nObjectsFound = objectsFound;
    m_nObjectValue = objectValue;
    m_nBackgroundValue = backgroundValue;
    m_nRingValue = ringValue;
    m_nLastThreshold = lastThreshold;
    m_bBinarised = m_bBorderCleared = false;
}

bool CMNImageMatrix::FillHistogram(Histogram* histogram, const CMNRect* rect, uint32_t smoothWidth, bool scale,
                                   bool autoRange, bool equalise) const
{
    if (!histogram || (!m_bHas8 && !m_bHas16) || m_nKind == 0)
        return false;
    const CMNRect whole{0, 0, int32_t(m_nCols) - 1, int32_t(m_nRows) - 1};
    const CMNRect r = rect ? *rect : whole;
    if (!r.LiesInside(m_nRows, m_nCols))
        return false;
    // Without autoRange the elements are added at their own values, and the histogram's scale and
    // offset are not touched here.
    if (!autoRange) {
        for (int32_t row = r.top; row <= r.bottom; ++row)
            for (int32_t col = r.left; col <= r.right; ++col)
                histogram->Add(static_cast<uint16_t>(GetAt(uint32_t(row), uint32_t(col))));
    } else {
        const uint32_t top = (1u << histogram->GetDepth()) - 1;
        uint32_t minimum = top, maximum = 0;
        // The range comes from the whole matrix even when a rectangle is given, so different
        // regions of one image share the same stretch. At depth 8, a minimum of 51 and a maximum
        // of 102 give factor 255 / 51 = 5 and offset -255, so factor times value plus offset takes
        // 51 to 0 and 102 to 255.
        GetMinMax(minimum, maximum);
        // An even matrix has no range to stretch: it keeps its scale.
        const double factor = maximum > minimum ? double(top) / double(maximum - minimum) : 1.0;
        histogram->m_dScale = factor;
        histogram->m_nOffset = -static_cast<int32_t>(std::trunc(factor * minimum));
        histogram->m_bScaled = factor != 0.0 || histogram->m_nOffset != 0;
        for (int32_t row = r.top; row <= r.bottom; ++row)
            for (int32_t col = r.left; col <= r.right; ++col)
                histogram->AddScaled(GetAt(uint32_t(row), uint32_t(col)));
    }
    // The order matters: smoothing comes last and so works on counts already scaled and equalised.
    if (scale)
        histogram->Scale();
    if (equalise)
        histogram->Equalise();
    if (smoothWidth > 0)
        histogram->Smooth(smoothWidth);
    return true;
}

// Works from the histogram alone, so the caller must have filled it first, for instance with
// FillHistogram; the matrix elements are not read.
bool CMNImageMatrix::ComputeThreshold(Histogram* histogram, uint32_t& threshold, HistogramPeak& lower,
                                      HistogramPeak& upper, uint32_t& window) const
{
    if (!histogram || histogram->IsEmpty())
        return false;
    const bool ok = histogram->Threshold(threshold, lower, upper, window);
    // The conversion runs even when no threshold was found, so the outputs may have changed
    // although the answer is false. With a null or empty histogram they stay untouched.
    histogram->ConvertResults(threshold, lower, upper);
    return ok;
}
