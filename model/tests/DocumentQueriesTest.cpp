/*
 * Checks the questions a document answers about itself: assay kind, run status, well usage,
 * required dyes, spectra, and where amplification ends and melting starts. Documents are built in
 * memory from generated well records, so expected readings can be computed again with the same
 * generator. Some queries also run on a study, whose plates are first saved, read back and added,
 * to show when an answer comes from a plate and when from the study itself. Refused calls are
 * checked for their effect on the caller's variables as well as for their result.
 */
#include "DocumentQueries.h"
#include "StudyTestUtil.h"
#include "TestSupport.h"

using namespace modeltest;

namespace {

class DocumentQueriesTest : public orvex::testing::TempRootTest {
protected:
    std::filesystem::path Path(const std::string& name) const { return Base() / name; }
};

// A run of wells 1..wells whose amplification readings carry header value
// 4 = 1 and whose melting readings, from firstMelting on, 65000.
void FillRun(TestDoc& doc, int wells, int frames, int firstMelting = -1)
{
    // The readings are written first and then replaced one by one with records whose header values
    // the tests can predict.
    FillPlate(doc, "AbsQ", wells, frames);
    for (int f = 0; f < frames; ++f)
        for (int w = 1; w <= wells; ++w) {
            KVR2WellRecord r = RunRecord(static_cast<uint16_t>(w), f);
            r.header[3] = static_cast<uint16_t>(600 + f);
            r.header[4] = firstMelting >= 0 && f >= firstMelting ? 65000 : 1;
            // A failed assertion here only leaves FillRun. The calling test goes on with a partly
            // filled document, so look at the first failure reported.
            ASSERT_TRUE(doc.SetAcqDataWellRecord(&r, f, w, kRawDataType));
        }
}

// A code that is not recognised counts as number 0, so IsAssayType(0) is true for it and every
// named kind is false. Lower case is not recognised either, as absq shows.
TEST_F(DocumentQueriesTest, AssayKinds)
{
    const struct {
        const char* code;
        int number;
        bool realTime, plateRead;
    } cases[] = {
        {"BGND", 950, false, false},  {"PDye", 951, false, false}, {"AbsQ", 1000, true, false},
        {"RelQ", 1001, true, false},  {"RQSt", 1002, true, false}, {"AllD", 1003, false, true},
        {"+/- ", 1004, false, true},  {"absq", 0, false, false},   {"XXXX", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TestDoc doc;
        SetCode(doc.GetHeader().m_AssayType, c.code);
        for (int n : {0, 950, 951, 1000, 1001, 1002, 1003, 1004})
            EXPECT_EQ(doc.IsAssayType(n), n == c.number) << n;
        const bool kinds[] = {doc.IsBackground(), doc.IsDyecal(), doc.IsAQ(), doc.IsRQP(),
                              doc.IsRQS(),        doc.IsAD(),     doc.IsPM()};
        // Maps the position in kinds to the assay number: 0 and 1 give 950 and 951, and 2 to 6
        // give 1000 to 1004. The order of the calls above must therefore stay as it is.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(kinds[i], c.number == (i < 2 ? 950 + i : 998 + i)) << i;
        EXPECT_EQ(doc.IsRealTime(), c.realTime);
        EXPECT_EQ(doc.IsPlateRead(), c.plateRead);
    }
    TestDoc aq;
    SetCode(aq.GetHeader().m_AssayType, "AbsQ");
    aq.ConvertAQ2RQ();
    EXPECT_FALSE(aq.IsAQ());
    EXPECT_TRUE(aq.IsRQP());
    EXPECT_TRUE(aq.IsRealTime());
}

TEST_F(DocumentQueriesTest, AcquisitionStatus)
{
    const struct {
        const char* status;
        bool zero, prog, done;
    } cases[] = {
        {"ZERO", true, false, false}, {"PROG", false, true, false}, {"DONE", false, false, true},
        {"done", false, false, false}, {"    ", false, false, false},
    };
    for (const auto& c : cases) {
        TestDoc doc;
        SetCode(doc.GetHeader().m_Status, c.status);
        EXPECT_EQ(doc.IsAcquisitionZero(), c.zero) << c.status;
        EXPECT_EQ(doc.IsAcquisitionProg(), c.prog) << c.status;
        EXPECT_EQ(doc.IsAcquisitionDone(), c.done) << c.status;
    }
}

// Each row of wells is one 32-bit mask in which bit n stands for column n, so an unused column 3
// turns 4095 into 4095 - 8 = 4087. SetUsageArray changes only the bits of the columns it is given.
// The mask width is also why 32 columns pass and 33 are refused.
TEST_F(DocumentQueriesTest, UsageMasks)
{
    const struct {
        int rows, cols;
        int falseColumn; // -1: every well used
        uint32_t mask;
    } cases[] = {
        {8, 12, -1, 4095},
        {8, 12, 0, 4094},
        {8, 8, -1, 4095},  // bits 8 to 11 keep the unused pattern
        {8, 8, 3, 4087},
        {16, 24, 23, 0x7FFFFF},
        {2, 32, 31, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " column " << c.falseColumn);
        TestDoc doc;
        doc.GetHeader().SetDefaults();
        // A plain bool array is needed because std::vector<bool> packs its elements and cannot
        // supply a bool pointer.
        std::unique_ptr<bool[]> usage(new bool[static_cast<size_t>(c.rows * c.cols)]);
        for (int i = 0; i < c.rows * c.cols; ++i)
            usage[static_cast<size_t>(i)] = i % c.cols != c.falseColumn;
        ASSERT_TRUE(doc.SetUsageArray(usage.get(), c.rows, c.cols));
        EXPECT_EQ(doc.GetHeaderRows(), c.rows);
        ASSERT_EQ(doc.GetHeader().m_Usage.size(), static_cast<size_t>(c.rows));
        for (uint32_t m : doc.GetHeader().m_Usage)
            EXPECT_EQ(m, c.mask);
        // The reader takes the width from the header, so the column count is set here before the
        // masks are turned back into wells.
        doc.GetHeader().m_Cols = static_cast<uint16_t>(c.cols);
        std::vector<bool> back;
        ASSERT_TRUE(doc.GetUsageArray(back));
        EXPECT_EQ(back, std::vector<bool>(usage.get(), usage.get() + c.rows * c.cols));
    }

    TestDoc doc;
    doc.GetHeader().SetDefaults();
    const KVR2HeaderData before = doc.GetHeader();
    // All entries are false, so if a refused call did write, the default masks would lose bits and
    // the comparison below would show it.
    bool one[40 * 240] = {};
    EXPECT_FALSE(doc.SetUsageArray(nullptr, 8, 12));
    EXPECT_FALSE(doc.SetUsageArray(one, 0, 12));
    EXPECT_FALSE(doc.SetUsageArray(one, 8, 0));
    EXPECT_FALSE(doc.SetUsageArray(one, 8, 33));
    EXPECT_FALSE(doc.SetUsageArray(one, KVR2HeaderData::kMaxRows + 1, 12));
    EXPECT_EQ(doc.GetHeader().m_Usage, before.m_Usage);
    // The other header record is the one changed.
    KVR2HeaderData other;
    other.SetDefaults();
    EXPECT_TRUE(doc.SetUsageArray(one, 2, 12, other));
    EXPECT_EQ(other.m_Usage, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(doc.GetHeader().m_Usage, before.m_Usage);

    // Refusals of the reader leave the caller's array as it was.
    const struct {
        const char* what;
        int rows, cols;
        size_t masks;
    } refused[] = {
        {"no masks", 8, 12, 0}, {"no rows", 0, 12, 8}, {"no columns", 8, 0, 8},
        {"33 columns", 8, 33, 8}, {"rows above the masks", 9, 12, 8},
    };
    for (const auto& r : refused) {
        TestDoc d;
        d.GetHeader().SetDefaults();
        d.GetHeader().m_Rows = static_cast<uint16_t>(r.rows);
        d.GetHeader().m_Cols = static_cast<uint16_t>(r.cols);
        d.GetHeader().m_Usage.assign(r.masks, 4095);
        // One known element makes it visible if a refused call clears or resizes the array.
        std::vector<bool> kept{true};
        EXPECT_FALSE(d.GetUsageArray(kept)) << r.what;
        EXPECT_EQ(kept, std::vector<bool>{true}) << r.what;
    }
}

// A missing list and an empty list are different states. Without a list the queries return -300,
// while an empty list returns 0 with a count of 0.
TEST_F(DocumentQueriesTest, RequiredDyes)
{
    TestDoc doc;
    int count = 7;
    std::vector<CString> dyes{"kept"};
    EXPECT_EQ(doc.GetNumberOfRequiredDyes(count), -300);
    // The count is set to 0 even when the call fails, so the 7 from before must not survive.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(doc.GetRequiredDyeListInfo(dyes), -300);
    EXPECT_FALSE(doc.RemoveRequiredDyeInfo("FAM"));
    EXPECT_EQ(doc.AppendRequiredDyeListToFile(Path("dyes.kvr").c_str()), -300);

    EXPECT_TRUE(doc.AppendRequiredDyenfo("FAM"));
    EXPECT_FALSE(doc.AppendRequiredDyenfo("FAM"));
    EXPECT_TRUE(doc.AppendRequiredDyenfo("VIC"));
    EXPECT_TRUE(doc.AppendRequiredDyenfo("FA")); // same start, other length
    EXPECT_TRUE(doc.AppendRequiredDyenfo(""));   // true, stores nothing
    EXPECT_EQ(doc.GetNumberOfRequiredDyes(count), 0);
    EXPECT_EQ(count, 3);
    // A list with names replaces what the array held, so "kept" is gone afterwards.
    EXPECT_EQ(doc.GetRequiredDyeListInfo(dyes), 0);
    EXPECT_EQ(dyes, (std::vector<CString>{"FAM", "VIC", "FA"}));

    // Written at the end of a file, header untouched.
    const Bytes prefix = Str(std::string(1024, 'h'));
    WriteAll(Path("dyes.kvr"), prefix);
    // The chunk goes after the existing 1024 bytes. Its tag is therefore looked for at offset
    // 1024, and the bytes before it must be unchanged.
    EXPECT_EQ(doc.AppendRequiredDyeListToFile(Path("dyes.kvr").c_str()), 0);
    const Bytes file = ReadAll(Path("dyes.kvr"));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 1024), prefix);
    EXPECT_EQ(std::string(file.begin() + 1024, file.begin() + 1028), "RqDy");
    // A path that cannot be opened gives -200, unlike the -300 for a document without a list.
    EXPECT_EQ(doc.AppendRequiredDyeListToFile(nullptr), -200);
    EXPECT_EQ(doc.AppendRequiredDyeListToFile(Path("no/such/folder.kvr").c_str()), -200);

    EXPECT_TRUE(doc.RemoveRequiredDyeInfo("VIC"));
    EXPECT_FALSE(doc.RemoveRequiredDyeInfo("VIC"));
    EXPECT_TRUE(doc.RemoveRequiredDyeInfo("FAM"));
    EXPECT_TRUE(doc.RemoveRequiredDyeInfo("FA"));
    // Removing the last name removes the list too, which brings back the -300 of a new document.
    EXPECT_EQ(doc.GetNumberOfRequiredDyes(count), -300);
    EXPECT_EQ(count, 0);

    const CString list[] = {"ROX", "", "SYBR"};
    EXPECT_EQ(doc.UpdateRequiredDyeList(list, 3), 0);
    EXPECT_EQ(doc.GetRequiredDyeListInfo(dyes), 0);
    EXPECT_EQ(dyes, (std::vector<CString>{"ROX", "SYBR"}));
    // A null array counts as no names, whatever the number passed with it. Unlike removing names
    // one by one, this leaves an empty list behind.
    EXPECT_EQ(doc.UpdateRequiredDyeList(nullptr, 2), 0);
    EXPECT_EQ(doc.GetNumberOfRequiredDyes(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(doc.GetRequiredDyeListInfo(dyes), 0);
    EXPECT_EQ(dyes, (std::vector<CString>{"ROX", "SYBR"})) << "an empty list leaves the array alone";
}

TEST_F(DocumentQueriesTest, BackgroundCorrection)
{
    double a = 1, b = 1;
    const double x[] = {1, 2, 3}, y[] = {3, 5, 7}, flat[] = {2, 2, 2};
    // The fit is y = a + b * x, here 3, 5, 7 = 1 + 2 * x. Equal x values or no points at all give
    // false, as no slope can be found.
    EXPECT_TRUE(LeastSquaresFit(x, y, 3, a, b));
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_DOUBLE_EQ(b, 2);
    EXPECT_FALSE(LeastSquaresFit(flat, y, 3, a, b));
    EXPECT_EQ(a, 0);
    EXPECT_FALSE(LeastSquaresFit(x, y, 0, a, b));
    EXPECT_EQ(GetVirtualExposure(), 16);

    // The wanted values agree with fitting x * y / c against x, taking the intercept off the first
    // point and scaling back by c / x[0]. In the offset row the points are 5, 6, 6 over 2, 4, 6
    // and the intercept is 4.667. That leaves 0.333, and 0.333 * 16 / 2 = 2.667 is cut to 2. A
    // result below zero becomes 0.
    const struct {
        const char* what;
        double c;
        uint32_t x[3], y[3];
        uint32_t want;
    } cases[] = {
        {"a line through the origin", 16, {1, 2, 3}, {16, 16, 16}, 16},
        {"an offset", 16, {2, 4, 6}, {40, 24, 16}, 2},
        {"the blue illumination", 1024, {100, 200, 300}, {2048, 1024, 1024}, 682},
        {"a negative reading", 16, {1, 2, 3}, {48, 16, 0}, 0},
        {"no first exposure", 16, {0, 2, 3}, {16, 16, 16}, 0},
        {"no spread of exposures", 16, {2, 2, 2}, {16, 16, 16}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each filter has its own three x values, three y values and one result. Filter 2 uses 6
        // to 8, 18 to 20 and 26.
        for (int k = 0; k < 4; ++k) {
            uint32_t v[36];
            for (int i = 0; i < 36; ++i)
                v[i] = 1000 + static_cast<uint32_t>(i);
            for (int j = 0; j < 3; ++j) {
                v[3 * k + j] = c.x[j];
                v[12 + 3 * k + j] = c.y[j];
            }
            uint32_t before[36];
            std::copy(v, v + 36, before);
            CorrectBackground(v, c.c);
            EXPECT_EQ(v[24 + k], c.want) << "filter " << k;
            // Everything outside the four results must keep its value. The results of the other
            // three filters are not compared here.
            for (int i = 0; i < 36; ++i) {
                if (i < 24 || i > 27) {
                    EXPECT_EQ(v[i], before[i]) << i;
                }
            }
        }
    }
}

TEST_F(DocumentQueriesTest, Spectra)
{
    TestDoc doc;
    FillRun(doc, 4, 3);
    // Frames count from 0 and wells from 1, so with 3 frames and 4 wells the last reading is frame
    // 2, well 4.
    const struct {
        int frame, well;
        bool found;
    } cases[] = {{0, 1, true}, {2, 4, true}, {3, 1, false}, {-1, 1, false}, {0, 5, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " well " << c.well);
        MartenSpectrum s(c.frame, c.well);
        // A leftover value in the last place shows whether loading clears what the record does not
        // fill.
        s.GetValues()[35] = 99;
        EXPECT_EQ(doc.LoadSpectrum(&s, nullptr), c.found);
        EXPECT_EQ(s.IsMissing(), !c.found);
        if (!c.found)
            continue;
        const KVR2WellRecord r = RunRecord(static_cast<uint16_t>(c.well), c.frame);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(s.GetValues()[i], r.data[i]) << i;
        EXPECT_EQ(s.GetValues()[35], 0u);
        // This value comes from header[3], which FillRun sets to 600 plus the frame.
        EXPECT_EQ(s.m_nHeaderValue, 600u + static_cast<uint32_t>(c.frame));
        s.Reset(1, 2);
        EXPECT_FALSE(s.IsMissing());
        EXPECT_EQ(s.GetValues()[0], 0u);
        EXPECT_EQ(s.m_nCount, 36);
    }
    EXPECT_FALSE(doc.LoadSpectrum(nullptr, nullptr));

    // A background document corrects its filter readings; an unknown plate
    // name reads this document.
    SetCode(doc.GetHeader().m_AssayType, "BGND");
    MartenSpectrum s(1, 2);
    ASSERT_TRUE(doc.LoadSpectrum(&s, "nowhere"));
    uint32_t want[36];
    const KVR2WellRecord r = RunRecord(2, 1);
    for (int i = 0; i < 36; ++i)
        want[i] = r.data[i];
    // The expected values start from the raw record and go through the same correction, so this
    // checks that LoadSpectrum applies it with 16, not the arithmetic itself.
    CorrectBackground(want, 16);
    EXPECT_EQ(std::vector<uint32_t>(s.GetValues(), s.GetValues() + 36), std::vector<uint32_t>(want, want + 36));
}

TEST_F(DocumentQueriesTest, AmplificationAndMelting)
{
    // Both results are frame indexes. Amplification is the number of frames before the first
    // melting one, and melting is -1 when there is none, so a run that melts from frame 0 gives 0
    // and 0.
    const struct {
        const char* what;
        int frames, firstMelting, unfilledFrame;
        int amplification, melting;
    } cases[] = {
        {"no melting readings", 45, -1, -1, 45, -1},
        {"melting from reading 40", 60, 40, -1, 40, 40},
        {"melting from the first reading", 5, 0, -1, 0, 0},
        {"a well left unfilled", 45, -1, 12, 12, 12},
        {"no readings", 0, -1, -1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        FillRun(doc, 3, c.frames, c.firstMelting);
        if (c.unfilledFrame >= 0) {
            // Blanking one well of three is enough to end amplification at frame 12. Melting is
            // reported from there as well, although the frames after it are filled normally.
            const KVR2WellRecord zero{};
            ASSERT_TRUE(doc.SetAcqDataWellRecord(&zero, c.unfilledFrame, 2, kRawDataType));
        }
        // Neither query result can be -5, so an output left unset is noticed.
        int amplification = -5, melting = -5;
        doc.FindPCRMeltingParams(nullptr, amplification, melting);
        EXPECT_EQ(amplification, c.amplification);
        EXPECT_EQ(melting, c.melting);
    }
}

TEST_F(DocumentQueriesTest, PlateDataOfPlatesAndStudies)
{
    TestDoc plate;
    FillRun(plate, 5, 4);
    int wells = -1, readings = -1;
    EXPECT_EQ(plate.GetDataCntInWell(3, kRawDataType), 4);
    EXPECT_EQ(plate.GetDataCntInWell(6, kRawDataType), 0);
    EXPECT_EQ(plate.GetDataCntInWell(-1, kRawDataType), 0);
    EXPECT_EQ(plate.GetDataCntInWell(3, 35), 0);
    plate.GetPlateDataInfo(wells, readings);
    EXPECT_EQ(wells, 5);
    EXPECT_EQ(readings, 4);
    long size = -1;
    EXPECT_EQ(plate.GetPlateInfo(size), 4);
    EXPECT_EQ(size, 96);

    // A study: an empty study, then a first plate without data and a second
    // with.
    TestStudy study;
    MakeStudyHeader(study);
    // The study's own type is made to differ from its plates. The size of 96 checked further down
    // can then only come from a plate.
    study.GetHeader().m_PlateType[1] = '3'; // "p3C ": 384 wells
    study.GetPlateDataInfo(wells, readings);
    EXPECT_EQ(wells + readings, 0);
    EXPECT_EQ(study.GetPlateInfo(size), 0);
    EXPECT_EQ(size, 0);
    int amplification = -5, melting = -5;
    study.FindPCRMeltingParams(nullptr, amplification, melting);
    EXPECT_EQ(amplification, 0);
    EXPECT_EQ(melting, -1);

    TestDoc empty, full;
    FillPlate(empty, "RelQ", 0, 0);
    FillRun(full, 3, 50, 42);
    // FillRun always sets up an AbsQ document, so the code has to be changed after it and before
    // saving.
    SetCode(full.GetHeader().m_AssayType, "RelQ");
    const std::pair<TestDoc*, const char*> plates[] = {{&empty, "empty.kvr"}, {&full, "full.kvr"}};
    for (const auto& [doc, name] : plates) {
        ASSERT_EQ(doc->SaveToFile(Path(name).c_str(), false), 0);
        // This object is gone at the end of each pass, while the study is queried after the loop.
        // The study must not depend on it staying alive.
        KVR2FileManager read;
        CString modified;
        ASSERT_EQ(read.ReadRQPFromFile(nullptr, Path(name).c_str(), false, modified), 0);
        ASSERT_TRUE(study.AddRQPlate(&read, modified));
    }
    study.GetPlateDataInfo(wells, readings);
    EXPECT_EQ(wells, 3);
    EXPECT_EQ(readings, 50);
    // The first plate has no readings, so these totals come from the second one.
    // FindPCRMeltingParams does not skip ahead like this: without a name it stays with the first
    // plate and finds nothing.
    EXPECT_EQ(study.GetPlateInfo(size), 50);
    EXPECT_EQ(size, 96);
    // The first plate of the list, a named one, an unknown one.
    study.FindPCRMeltingParams(nullptr, amplification, melting);
    EXPECT_EQ(amplification, 0);
    EXPECT_EQ(melting, -1);
    // The plate goes by its file name without the extension, and case matters: "Full" below finds
    // no plate and gives the same answer as an empty one.
    study.FindPCRMeltingParams("full", amplification, melting);
    EXPECT_EQ(amplification, 42);
    EXPECT_EQ(melting, 42);
    study.FindPCRMeltingParams("Full", amplification, melting);
    EXPECT_EQ(amplification, 0);
    EXPECT_EQ(melting, -1);
    // Spectra of a plate by name; an unknown name reads the study itself.
    MartenSpectrum s(7, 2);
    EXPECT_TRUE(study.LoadSpectrum(&s, "full"));
    // The same spectrum was filled by the call before, so a failed load has to mark it missing
    // again. The study holds no readings of its own to fall back on.
    EXPECT_FALSE(study.LoadSpectrum(&s, "nowhere"));
    EXPECT_TRUE(s.IsMissing());
    // Dye lists: a plate without calibration and an unknown plate give false.
    CDyeList dyes;
    EXPECT_FALSE(study.LoadDyeListByName(&dyes, "full"));
    EXPECT_FALSE(study.LoadDyeListByName(&dyes, "nowhere"));
    EXPECT_FALSE(study.LoadDyeListByName(&dyes, nullptr));
    EXPECT_TRUE(dyes.empty());
}

} // namespace
