/*
 * Checks how the image classes own and change their pixel store. Allocate sets the dimensions and
 * an 8-bit or 16-bit store, SetPixels16 allocates and copies, and CopyPixels16 fills a store that
 * must already fit. For processing, pixels pass through a work matrix: PrepareWorkMatrix loads it,
 * the caller edits it, and StoreWorkMatrix writes it back. The tests compare data pointers to tell
 * a reused store from a new one.
 */
#include "CMNTiffImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the allocation table. storeSize is in bytes, so a 3 x 2 image takes 6 at kind 1 and
// 12 at kind 2.
struct AllocCase {
    const char* name;
    int32_t columns, rows;
    uint16_t kind;
    bool ok;
    uint32_t storeSize;
    bool has8, has16;
};

TEST(CMNTiffImage, AllocateTable)
{
    // Zero dimensions and an unknown kind succeed without a store, while negative dimensions fail.
    // The last row needs 65536 * 65536 * 2 = 2^33 bytes, more than a 32-bit size can hold.
    const AllocCase cases[] = {
        {"8-bit", 3, 2, 1, true, 6, true, false},
        {"16-bit", 3, 2, 2, true, 12, false, true},
        {"zero columns", 0, 5, 2, true, 0, false, false},
        {"zero rows", 5, 0, 1, true, 0, false, false},
        {"other kind", 3, 2, 4, true, 0, false, false},
        {"negative columns", -3, 2, 2, false, 0, false, false},
        {"negative rows", 3, -2, 1, false, 0, false, false},
        {"above the 32-bit store", 65536, 65536, 2, false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMNTiffImage image;
        EXPECT_EQ(image.Allocate(c.columns, c.rows, c.kind), c.ok);
        EXPECT_EQ(image.GetStoreSize(), c.storeSize);
        EXPECT_EQ(!image.Pixels8().empty(), c.has8);
        EXPECT_EQ(!image.Pixels16().empty(), c.has16);
        // The dimensions are read back only after success, and they must be kept even where no
        // store was made.
        if (c.ok) {
            int32_t cols, rows;
            uint16_t kind;
            image.GetDimensions(cols, rows, kind);
            EXPECT_EQ(cols, c.columns);
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(kind, c.kind);
        }
    }
}

TEST(CMNTiffImage, SmallerAllocationKeepsTheStoreAndAnotherKindReplacesIt)
{
    CMNTiffImage image;
    ASSERT_TRUE(image.Allocate(10, 10, 2));
    const uint16_t* store = image.Pixels16().data();
    ASSERT_TRUE(image.Allocate(4, 4, 2));
    EXPECT_EQ(image.Pixels16().data(), store);
    // 4 x 4 pixels need 32 bytes, but the store keeps its 200 from the 10 x 10 image. GetStoreSize
    // therefore tells the size of the store, not that of the current image.
    EXPECT_EQ(image.GetStoreSize(), 200u);
    ASSERT_TRUE(image.Allocate(4, 4, 1));
    EXPECT_TRUE(image.Pixels16().empty());
    EXPECT_EQ(image.GetStoreSize(), 16u);
}

TEST(CMNTiffImage, ConvertTo16BitWidensOnceAndRefusesWithoutPixels)
{
    CMNTiffImage image;
    EXPECT_FALSE(image.ConvertTo16Bit());
    ASSERT_TRUE(image.Allocate(2, 1, 1));
    image.Pixels8()[0] = 0;
    image.Pixels8()[1] = 255;
    ASSERT_TRUE(image.ConvertTo16Bit());
    int32_t cols, rows;
    uint16_t kind;
    image.GetDimensions(cols, rows, kind);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(image.GetStoreSize(), 4u);
    EXPECT_EQ(image.Pixels16()[0], 0);
    // Widening keeps the value: 255 stays 255 and is not stretched to the 16-bit range.
    EXPECT_EQ(image.Pixels16()[1], 255);
    const uint16_t* store = image.Pixels16().data();
    // A second call succeeds on the 16-bit image and must leave the store in place.
    EXPECT_TRUE(image.ConvertTo16Bit());
    EXPECT_EQ(image.Pixels16().data(), store);
}

TEST(CKTC_Image, SetPixels16CopiesStraightOrFlipped)
{
    const std::vector<uint16_t> buffer = {1, 2, 3, 4, 5, 6};
    struct Case {
        bool flip;
        std::vector<uint16_t> expected;
    } cases[] = {{false, {1, 2, 3, 4, 5, 6}}, {true, {4, 5, 6, 1, 2, 3}}};
    for (const auto& c : cases) {
        CKTC_Image image;
        // SetPixels16 takes rows before columns, the reverse of Allocate. Flipping swaps the two
        // rows of three and leaves the order within a row alone.
        ASSERT_TRUE(image.SetPixels16(buffer, 2, 3, c.flip));
        EXPECT_EQ(std::vector<uint16_t>(image.Pixels16().begin(), image.Pixels16().end()), c.expected);
    }
}

TEST(CKTC_Image, CopyPixels16RefusesTheWrongKindOrShortBuffers)
{
    const std::vector<uint16_t> buffer(6, 7);
    // The image goes through three states, no store, an 8-bit store and a 16-bit one, because
    // CopyPixels16 does not allocate. Only the last state can accept the six pixels.
    CKTC_Image image;
    EXPECT_FALSE(image.CopyPixels16(buffer, 2, 3, false)); // no store
    ASSERT_TRUE(image.Allocate(3, 2, 1));
    EXPECT_FALSE(image.CopyPixels16(buffer, 2, 3, false)); // 8-bit store
    ASSERT_TRUE(image.Allocate(3, 2, 2));
    EXPECT_FALSE(image.CopyPixels16(buffer, 3, 3, false));                   // store too small
    EXPECT_FALSE(image.CopyPixels16(std::span(buffer).first(5), 2, 3, false)); // buffer too short
    EXPECT_FALSE(image.CopyPixels16(buffer, -2, 3, false));
    EXPECT_TRUE(image.CopyPixels16(buffer, 2, 3, false));
}

TEST(CMNTiffImage, AssignmentCopiesPixelsButNotTextsAndSelfAssignmentChangesNothing)
{
    CKTC_Image a;
    ASSERT_TRUE(a.SetPixels16(std::vector<uint16_t>{9, 8, 7, 6}, 2, 2, false));
    a.m_Description = "mine";
    CMNTiffImage b;
    b = a;
    // The text is still the default one although the source had its own, while the pixels did come
    // across.
    EXPECT_EQ(b.m_Description, "NXQ Corporation TIFF File");
    ASSERT_EQ(b.Pixels16().size(), 4u);
    EXPECT_EQ(b.Pixels16()[3], 6);
    const uint16_t* store = a.Pixels16().data();
    CMNTiffImage& self = a;
    // An unchanged pointer shows that self-assignment neither frees nor replaces the store it
    // would be reading from.
    static_cast<CMNTiffImage&>(a) = self;
    EXPECT_EQ(a.Pixels16().data(), store);
    EXPECT_EQ(a.Pixels16()[0], 9);
}

TEST(CMNTiffImage, ReleaseKeepsTheTextsAndDefaultsAreThePresetOnes)
{
    CMNTiffImage image;
    EXPECT_EQ(image.m_Software, "NXQ Corporation CMNTiffImage class version 1.0");
    EXPECT_EQ(image.m_Artist, "NXQ Corporation Lab Technician");
    EXPECT_EQ(image.m_DateTime, "");
    EXPECT_EQ(image.m_nThresholdMethod, 2);
    image.m_Artist = "me";
    image.m_nThresholdMethod = 1;
    ASSERT_TRUE(image.Allocate(2, 2, 2));
    image.Release();
    EXPECT_EQ(image.m_Artist, "me");
    // Release treats the settings differently: the texts survive, but the threshold method goes
    // back to 2.
    EXPECT_EQ(image.m_nThresholdMethod, 2);
    EXPECT_EQ(image.GetStoreSize(), 0u);
}

TEST(CMNTiffImage, WorkMatrixRoundTripAndTheCurrentFlag)
{
    CKTC_Image image;
    EXPECT_TRUE(image.PrepareWorkMatrix()); // no pixels: nothing to do
    EXPECT_FALSE(image.StoreWorkMatrix());
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{1, 2, 3, 4, 5, 6}, 2, 3, false));
    // New pixels make the work matrix out of date until PrepareWorkMatrix loads them, and so does
    // the later Allocate.
    EXPECT_FALSE(image.IsCurrent());
    ASSERT_TRUE(image.PrepareWorkMatrix());
    EXPECT_TRUE(image.IsCurrent());
    CMNImageMatrix* m = image.GetWorkMatrix();
    EXPECT_EQ(m->GetAt(1, 2), 6u);
    // The edit is made in the matrix; StoreWorkMatrix carries it to the image, where row 1, column
    // 2 is index 1 * 3 + 2 = 5.
    m->SetAt(1, 2, 60);
    ASSERT_TRUE(image.StoreWorkMatrix());
    EXPECT_EQ(image.Pixels16()[5], 60);
    ASSERT_TRUE(image.Allocate(3, 2, 1));
    EXPECT_FALSE(image.IsCurrent());
    ASSERT_TRUE(image.PrepareWorkMatrix()); // the other kind replaces the rows
    EXPECT_TRUE(image.GetWorkMatrix()->Has8BitRows());
    EXPECT_FALSE(image.GetWorkMatrix()->Has16BitRows());
}

TEST(CKTC_Image, NeighbourhoodFilterFillsDarkPixelsThroughTheWorkMatrix)
{
    // 3 x 3, centre 0 among 100, 200 and six zeros: the centre becomes 150;
    // then the dark border pixels take the border mean, where the corner 100
    // counts twice: (100 + 100 + 200) / 3.
    CKTC_Image image;
    ASSERT_TRUE(image.SetPixels16(std::vector<uint16_t>{100, 200, 0, 0, 0, 0, 0, 0, 0}, 3, 3, false));
    ASSERT_TRUE(image.ApplyNeighbourhoodFilter(10));
    EXPECT_EQ(image.Pixels16()[4], 150);
    // 400 / 3 is cut to 133. The corner, at 100, is above the limit of 10 and keeps its value.
    EXPECT_EQ(image.Pixels16()[2], 133);
    EXPECT_EQ(image.Pixels16()[0], 100);
    EXPECT_TRUE(image.IsCurrent());
}

} // namespace
