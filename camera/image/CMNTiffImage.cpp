/*
 * Holds one grey image in memory, moves it to and from TIFF files and a work matrix, and computes
 * region statistics on it. m_hStore owns the pixels, and one of m_pPixels8 and m_pPixels16 points
 * into it according to m_nKind, the bytes per pixel; these members and the store size have to
 * change together. m_bCurrent is set when pixels and work matrix have been copied from one to the
 * other and cleared when the pixels are replaced. Filtering runs as PrepareWorkMatrix, a change to
 * the matrix, then StoreWorkMatrix.
 */
#include "CMNTiffImage.h"

#include "AOIList.h"
#include "RegionStats.inl"
#include "Histogram.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rounds up to whole units, so 5 bytes take 3 units. Returns null when memory runs out instead of
// throwing, and the contents start uninitialised.
std::unique_ptr<uint16_t[]> NewBlock(uint64_t bytes)
{
    // One block for either kind: 16-bit units keep the 16-bit store aligned,
    // and bytes may always be read through it.
    return std::unique_ptr<uint16_t[]>(new (std::nothrow) uint16_t[static_cast<size_t>((bytes + 1) / 2)]);
}

} // namespace

CMNTiffImage::CMNTiffImage()
{
    SetDefaultTexts();
}

CMNTiffImage::~CMNTiffImage()
{
    Release();
}

// The date text is left empty; WriteTiff does not hand it on, because CMNTiffFile stamps its own.
void CMNTiffImage::SetDefaultTexts()
{
    m_Description = "NXQ Corporation TIFF File";
    m_Software = "NXQ Corporation CMNTiffImage class version 1.0";
    m_Artist = "NXQ Corporation Lab Technician";
    m_DateTime.clear();
}

// Copies dimensions, kind and pixels; the four texts of the target stay as they are.
CMNTiffImage& CMNTiffImage::operator=(const CMNTiffImage& other)
{
    if (this == &other)
        return *this;
    if (!Allocate(other.m_nCols, other.m_nRows, other.m_nKind))
        return *this;
    if (other.m_nStoreSize == 0)
        return *this;
    // A store can be larger than its image, because AllocatePixels keeps a bigger block. If the
    // source went from 100 x 100 to 10 x 10 8-bit pixels, it still holds 10000 bytes while
    // Allocate here may have made only 100, too few for the memcpy of the full store.
    if (m_nStoreSize < other.m_nStoreSize) {
        const bool ok = other.m_nKind == 1 ? AllocatePixels8(other.m_nStoreSize) : AllocatePixels16(other.m_nStoreSize);
        if (!ok)
            return *this;
        // Getting a new block goes through FreePixels, which sets the dimensions to 0, so they are
        // set again.
        m_nRows = other.m_nRows;
        m_nCols = other.m_nCols;
    }
    std::memcpy(m_hStore.get(), other.m_hStore.get(), other.m_nStoreSize);
    m_bCurrent = false;
    return *this;
}

// Both raw pointers look into m_hStore and must be cleared with it.
void CMNTiffImage::FreePixels()
{
    m_hStore.reset();
    m_pPixels8 = nullptr;
    m_pPixels16 = nullptr;
    m_nKind = 0;
    m_nRows = m_nCols = 0;
    m_nStoreSize = 0;
}

bool CMNTiffImage::AllocatePixels(uint16_t kind, uint32_t bytes)
{
    // A block of the same kind that is large enough is reused. Its old pixels and its larger
    // m_nStoreSize remain, so the store size is an upper bound and not the image size.
    if (m_nKind == kind && m_hStore && m_nStoreSize >= bytes) {
        m_bCurrent = false;
        return true;
    }
    FreePixels();
    m_hStore = NewBlock(bytes);
    if (!m_hStore)
        return false;
    if (kind == 1)
        m_pPixels8 = reinterpret_cast<uint8_t*>(m_hStore.get());
    else
        m_pPixels16 = m_hStore.get();
    m_nStoreSize = bytes;
    m_nKind = kind;
    m_bCurrent = false;
    return true;
}

bool CMNTiffImage::AllocatePixels8(uint32_t bytes)
{
    return AllocatePixels(1, bytes);
}

bool CMNTiffImage::AllocatePixels16(uint32_t bytes)
{
    return AllocatePixels(2, bytes);
}

// Sets up storage for an image without clearing its pixels. With no pixels or a kind other than 1
// or 2 it frees the store, yet still records the dimensions and kind.
bool CMNTiffImage::Allocate(int32_t columns, int32_t rows, uint16_t kind)
{
    if (columns < 0 || rows < 0)
        return false;
    const uint64_t n = uint64_t(columns) * kind * uint64_t(rows);
    // m_nStoreSize has 32 bits, so larger images are refused before anything is changed.
    if (n > 0xFFFFFFFFull)
        return false;
    if ((kind == 1 || kind == 2) && n > 0) {
        const bool ok = kind == 1 ? AllocatePixels8(static_cast<uint32_t>(n)) : AllocatePixels16(static_cast<uint32_t>(n));
        if (!ok) {
            FreePixels();
            return false;
        }
    } else {
        FreePixels();
        m_bCurrent = false;
    }
    // Set only after the allocation, since FreePixels may have reset all three on the way.
    m_nCols = columns;
    m_nRows = rows;
    m_nKind = kind;
    if (!m_pObjectList) {
        try {
            m_pObjectList = std::make_unique<AOIList>();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// May run more than once on the same object: resetting an empty pointer does nothing.
void CMNTiffImage::Release()
{
    FreePixels();
    m_pWorkMatrix.reset();
    m_pAOIMatrix.reset();
    m_pHistogram.reset();
    m_pObjectList.reset();
    m_nThresholdMethod = 2;
    m_bCurrent = false;
}

bool CMNTiffImage::ConvertTo16Bit()
{
    if (m_pPixels16)
        return true;
    if (!m_pPixels8)
        return false;
    // In an 8-bit store the size in bytes is also the number of pixels, so twice that is the
    // 16-bit size.
    const uint64_t bytes = uint64_t{m_nStoreSize} * 2;
    if (bytes > 0xFFFFFFFFull)
        return false;
    std::unique_ptr<uint16_t[]> wide = NewBlock(bytes);
    if (!wide)
        return false;
    // Values are widened and not scaled: 200 stays 200. The new block is filled before the old one
    // is let go, so a failure above leaves the 8-bit image intact.
    std::copy_n(m_pPixels8, m_nStoreSize, wide.get());
    m_hStore = std::move(wide);
    m_pPixels8 = nullptr;
    m_pPixels16 = m_hStore.get();
    m_nStoreSize = static_cast<uint32_t>(bytes);
    m_nKind = 2;
    m_bCurrent = false;
    return true;
}

void CMNTiffImage::GetDimensions(int32_t& columns, int32_t& rows, uint16_t& kind) const
{
    columns = m_nCols;
    rows = m_nRows;
    kind = m_nKind;
}

// Copies the pixels into the work matrix, creating it on first use. Without pixels it returns true
// and creates nothing, so callers have to test m_pWorkMatrix themselves.
bool CMNTiffImage::PrepareWorkMatrix()
{
    if (!m_pPixels8 && !m_pPixels16)
        return true;
    try {
        if (!m_pWorkMatrix)
            m_pWorkMatrix = std::make_unique<CMNImageMatrix>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t rows = static_cast<uint32_t>(m_nRows), cols = static_cast<uint32_t>(m_nCols);
    bool ok;
    if (m_pPixels8) {
        // Rows of the other depth are released before the matrix is filled at this one.
        if (m_pWorkMatrix->Has16BitRows())
            m_pWorkMatrix->Release();
        ok = m_pWorkMatrix->CopyFrom8(Pixels8(), rows, cols);
    } else {
        if (m_pWorkMatrix->Has8BitRows())
            m_pWorkMatrix->Release();
        ok = m_pWorkMatrix->CopyFrom16(Pixels16(), rows, cols);
    }
    if (ok)
        m_bCurrent = true;
    return ok;
}

// The way back from PrepareWorkMatrix: the matrix is written over the pixels in the image's
// present depth and dimensions.
bool CMNTiffImage::StoreWorkMatrix()
{
    if ((!m_pPixels8 && !m_pPixels16) || !m_pWorkMatrix)
        return false;
    const uint32_t rows = static_cast<uint32_t>(m_nRows), cols = static_cast<uint32_t>(m_nCols);
    const bool ok = m_pPixels8 ? m_pWorkMatrix->CopyTo8(Pixels8(), rows, cols)
                               : m_pWorkMatrix->CopyTo16(Pixels16(), rows, cols);
    if (ok)
        m_bCurrent = true;
    return ok;
}

bool CMNTiffImage::GetRegionStats(const CMNRect& rect, uint32_t low, uint32_t high, uint32_t cap, bool nonzeroOnly,
                                  RegionStatsResult& out) const
{
    // The rectangle is inclusive, so in a 100-column image a right edge of 99 passes and 100 is
    // refused. On refusal out is left untouched.
    if ((!m_pPixels8 && !m_pPixels16) || !rect.LiesInside(m_nRows, m_nCols))
        return false;
    const size_t cols = static_cast<size_t>(m_nCols);
    // The lambda gives the start of row r in the packed store. cap is passed on for 16-bit pixels
    // only; the 8-bit call uses the largest 32-bit value in its place.
    if (m_pPixels8)
        RegionStatsOver<uint8_t>([&](uint32_t r) { return m_pPixels8 + r * cols; }, rect, low, high, 0xFFFFFFFFu,
                                 nonzeroOnly, out, nullptr);
    else
        RegionStatsOver<uint16_t>([&](uint32_t r) { return m_pPixels16 + r * cols; }, rect, low, high, cap,
                                  nonzeroOnly, out, nullptr);
    return true;
}

bool CMNTiffImage::WriteTiff(const std::filesystem::path& path)
{
    CMNTiffFile file;
    file.m_Description = m_Description;
    file.m_Software = m_Software;
    file.m_Artist = m_Artist;
    bool ok;
    // Each span is cut to the image, as the store may be larger. If it is smaller, the span comes
    // out short and the writer refuses it with NoPixels.
    const size_t n = size_t(std::max(m_nRows, 0)) * size_t(std::max(m_nCols, 0));
    if (m_pPixels8)
        ok = file.WriteImage8(path, Pixels8().first(std::min(n, Pixels8().size())), m_nRows, m_nCols);
    else if (m_pPixels16)
        ok = file.WriteImage16(path, Pixels16().first(std::min(n, Pixels16().size())), m_nRows, m_nCols);
    else {
        m_LastTiffError = TiffError::NoPixels;
        return false;
    }
    m_LastTiffError = file.GetLastError();
    return ok;
}

bool CMNTiffImage::ReadTiff(const std::filesystem::path& path, bool widen8Bit)
{
    CMNTiffFile file;
    auto fail = [&](TiffError e) {
        m_LastTiffError = e;
        return false;
    };
    if (!file.Open(path))
        return fail(file.GetLastError());
    const uint32_t bits = file.GetBitsPerSample();
    // A depth of 0 means that the file was refused, and file still holds the reason.
    if (bits == 0)
        return fail(file.GetLastError());
    const uint32_t rows = file.GetImageLength(), cols = file.GetImageWidth();
    const uint16_t kind = static_cast<uint16_t>(bits / 8);
    const uint64_t bytes = uint64_t{rows} * cols * kind;
    // Dimensions are kept as int32_t and the store size as uint32_t, so larger values could not be
    // recorded.
    if (rows > 0x7FFFFFFFu || cols > 0x7FFFFFFFu || bytes > 0xFFFFFFFFull)
        return fail(TiffError::TooLarge);

    // Read into a block of our own and take it over only when all is well,
    // so a refused file leaves the image as it was.
    std::unique_ptr<uint16_t[]> block = NewBlock(bytes);
    if (!block)
        return fail(TiffError::OutOfMemory);
    const size_t n = static_cast<size_t>(uint64_t{rows} * cols);
    bool ok = kind == 1 ? file.ReadPixels8({reinterpret_cast<uint8_t*>(block.get()), n})
                        : file.ReadPixels16({block.get(), n});
    if (!ok)
        return fail(file.GetLastError());
    uint16_t finalKind = kind;
    uint64_t finalBytes = bytes;
    // Widening keeps the sample values and doubles the bytes: 6 pixels go from 6 to 12 bytes, and
    // the image becomes kind 2.
    if (kind == 1 && widen8Bit) {
        std::unique_ptr<uint16_t[]> wide = NewBlock(bytes * 2);
        if (!wide)
            return fail(TiffError::OutOfMemory);
        std::copy_n(reinterpret_cast<const uint8_t*>(block.get()), n, wide.get());
        block = std::move(wide);
        finalKind = 2;
        finalBytes = bytes * 2;
    }

    // Nothing below can refuse the file any more, so the old image is dropped only here. The texts
    // are taken over with the pixels, and clearing m_bCurrent marks the work matrix as out of
    // date.
    FreePixels();
    m_hStore = std::move(block);
    if (finalKind == 1)
        m_pPixels8 = reinterpret_cast<uint8_t*>(m_hStore.get());
    else
        m_pPixels16 = m_hStore.get();
    m_nKind = finalKind;
    m_nStoreSize = static_cast<uint32_t>(finalBytes);
    m_nRows = static_cast<int32_t>(rows);
    m_nCols = static_cast<int32_t>(cols);
    m_Description = file.m_Description;
    m_Software = file.m_Software;
    m_Artist = file.m_Artist;
    m_DateTime = file.m_DateTime;
    m_bCurrent = false;
    m_LastTiffError = TiffError::None;
    return true;
}

CKTC_Image::~CKTC_Image()
{
    Release();
}

bool CKTC_Image::SetPixels16(std::span<const uint16_t> buffer, int32_t rows, int32_t columns, bool flip)
{
    // Allocate takes columns before rows, the reverse of this method's own order.
    if (!Allocate(columns, rows, 2))
        return false;
    return CopyPixels16(buffer, rows, columns, flip);
}

// Writes into the existing 16-bit store without changing m_nRows or m_nCols, so the caller's
// dimensions should match those of the image.
bool CKTC_Image::CopyPixels16(std::span<const uint16_t> buffer, int32_t rows, int32_t columns, bool flip)
{
    if (m_nKind != 2 || !m_pPixels16 || rows <= 0 || columns <= 0)
        return false;
    const uint64_t n = uint64_t(rows) * uint64_t(columns);
    // The store size is in bytes and the buffer size in samples, hence the factor 2 on one side
    // only.
    if (m_nStoreSize < n * 2 || buffer.size() < n)
        return false;
    const size_t cols = static_cast<size_t>(columns);
    for (size_t i = 0; i < static_cast<size_t>(rows); ++i) {
        // With flip the row order is reversed: of 3 rows, 0 goes to 2, 1 stays and 2 goes to 0.
        // Pixels within a row keep their order.
        const size_t target = flip ? static_cast<size_t>(rows) - 1 - i : i;
        std::copy_n(buffer.data() + i * cols, cols, m_pPixels16 + target * cols);
    }
    m_bCurrent = false;
    return true;
}

bool CKTC_Image::ApplyNeighbourhoodFilter(uint32_t limit)
{
    // The second test catches an image without pixels, for which PrepareWorkMatrix succeeds but
    // may leave no matrix.
    if (!PrepareWorkMatrix() || !m_pWorkMatrix)
        return false;
    m_pWorkMatrix->FillDarkPixels(limit);
    return StoreWorkMatrix();
}
