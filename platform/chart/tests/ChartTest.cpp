// The renderer's bookkeeping: conversions, attributes, scales, templates,
// selections and what it makes of bad handles and bad numbers.
#include "Graph.h"
#include "TDGLib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace {

// Both handles are given back by the destructor, also when an ASSERT leaves a test early. No
// destination is set at the start; a test that converts or draws has to set one.
struct Env {
    DrawEnvPtr e = AllocDrawEnvPtr(nullptr, 1);
    GraphPtr g = AllocGraphPtr();
    ~Env()
    {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
    }
};

// ---- conversions -----------------------------------------------------------------

struct ConversionCase {
    TDG_DRect dest;
    // The device point and the virtual point name the same place, so each case can be checked in
    // both directions.
    TDG_DPoint device;
    TDG_VPoint virt;
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, DeviceAndVirtualMeetAtTheCornersAndTheCentre)
{
    const ConversionCase c = GetParam();
    Env env;
    ASSERT_EQ(DESetDestRect(env.e, &c.dest), 0);
    TDG_VPoint v{};
    ASSERT_EQ(dvPoint(env.e, &c.device, &v), 0);
    // The tolerance is what one pixel is worth in virtual units: about 36 across 900 pixels and
    // under 7 across 4961. Nothing finer can be asked of whole pixels.
    EXPECT_NEAR(v.x, c.virt.x, 32766.0 / (c.dest.right - c.dest.left)) << "x";
    EXPECT_NEAR(v.y, c.virt.y, 32766.0 / (c.dest.bottom - c.dest.top)) << "y";
    TDG_DPoint back{};
    ASSERT_EQ(vdPoint(env.e, &c.virt, &back), 0);
    EXPECT_NEAR(back.x, c.device.x, 1);
    EXPECT_NEAR(back.y, c.device.y, 1);

    // The full virtual range, with y upwards and so the top at +16383. Unlike single points, the
    // whole rectangle has to match exactly in both directions, offset included.
    const TDG_VRect whole{-16383, 16383, 16383, -16383};
    TDG_DRect d{};
    ASSERT_EQ(vdRect(env.e, &whole, &d), 0);
    EXPECT_EQ(d.left, c.dest.left);
    EXPECT_EQ(d.top, c.dest.top);
    EXPECT_EQ(d.right, c.dest.right);
    EXPECT_EQ(d.bottom, c.dest.bottom);
    TDG_VRect w{};
    ASSERT_EQ(dvRect(env.e, &c.dest, &w), 0);
    EXPECT_EQ(w.left, -16383);
    EXPECT_EQ(w.top, 16383);
    EXPECT_EQ(w.right, 16383);
    EXPECT_EQ(w.bottom, -16383);

    // A height in pixels there and back.
    const int h = c.dest.bottom - c.dest.top;
    EXPECT_EQ(dvScaleHeight(env.e, h), 32766);
    EXPECT_EQ(vdScaleHeight(env.e, 32766), h);
    // Ten pixels become a rounded number of virtual units and come back within one pixel. For a
    // width of 301 they are about 1089 units.
    EXPECT_NEAR(vdScaleWidth(env.e, dvScaleWidth(env.e, 10)), 10, 1);
}

// Screen sizes, an odd one with an offset, and an A4 page at 600 dots per inch.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, Conversions,
    ::testing::Values(ConversionCase{{0, 0, 900, 600}, {0, 0}, {-16383, 16383}},
                      ConversionCase{{0, 0, 900, 600}, {900, 600}, {16383, -16383}},
                      ConversionCase{{0, 0, 900, 600}, {450, 300}, {0, 0}},
                      ConversionCase{{13, 7, 13 + 301, 7 + 199}, {13, 7 + 199}, {-16383, -16383}},
                      ConversionCase{{13, 7, 13 + 301, 7 + 199}, {13 + 301, 7}, {16383, 16383}},
                      ConversionCase{{0, 0, 4961, 7016}, {4961, 0}, {16383, 16383}},
                      ConversionCase{{0, 0, 4961, 7016}, {2480, 3508}, {0, 0}}));

TEST(Conversions, AnEmptyOrInvertedDestinationConvertsNothing)
{
    Env env;
    // One rectangle without any size, one whose right edge lies before its left, and one whose
    // bottom lies above its top.
    for (const TDG_DRect& r : {TDG_DRect{0, 0, 0, 0}, TDG_DRect{10, 10, 5, 20}, TDG_DRect{0, 30, 40, 10}}) {
        EXPECT_NE(DESetDestRect(env.e, &r), 0);
        TDG_DPoint p{5, 5};
        TDG_VPoint v{7, 7};
        EXPECT_NE(dvPoint(env.e, &p, &v), 0);
        // The output still holds the 7 it started with, so a caller that ignores the result does
        // not pick up a half converted point.
        EXPECT_EQ(v.x, 7) << "nothing written";
        EXPECT_NE(vdPoint(env.e, &v, &p), 0);
        // The scale functions have no error result, so they answer 0 when there is no usable
        // destination.
        EXPECT_EQ(vdScaleHeight(env.e, 1000), 0);
        EXPECT_NE(DryRunTheGraph(env.e, env.g, 1, 1, 1), 0);
    }
}

// ---- attributes --------------------------------------------------------------------

struct Address {
    // TDG_NONE in any of the four places is a valid address of its own, standing for no particular
    // layer, object, series or point.
    int16_t layer, object, series, point;
};

TEST(Attributes, EveryRecordRoundTripsWithNoneInEachPlace)
{
    Env env;
    const Address places[] = {{TDG_NONE, 258, 2, 4}, {1, TDG_NONE, 2, 4}, {1, 258, TDG_NONE, 4}, {1, 258, 2, TDG_NONE},
                              {TDG_NONE, TDG_NONE, TDG_NONE, TDG_NONE}};
    const int16_t attributes[] = {16, 33, 564, 96, 593, 46, 92, 39, 148};
    int salt = 1;
    for (const Address& a : places)
        for (int16_t attribute : attributes) {
            const size_t size = TDG_AttrSize(attribute);
            ASSERT_GT(size, 0u) << attribute;
            // Both buffers must be larger than the biggest record tested, because the byte right
            // after the record is checked as well.
            uint8_t in[32], out[32];
            for (size_t i = 0; i < sizeof in; ++i)
                in[i] = static_cast<uint8_t>(salt * 31 + i * 7);
            ++salt;
            if (attribute == 92) {
                // A scale holds doubles, and a plain byte pattern could form a value that is no
                // number. The ends are given in falling order on purpose of the comparison: they
                // must come back as stored, not sorted.
                TDG_Scale s{1, {}, 2.5, -7.25};
                std::memcpy(in, &s, sizeof s);
            }
            ASSERT_EQ(SetGraphAttr(env.g, a.layer, a.object, a.series, a.point, attribute, in), 0) << attribute;
            // Fills the output with a known byte, so a write beyond the record's size shows up at
            // out[size].
            std::memset(out, 0xEE, sizeof out);
            ASSERT_EQ(GetGraphAttr(env.g, a.layer, a.object, a.series, a.point, attribute, out), 0);
            EXPECT_EQ(std::memcmp(in, out, size), 0) << attribute << " at " << a.layer << "," << a.object;
            EXPECT_EQ(out[size], 0xEE) << "nothing past the record is written";
        }
}

TEST(Attributes, ASeriesFallsBackToEverySeriesThenToTheDefault)
{
    Env env;
    TDG_RGB c{};
    ASSERT_EQ(GetGraphAttr(env.g, 1, 258, 7, TDG_NONE, 588, &c), 0);
    // The default colours repeat after six: 7 modulo 6 is 1, the second colour.
    EXPECT_EQ(c.green, 0xFF00) << "series 7 takes the second colour of six, green";
    EXPECT_EQ(c.red, 0);
    const TDG_RGB grey{0x4000, 0x4000, 0x4000};
    ASSERT_EQ(SetGraphAttr(env.g, 1, 258, TDG_NONE, TDG_NONE, 588, &grey), 0);
    // Point 3 of series 7 has no value of its own, and neither has the series, so the common grey
    // answers.
    ASSERT_EQ(GetGraphAttr(env.g, 1, 258, 7, 3, 588, &c), 0);
    EXPECT_EQ(c.green, 0x4000);
    const TDG_RGB red{0xFF00, 0, 0};
    ASSERT_EQ(SetGraphAttr(env.g, 1, 258, 7, TDG_NONE, 588, &red), 0);
    // The value of the series now stands before the common one, again for a point without its own.
    ASSERT_EQ(GetGraphAttr(env.g, 1, 258, 7, 3, 588, &c), 0);
    EXPECT_EQ(c.red, 0xFF00);
    ASSERT_EQ(GetGraphAttr(env.g, 1, 258, 6, 3, 588, &c), 0);
    EXPECT_EQ(c.red, 0x4000) << "the other series keep the common one";

    // The display mode carries its series in the value.
    const TDG_Pair mode{4, 1};
    // Written without a series in the address, yet read back below under series 4: the first
    // number of the pair decides where it is kept.
    ASSERT_EQ(SetGraphAttr(env.g, 1, 258, TDG_NONE, TDG_NONE, 96, &mode), 0);
    TDG_Pair got{};
    ASSERT_EQ(GetGraphAttr(env.g, 1, 258, 4, TDG_NONE, 96, &got), 0);
    EXPECT_EQ(got.b, 1);
}

TEST(Attributes, UnknownNumbersAndBadPlacesAreRefusedUntouched)
{
    Env env;
    int16_t v = 5, out = 77;
    // Size 0 is the answer for a number that is no attribute. 1279 is among them: it is what the
    // template functions take, not an attribute.
    for (int16_t attribute : {0, 1, 2, 9999, -3, 32767, 1279})
        EXPECT_EQ(TDG_AttrSize(attribute), 0u) << attribute;
    for (int16_t attribute : {0, 9999, -3}) {
        EXPECT_NE(SetGraphAttr(env.g, 1, 1, TDG_NONE, TDG_NONE, attribute, &v), 0);
        EXPECT_NE(GetGraphAttr(env.g, 1, 1, TDG_NONE, TDG_NONE, attribute, &out), 0);
        // A refused read leaves the caller's variable as it was.
        EXPECT_EQ(out, 77);
    }
    // The neighbours of TDG_NONE, which is -3, and the ends of the 16 bit range. Other negative
    // numbers must not be taken for it.
    for (int16_t place : {-1, -2, -4, -32768, 32767}) {
        EXPECT_NE(SetGraphAttr(env.g, 1, 258, place, TDG_NONE, 16, &v), 0) << place;
        EXPECT_NE(SetGraphAttr(env.g, 1, 258, TDG_NONE, place, 16, &v), 0) << place;
        EXPECT_NE(GetGraphAttr(env.g, place, 258, TDG_NONE, TDG_NONE, 16, &out), 0) << place;
        EXPECT_EQ(out, 77);
    }
    EXPECT_NE(SetGraphAttr(env.g, 1, 258, 0, TDG_NONE, 16, nullptr), 0);
    EXPECT_NE(GetGraphAttr(env.g, 1, 258, 0, TDG_NONE, 16, nullptr), 0);
}

// ---- scales ------------------------------------------------------------------------

struct ScaleCase {
    const char* name;
    // 0 takes the range from the data, 1 fixes it, and 2 begins with the given range and grows
    // when the data go beyond it.
    int16_t type;
    double start1, start2;
    bool log;
    std::vector<double> data;
    double min, max;
    // Left empty when a case checks the range alone.
    std::vector<double> ticks;
};

class Scales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scales, RangesAndTicksOnKnownData)
{
    const ScaleCase c = GetParam();
    const tdg::Axis a = tdg::MakeScale(TDG_Scale{c.type, {}, c.start1, c.start2}, c.log, c.data, false);
    EXPECT_DOUBLE_EQ(a.min, c.min) << c.name;
    EXPECT_DOUBLE_EQ(a.max, c.max) << c.name;
    if (!c.ticks.empty()) {
        ASSERT_EQ(a.ticks.size(), c.ticks.size()) << c.name;
        for (size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(a.ticks[i], c.ticks[i], std::fabs(c.ticks[i]) * 1e-12) << c.name << " tick " << i;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Automatic ranges go outwards to whole steps: 1.3 to 7.9 becomes 1 to 8, and -12 to 37 becomes
// -20 to 40 in tens. Fixed ends stay and ticks fall on multiples of the step, so 1 to 10 starts
// its ticks at 2. Logarithmic ranges go out to decades, 0.05 to 2000 becoming 0.01 to 10000, and a
// start of 0 is replaced by 1. Without a usable value the range is 0 to 1.
INSTANTIATE_TEST_SUITE_P(
    Known, Scales,
    ::testing::Values(
        ScaleCase{"automatic", 0, 0, 0, false, {1.3, 7.9, 4}, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        ScaleCase{"automatic wide", 0, 0, 0, false, {-12, 37}, -20, 40, {-20, -10, 0, 10, 20, 30, 40}},
        ScaleCase{"manual either way round", 1, 10, 1, false, {500}, 1, 10, {2, 4, 6, 8, 10}},
        ScaleCase{"growing from its start", 2, 0, 10, false, {3, 25}, 0, 25, {0, 5, 10, 15, 20, 25}},
        ScaleCase{"start range kept when the data fit", 2, 0, 10, false, {3, 4}, 0, 10, {}},
        ScaleCase{"one point", 0, 0, 0, false, {5}, 4, 6, {4, 4.5, 5, 5.5, 6}},
        ScaleCase{"no point", 0, 0, 0, false, {kNaN, kInf, -3.4e38, 3.4028235e38}, 0, 1, {}},
        ScaleCase{"decades", 0, 0, 0, true, {0.05, 2000}, 0.01, 10000, {0.01, 0.1, 1, 10, 100, 1000, 10000}},
        ScaleCase{"log ignores what it cannot show", 0, 0, 0, true, {-5, 0, 3, 40}, 1, 100, {1, 10, 100}},
        ScaleCase{"log manual from zero", 1, 0, 1000, true, {}, 1, 1000, {1, 10, 100, 1000}}));

TEST(Scales, ExtremeRangesStayFiniteWithFewTicks)
{
    // The range -1e308 to 1e308 is the hard one for plain arithmetic, since its width of 2e308
    // does not fit a double. 3 to 3 has no width, and 0 to 0 has no logarithm.
    const std::vector<std::pair<TDG_Scale, bool>> cases = {
        {TDG_Scale{1, {}, 1e-300, 1e300}, false}, {TDG_Scale{1, {}, -1e308, 1e308}, false},
        {TDG_Scale{1, {}, 3, 3}, false},          {TDG_Scale{1, {}, 1e-300, 1e300}, true},
        {TDG_Scale{1, {}, 0, 0}, true},           {TDG_Scale{1, {}, kNaN, 4}, false},
        {TDG_Scale{0, {}, 0, 0}, false}};
    for (const auto& [scale, log] : cases) {
        // The data span both signs and 600 decades, so the automatic case at the end of the list
        // is as extreme as the fixed ones.
        const tdg::Axis a = tdg::MakeScale(scale, log, {1e-300, 1e300, -1e300, 7}, false);
        EXPECT_TRUE(std::isfinite(a.min) && std::isfinite(a.max)) << scale.fMin << " " << scale.fMax;
        EXPECT_LT(a.min, a.max);
        EXPECT_GE(a.ticks.size(), 1u);
        // The upper bound keeps a huge range from producing ticks without end.
        EXPECT_LE(a.ticks.size(), 61u);
        if (log) {
            EXPECT_GT(a.min, 0);
        }
    }
}

TEST(Scales, TickTextsInTheCLocale)
{
    // On a linear axis the step sets the decimals: one for 0.1 and 0.5, none for 10. On a
    // logarithmic axis the step plays no part and the number takes its short form, as in 1e-05.
    EXPECT_EQ(tdg::FormatTick(0.5, 0.1, false), "0.5");
    EXPECT_EQ(tdg::FormatTick(20, 10, false), "20");
    // The sign has to go as well; the text is not "-0.0".
    EXPECT_EQ(tdg::FormatTick(-1e-17, 0.5, false), "0.0") << "what is left of summing steps is zero";
    EXPECT_EQ(tdg::FormatTick(1000, 0, true), "1000");
    EXPECT_EQ(tdg::FormatTick(1e-5, 0, true), "1e-05");
}

// ---- templates -----------------------------------------------------------------------

class Templates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number in the name keeps test runs that go on at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("chart-templates-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = dir / name;
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before a test loads it. Binary mode keeps line ends as given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir;
};

TEST_F(Templates, OurDefaultLoadsAndAGoodOneSetsItsValues)
{
    Env env;
    EXPECT_EQ(Load_TIFFGraph(env.g, 1279, CHART_TEMPLATE), 0);
    // A data line holds layer, object, series, point and attribute, then a colon and the values,
    // with -3 for TDG_NONE. The text also mixes in a CR LF line end, a comment and an empty line,
    // all of which must be accepted.
    const std::string path = Write("good.3tf", "TDG template 1\r\n# a comment\n\n1 258 3 -3 588 : 256 512 768\n"
                                               "1 -3 -3 -3 93 : 1 -2.5 1e3\n");
    ASSERT_EQ(Load_TIFFGraph(env.g, 1279, path.c_str()), 0);
    TDG_RGB c{};
    GetGraphAttr(env.g, 1, 258, 3, TDG_NONE, 588, &c);
    EXPECT_EQ(c.red, 256);
    EXPECT_EQ(c.blue, 768);
    TDG_Scale s{};
    GetGraphAttr(env.g, 1, TDG_NONE, TDG_NONE, TDG_NONE, 93, &s);
    EXPECT_EQ(s.nType, 1);
    EXPECT_EQ(s.fMin, -2.5);
    EXPECT_EQ(s.fMax, 1000);

    // What the renderer saves it reads back the same.
    const std::string saved = (dir / "saved.3tf").string();
    ASSERT_EQ(Save_TIFFGraph(env.g, 1279, saved.c_str()), 0);
    // A second, fresh graph, so the values found in it can only have come from the saved file.
    Env other;
    ASSERT_EQ(Load_TIFFGraph(other.g, 1279, saved.c_str()), 0);
    TDG_Scale s2{};
    GetGraphAttr(other.g, 1, TDG_NONE, TDG_NONE, TDG_NONE, 93, &s2);
    EXPECT_EQ(s2.fMin, -2.5);
    // A successful save leaves no temporary beside the result.
    EXPECT_FALSE(fs::exists(saved + ".tmp"));
}

TEST_F(Templates, AReadOnlyTemplateIsNotReplacedAndNoTemporaryIsLeft)
{
    Env env;
    const TDG_RGB colour{7, 8, 9};
    // Differs from the colour in the file, so a replaced file would be noticed when its text is
    // compared.
    SetGraphAttr(env.g, 1, 258, 3, TDG_NONE, 588, &colour);
    const std::string kept = "TDG template 1\n1 258 3 -3 588 : 1 2 3\n";
    const std::string path = Write("read-only.3tf", kept);
    // The folder itself stays writable, and on POSIX systems a rename into it would replace even a
    // read-only file. The refusal therefore has to come from the permissions of the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_NE(Save_TIFFGraph(env.g, 1279, path.c_str()), 0);
    EXPECT_EQ(orvex::testing::ReadAll(path), kept);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"read-only.3tf"}) << "no temporary beside it";
}

TEST_F(Templates, ADamagedTemplateChangesNothing)
{
    // Ten megabytes of one digit without a line end, so the reader meets a single enormous line.
    const std::string big(10 * 1024 * 1024, '1');
    // Several cases begin with a good line and go wrong later. The truncated one has two of three
    // colour values, 70000 does not fit 16 bits, and 0,5 would be a number only under a locale
    // with a decimal comma. The binary texts are given with their length, as the first contains
    // zero bytes that would end it early.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"header only cut", "TDG temp"},
        {"truncated line", "TDG template 1\n1 258 3 -3 588 : 1 2 3\n1 258 3 -3 588 : 1 2"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"binary after the header", std::string("TDG template 1\n1 258 3 -3 588 : 1 2 3\n") + std::string("\x01\x02\x03\n", 4)},
        {"unknown attribute", "TDG template 1\n1 258 3 -3 588 : 1 2 3\n1 1 -3 -3 9999 : 1\n"},
        {"value out of range", "TDG template 1\n1 258 3 -3 588 : 1 2 70000\n"},
        {"comma decimal", "TDG template 1\n1 -3 -3 -3 93 : 1 0,5 2\n"},
        {"ten megabytes", "TDG template 1\n" + big},
    };
    for (const auto& [name, bytes] : files) {
        // A fresh graph for each file, so one case cannot influence the next.
        Env env;
        const TDG_RGB before{1, 1, 1};
        SetGraphAttr(env.g, 1, 258, 3, TDG_NONE, 588, &before);
        const std::string path = Write("t.3tf", bytes);
        EXPECT_NE(Load_TIFFGraph(env.g, 1279, path.c_str()), 0) << name;
        TDG_RGB c{};
        GetGraphAttr(env.g, 1, 258, 3, TDG_NONE, 588, &c);
        EXPECT_EQ(c.red, 1) << name << ": nothing of a refused template is kept";
    }
    Env env;
    EXPECT_NE(Load_TIFFGraph(env.g, 1279, (dir / "missing.3tf").c_str()), 0);
    // The path exists here but is a folder, so testing for existence is not enough.
    EXPECT_NE(Load_TIFFGraph(env.g, 1279, dir.c_str()), 0) << "a folder";
    EXPECT_NE(Load_TIFFGraph(env.g, 1279, nullptr), 0);
    // The file is good; it is the number 12 in place of 1279 that is refused.
    EXPECT_NE(Load_TIFFGraph(env.g, 12, CHART_TEMPLATE), 0);
}

// ---- bad handles -----------------------------------------------------------------

TEST(Handles, NullAndFreedHandlesAreRefused)
{
    GraphPtr freedGraph = AllocGraphPtr();
    // The pointer keeps its old address after this. Reading through it would be undefined, so the
    // library has to tell a dead handle without looking into it.
    FreeGraphPtr(freedGraph);
    DrawEnvPtr freedEnv = AllocDrawEnvPtr(nullptr, 1);
    FreeDrawEnvPtr(freedEnv);
    SelListPtr freedList = Select_AllocList();
    Select_FreeList(freedList);
    // All four pairs of null and freed handles. No graph or environment is allocated inside the
    // loop: a new one could get the old address and make the stale pointer valid again.
    for (GraphPtr g : {GraphPtr{}, freedGraph})
        for (DrawEnvPtr e : {DrawEnvPtr{}, freedEnv}) {
            int16_t v = 1;
            double lo = 0, hi = 0;
            TDG_DataInfo info{};
            TDG_VPoint p{};
            TDG_Hit hit{};
            TDG_VRect r{};
            const TDG_DRect d{0, 0, 10, 10};
            EXPECT_NE(SetGraphAttr(g, 1, 1, TDG_NONE, TDG_NONE, 16, &v), 0);
            EXPECT_NE(GetGraphAttr(g, 1, 1, TDG_NONE, TDG_NONE, 16, &v), 0);
            EXPECT_NE(GetGraphDataInfo(g, &info), 0);
            EXPECT_NE(SetGraphDataInfo(g, &info), 0);
            EXPECT_NE(GetAxisScaleMinMax(g, 0, &lo, &hi, &v), 0);
            EXPECT_NE(DESetDestRect(e, &d), 0);
            EXPECT_NE(DESetPortInfo(e, nullptr, 1), 0);
            EXPECT_NE(DrawTheGraph(e, g, 1, 1, 1), 0);
            EXPECT_NE(DryRunTheGraph(e, g, 1, 1, 1), 0);
            // Zero means nothing found, and a null item in the next line means nothing added. The
            // other calls report a refusal with a non-zero result.
            EXPECT_EQ(FindDetNode(g, &p, &hit), 0);
            EXPECT_EQ(Select_AddItem(g, freedList, &hit), nullptr);
            EXPECT_NE(MoveSelectedItem(e, g, &hit, &r), 0);
            EXPECT_NE(CreateAnode(g, 1036, &r, nullptr, nullptr, nullptr, &p, &p), 0);
            EXPECT_NE(FreeAllAnodes(g), 0);
            EXPECT_NE(CreateRisers(g, 3), 0);
            EXPECT_NE(FreeAllHighLights(g), 0);
            EXPECT_NE(SetGraphAttrSI(g, nullptr, 148, &v), 0);
            EXPECT_NE(Load_TIFFGraph(g, 1279, CHART_TEMPLATE), 0);
        }
    FreeGraphPtr(nullptr);
    FreeGraphPtr(freedGraph); // twice: nothing happens
    FreeDrawEnvPtr(freedEnv);
    Select_FreeList(freedList);
    // Clearing a list that has been freed is ignored, like freeing it a second time.
    Select_ClearList(freedList);
    EXPECT_EQ(Select_RebuildList(nullptr, nullptr), 1);
}

TEST(Handles, RowsAndColumnsOutsideTheRecordAreRefused)
{
    Env env;
    // Each number is tried for the rows and then for the columns, with 4 in the other place, so
    // one bad count is enough for a refusal.
    for (int16_t n : {-1, -3, 32767}) {
        TDG_DataInfo info{};
        info.nRows = n;
        info.nColumns = 4;
        EXPECT_NE(SetGraphDataInfo(env.g, &info), 0) << n;
        info.nRows = 4;
        info.nColumns = n;
        EXPECT_NE(SetGraphDataInfo(env.g, &info), 0) << n;
    }
    TDG_DataInfo info{};
    GetGraphDataInfo(env.g, &info);
    EXPECT_EQ(info.nRows, 0) << "nothing kept";
    // The refused records carried mode 0, so a 1 here shows that the graph kept its own record
    // whole.
    EXPECT_EQ(info.nMode, 1);
}

// ---- selections and annotations ----------------------------------------------------

TEST(Selection, TheColumnSelectorIsHitMovedAndFollowedByItsItem)
{
    Env env;
    // From 100 to 300 across and, with y upwards, from 5000 down to -5000.
    const TDG_VRect at{100, 5000, 300, -5000};
    const TDG_VPoint zero{};
    ASSERT_EQ(CreateAnode(env.g, 1036, &at, nullptr, nullptr, nullptr, &zero, &zero), 0);
    EXPECT_NE(CreateAnode(env.g, 17, &at, nullptr, nullptr, nullptr, &zero, &zero), 0) << "only the selector kind";
    TDG_Hit hit{};
    const TDG_VPoint inside{200, 0}, outside{400, 0};
    // The selector is found without any drawing or dry run before it.
    ASSERT_NE(FindDetNode(env.g, &inside, &hit), 0);
    EXPECT_EQ(hit.nObject, 1036);
    EXPECT_EQ(hit.rect.left, 100);
    EXPECT_EQ(FindDetNode(env.g, &outside, &hit), 0);

    // Looked up again, so the item is made from a hit and not from whatever the miss above left in
    // the record.
    ASSERT_NE(FindDetNode(env.g, &inside, &hit), 0);
    SelListPtr list = Select_AllocList();
    SelItemPtr item = Select_AddItem(env.g, list, &hit);
    ASSERT_NE(item, nullptr);
    const TDG_VRect moved{1100, 5000, 1300, -5000};
    TDG_DRect dest{0, 0, 100, 100};
    DESetDestRect(env.e, &dest);
    // Moves the selector in the graph and the rectangle kept in the item together; the checks
    // below look at both.
    ASSERT_EQ(MoveSelectedItem(env.e, env.g, item, &moved), 0);
    EXPECT_EQ(item->rect.left, 1100);
    EXPECT_EQ(FindDetNode(env.g, &inside, &hit), 0) << "the selector left";
    const TDG_VPoint there{1200, 0};
    EXPECT_NE(FindDetNode(env.g, &there, &hit), 0);
    // A copy with the same contents as a real hit. The move is refused because it belongs to no
    // list, so it is the item itself that counts and not its values.
    TDG_Hit stranger = hit;
    EXPECT_NE(MoveSelectedItem(env.e, env.g, &stranger, &moved), 0) << "not an item of a list";

    // Rebuilding keeps an item as long as its selector still exists, even after a move.
    ASSERT_EQ(Select_RebuildList(env.g, list), 0);
    EXPECT_EQ(list->items.size(), 1u);
    // Freeing the selectors does not touch the list; the item leaves it with the next rebuild, so
    // item must not be used after that.
    FreeAllAnodes(env.g);
    ASSERT_EQ(Select_RebuildList(env.g, list), 0);
    EXPECT_TRUE(list->items.empty()) << "an item of a gone selector goes";
    // An empty list is no error here.
    EXPECT_EQ(Select_CalcHandlesList(env.e, list), 0);
    Select_FreeList(list);
}

} // namespace
