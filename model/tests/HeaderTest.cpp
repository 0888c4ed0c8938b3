/*
 * Checks the fixed 1024-byte header at the start of a document, both as bytes on disk and as a
 * record in memory. The fixture writes a header alone to a temporary file, or puts hand-built
 * bytes there and lets the document parse them, so writing and reading are tested apart from each
 * other. The layout is 72 bytes of fields, then one 4-byte mask per row, then zeros up to 1024.
 * Further tests cover the questions answered from the header: plate size, instrument, and whether
 * acquisition data can be used.
 */
#include "ModelTestUtil.h"
#include "TestSupport.h"

using namespace modeltest;

namespace {

class HeaderTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path() const { return Base() / "header.kvr"; }

    // Writes the header alone and returns the whole file. The document is closed before ReadAll so
    // that nothing is still waiting in a buffer.
    Bytes WriteHeader(KVR2FileManager& doc)
    {
        EXPECT_EQ(doc.SafeOpen(Path().c_str(), 1, 0), 1);
        EXPECT_EQ(doc.WriteHeaderData(nullptr), 0);
        doc.Close();
        return ReadAll(Path());
    }
    // Hands back the result code instead of checking it, since some callers expect the read to
    // fail. Opening must succeed even for damaged bytes, because only ReadHeaderData judges them.
    int ReadHeader(KVR2FileManager& doc, const Bytes& bytes)
    {
        WriteAll(Path(), bytes);
        EXPECT_EQ(doc.SafeOpen(Path().c_str(), 0, 0), 1);
        const int r = doc.ReadHeaderData(nullptr);
        doc.Close();
        return r;
    }
};

// Builds a header by hand, independent of the encoder. The row count sits at byte 20, "Mart" at
// 60, the status at 64, the raw data offset at 68 and the masks from 72.
Bytes HeaderBytes(uint16_t rows, const char* plate = "p9C ", const char* status = "ZERO", uint32_t raw = 0)
{
    Bytes b;
    Append(b, "KVR2");
    AppendU16(b, 2);
    AppendU16(b, 2);
    Append(b, "AbsQRtRn");
    Append(b, plate);
    AppendU16(b, rows);
    AppendU16(b, 12);
    AppendU32(b, 0);
    b.push_back(0);
    Append(b, std::string(31, ' '));
    Append(b, "Mart");
    Append(b, status);
    AppendU32(b, raw);
    // Mask r is 0x100 + r, so every row's mask differs. The loop stops when the next mask would
    // pass byte 1024: 239 rows yield a row field of 239 but only 238 masks.
    for (uint16_t r = 0; r < rows && b.size() + 4 <= 1024; ++r)
        AppendU32(b, 0x100u + r);
    b.resize(1024, 0);
    return b;
}

TEST_F(HeaderTest, WritesFieldsMasksAndFill)
{
    struct Case {
        const char* what;
        uint16_t rows;
        size_t fieldsAndMasks;
    };
    for (const Case& c : {Case{"new header", 8, 72 + 32}, Case{"no rows", 0, 72}, Case{"16 rows", 16, 72 + 64}}) {
        SCOPED_TRACE(c.what);
        KVR2FileManager doc;
        doc.GetHeader().m_Rows = c.rows;
        // The masks do not follow m_Rows by themselves, so they are resized after the row count is
        // set.
        doc.GetHeader().ResizeUsage();
        const Bytes b = WriteHeader(doc);
        ASSERT_EQ(b.size(), 1024u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Str("KVR2"));
        EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 20), Str("AbsQRtRnp9C "));
        EXPECT_EQ(Bytes(b.begin() + 29, b.begin() + 68), Str(std::string(31, ' ') + "MartZERO"));
        for (uint16_t r = 0; r < c.rows; ++r)
            EXPECT_EQ(U32At(b, 72 + 4 * r), 0x00000FFFu);
        // Everything after the masks must be zero. With 8 rows the masks end at 72 + 32 = 104,
        // leaving 920 zero bytes.
        EXPECT_EQ(std::count(b.begin() + c.fieldsAndMasks, b.end(), 0), static_cast<long>(1024 - c.fieldsAndMasks));
    }
}

TEST_F(HeaderTest, RewritingLeavesNoOldMask)
{
    WriteAll(Path(), HeaderBytes(16));
    KVR2FileManager doc;
    const Bytes b = WriteHeader(doc); // 8 rows over 16: truncates and zero-fills
    EXPECT_EQ(b.size(), 1024u);
    // Byte 104 is where the ninth mask, 0x108, stood in the old 16-row file.
    EXPECT_EQ(U32At(b, 72 + 4 * 8), 0u);
}

TEST_F(HeaderTest, ReadsHeaders)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        size_t masks;
        int plateSize;
    };
    Bytes badMagic = HeaderBytes(8);
    badMagic[3] = '1';
    Bytes shortHeader = HeaderBytes(8);
    shortHeader.resize(1000);
    // An unknown plate code is no read error; it only gives plate size 0. The row limit follows
    // from the space: 72 + 4 * 238 is exactly 1024, while 239 rows would need 1028.
    const std::vector<Case> cases = {
        {"16 rows", HeaderBytes(16), 0, 16, 96},
        {"384-well plate", HeaderBytes(16, "p3b "), 0, 16, 384},
        {"unknown plate code", HeaderBytes(8, "q9C "), 0, 8, 0},
        {"most rows that fit", HeaderBytes(238), 0, 238, 96},
        {"too many rows", HeaderBytes(239), -100, 0, 0},
        {"wrong magic", badMagic, -100, 0, 0},
        {"short header", shortHeader, -100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KVR2FileManager doc;
        ASSERT_EQ(ReadHeader(doc, c.bytes), c.result);
        if (c.result != 0)
            continue;
        ASSERT_EQ(doc.GetHeader().m_Usage.size(), c.masks);
        // The last mask shows that all of them were read in order: for 16 rows it is 0x10F.
        EXPECT_EQ(doc.GetHeader().m_Usage.back(), 0x100u + c.masks - 1);
        EXPECT_EQ(doc.GetPlateSize(), c.plateSize);
        EXPECT_EQ(doc.GetHeaderRows(), static_cast<int>(c.masks));
    }
}

TEST_F(HeaderTest, InstrumentAndKindFromTheOpenFile)
{
    Bytes blue = HeaderBytes(8);
    // Overwrites "Mart" in place, so the two headers differ in these four bytes alone.
    std::copy_n("Blue", 4, blue.begin() + 60);
    for (auto [bytes, mart, isBlue] : {std::tuple{HeaderBytes(8), true, false}, std::tuple{blue, false, true}}) {
        WriteAll(Path(), bytes);
        KVR2FileManager doc;
        EXPECT_FALSE(doc.IsKVR2Format()); // nothing open
        ASSERT_EQ(doc.SafeOpen(Path().c_str(), 0, 0), 1);
        EXPECT_TRUE(doc.IsKVR2Format());
        EXPECT_EQ(doc.IsMartenFile(), mart);
        EXPECT_EQ(doc.IsBlueLightSpecialFile(), isBlue);
        doc.Close();
    }
}

TEST_F(HeaderTest, AcquisitionStatus)
{
    orvex::testing::StrictPresenter presenter;
    KVR2FileManager doc;
    EXPECT_EQ(doc.SetAcquisitionStatus("PROG"), 0);
    EXPECT_EQ(doc.GetAcquisitionStatus(), "PROG");
    // The answer must be queued before the call that shows the box. The valid "PROG" above has
    // none queued, so it must pass without a box.
    presenter.ScriptAnswer(orvex::IDOK);
    EXPECT_EQ(doc.SetAcquisitionStatus("DONE!"), -261);
    EXPECT_EQ(doc.GetAcquisitionStatus(), "PROG");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The Acquisition Status should be a string 4 characters long. The new value 'DONE!' "
                             "is invalid and won't be used.");
    EXPECT_EQ(boxes[0].caption, "K4Q KVR");

    struct Case {
        const char* status;
        uint32_t raw;
        bool available;
    };
    // "ZERO" means no data even with an offset of 2000. "PROG" depends on the offset: 0 gives
    // none, while 1024, the first byte after the header, counts as data.
    for (const Case& c : {Case{"ZERO", 2000, false}, Case{"DONE", 2000, true}, Case{"PROG", 0, false},
                          Case{"PROG", 1024, true}}) {
        SCOPED_TRACE(c.status);
        std::copy_n(c.status, 4, doc.GetHeader().m_Status);
        doc.GetHeader().m_RawDataOffset = c.raw;
        EXPECT_EQ(doc.IsAcquisitionDataAvailable(), c.available);
    }
}

TEST(HeaderRecord, ResetAndCopy)
{
    KVR2HeaderData h;
    // Writing to row 0 straight away relies on a new header already having masks; Reset, in
    // contrast, leaves none, so Encode then gives just the 72 field bytes.
    h.m_Usage[0] = 1;
    KVR2HeaderData copy = h;
    h.m_Usage[0] = 2;
    EXPECT_EQ(copy.m_Usage[0], 1u);
    h.Reset();
    EXPECT_TRUE(h.m_Usage.empty());
    EXPECT_EQ(std::string(h.m_Magic, 4), "    ");
    EXPECT_EQ(h.m_Rows, 0);
    std::vector<uint8_t> bytes;
    h.Encode(bytes);
    EXPECT_EQ(bytes.size(), 72u);
}

} // namespace
