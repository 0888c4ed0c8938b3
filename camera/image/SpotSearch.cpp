/*
 * Finds objects in an image and puts them into a list of AOIs. FindObjects prepares the work
 * matrix, ApplyThresholdGrid binarises it, ShapeObjects marks rings of the highest pixel value
 * along the objects' edges, and ExtractObjects traces the rings and keeps those whose pixel count
 * fits the limits. The stages pass results on as pixel values in one matrix, so background, object
 * and ring must stay three distinct values. The order matters too: shaping refuses a matrix that
 * has not been binarised, and tracing looks for rings.
 */
#include "AOIList.h"
#include "CMNCurveFit2D.h"
#include "CMNTiffImage.h"

#include <algorithm>
#include <cmath>

namespace {

// Three rounds of quartering give 1 + 4 + 16 + 64 = 85 regions; the last 64, indices 21 to 84,
// form an 8 x 8 grid.
constexpr int kRegions = 85;
constexpr int kLevel3First = 21;
constexpr int kLevel3Last = 84;
constexpr int kRowIndex[8] = {0, 2, 8, 10, 32, 34, 40, 42};
constexpr int kColIndex[8] = {0, 1, 4, 5, 16, 17, 20, 21};

// Maps a grid cell to its region index. Siblings have adjacent indices, so the bits of row and
// column interleave: row 3, column 5 gives 21 + 10 + 17 = 48.
int Level3(int r, int c)
{
    return kLevel3First + kRowIndex[r] + kColIndex[c];
}

uint16_t Clamp16(int64_t v)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

template <typename F>
void ForNeighbours(int64_t r, int64_t c, F f)
{
    for (int64_t dr = -1; dr <= 1; ++dr)
        for (int64_t dc = -1; dc <= 1; ++dc)
            if (dr || dc)
                f(r + dr, c + dc);
}

} // namespace

// The rectangle includes all four of its edges, and a null one means the whole image. Both
// comparisons are strict, so a pixel equal to t becomes background in either mode.
bool CMNImageMatrix::Threshold(uint32_t t, const CMNRect* rect, int mode, uint32_t o, uint32_t b)
{
    if (t < b || m_nKind == 0)
        return false;
    const CMNRect whole{0, 0, int32_t(m_nCols) - 1, int32_t(m_nRows) - 1};
    const CMNRect r = rect ? *rect : whole;
    if (!r.LiesInside(m_nRows, m_nCols))
        return false;
    if (m_nKind == 1)
        t = std::min(t, 255u);
    // Stored signed, so a value above 32767 turns negative and readers must cast it back through
    // uint16_t: 45000 is held as -20536.
    m_nObjectValue = static_cast<int16_t>(o);
    m_nBackgroundValue = static_cast<uint16_t>(b);
    for (int32_t row = r.top; row <= r.bottom; ++row)
        for (int32_t col = r.left; col <= r.right; ++col) {
            const uint32_t v = GetAt(uint32_t(row), uint32_t(col));
            const bool object = mode == 1 ? v > t : v < t;
            SetAt(uint32_t(row), uint32_t(col), object ? o : b);
        }
    m_bBinarised = true;
    m_nLastThreshold = static_cast<int16_t>(t);
    return true;
}

bool CMNImageMatrix::ThresholdRegions(std::span<const uint16_t> thresholds, std::span<const CMNRect> rects, int first,
                                      int last, int mode, uint32_t o, uint32_t b)
{
    if (first < 0 || last >= int(thresholds.size()) || last >= int(rects.size()))
        return false;
    for (int k = first; k <= last; ++k)
        if (!Threshold(thresholds[size_t(k)], &rects[size_t(k)], mode, o, b))
            return false;
    return true;
}

// Blends the thresholds of four region centres for each pixel it visits, which avoids steps at
// region edges. Only the leaf range 21 to 84 is accepted, because the grid is read through Level3.
bool CMNImageMatrix::ThresholdInterpolated(std::span<const uint16_t> thresholds, std::span<const CMNRect> rects,
                                           int first, int last, int mode, uint32_t o, uint32_t b, bool extrapolate)
{
    if (first != kLevel3First || last != kLevel3Last || thresholds.size() < kRegions || rects.size() < kRegions ||
        m_nKind == 0)
        return false;
    const int64_t h = rects[kLevel3First].Height(), w = rects[kLevel3First].Width();
    // An image too small for 8 x 8 non-empty cells.
    if (h <= 0 || w <= 0)
        return false;
    // The region thresholds sit at indices 1 to 8; the frame around them gives pixels beyond the
    // outermost centres four points to lie between.
    int64_t P[10][10] = {};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            P[r + 1][c + 1] = thresholds[size_t(Level3(r, c))];
    // The border, extrapolated in signed arithmetic and kept to 16 bits so a
    // falling edge cannot wrap to near 65535.
    for (int i = 1; i <= 8; ++i) {
        // Extrapolation continues the slope: 300 with 400 further in gives 200 on the border,
        // while 100 with 300 further in gives -100, which the clamp turns into 0.
        P[0][i] = extrapolate ? 2 * P[1][i] - P[2][i] : P[1][i];
        P[9][i] = extrapolate ? 2 * P[8][i] - P[7][i] : P[8][i];
        P[i][0] = extrapolate ? 2 * P[i][1] - P[i][2] : P[i][1];
        P[i][9] = extrapolate ? 2 * P[i][8] - P[i][7] : P[i][8];
    }
    if (extrapolate) {
        P[0][0] = 2 * P[1][1] - P[2][2];
        P[9][0] = 2 * P[8][1] - P[7][2];
        P[0][9] = 2 * P[1][8] - P[2][7];
        P[9][9] = 2 * P[8][8] - P[7][7];
    }
    for (auto& row : P)
        for (auto& v : row)
            v = Clamp16(v);
    if (!extrapolate) {
        // These corners average their two border neighbours, so they must wait until the border is
        // filled.
        P[0][0] = (P[0][1] + P[1][0]) / 2;
        P[9][0] = (P[9][1] + P[8][0]) / 2;
        P[0][9] = (P[0][8] + P[1][9]) / 2;
        P[9][9] = (P[8][9] + P[9][8]) / 2;
    }
    const uint64_t area = uint64_t(h * w);
    uint32_t t = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const uint64_t TL = uint64_t(P[r][c]), TR = uint64_t(P[r][c + 1]);
            const uint64_t BL = uint64_t(P[r + 1][c]), BR = uint64_t(P[r + 1][c + 1]);
            // Patches start about half a cell up and left so that their corners fall on region
            // centres. With h = 10, patch 0 covers rows -5 to 4 and patch 1 rows 5 to 14.
            const int64_t row0 = (h / 2 - h) + r * h, col0 = (w / 2 - w) + c * w;
            for (int64_t y = 0; y < h; ++y) {
                const int64_t row = row0 + y;
                if (row < 0 || row >= int64_t(m_nRows))
                    continue;
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t col = col0 + x;
                    if (col < 0 || col >= int64_t(m_nCols))
                        continue;
                    const uint64_t yy = uint64_t(y), xx = uint64_t(x), hh = uint64_t(h), ww = uint64_t(w);
                    // Bilinear weights in whole numbers, divided once at the end. With w = 4, x =
                    // 1, 100 on the left and 200 on the right, t is (3 * 100 + 1 * 200) / 4 = 125.
                    t = uint32_t(((ww - xx) * ((hh - yy) * TL + yy * BL) + xx * ((hh - yy) * TR + yy * BR)) / area);
                    if (m_nKind == 1)
                        t = std::min(t, 255u);
                    const uint32_t v = GetAt(uint32_t(row), uint32_t(col));
                    const bool object = mode == 1 ? v > t : v < t;
                    SetAt(uint32_t(row), uint32_t(col), object ? o : b);
                }
            }
        }
    m_nObjectValue = static_cast<int16_t>(o);
    m_nBackgroundValue = static_cast<uint16_t>(b);
    m_bBinarised = true;
    m_nLastThreshold = static_cast<int16_t>(t);
    // Closes gaps one pixel wide along a row: a 0 between two non-zero pixels becomes object. Gaps
    // along a column stay.
    for (uint32_t r = 1; r + 1 < m_nRows; ++r)
        for (uint32_t c = 1; c + 1 < m_nCols; ++c)
            if (GetAt(r, c) == 0 && GetAt(r, c - 1) != 0 && GetAt(r, c + 1) != 0)
                SetAt(r, c, o);
    return true;
}

// Erases object pixels that have at most one object pixel among their eight neighbours. It works
// in place, so an erased pixel no longer supports the next one: a horizontal line one pixel thick
// is eaten from its left end in a single pass.
bool CMNImageMatrix::RemoveThinPixels()
{
    if (m_nKind != 2)
        return false;
    m_nRingValue = int16_t(-1); // 65535 as stored
    const uint32_t o = uint16_t(m_nObjectValue);
    bool changed = false;
    for (uint32_t r = 1; r + 1 < m_nRows; ++r)
        for (uint32_t c = 1; c + 1 < m_nCols; ++c) {
            if (GetAt(r, c) != o)
                continue;
            int n = 0;
            ForNeighbours(r, c, [&](int64_t rr, int64_t cc) { n += GetAt(uint32_t(rr), uint32_t(cc)) == o; });
            if (n <= 1) {
                SetAt(r, c, m_nBackgroundValue);
                changed = true;
            }
        }
    return changed;
}

// Turns object pixels into ring where they touch background directly, not diagonally, so the
// object keeps its extent. A ring pixel is not background, so the marking does not spread inwards.
void CMNImageMatrix::MarkInnerRing()
{
    const uint32_t ring = m_nKind == 2 ? 65535u : 255u;
    m_nRingValue = static_cast<int16_t>(ring);
    const uint32_t bg = m_nBackgroundValue;
    for (uint32_t r = 0; r < m_nRows; ++r)
        for (uint32_t c = 0; c < m_nCols; ++c) {
            if (GetAt(r, c) != bg)
                continue;
            auto mark = [&](uint32_t rr, uint32_t cc) {
                if (GetAt(rr, cc) > bg)
                    SetAt(rr, cc, ring);
            };
            if (r >= 1)
                mark(r - 1, c);
            if (r + 3 <= m_nRows)
                mark(r + 1, c);
            if (c >= 1)
                mark(r, c - 1);
            if (c + 1 < m_nCols)
                mark(r, c + 1);
        }
}

// For kind 2 the ring is made from background pixels, so it lies just outside the object,
// diagonals included. Only the object value attracts ring; ring pixels set earlier in the scan do
// not.
void CMNImageMatrix::MarkOuterRing()
{
    if (m_nKind != 2) {
        MarkInnerRing();
        return;
    }
    m_nRingValue = int16_t(-1);
    const uint32_t o = uint16_t(m_nObjectValue), bg = m_nBackgroundValue;
    for (uint32_t r = 1; r + 1 < m_nRows; ++r)
        for (uint32_t c = 1; c + 1 < m_nCols; ++c) {
            if (GetAt(r, c) != bg)
                continue;
            bool nearObject = false;
            ForNeighbours(r, c, [&](int64_t rr, int64_t cc) { nearObject |= GetAt(uint32_t(rr), uint32_t(cc)) == o; });
            if (nearObject)
                SetAt(r, c, 65535);
        }
}

void CMNImageMatrix::RingToObject()
{
    const uint32_t ring = m_nKind == 2 ? 65535u : 255u;
    for (uint32_t r = 0; r < m_nRows; ++r)
        for (uint32_t c = 0; c < m_nCols; ++c)
            if (GetAt(r, c) == ring)
                SetAt(r, c, uint16_t(m_nObjectValue));
}

bool CMNImageMatrix::ShapeObjects(bool trueOtsu)
{
    if (!m_bBinarised || m_nKind == 0)
        return false;
    if (trueOtsu) {
        MarkInnerRing();
        return true;
    }
    for (int pass = 0; pass < 3 && RemoveThinPixels(); ++pass) {
    }
    // Mark, absorb, mark again: for kind 2 each object grows by one pixel and the final ring lies
    // outside the grown shape. A lone 3 x 3 block becomes 5 x 5 inside a 7 x 7 outline.
    MarkOuterRing();
    RingToObject();
    MarkOuterRing();
    return true;
}

void CMNImageMatrix::FillObject(const CMNImageAOI& aoi)
{
    const auto rows = aoi.Rows(), cols = aoi.Columns();
    for (size_t i = 0; i < rows.size(); ++i)
        SetAt(uint32_t(rows[i]), uint32_t(cols[i]), uint16_t(m_nObjectValue));
}

// Follows a ring clockwise with two cursors, one on ring pixels and a probe on the background
// beside it. The probe advances until blocked, then the ring cursor does. The state d says where
// the probe stands around the ring cursor: 0 above, 2 left, 4 below, 6 right, odd values on the
// diagonals. Every move must update d to match. A ring that does not close gives false, with the
// pixels met so far left in aoi.
bool CMNImageMatrix::TraceObject(CMNImageAOI& aoi, int& count, uint32_t row, uint32_t column)
{
    count = 0;
    if (m_nKind == 0 || m_nRows < 3 || m_nCols < 3 || row == 0 || column == 0 || row + 1 >= m_nRows ||
        column + 1 >= m_nCols)
        return false;
    const uint32_t ring = m_nKind == 2 ? 65535u : 255u, bg = m_nBackgroundValue;
    // Direction moves: right, up, left, down.
    static constexpr int kDr[4] = {0, -1, 0, 1};
    static constexpr int kDc[4] = {1, 0, -1, 0};
    enum { Right, Up, Left, Down };
    // A ring step changes where the probe stands relative to it. With the probe at the lower
    // right, d = 5, moving down leaves it directly to the right, d = 6.
    static constexpr int kRingMove[8] = {Right, Up, Up, Left, Left, Down, Down, Right};
    static constexpr int kRingNext[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    static constexpr int kProbeMove[8] = {Right, Right, Up, Up, Left, Left, Down, Down};
    static constexpr int kProbeNext[8] = {7, 0, 1, 2, 3, 4, 5, 6};
    static constexpr int kCornerMove[8] = {Right, -1, Up, -1, Left, -1, Down, -1};
    static constexpr int kCornerNext[8] = {6, -1, 0, -1, 2, -1, 4, -1};
    auto is = [&](int64_t r, int64_t c, uint32_t value) {
        return r >= 0 && c >= 0 && r < int64_t(m_nRows) && c < int64_t(m_nCols) &&
               GetAt(uint32_t(r), uint32_t(c)) == value;
    };

    int64_t cr = row, cc = column, pr = int64_t(row) - 1, pc = column;
    int d = 0;
    aoi.Reset();
    aoi.AddPixel(int32_t(row), int32_t(column));
    count = 1;
    int s = 0;
    bool ringMoved = true;
    // Every round moves a cursor or raises s toward its limit; the bound
    // only guards against a ring that never closes.
    for (int64_t rounds = 0; rounds < 4 * 65536; ++rounds) {
        // While the ring cursor stands still, s carries over how many eighths of a turn the probe
        // has made around it.
        int i = ringMoved ? 0 : s;
        bool probeMoved = false;
        for (;;) {
            ++m_nTraceSteps;
            const int m = kProbeMove[d];
            if (!is(pr + kDr[m], pc + kDc[m], bg))
                break;
            pr += kDr[m];
            pc += kDc[m];
            d = kProbeNext[d];
            probeMoved = true;
            // Eight eighths are a full circle without a way on for the ring, as around an isolated
            // pixel.
            if (++i > 7)
                return false;
        }
        s = i;
        ringMoved = false;
        for (int step = 0; step < 8; ++step) {
            ++m_nTraceSteps;
            const int m = kRingMove[d];
            if (is(cr + kDr[m], cc + kDc[m], ring)) {
                cr += kDr[m];
                cc += kDc[m];
                d = kRingNext[d];
                ringMoved = true;
                if (cr == row && cc == column)
                    return true;
                if (aoi.AddPixel(int32_t(cr), int32_t(cc)))
                    ++count;
                // Eight steps past a still probe have circled one background pixel, so the walk
                // would only repeat.
                if (step == 7)
                    return false;
                continue;
            }
            // Neither cursor could move. If the probe stands directly beside the ring pixel, it
            // may jump the blocked diagonal, say from above to the right, when that pixel is
            // background. The jump counts as two eighths.
            if (step == 0 && !probeMoved) {
                const int cm = kCornerMove[d];
                if (cm < 0 || !is(cr + kDr[cm], cc + kDc[cm], bg))
                    return false;
                pr = cr + kDr[cm];
                pc = cc + kDc[cm];
                d = kCornerNext[d];
                s += 2;
                if (s > 7)
                    return false;
            }
            break;
        }
    }
    return false;
}

// The limits apply to the number of outline pixels, not to the area: a 3 x 3 outline counts 8. The
// result is what this call added, whatever the list held before.
int CMNImageMatrix::ExtractObjects(AOIList* list, int minimum, int maximum)
{
    m_nObjectsFound = 0;
    m_nTraceSteps = 0;
    if (m_nKind == 0 || m_nRows < 3 || !list)
        return 0;
    if (!m_bBorderCleared)
        ClearBorder();
    const uint32_t ring = m_nKind == 2 ? 65535u : 255u;
    std::unique_ptr<CMNImageAOI> aoi;
    int added = 0;
    // Going down the rows and right to left along them meets an outline first at the rightmost
    // pixel of its top row, where the trace starts with its probe above.
    for (uint32_t r = 1; r + 1 < m_nRows; ++r)
        for (uint32_t c = m_nCols - 2; c >= 1 && c + 1 < m_nCols; --c) {
            if (GetAt(r, c) != ring)
                continue;
            if (!aoi)
                aoi = std::make_unique<CMNImageAOI>(256);
            int n = 0;
            if (TraceObject(*aoi, n, r, c) && n >= minimum && n <= maximum) {
                aoi->UpdateBounds();
                // In kind 2, accepted outlines end as 45000 and rejected ones as 15000. Neither is
                // the ring value, so the scan does not pick them up again.
                if (m_nKind == 2)
                    m_nObjectValue = int16_t(45000);
                FillObject(*aoi);
                aoi->CaptureMask(*this);
                // The move leaves aoi null, so the next ring gets a new AOI; a rejected one is
                // reset and reused.
                list->AddTail(std::move(aoi));
                ++m_nObjectsFound;
                ++added;
            } else {
                // A failed trace still consumes its outline, so the ring is
                // not traced again.
                if (m_nKind == 2)
                    m_nObjectValue = int16_t(15000);
                FillObject(*aoi);
                aoi->Reset();
            }
        }
    return added;
}

// Computes a threshold per region, fills gaps, optionally fits a surface, shifts the leaves
// towards the caller's threshold and binarises the work matrix. A 0 in t stands for a region
// without a threshold.
bool CKTC_Image::ApplyThresholdGrid(uint32_t threshold, bool useGrid, bool rejectOutliers, bool fitSurface,
                                    bool interpolate, int mode, uint32_t o, uint32_t b, bool extrapolate)
{
    CMNImageMatrix* work = m_pWorkMatrix.get();
    if (!work)
        return false;
    if (!useGrid)
        return work->Threshold(threshold, nullptr, mode, o, 0);

    // Region rectangles of the quad tree.
    std::vector<CMNRect> rects(kRegions);
    rects[0] = {0, 0, int32_t(work->GetColumns()) - 1, int32_t(work->GetRows()) - 1};
    for (int k = 0; k <= 20; ++k) {
        // Region k has children 4k + 1 to 4k + 4, so a parent is set before it is split. An odd
        // size gives the second child the extra line: height 9 splits into rows 0 to 3 and 4 to 8.
        const CMNRect p = rects[size_t(k)];
        const int32_t h = p.Height(), w = p.Width();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                CMNRect& ch = rects[size_t(4 * k + 1 + 2 * i + j)];
                ch.top = p.top + i * (h / 2);
                ch.bottom = p.top + (i + 1) * (h / 2) - 1 + ((h % 2 && i == 1) ? 1 : 0);
                ch.left = p.left + j * (w / 2);
                ch.right = p.left + (j + 1) * (w / 2) - 1 + ((w % 2 && j == 1) ? 1 : 0);
            }
    }

    // Region thresholds.
    std::vector<uint16_t> t(kRegions, 0);
    {
        uint32_t whole = 0, lower = 0, upper = 0, reduction = 0, window = 0;
        AutoThresholdPeaks(whole, lower, upper, nullptr, reduction, window);
        t[0] = Clamp16(whole);
    }
    const uint32_t bits = m_pPixels8 ? 8 : 16;
    Histogram histogram;
    histogram.m_nMethod = m_nThresholdMethod;
    for (int k = 1; k < kRegions; ++k) {
        if (!rects[size_t(k)].LiesInside(work->GetRows(), work->GetColumns()))
            continue;
        histogram.Setup(bits, bits);
        if (!work->FillHistogram(&histogram, &rects[size_t(k)], 0, false, false, false))
            continue;
        uint32_t value = 0, window = 0;
        HistogramPeak lower, upper;
        if (work->ComputeThreshold(&histogram, value, lower, upper, window))
            t[size_t(k)] = Clamp16(value);
    }

    if (rejectOutliers) {
        // The median from a sorted copy: each threshold stays with its region.
        std::vector<uint16_t> sorted = t;
        std::sort(sorted.begin(), sorted.end());
        const int64_t M = sorted[42];
        // The accepted band is wider above the median than below: 1000 keeps 700 to 1500.
        const int64_t lo = M - int64_t(std::trunc(0.3 * double(M))), hi = M + int64_t(std::trunc(0.5 * double(M)));
        for (auto& v : t)
            if (v < lo || v > hi)
                v = 0;
        // Parents come first, so a child inherits a value that has been through this step.
        // Children 900, 1000, 0 and 1100 fill the gap with 1000; two or more gaps take the
        // parent's threshold.
        for (int k = 0; k <= 20; ++k) {
            const size_t c0 = size_t(4 * k + 1);
            int nonzero = 0;
            uint32_t sum = 0;
            for (size_t c = c0; c < c0 + 4; ++c)
                if (t[c]) {
                    ++nonzero;
                    sum += t[c];
                }
            if (nonzero == 4)
                continue;
            for (size_t c = c0; c < c0 + 4; ++c)
                if (!t[c])
                    t[c] = nonzero == 3 ? uint16_t(sum / 3) : t[size_t(k)];
        }
    } else {
        // Reading from a copy keeps one filled gap from feeding the next. Level3 finds true
        // neighbours in the image, since adjacent cells often have distant indices.
        std::vector<uint16_t> before = t;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                if (before[size_t(Level3(r, c))])
                    continue;
                uint32_t sum = 0, n = 0;
                ForNeighbours(r, c, [&](int64_t rr, int64_t cc) {
                    if (rr >= 0 && cc >= 0 && rr < 8 && cc < 8 && before[size_t(Level3(int(rr), int(cc)))]) {
                        sum += before[size_t(Level3(int(rr), int(cc)))];
                        ++n;
                    }
                });
                t[size_t(Level3(r, c))] = n ? uint16_t(sum / n) : t[0];
            }
    }

    auto centre = [&](int k) {
        const CMNRect& r = rects[size_t(k)];
        return std::pair<double, double>(r.left + (r.right - r.left) * 0.5, r.top + (r.bottom - r.top) * 0.5);
    };
    if (fitSurface) {
        CMNCurveFit2D fit(6);
        // Only regions with a threshold shape the surface, but all 64 leaves then take its value
        // at their centres, gaps included.
        for (int k = kLevel3First; k <= kLevel3Last; ++k)
            if (t[size_t(k)]) {
                const auto [x, y] = centre(k);
                fit.AddPoint(x, y, t[size_t(k)]);
            }
        // Too few regions for the surface: the thresholds stay as they are.
        if (fit.Fit())
            for (int k = kLevel3First; k <= kLevel3Last; ++k) {
                const auto [x, y] = centre(k);
                t[size_t(k)] = Clamp16(int64_t(std::trunc(fit.Evaluate(x, y))));
            }
    }
    // Only the difference is applied, which keeps the pattern between regions: with t[0] = 1000
    // and a requested 1200, a leaf at 950 becomes 1150.
    if (threshold != t[0]) {
        const int64_t shift = int64_t(threshold) - int64_t(t[0]);
        for (int k = kLevel3First; k <= kLevel3Last; ++k)
            t[size_t(k)] = Clamp16(int64_t(t[size_t(k)]) + shift);
    }
    m_GridThresholds = t;
    m_GridRects = rects;
    if (interpolate)
        return work->ThresholdInterpolated(t, rects, kLevel3First, kLevel3Last, mode, o, b, extrapolate);
    return work->ThresholdRegions(t, rects, kLevel3First, kLevel3Last, mode, o, b);
}

int CKTC_Image::FindObjects(uint32_t threshold, int minimum, int maximum, bool useGrid, AOIList* list,
                            bool emptyFirst, int /*unused*/, bool rejectOutliers, bool fitSurface, bool interpolate,
                            int mode, bool extrapolate)
{
    m_pObjectList.reset();
    if ((!m_pPixels8 && !m_pPixels16) || !list)
        return 0;
    // The list owns its AOIs: emptying it deletes them.
    if (emptyFirst)
        list->RemoveAll();
    int result = 0;
    if (PrepareWorkMatrix() && m_pWorkMatrix) {
        // Both values lie between the background 0 and the ring value, 255 or 65535, so the three
        // stay apart.
        const uint32_t o = m_pPixels8 ? 127 : 32767;
        if (ApplyThresholdGrid(threshold, useGrid, rejectOutliers, fitSurface, interpolate, mode, o, 0, extrapolate)) {
            m_pWorkMatrix->ClearBorder();
            if (m_pWorkMatrix->ShapeObjects(m_bTrueOtsuROI)) {
                m_bCurrent = false; // the work matrix holds the binarised image now
                result = m_pWorkMatrix->ExtractObjects(list, minimum, maximum);
            }
        }
    }
    m_pObjectList.reset();
    return result;
}

int CKTC_Image::RemoveObjectsOutside(const CMNRect* rect, AOIList* list)
{
    if (!rect || !list)
        return 0;
    int removed = 0;
    // Going backwards, a removal does not disturb the indices still to be visited.
    for (size_t i = list->GetCount(); i-- > 0;) {
        const AOIPixelRect b = AOIBounds(*list->GetAt(i));
        if (b.top < rect->top || b.left < rect->left || b.right > rect->right || b.bottom > rect->bottom) {
            list->RemoveAt(i);
            ++removed;
        }
    }
    return removed;
}

// The search covers the whole image and the insets filter afterwards, so an object crossing the
// margin is dropped whole rather than cut, and margin pixels still influence the grid thresholds.
int CKTC_Image::FindWellObjects(uint32_t threshold, int minimumOutline, int maximumOutline, bool useGrid,
                                AOIList* list, int insetLeft, int insetTop, int insetRight, int insetBottom,
                                bool emptyFirst, int unused, bool rejectOutliers, bool fitSurface, bool interpolate,
                                int mode, bool extrapolate)
{
    int found = FindObjects(threshold, minimumOutline, maximumOutline, useGrid, list, emptyFirst, unused,
                            rejectOutliers, fitSurface, interpolate, mode, extrapolate);
    if (insetLeft || insetTop || insetRight || insetBottom) {
        const CMNRect inside{insetLeft, insetTop, m_nCols - insetRight, m_nRows - insetBottom};
        found -= RemoveObjectsOutside(&inside, list);
    }
    return found;
}
