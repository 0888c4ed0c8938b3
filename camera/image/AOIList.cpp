/*
 * Puts a collection of AOIs into row-by-row order, measures the gaps between them, and moves the
 * collection to and from a mask file. Sorting picks two reference centres, turns all centres so
 * that the line between these two is level, then groups the AOIs into rows and orders each row by
 * column. A sorted flag ties this together: adding or removing an AOI clears it, and GetPitch
 * gives no result without it. Files are written from a complete memory image, and reading turns
 * archive and memory exceptions into a MaskError.
 */
#include "AOIList.h"

#include "AtomicFile.h"
#include "ReadWholeFile.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace {

// Serialize casts each element straight to CMNImageAOI, which holds as long as this is the one
// class listed.
const ArchiveFactory kAOIFactory[] = {
    {&CMNImageAOI::kClass, [] { return std::unique_ptr<CArchiveObject>(new CMNImageAOI); }},
};

// A file may have either a PlateMask or a bare AOIList at its root. ReadMask wraps the second kind
// in a new PlateMask.
const ArchiveFactory kRootFactory[] = {
    {&PlateMask::kClass, [] { return std::unique_ptr<CArchiveObject>(new PlateMask); }},
    {&AOIList::kClass, [] { return std::unique_ptr<CArchiveObject>(new AOIList); }},
};

// Reported as the pitch when no positive gap exists, including for lists with fewer than two AOIs.
constexpr double kNoPitch = 100000.0;

// A copy of the position with a non-owning pointer, so the search for reference wells can reorder
// it freely without disturbing the list.
struct Centre {
    CMNImageAOI* aoi;
    double x, y;
};

// Equal keys keep their order, so sorting is repeatable.
template <typename Key>
void SortBy(std::vector<Centre>::iterator first, std::vector<Centre>::iterator last, Key key)
{
    std::stable_sort(first, last, [&](const Centre& a, const Centre& b) { return key(a) < key(b); });
}

} // namespace

// The number is the schema that Serialize tests when reading. A new archived field needs a higher
// number and a default for older records.
const ArchiveClass AOIList::kClass = {"AOIList", 5};
const ArchiveClass PlateMask::kClass = {"PlateMask", 10};

// The new AOI goes to the end asked for, whatever its position on the image, so the list no longer
// counts as sorted.
void AOIList::AddHead(std::unique_ptr<CMNImageAOI> aoi)
{
    m_List.push_front(std::move(aoi));
    m_nSorted = 0;
}

void AOIList::AddTail(std::unique_ptr<CMNImageAOI> aoi)
{
    m_List.push_back(std::move(aoi));
    m_nSorted = 0;
}

// Passes ownership to the caller, or returns null for an empty list and then leaves the sorted
// flag alone.
std::unique_ptr<CMNImageAOI> AOIList::RemoveHead()
{
    if (m_List.empty())
        return nullptr;
    std::unique_ptr<CMNImageAOI> head = std::move(m_List.front());
    m_List.pop_front();
    m_nSorted = 0;
    return head;
}

void AOIList::SetParameters(int16_t threshold, int32_t calibrationMark, int16_t lowerPeak, int16_t upperPeak,
                            int16_t spare1, int16_t spare2)
{
    m_nThreshold = threshold;
    m_nCalibrationMark = calibrationMark;
    m_nLowerPeak = lowerPeak;
    m_nUpperPeak = upperPeak;
    m_nSpare1 = spare1;
    m_nSpare2 = spare2;
}

// Appends the other list's AOIs after those already here, but replaces the settings and flags. The
// sorted flag therefore describes the result when this list starts out empty, as it does in
// ReadMask. The other list loses its AOIs and keeps its settings.
void AOIList::MoveFrom(AOIList& other)
{
    for (auto& aoi : other.m_List)
        m_List.push_back(std::move(aoi));
    other.m_List.clear();
    m_nThreshold = other.m_nThreshold;
    m_nLowerPeak = other.m_nLowerPeak;
    m_nUpperPeak = other.m_nUpperPeak;
    m_nSpare1 = other.m_nSpare1;
    m_nSpare2 = other.m_nSpare2;
    m_nSorted = other.m_nSorted;
    m_nRotated = other.m_nRotated;
    m_nCalibrationMark = other.m_nCalibrationMark;
    m_nFirstRow = other.m_nFirstRow;
    m_nLastRow = other.m_nLastRow;
}

void AOIList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(m_List.size()));
        for (auto& aoi : m_List)
            ar.WriteObject(aoi.get());
        ar.Write16(static_cast<uint16_t>(m_nThreshold));
        ar.Write16(static_cast<uint16_t>(m_nLowerPeak));
        ar.Write16(static_cast<uint16_t>(m_nUpperPeak));
        ar.Write32(static_cast<uint32_t>(m_nCalibrationMark));
        ar.Write32(static_cast<uint32_t>(m_nSorted));
        ar.Write16(static_cast<uint16_t>(m_nSpare1));
        ar.Write16(static_cast<uint16_t>(m_nSpare2));
        ar.Write32(static_cast<uint32_t>(m_nRotated));
        ar.Write32(static_cast<uint32_t>(m_nFirstRow));
        ar.Write32(static_cast<uint32_t>(m_nLastRow));
        return;
    }
    const uint32_t schema = ar.GetObjectSchema();
    const uint32_t count = ar.ReadCount();
    // Every AOI takes at least its two-byte class reference.
    if (uint64_t{count} * 2 > ar.BytesLeft())
        throw CArchiveException(CArchiveException::malformed, "more AOIs than the file holds");
    m_List.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CArchiveObject> aoi = ar.ReadObject(kAOIFactory, false);
        m_List.emplace_back(static_cast<CMNImageAOI*>(aoi.release()));
    }
    m_nThreshold = static_cast<int16_t>(ar.Read16());
    m_nLowerPeak = static_cast<int16_t>(ar.Read16());
    m_nUpperPeak = static_cast<int16_t>(ar.Read16());
    m_nCalibrationMark = static_cast<int32_t>(ar.Read32());
    m_nSorted = static_cast<int32_t>(ar.Read32());
    // Schema 1 records lack these two values, so fixed defaults stand in. Reading them anyway
    // would shift every later field.
    if (schema >= 2) {
        m_nSpare1 = static_cast<int16_t>(ar.Read16());
        m_nSpare2 = static_cast<int16_t>(ar.Read16());
    } else {
        m_nSpare1 = 12;
        m_nSpare2 = 3;
    }
    m_nRotated = schema >= 3 ? static_cast<int32_t>(ar.Read32()) : 0;
    m_nFirstRow = schema >= 4 ? static_cast<int32_t>(ar.Read32()) : 120000;
    // Schema 4 stores the last row too, but computed by an older rule: it
    // is read past and found again on the first extraction.
    const int32_t lastRow = schema >= 4 ? static_cast<int32_t>(ar.Read32()) : 0;
    m_nLastRow = schema >= 5 ? lastRow : 0;
    // Records up to schema 2 have no rotated flag. If they were saved as sorted, the sort is
    // repeated, which for two or more AOIs also fills in the rotated centres and sets the flag.
    if (schema <= 2 && m_nSorted != 0)
        SortIntoWellOrder();
}

// Turns each centre about (x, y) and stores the result apart from the original. Calling it again
// starts from the unrotated centres, so angles do not add up.
void AOIList::Rotate(double x, double y, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (auto& aoi : m_List) {
        const double dx = aoi->m_dCentreColumn - x, dy = aoi->m_dCentreRow - y;
        aoi->SetRotatedCentre(x + dx * c - dy * s, y + dx * s + dy * c);
    }
    m_nRotated = 1;
}

// Finds a left reference (x1, y1) and a right one (x2, y2) near the top of the plate. The first
// pass tries the ends of the top row, the second the tops of the outer columns, and a fallback
// fills what is left. An x of 0 means not found yet, and with fewer than two AOIs all four outputs
// stay 0.
void AOIList::FindReferenceWells(double& x1, double& y1, double& x2, double& y2) const
{
    x1 = y1 = x2 = y2 = 0.0;
    const size_t n = m_List.size();
    if (n < 2)
        return;
    std::vector<Centre> c;
    double W = 0, H = 0;
    for (auto& aoi : m_List) {
        c.push_back({aoi.get(), aoi->m_dCentreColumn, aoi->m_dCentreRow});
        W = std::max(W, aoi->m_dWidth);
        H = std::max(H, aoi->m_dHeight);
    }
    auto byX = [](const Centre& a) { return a.x; };
    auto byY = [](const Centre& a) { return a.y; };
    // A group never takes every AOI: it stops one short of the end.
    auto leading = [&](auto inGroup) {
        size_t k = 1;
        while (k < n - 1 && inGroup(c[k]))
            ++k;
        return k;
    };
    // Mirror of leading: it counts back from the end and returns the index where the group begins.
    // Both groups hold at least one AOI, which is why front and back can be used on them below.
    auto trailing = [&](auto inGroup) {
        size_t k = 1;
        while (k < n - 1 && inGroup(c[n - 1 - k]))
            ++k;
        return n - k;
    };

    SortBy(c.begin(), c.end(), byY);
    // The top row reaches half the largest height below the highest centre. With H = 20 and the
    // first centre at 50, centres down to 60.5 belong to it.
    const size_t topEnd = leading([&](const Centre& a) { return a.y <= c[0].y + H / 2 + 0.5; });
    const size_t bottomBegin = trailing([&](const Centre& a) { return a.y >= c[n - 1].y - H / 2 - 0.5; });
    std::vector<Centre> top(c.begin(), c.begin() + std::ptrdiff_t(topEnd));
    std::vector<Centre> bottom(c.begin() + std::ptrdiff_t(bottomBegin), c.end());
    SortBy(top.begin(), top.end(), byX);
    SortBy(bottom.begin(), bottom.end(), byX);
    const Centre TL = top.front(), TR = top.back(), BL = bottom.front(), BR = bottom.back();
    // A top row end counts as a corner when it lies at least as far out as the same end of the
    // bottom row. On a tilted plate one side fails this test and is left to the next pass.
    if (TL.x <= BL.x) {
        x1 = TL.x;
        y1 = TL.y;
    }
    if (TR.x >= BR.x) {
        x2 = TR.x;
        y2 = TR.y;
    }

    SortBy(c.begin(), c.end(), byX);
    const size_t leftEnd = leading([&](const Centre& a) { return a.x <= c[0].x + W / 2 + 0.5; });
    const size_t rightBegin = trailing([&](const Centre& a) { return a.x >= c[n - 1].x - W / 2 - 0.5; });
    std::vector<Centre> left(c.begin(), c.begin() + std::ptrdiff_t(leftEnd));
    std::vector<Centre> right(c.begin() + std::ptrdiff_t(rightBegin), c.end());
    SortBy(left.begin(), left.end(), byY);
    SortBy(right.begin(), right.end(), byY);
    const Centre LT = left.front(), LB = left.back(), RT = right.front(), RB = right.back();
    auto takeLeft = [&] {
        x1 = LT.x;
        y1 = LT.y;
    };
    auto takeRight = [&] {
        x2 = RT.x;
        y2 = RT.y;
    };
    // The side whose column top is higher gets the first chance, and at most one missing side is
    // filled here. If both were missing, the other is left to the fallback.
    if (LT.y <= RT.y) {
        if (x1 == 0)
            takeLeft();
        else if (x2 == 0)
            takeRight();
    } else {
        if (x2 == 0)
            takeRight();
        else if (x1 == 0)
            takeLeft();
    }
    // Last resort: the outermost x of the column's two ends, combined with the row of its top AOI.
    if (x1 == 0) {
        x1 = LB.x > LT.x ? LT.x : LB.x;
        y1 = LT.y;
    }
    if (x2 == 0) {
        x2 = std::max(RB.x, RT.x);
        y2 = RT.y;
    }
}

void AOIList::SortIntoWellOrder(double* xPitch, double* yPitch)
{
    // Fewer than two AOIs have no order to find and no rotation to remove.
    if (m_List.size() < 2) {
        m_nSorted = 1;
        if (xPitch)
            *xPitch = kNoPitch;
        if (yPitch)
            *yPitch = kNoPitch;
        return;
    }
    double x1, y1, x2, y2;
    FindReferenceWells(x1, y1, x2, y2);
    const double d = std::sqrt((x2 - x1) * (x2 - x1) + (y1 - y2) * (y1 - y2));
    // Coinciding references give d = 0, which must not be divided by. The clamp keeps a ratio that
    // rounding pushed past 1 from making asin return NaN. For references (100, 100) and (180,
    // 160), d is 100 and the sine is -0.6, so Rotate moves the second one to (200, 100), level
    // with the first.
    const double angle = d == 0 ? 0.0 : std::asin(std::clamp((y1 - y2) / d, -1.0, 1.0));
    Rotate(x1, y1, angle);

    std::vector<std::unique_ptr<CMNImageAOI>> all;
    for (auto& aoi : m_List)
        all.push_back(std::move(aoi));
    m_List.clear();
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->m_dRotatedRow < b->m_dRotatedRow; });
    // Each AOI is compared with the one before it, not with the first of the row, so a row may
    // drift slowly and still hold together. With height 20 and rotated rows 100, 104 and 130, 104
    // is within 110.5 and joins, while 130 is past 114.5 and starts a new row.
    for (size_t start = 0; start < all.size();) {
        size_t end = start + 1;
        while (end < all.size() &&
               all[end]->m_dRotatedRow <= all[end - 1]->m_dRotatedRow + all[end - 1]->m_dHeight * 0.5 + 0.5)
            ++end;
        std::stable_sort(all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(end),
                         [](const auto& a, const auto& b) { return a->m_dRotatedColumn < b->m_dRotatedColumn; });
        start = end;
    }
    for (auto& aoi : all)
        m_List.push_back(std::move(aoi));
    // Must be set before GetPitch is called, which otherwise returns without writing the pitches.
    m_nSorted = 1;
    if (xPitch || yPitch)
        GetPitch(xPitch, yPitch);
}

// Gives the smallest positive gap between facing edges, not the distance between centres. Unsorted
// lists return 0 and leave both outputs untouched; a null output is skipped.
int32_t AOIList::GetPitch(double* xPitch, double* yPitch) const
{
    if (!m_nSorted)
        return m_nSorted;
    if (xPitch) {
        double best = kNoPitch;
        bool found = false;
        for (size_t i = 0; i + 1 < m_List.size(); ++i) {
            const CMNImageAOI& a = *m_List[i];
            const CMNImageAOI& b = *m_List[i + 1];
            // Left edge of the next AOI minus right edge of this one: centres 50 and 80 with width
            // 20 give 70 - 60 = 10. The step from the end of one row back to the start of the next
            // comes out negative and is passed over, like overlapping neighbours.
            const double gap = (b.m_dCentreColumn - b.m_dWidth / 2) - (a.m_dCentreColumn - a.m_dWidth / 2 + a.m_dWidth);
            if (gap > 0 && (!found || gap < best)) {
                best = gap;
                found = true;
            }
        }
        *xPitch = best;
    }
    if (yPitch) {
        // List neighbours run along rows, so vertical gaps need another order. Plain pointers are
        // sorted into columns, each from top to bottom, and the list itself stays as it is.
        std::vector<const CMNImageAOI*> v;
        for (auto& aoi : m_List)
            v.push_back(aoi.get());
        std::stable_sort(v.begin(), v.end(), [](auto a, auto b) { return a->m_dCentreColumn < b->m_dCentreColumn; });
        for (size_t start = 0; start < v.size();) {
            size_t end = start + 1;
            while (end < v.size() && v[end]->m_dCentreColumn <= v[end - 1]->m_dCentreColumn + v[end - 1]->m_dWidth / 2)
                ++end;
            std::stable_sort(v.begin() + std::ptrdiff_t(start), v.begin() + std::ptrdiff_t(end),
                             [](auto a, auto b) { return a->m_dCentreRow < b->m_dCentreRow; });
            start = end;
        }
        double best = kNoPitch;
        bool found = false;
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            const double gap = (v[i + 1]->m_dCentreRow - v[i + 1]->m_dHeight / 2) -
                               (v[i]->m_dCentreRow - v[i]->m_dHeight / 2 + v[i]->m_dHeight);
            if (gap > 0 && (!found || gap < best)) {
                best = gap;
                found = true;
            }
        }
        *yPitch = best;
    }
    return m_nSorted;
}

const char* MaskErrorText(MaskError error)
{
    // Leaving out a default label lets the compiler warn when an enumerator has no text.
    switch (error) {
    case MaskError::None: return "no error";
    case MaskError::OpenFailed: return "the mask file cannot be opened";
    case MaskError::CreateFailed: return "the mask file cannot be created";
    case MaskError::WriteFailed: return "the mask file cannot be written";
    case MaskError::EndOfFile: return "the mask file ends early";
    case MaskError::BadClass: return "the mask file holds an unexpected class";
    case MaskError::BadIndex: return "the mask file refers to an unknown class or to an object twice";
    case MaskError::Malformed: return "the mask file holds an impossible record";
    case MaskError::OutOfMemory: return "not enough memory for the mask";
    case MaskError::NotAFile: return "the mask path is not a regular file";
    case MaskError::ReadFailed: return "the mask file cannot be read";
    case MaskError::TooLarge: return "the mask file is larger than any mask";
    }
    return "unknown error";
}

std::vector<uint8_t> StoreMask(PlateMask& mask)
{
    CArchive ar;
    ar.WriteObject(&mask);
    return ar.GetBytes();
}

bool WriteMaskFile(const std::filesystem::path& path, PlateMask& mask, MaskError* reason)
{
    auto result = [&](MaskError e) {
        if (reason)
            *reason = e;
        return e == MaskError::None;
    };
    // The whole image is built in memory before the file is opened, so running out of memory here
    // leaves the disk untouched.
    std::vector<uint8_t> bytes;
    try {
        bytes = StoreMask(mask);
    } catch (const std::bad_alloc&) {
        return result(MaskError::OutOfMemory);
    }
    orvex::AtomicFile out;
    if (!out.Open(path))
        return result(MaskError::CreateFailed);
    // The file counts as written when Commit has succeeded too, not after Write alone.
    if (!out.Write(bytes.data(), bytes.size()) || !out.Commit())
        return result(MaskError::WriteFailed);
    return result(MaskError::None);
}

bool ReadMask(std::span<const uint8_t> bytes, std::unique_ptr<PlateMask>& slot, MaskError* reason)
{
    // Emptied first, so a failed read leaves null and not the previous mask.
    slot.reset();
    auto result = [&](MaskError e) {
        if (reason)
            *reason = e;
        return e == MaskError::None;
    };
    try {
        CArchive ar(bytes);
        std::unique_ptr<CArchiveObject> root = ar.ReadObject(kRootFactory, false);
        if (auto* mask = dynamic_cast<PlateMask*>(root.get())) {
            // Ownership is given up after the cast has succeeded. Until then root still frees the
            // object.
            root.release();
            slot.reset(mask);
        } else {
            auto fresh = std::make_unique<PlateMask>();
            // Takes over the AOIs and settings of a bare list. The cast relies on kRootFactory
            // naming just these two classes.
            fresh->MoveFrom(*static_cast<AOIList*>(root.get()));
            slot = std::move(fresh);
        }
    } catch (const CArchiveException& e) {
        switch (e.GetCause()) {
        case CArchiveException::endOfFile: return result(MaskError::EndOfFile);
        case CArchiveException::badClass: return result(MaskError::BadClass);
        case CArchiveException::badIndex: return result(MaskError::BadIndex);
        default: return result(MaskError::Malformed);
        }
    } catch (const std::bad_alloc&) {
        return result(MaskError::OutOfMemory);
    }
    return result(MaskError::None);
}

bool ReadMaskFile(const std::filesystem::path& path, std::unique_ptr<PlateMask>& slot, MaskError* reason)
{
    // Needed here as well, because a file that cannot be loaded never gets as far as ReadMask.
    slot.reset();
    std::vector<uint8_t> bytes;
    MaskError error = MaskError::None;
    switch (orvex::ReadWholeFile(path, kMaxMaskFileBytes, bytes)) {
    // ReadMask fills in the reason itself, so this case returns at once. The others translate the
    // load failure and share the exit below.
    case orvex::ReadWholeResult::Ok: return ReadMask(bytes, slot, reason);
    case orvex::ReadWholeResult::OpenFailed: error = MaskError::OpenFailed; break;
    case orvex::ReadWholeResult::NotAFile: error = MaskError::NotAFile; break;
    case orvex::ReadWholeResult::TooLarge: error = MaskError::TooLarge; break;
    case orvex::ReadWholeResult::ReadFailed: error = MaskError::ReadFailed; break;
    case orvex::ReadWholeResult::OutOfMemory: error = MaskError::OutOfMemory; break;
    }
    if (reason)
        *reason = error;
    return false;
}
