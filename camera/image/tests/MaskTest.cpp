/*
 * Checks the plate mask: its file format, the outlines it holds, and the sorting of those outlines
 * into well order. The format tests compare stored masks with bytes assembled by hand, read them
 * back, and feed the reader damaged or older files. A refused read must give a reason and leave
 * the caller's slot empty. The outline tests cover growth, bounds, pixel walks and drawing. The
 * list tests turn and scramble a plate of 96 spots, and they also check which operations clear the
 * sorted flag.
 */
#include "MaskSupport.h"
#include "TiffTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace masktest;

// Fills the ten list parameters with values that are mostly distinct, so that swapped fields show
// up. Call it after the AOIs have been added, because AddTail and AddHead clear m_nSorted.
void SetTen(AOIList& m)
{
    m.SetParameters(11000, 1, 4500, 22000, 5, 6);
    m.m_nSorted = 1;
    m.m_nRotated = 1;
    m.m_nFirstRow = 17;
    m.m_nLastRow = 230;
}

// The counterpart of SetTen; the two must be changed together.
void ExpectTen(const AOIList& m)
{
    EXPECT_EQ(m.m_nThreshold, 11000);
    EXPECT_EQ(m.m_nCalibrationMark, 1);
    EXPECT_EQ(m.m_nLowerPeak, 4500);
    EXPECT_EQ(m.m_nUpperPeak, 22000);
    EXPECT_EQ(m.m_nSpare1, 5);
    EXPECT_EQ(m.m_nSpare2, 6);
    EXPECT_EQ(m.m_nSorted, 1);
    EXPECT_EQ(m.m_nRotated, 1);
    EXPECT_EQ(m.m_nFirstRow, 17);
    EXPECT_EQ(m.m_nLastRow, 230);
}

// Returns the first n bytes, or the whole vector when it is shorter than n.
std::vector<uint8_t> Head(const std::vector<uint8_t>& b, size_t n)
{
    return std::vector<uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
}

// Makes an AOI with all its optional parts: outline, mask, rotated centre and statistics settings.
// The square must lie inside the 100 x 100 image, since the loops write its pixels without a range
// check.
std::unique_ptr<CMNImageAOI> WithMask(int top, int left, int side, uint16_t value)
{
    auto aoi = Square(top, left, side);
    CMNImageMatrix image;
    std::vector<uint16_t> pixels(100 * 100, 0);
    for (int r = top; r < top + side; ++r)
        for (int c = left; c < left + side; ++c)
            pixels[size_t(r * 100 + c)] = value;
    EXPECT_TRUE(image.CopyFrom16(pixels, 100, 100));
    EXPECT_TRUE(aoi->CaptureMask(image));
    // Quarters are exact in binary, so the round trip can compare the centre with EXPECT_EQ.
    aoi->SetRotatedCentre(top + 0.25, left + 0.75);
    aoi->SetStatsParameters(100, 60000, true, 3, 12, true);
    return aoi;
}

TEST(MaskFile, EmptyPlateMaskRoundTripsAllTenParameters)
{
    PlateMask mask;
    SetTen(mask);
    const auto bytes = StoreMask(mask);
    Bytes expected;
    expected.newClass(10, "PlateMask").u16(0);
    // The file order is not the argument order of SetParameters: the two peaks come before the
    // calibration mark, and the sorted flag stands between the mark and the spare values.
    expected.u16(11000).u16(4500).u16(22000).u32(1).u32(1).u16(5).u16(6).u32(1).u32(17).u32(230);
    EXPECT_EQ(bytes, expected.b);
    std::unique_ptr<PlateMask> back;
    MaskError why;
    ASSERT_TRUE(ReadMask(bytes, back, &why)) << MaskErrorText(why);
    EXPECT_EQ(back->GetCount(), 0u);
    ExpectTen(*back);
}

TEST(MaskFile, FilledPlateMaskRoundTripsWithItsClassTags)
{
    PlateMask mask;
    mask.AddTail(WithMask(5, 5, 4, 900));
    mask.AddTail(WithMask(5, 20, 5, 1200));
    mask.AddTail(WithMask(30, 5, 3, 1500));
    SetTen(mask);
    const auto bytes = StoreMask(mask);

    // The lead is 15 bytes of list tag, 2 of count and 17 of AOI tag, 34 in all. The first mask
    // therefore starts at 34 + 52 + 94 + 4 + 96 = 280, where 96 is 12 outline pixels of 8 bytes.
    Bytes lead;
    lead.newClass(10, "PlateMask").u16(3).newClass(2, "CMNImageAOI");
    EXPECT_EQ(Head(bytes, lead.b.size()), lead.b);
    // The first AOI's record: 52 + 94 bytes, capacity, count, its 12 pixels.
    const size_t maskAt = lead.b.size() + 52 + 94 + 4 + 12 * 8;
    Bytes matrixTag;
    matrixTag.newClass(1, "CMNImageMatrix");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(maskAt), bytes.begin() + long(maskAt + matrixTag.b.size())),
              matrixTag.b);
    // After the 20-byte matrix tag come 48 bytes of matrix fields and 4 x 4 pixels of 2 bytes, so
    // the second AOI starts at 280 + 20 + 48 + 32 = 380.
    const size_t secondAt = maskAt + matrixTag.b.size() + 48 + 16 * 2;
    // A class that was already written is stored as its index with the top bit set, low byte
    // first. Classes and objects share one numbering: 1 is the list class, 2 the list, 3 the AOI
    // class, 4 the first AOI and 5 the matrix class. Hence 0x8003 here and 0x8005 for the second
    // mask.
    EXPECT_EQ(bytes[secondAt], 0x03);
    EXPECT_EQ(bytes[secondAt + 1], 0x80);
    // The second outline has side 5 and so 16 pixels, and its tag is now just 2 bytes: 380 + 2 +
    // 52 + 94 + 4 + 128 = 660.
    const size_t secondMaskAt = secondAt + 2 + 52 + 94 + 4 + 16 * 8;
    EXPECT_EQ(bytes[secondMaskAt], 0x05);
    EXPECT_EQ(bytes[secondMaskAt + 1], 0x80);

    std::unique_ptr<PlateMask> back;
    ASSERT_TRUE(ReadMask(bytes, back));
    ASSERT_EQ(back->GetCount(), 3u);
    ExpectTen(*back);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CMNImageAOI& a = *mask.GetAt(i);
        const CMNImageAOI& b = *back->GetAt(i);
        EXPECT_TRUE(std::ranges::equal(a.Rows(), b.Rows()));
        EXPECT_TRUE(std::ranges::equal(a.Columns(), b.Columns()));
        EXPECT_EQ(b.GetCapacity(), 256);
        EXPECT_EQ(b.GetBounds()->right, a.GetBounds()->right);
        EXPECT_EQ(b.m_dCentreColumn, a.m_dCentreColumn);
        double rc, rr;
        // GetRotatedCentre gives the column first and the row second.
        b.GetRotatedCentre(rc, rr);
        EXPECT_EQ(rc, a.m_dRotatedColumn);
        EXPECT_EQ(b.m_Stats.m_nSpikeLimit, 12);
        EXPECT_EQ(b.m_Stats.m_nHighLimit, 60000);
        ASSERT_NE(b.GetMask(), nullptr);
        EXPECT_EQ(b.GetMask()->GetRows(), a.GetMask()->GetRows());
        EXPECT_EQ(b.GetMask()->GetAt(1, 1), a.GetMask()->GetAt(1, 1));
    }
}

TEST(MaskFile, OldAOIListRootsLoadIntoAPlateMask)
{
    // Three AOIs of schema 1 out of well order, in a list of schema 1 or 4.
    struct Case {
        // Values a schema does not hold get defaults: spares 12 and 3 in schema 1, and rows 120000
        // and 0 below schema 4. Schema 4 does store a last row of 222, but the loaded list reports
        // 0; from schema 5 the stored value counts. Schemas 1 and 2 are sorted again on loading
        // even though their sorted flag is 1.
        uint32_t schema;
        int16_t spare1, spare2;
        int32_t firstRow, lastRow;
        bool resorted;
    } cases[] = {{1, 12, 3, 120000, 0, true}, {2, 7, 9, 120000, 0, true}, {4, 7, 9, 33, 0, false},
                 {5, 7, 9, 33, 222, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        Bytes f;
        f.newClass(uint16_t(c.schema), "AOIList").u16(3);
        // The closing 0 is a null object, meaning that this AOI has no mask. The next two AOIs
        // refer back to the AOI class as index 3.
        f.newClass(1, "CMNImageAOI").aoi(false, 4, {{40, 10}, {42, 12}}).u16(0);
        f.u16(0x8003).aoi(false, 4, {{10, 50}, {12, 52}}).u16(0);
        f.u16(0x8003).aoi(false, 4, {{10, 10}, {12, 12}}).u16(0);
        f.params(c.schema, 1);
        std::unique_ptr<PlateMask> mask;
        MaskError why;
        ASSERT_TRUE(ReadMask(f.b, mask, &why)) << MaskErrorText(why);
        ASSERT_EQ(mask->GetCount(), 3u);
        EXPECT_EQ(mask->m_nSpare1, c.spare1);
        EXPECT_EQ(mask->m_nSpare2, c.spare2);
        EXPECT_EQ(mask->m_nFirstRow, c.firstRow);
        EXPECT_EQ(mask->m_nLastRow, c.lastRow);
        EXPECT_EQ(mask->m_nThreshold, 12000);
        const std::vector<int32_t> firstRows = {mask->GetAt(0)->Rows()[0], mask->GetAt(1)->Rows()[0],
                                                mask->GetAt(2)->Rows()[0]};
        const std::vector<int32_t> firstCols = {mask->GetAt(0)->Columns()[0], mask->GetAt(1)->Columns()[0],
                                                mask->GetAt(2)->Columns()[0]};
        if (c.resorted) {
            // Sorted order is (10, 10), (10, 50), (40, 10). Without sorting, the AOI at row 40
            // stays first, as in the file.
            EXPECT_EQ(firstRows, (std::vector<int32_t>{10, 10, 40}));
            EXPECT_EQ(firstCols, (std::vector<int32_t>{10, 50, 10}));
        } else {
            EXPECT_EQ(firstRows, (std::vector<int32_t>{40, 10, 10}));
            double rc, rr;
            mask->GetAt(0)->GetRotatedCentre(rc, rr);
            EXPECT_EQ(rc, 0.0); // schema 1 AOIs have no rotated centre
            EXPECT_EQ(rr, 0.0);
        }
        // The centre comes from the outline.
        EXPECT_EQ(mask->GetAt(0)->m_dWidth, 3.0);
        // Every field the schema stores is read: without its last row the
        // list ends inside its parameters.
        if (c.schema >= 4) {
            const std::vector<uint8_t> cut(f.b.begin(), f.b.end() - 4);
            std::unique_ptr<PlateMask> none;
            EXPECT_FALSE(ReadMask(cut, none));
        }
    }
}

// A damaged file and the reason the reader must give for refusing it. The name labels the case in
// the test output.
struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;
    MaskError error;
};

std::vector<Refusal> Refusals()
{
    std::vector<Refusal> r;
    // Wraps one AOI body in an otherwise valid list, so that the body is the cause of the refusal.
    // The body starts right after the AOI class tag.
    auto mask = [](auto body) {
        Bytes f;
        f.newClass(10, "PlateMask").u16(1).newClass(2, "CMNImageAOI");
        body(f);
        f.params(10, 0);
        return f.b;
    };
    r.push_back({"unknown root class", Bytes().newClass(1, "CFile").u16(0).b, MaskError::BadClass});
    r.push_back({"an AOI as the root", Bytes().newClass(2, "CMNImageAOI").aoi(true, 0, {}).u16(0).b, MaskError::BadClass});
    {
        // The matrix class is known to the reader, but it is not allowed at this place; knowing
        // the name is not enough.
        Bytes f;
        f.newClass(10, "PlateMask").u16(1).newClass(1, "CMNImageMatrix").matrix16(1, 1, {5});
        f.params(10, 0);
        r.push_back({"a matrix where an AOI belongs", f.b, MaskError::BadClass});
    }
    // Index 3 is the AOI class, a valid index that names the wrong class for a mask.
    r.push_back({"an AOI where its mask belongs",
                 mask([](Bytes& f) { f.aoi(true, 2, {{1, 1}}).u16(0x8003); }), MaskError::BadClass});
    r.push_back({"unknown class index", Bytes().u16(0x8009).b, MaskError::BadIndex});
    // Without the top bit the number refers to an object, and object 2 is the list that is still
    // being read. Accepting it would make the list its own element.
    r.push_back({"the root referring to itself as its AOI", Bytes().newClass(10, "PlateMask").u16(1).u16(0x0002).b,
                 MaskError::BadIndex});
    r.push_back({"count above capacity", mask([](Bytes& f) { f.aoi(true, 1, {{1, 1}, {1, 2}}).u16(0); }),
                 MaskError::Malformed});
    r.push_back({"pixel outside 0 to 65535", mask([](Bytes& f) { f.aoi(true, 2, {{70000, 1}}).u16(0); }),
                 MaskError::Malformed});
    r.push_back({"matrix rows above capacity",
                 mask([](Bytes& f) {
                     f.aoi(true, 2, {{1, 1}}).newClass(1, "CMNImageMatrix").matrix16(2, 1, {1, 2}, 1, 1);
                 }),
                 MaskError::Malformed});
    // Each capacity is 2^30. Their product, 2^60, would wrap to 0 in 32 bits and look harmless, so
    // the check must not depend on such a product.
    r.push_back({"huge matrix capacities",
                 mask([](Bytes& f) {
                     f.aoi(true, 2, {{1, 1}}).newClass(1, "CMNImageMatrix").matrix16(1, 1, {1}, 0x40000000, 0x40000000);
                 }),
                 MaskError::Malformed});
    // 100 x 100 pixels would need 20000 bytes, but only the list parameters follow.
    r.push_back({"matrix larger than the bytes left",
                 mask([](Bytes& f) { f.aoi(true, 2, {{1, 1}}).newClass(1, "CMNImageMatrix").matrix16(100, 100, {}); }),
                 MaskError::Malformed});
    {
        Bytes f;
        f.newClass(10, "PlateMask").u16(1).newClass(2, "CMNImageAOI");
        // The record is written field by field because aoi() always stores zeros for the centre.
        // The three zeros after the statistics are capacity, count and a null mask.
        f.f64(std::nan("")).f64(0).f64(0).f64(0).u32(0).f64(0).f64(0).stats().u16(0).u16(0).u16(0);
        f.params(10, 0);
        r.push_back({"centre not a number", f.b, MaskError::Malformed});
    }
    // The count promises 65535 AOIs with 4 bytes left, so it has to be checked against the
    // remaining size.
    r.push_back({"more AOIs than bytes", Bytes().newClass(10, "PlateMask").u16(0xFFFF).u32(5000000).b,
                 MaskError::Malformed});
    // The tag and count take 17 bytes, so 20 leaves the threshold and half of the lower peak.
    r.push_back({"ends inside the parameters", Head(Bytes().newClass(10, "PlateMask").u16(0).params(10, 0).b, 20),
                 MaskError::EndOfFile});
    r.push_back({"empty file", {}, MaskError::EndOfFile});
    return r;
}

TEST(MaskFile, RefusalsTable)
{
    for (const auto& c : Refusals()) {
        SCOPED_TRACE(c.name);
        // The slot starts with a mask in it, so the null check below proves that a refused read
        // empties it.
        auto slot = std::make_unique<PlateMask>();
        MaskError why = MaskError::None;
        EXPECT_FALSE(ReadMask(c.bytes, slot, &why));
        EXPECT_EQ(why, c.error) << MaskErrorText(why);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(MaskFile, EveryTruncationIsRefused)
{
    PlateMask mask;
    mask.AddTail(WithMask(5, 5, 4, 900));
    mask.AddTail(WithMask(5, 20, 5, 1200));
    const auto bytes = StoreMask(mask);
    // Stops one byte short of the full file, the longest cut that still has to fail. Both AOIs
    // carry masks, so cuts fall in every kind of record.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::unique_ptr<PlateMask> slot;
        MaskError why = MaskError::None;
        EXPECT_FALSE(ReadMask(Head(bytes, n), slot, &why)) << n;
        EXPECT_NE(why, MaskError::None);
        EXPECT_EQ(slot, nullptr);
    }
}

class MaskFileOnDisk : public tifftest::TiffTest {};

TEST_F(MaskFileOnDisk, SaveReplacesAtomicallyAndReadReportsMissingFiles)
{
    PlateMask mask;
    mask.AddTail(Square(3, 3, 4));
    ASSERT_TRUE(WriteMaskFile(File("a.aoi"), mask));
    std::unique_ptr<PlateMask> back = std::make_unique<PlateMask>();
    ASSERT_TRUE(ReadMaskFile(File("a.aoi"), back));
    EXPECT_EQ(back->GetCount(), 1u);

    const auto before = tifftest::ReadBytes(File("a.aoi"));
    // This makes d.aoi a folder with something in it. The other bad target, none/x.aoi, has no
    // parent folder, and both must end in CreateFailed with a.aoi unchanged.
    std::filesystem::create_directories(File("d.aoi/x"));
    MaskError why;
    EXPECT_FALSE(WriteMaskFile(File("d.aoi"), mask, &why));
    EXPECT_EQ(why, MaskError::CreateFailed) << "a folder is refused before anything is written";
    EXPECT_FALSE(WriteMaskFile(File("none/x.aoi"), mask, &why));
    EXPECT_EQ(why, MaskError::CreateFailed);
    EXPECT_EQ(tifftest::ReadBytes(File("a.aoi")), before);

    // back still holds the mask from the successful read, so this also shows that the old content
    // is dropped.
    EXPECT_FALSE(ReadMaskFile(File("missing.aoi"), back, &why));
    EXPECT_EQ(why, MaskError::OpenFailed);
    EXPECT_EQ(back, nullptr);
}

// Read errors are refusals with their reason, never an exception.
TEST_F(MaskFileOnDisk, ReadErrorsAreRefusals)
{
    std::filesystem::create_directories(File("folder.aoi"));
    // resize_file needs an existing file, so an empty one is created first. One byte above the
    // limit is the smallest size that must be refused.
    std::ofstream(File("huge.aoi")).close();
    std::filesystem::resize_file(File("huge.aoi"), kMaxMaskFileBytes + 1); // sparse: no disk taken
    const struct {
        const char* name;
        MaskError why;
    } cases[] = {{"folder.aoi", MaskError::NotAFile}, {"huge.aoi", MaskError::TooLarge}};
    for (const auto& c : cases) {
        std::unique_ptr<PlateMask> back = std::make_unique<PlateMask>();
        MaskError why = MaskError::None;
        EXPECT_FALSE(ReadMaskFile(File(c.name), back, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name << ": " << MaskErrorText(why);
        EXPECT_EQ(back, nullptr);
    }
}

TEST(CMNImageAOI, AddPixelGrowsFromZeroAndByDoubling)
{
    struct Case {
        uint16_t start;
        int pixels;
        // Capacity goes from 0 to 256 and then doubles: 600 pixels need 256, 512, 1024. The last
        // case fills 32768 exactly and must not grow further.
        uint16_t capacity;
    } cases[] = {{0, 1, 256}, {256, 257, 512}, {0, 600, 1024}, {256, 32768, 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        CMNImageAOI aoi(c.start);
        // Quotient and remainder give each pixel its own position, so the check of the last row
        // shows that growing kept the contents.
        for (int i = 0; i < c.pixels; ++i)
            ASSERT_TRUE(aoi.AddPixel(i % 1000, i / 1000));
        EXPECT_EQ(aoi.GetCapacity(), c.capacity);
        EXPECT_EQ(aoi.GetCount(), c.pixels);
        EXPECT_EQ(aoi.Rows()[size_t(c.pixels - 1)], (c.pixels - 1) % 1000);
        EXPECT_EQ(aoi.Rows()[0], 0);
    }
    CMNImageAOI full(256);
    for (int i = 0; i < 32768; ++i)
        full.AddPixel(1, 1);
    // Another doubling would give 65536, which does not fit the 16-bit capacity in the mask file.
    // The refused pixel must not change the count.
    EXPECT_FALSE(full.AddPixel(1, 1));
    EXPECT_EQ(full.GetCount(), 32768);
}

TEST(CMNImageAOI, BoundsMaskAndPixelWalks)
{
    CMNImageAOI one(256);
    one.AddPixel(10, 20);
    one.UpdateBounds();
    EXPECT_EQ(one.GetBounds()->left, 20);
    EXPECT_EQ(one.GetBounds()->right, 20);
    EXPECT_EQ(one.GetBounds()->top, 10);
    EXPECT_EQ(one.GetBounds()->bottom, 10);
    // Bounds include both ends, so one pixel has equal left and right but width 1. Its centre is
    // the middle of the pixel, 20.5 and not 20.
    EXPECT_EQ(one.m_dWidth, 1.0);
    EXPECT_EQ(one.m_dCentreColumn, 20.5);
    EXPECT_EQ(one.m_dCentreRow, 10.5);

    // A 5 x 5 square outline over an image that is bright inside it.
    auto aoi = Square(2, 3, 5);
    CMNImageMatrix image;
    ASSERT_TRUE(image.Resize(10, 10, 2));
    image.Clear();
    int32_t r, c;
    ASSERT_TRUE(aoi->CaptureMask(image));
    EXPECT_FALSE(aoi->GetFirstPixel(r, c)); // all-zero mask
    for (uint32_t i = 2; i <= 6; ++i)
        for (uint32_t j = 3; j <= 7; ++j)
            image.SetAt(i, j, 100);
    // The mask has to be captured again now that the image is painted. Rows 2 to 6 and columns 3
    // to 7 are non-zero, 25 pixels including the outline.
    ASSERT_TRUE(aoi->CaptureMask(image));
    int n = 0;
    for (bool ok = aoi->GetFirstPixel(r, c); ok; ok = aoi->GetNextPixel(r, c))
        ++n;
    EXPECT_EQ(n, 25);
    std::vector<std::pair<int, int>> inner;
    for (bool ok = aoi->GetFirstInnerPixel(r, c, false); ok; ok = aoi->GetNextInnerPixel(r, c))
        inner.push_back({r, c});
    EXPECT_EQ(inner.size(), 9u); // the 3 x 3 inside the outline
    EXPECT_EQ(inner.front(), std::make_pair(3, 4));
    inner.clear();
    // With true, pixels that touch the outline are left out as well. Of the 3 x 3 inside, that
    // leaves the centre (4, 5).
    for (bool ok = aoi->GetFirstInnerPixel(r, c, true); ok; ok = aoi->GetNextInnerPixel(r, c))
        inner.push_back({r, c});
    EXPECT_EQ(inner, (std::vector<std::pair<int, int>>{{4, 5}})); // only the centre is clear of the outline
    aoi->Reset();
    EXPECT_EQ(aoi->GetCount(), 0);
    EXPECT_EQ(aoi->GetBounds()->right, 0);
}

// Writes down each drawing call as text instead of drawing, so that a test can compare the order
// of calls and their arguments in one step.
class RecordingDC : public IAOIDrawContext {
public:
    void SetSolidPen(uint32_t colour, int width) override { log.push_back("pen " + std::to_string(colour) + " " + std::to_string(width)); }
    void SetSolidBrush(uint32_t colour) override { log.push_back("brush " + std::to_string(colour)); }
    void Polyline(std::span<const AOIPoint> p) override { log.push_back("polyline " + Points(p)); }
    void Polygon(std::span<const AOIPoint> p) override { log.push_back("polygon " + Points(p)); }
    static std::string Points(std::span<const AOIPoint> p)
    {
        std::string s;
        for (auto& q : p)
            s += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
        return s;
    }
    std::vector<std::string> log;
};

TEST(CMNImageAOI, DrawScalesShiftsAndClosesTheOutline)
{
    CMNImageAOI aoi(256);
    aoi.AddPixel(1, 2);
    aoi.AddPixel(1, 3);
    aoi.AddPixel(2, 3);
    RecordingDC dc;
    // zoom 2.5: x = trunc(1 + column * 2.5) - 4, y = (trunc(1 + row * 2.5) - (-1)) * -1
    const int32_t origin = int32_t((uint32_t(4) << 16) | 0xFFFFu);
    // The origin packs x = 4 into the high half and y = -1 into the low half. Column 3 gives
    // trunc(8.5) - 4 = 4, and row 1 gives (trunc(3.5) + 1) * -1 = -4. Polygon closes itself, while
    // the polyline has to repeat its first point.
    aoi.Draw(dc, 2.5, origin, 255, true, -1);
    EXPECT_EQ(dc.log, (std::vector<std::string>{"pen 255 2", "brush 255", "polygon (2,-4)(4,-4)(4,-7)",
                                                "polyline (2,-4)(4,-4)(4,-7)(2,-4)"}));
}

// An 8 x 12 plate of 7 x 7 square spots, pitch 40, turned about (250, 170).
std::vector<std::pair<int, int>> PlateCentres(double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    std::vector<std::pair<int, int>> centres;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 12; ++col) {
            // The straight centres run from 30 to 470 across and from 30 to 310 down, so (250,
            // 170) is the middle and the plate turns about its own centre.
            const double x = 30 + col * 40 - 250, y = 30 + row * 40 - 170;
            centres.push_back({int(std::lround(170 + x * std::sin(a) + y * std::cos(a))),
                               int(std::lround(250 + x * std::cos(a) - y * std::sin(a)))});
        }
    return centres;
}

TEST(AOIList, PlatesStraightOrTurnedSortIntoRowMajorOrder)
{
    // At 3 degrees the two ends of a plate row differ by about 440 * sin(3) = 23 pixels in height,
    // far more than the 7 pixels of a spot, so sorting by top edge alone would not do.
    for (double degrees : {0.0, 3.0, -3.0}) {
        SCOPED_TRACE(degrees);
        const auto centres = PlateCentres(degrees);
        AOIList list;
        // Add them in a scrambled order.
        for (size_t k = 0; k < centres.size(); ++k) {
            // 37 and 96 have no common factor, so k * 37 mod 96 visits each centre exactly once.
            const auto [r, c] = centres[(k * 37) % centres.size()];
            list.AddTail(Square(r - 3, c - 3, 7));
        }
        double xp = 0, yp = 0;
        list.SortIntoWellOrder(&xp, &yp);
        ASSERT_EQ(list.GetCount(), 96u);
        EXPECT_EQ(list.m_nSorted, 1);
        EXPECT_EQ(list.m_nRotated, 1);
        int wrong = 0;
        for (size_t k = 0; k < 96; ++k) {
            const CMNImageAOI& a = *list.GetAt(k);
            // The squares were placed 3 pixels up and left of their centres; adding 3 gets the
            // centre back for comparison with the row-major list.
            wrong += a.GetBounds()->top + 3 != centres[k].first || a.GetBounds()->left + 3 != centres[k].second;
        }
        EXPECT_EQ(wrong, 0);
        // The pitch reported is the gap between neighbouring spots, not the distance of their
        // centres. It is compared for the straight plate, where rounding does not shift the spots.
        if (degrees == 0.0) {
            EXPECT_EQ(xp, 33.0); // 40 - 7
            EXPECT_EQ(yp, 33.0);
        }
    }
}

TEST(AOIList, PitchOnlyWhenSortedAndTinyLists)
{
    AOIList list;
    list.AddTail(Square(0, 0, 3));
    list.AddTail(Square(0, 10, 3));
    // The -1 values are markers: on an unsorted list GetPitch returns 0 and leaves both outputs
    // alone.
    double xp = -1, yp = -1;
    EXPECT_EQ(list.GetPitch(&xp, &yp), 0);
    EXPECT_EQ(xp, -1);
    EXPECT_EQ(yp, -1);

    // With fewer than two spots there is no neighbour to measure, so the pitch comes back as
    // 100000. The list still counts as sorted.
    for (int n : {0, 1}) {
        AOIList tiny;
        if (n)
            tiny.AddTail(Square(5, 5, 3));
        tiny.SortIntoWellOrder(&xp, &yp);
        EXPECT_EQ(tiny.m_nSorted, 1);
        EXPECT_EQ(xp, 100000.0);
        EXPECT_EQ(yp, 100000.0);
    }
}

TEST(AOIList, ListOperationsClearSortedAndMoveFromTakesEverything)
{
    AOIList a;
    // The flag is set again before each operation, since the one before has cleared it.
    a.m_nSorted = 1;
    a.AddTail(Square(0, 0, 3));
    EXPECT_EQ(a.m_nSorted, 0);
    a.m_nSorted = 1;
    a.AddHead(Square(9, 9, 3));
    EXPECT_EQ(a.m_nSorted, 0);
    a.m_nSorted = 1;
    auto head = a.RemoveHead();
    EXPECT_EQ(a.m_nSorted, 0);
    EXPECT_EQ(head->GetBounds()->top, 9);
    a.AddTail(std::move(head));
    // This comes after the last AddTail, which would otherwise reset the sorted flag that
    // ExpectTen looks for.
    SetTen(a);
    PlateMask m;
    // MoveFrom takes over the AOIs in their order together with the ten parameters, and leaves the
    // source empty.
    m.MoveFrom(a);
    EXPECT_EQ(a.GetCount(), 0u);
    ASSERT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m.GetAt(1)->GetBounds()->top, 9);
    ExpectTen(m);
}

TEST(CMNTiffImage, AllocateCreatesTheObjectList)
{
    CKTC_Image image;
    EXPECT_EQ(image.GetObjectList(), nullptr);
    EXPECT_TRUE(image.Allocate(2, 2, 2));
    EXPECT_NE(image.GetObjectList(), nullptr);
    image.Release();
    EXPECT_EQ(image.GetObjectList(), nullptr);
    ASSERT_TRUE(image.Allocate(8, 8, 2));
    PlateMask mask;
    // The image owned a list from Allocate before this call and has none after it. Code that
    // passes its own mask must read the result there and expect null from GetObjectList.
    image.FindObjects(100, 1, 10, false, &mask, true, -1, false, false, false, 1, false);
    EXPECT_EQ(image.GetObjectList(), nullptr); // the spot search lent the caller's list
}

} // namespace
