/*
 * These tests check CMNCurveFit, a least-squares polynomial whose order counts its coefficients,
 * so order 2 is a straight line and order 4 a cubic. Through builds an unfitted curve from a list
 * of points; a test then calls Fit or lets a reader such as Evaluate fit on demand. Bytes spells
 * out an archive by hand and Load reads it back, so the stored layout is pinned apart from the
 * code that writes it. The equation test takes the same route to get exact coefficients without
 * any fit.
 */
#include "CMNCurveFit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Points = std::vector<std::pair<double, double>>;

CMNCurveFit Through(const Points& points, int order = 2, bool origin = false)
{
    CMNCurveFit fit(order);
    // The flag is set before the first point goes in: OrderAndStaleness expects a change of it to
    // return false once the fit holds points.
    fit.SetThroughOrigin(origin);
    for (auto [x, y] : points)
        fit.AddPoint(x, y);
    return fit;
}

// An archive of one curve fit, written byte by byte as a reader sees it.
class Bytes {
public:
    // Starts the record of a new class: the word 0xFFFF, the schema, the length of the class name
    // and then its 11 characters with no closing zero. That makes 2 + 2 + 2 + 11 = 17 bytes, the
    // header length DamagedArchivesAreRefused counts on.
    Bytes& Header(uint16_t schema = 1)
    {
        U16(0xFFFF);
        U16(schema);
        U16(11);
        for (char c : std::string("CMNCurveFit"))
            m_b.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    // Low byte first whatever the host's byte order, because the shift works on the value: 11 goes
    // in as 0B 00.
    Bytes& U16(uint16_t v)
    {
        m_b.push_back(uint8_t(v));
        m_b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& I32(int32_t v)
    {
        // The cast to unsigned comes before the shift so that negative counts give their two's
        // complement bytes: -5 becomes FB FF FF FF.
        for (int i = 0; i < 4; ++i)
            m_b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& D(double v)
    {
        // The bit pattern is copied without rounding, so 1.5 is six zero bytes followed by F8 3F.
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            m_b.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    // A fitted curve with the given coefficients and no points.
    Bytes& Fitted(const std::vector<double>& c)
    {
        // The fields in order are point count 0, fitted flag 1, order, origin flag 0, standard
        // error 0 and coefficient count. The order equals the number of coefficients, since a
        // fitted archive with fewer is refused.
        Header().I32(0).I32(1).I32(int32_t(c.size())).I32(0).D(0).I32(int32_t(c.size()));
        for (double v : c)
            D(v);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Only the factory of CMNCurveFit is offered to the reader, which is what the static_cast rests
// on. The release hands ownership to the returned pointer; a refused archive leaves through the
// exception instead.
std::unique_ptr<CMNCurveFit> Load(const std::vector<uint8_t>& bytes)
{
    CArchive ar(bytes);
    auto obj = ar.ReadObject({&CMNCurveFit::kFactory, 1}, false);
    return std::unique_ptr<CMNCurveFit>(static_cast<CMNCurveFit*>(obj.release()));
}

// Coefficients are listed from the constant term up, and the list is empty where the fit is
// refused. The curve comes from a function so that it is built inside the loop, under the trace
// that names its case.
struct FitCase {
    const char* name;
    std::function<CMNCurveFit()> make;
    bool fitted;
    int errorCode;
    std::vector<double> coefficients;
    double standardError;
};

// A fit needs as many points as it has free coefficients: a line needs two, but one is enough
// through the origin, where (2, 5) alone gives the slope 5 / 2 = 2.5.
TEST(CMNCurveFit, FitsAsTheCasesExpect)
{
    // For (1,1), (2,3), (3,2) the line is 1 + 0.5x, the residuals are -0.5, 1, -0.5 and the error
    // is sqrt(1.5 / (3 - 2)). In the 5e-7 slope case the slope is dropped but the intercept 5 -
    // 5e-7 is kept, so the residuals are 5e-7, 1e-6 and 1.5e-6, whose squares add up to 3.5e-12.
    const FitCase cases[] = {
        {"two points of a line fit exactly", [] { return Through({{1, 3.5}, {2, 5.5}}); }, true, 0, {1.5, 2}, 0},
        {"a slope below 1e-6 is stored as 0",
         [] { return Through({{1, 5}, {2, 5 + 5e-7}, {3, 5 + 1e-6}}); }, true, 0, {5 - 5e-7, 0},
         std::sqrt(3.5e-12)},
        {"a slope of 2e-6 stays", [] { return Through({{0, 1}, {1, 1 + 2e-6}}); }, true, 0, {1, 2e-6}, 0},
        {"residuals give the standard error", [] { return Through({{1, 1}, {2, 3}, {3, 2}}); }, true, 0,
         {1, 0.5}, std::sqrt(1.5)},
        {"through the origin", [] { return Through({{1, 3}, {2, 6}, {4, 12}}, 2, true); }, true, 0, {0, 3}, 0},
        {"order 4 through three points is refused", [] { return Through({{1, 1}, {2, 4}, {3, 9}}, 4); }, false,
         CMNCurveFit::kTooFewPoints, {}, 0},
        {"one point is too few for a line", [] { return Through({{1, 1}}); }, false, CMNCurveFit::kTooFewPoints,
         {}, 0},
        {"one point through the origin is enough", [] { return Through({{2, 5}}, 2, true); }, true, 0, {0, 2.5},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMNCurveFit fit = c.make();
        EXPECT_EQ(fit.Fit(), c.fitted);
        EXPECT_EQ(fit.GetErrorCode(), c.errorCode);
        const CMNVector v = fit.GetCoefficientVector();
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // list by the size of the vector.
        ASSERT_EQ(v.GetSize(), int(c.coefficients.size()));
        for (int k = 0; k < v.GetSize(); ++k)
            EXPECT_NEAR(v[k], c.coefficients[size_t(k)], 1e-12) << k;
        EXPECT_NEAR(fit.GetStandardError(), c.standardError, 1e-12);
        // Too few points make both evaluations return 0, whereas equal x values make them throw,
        // as a later test shows.
        if (!c.fitted) {
            EXPECT_EQ(fit.Evaluate(2.0), 0.0);
            EXPECT_EQ(fit.EvaluateInverse(2.0), 0.0);
        }
    }
}

TEST(CMNCurveFit, ACubicThroughExactDataIsReproduced)
{
    const auto cubic = [](double x) { return 0.5 - 0.2 * x + 0.03 * x * x + 0.001 * x * x * x; };
    CMNCurveFit fit(4);
    for (int x = 1; x <= 40; ++x)
        fit.AddPoint(x, cubic(x));
    ASSERT_TRUE(fit.Fit());
    EXPECT_EQ(fit.GetOrder(), 4);
    // The half steps also test the curve between its points. The tolerance can be relative because
    // the cubic has no zero in this range: it runs from 0.331 at 1 to 104.5 at 40.
    for (double x = 1; x <= 40; x += 0.5)
        EXPECT_NEAR(fit.Evaluate(x), cubic(x), 1e-6 * std::fabs(cubic(x))) << x;
    // More points than the 96 the arrays start with.
    for (int x = 41; x <= 200; ++x)
        fit.AddPoint(x, cubic(x));
    EXPECT_EQ(fit.GetPointCount(), 200);
    // The added points made the coefficients stale, so this call fits all 200 points before it
    // evaluates.
    EXPECT_NEAR(fit.Evaluate(150), cubic(150), 1e-6 * cubic(150));
}

TEST(CMNCurveFit, OrderAndStaleness)
{
    CMNCurveFit fit(4);
    // The call succeeds and leaves order 2, so the points added further down are fitted by a line.
    EXPECT_TRUE(fit.ResetOrder(4));
    EXPECT_EQ(fit.GetOrder(), 2);
    // The constructor keeps an order of 7, while 8 and 1, just outside the range 2 to 7, both fall
    // back to 2.
    EXPECT_EQ(CMNCurveFit(8).GetOrder(), 2);
    EXPECT_EQ(CMNCurveFit(1).GetOrder(), 2);
    EXPECT_EQ(CMNCurveFit(7).GetOrder(), 7);

    // Evaluation fits stale coefficients first.
    fit.AddPoint(0, 1);
    fit.AddPoint(1, 3);
    EXPECT_FALSE(fit.IsFitted());
    // The line through (0,1) and (1,3) is 1 + 2x, which gives 5 at x = 2; the inverse below goes
    // back from 5 to 2.
    EXPECT_DOUBLE_EQ(fit.Evaluate(2), 5);
    EXPECT_TRUE(fit.IsFitted());
    EXPECT_DOUBLE_EQ(fit.EvaluateInverse(5), 2);
    fit.AddPoint(2, 7);
    EXPECT_FALSE(fit.IsFitted());
    // With points present the flag cannot change, but setting the value it already has still
    // succeeds.
    EXPECT_FALSE(fit.SetThroughOrigin(true));
    EXPECT_TRUE(fit.SetThroughOrigin(false));

    fit.ClearPoints();
    EXPECT_EQ(fit.GetPointCount(), 0);
    EXPECT_EQ(fit.Evaluate(1), 0.0);
}

TEST(CMNCurveFit, CoefficientLimits)
{
    CMNCurveFit fit = Through({{1, 3.5}, {2, 5.5}});
    double out[3] = {-1, -1, -1};
    // The second argument is the room in the array. Room for 0 or 1 is too little for two
    // coefficients, so nothing is written and the -1 markers stay; room for 3 gets two values and
    // leaves the third element alone.
    EXPECT_EQ(fit.GetCoefficients(out, 0), 0);
    EXPECT_EQ(fit.GetCoefficients(out, 1), 0);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(fit.GetCoefficients(out, 3), 2);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], -1.0);
    CMNCurveFit few = Through({{1, 1}});
    EXPECT_EQ(few.GetCoefficients(out, 3), 0);
}

TEST(CMNCurveFit, EqualXValuesMakeTheFitThrowTheMemoryException)
{
    // Three points at x = 3 give the normal matrix {{3, 9}, {9, 27}}, whose determinant 81 - 81 is
    // exactly 0.
    CMNCurveFit fit = Through({{3, 1}, {3, 2}, {3, 4}});
    EXPECT_THROW(fit.Fit(), CMemoryException);
    EXPECT_FALSE(fit.IsFitted());
    // Every reader that fits stale coefficients meets it again.
    EXPECT_THROW(fit.Evaluate(3), CMemoryException);
    EXPECT_THROW(fit.GetCoefficientVector(), CMemoryException);
    CString text;
    // Unlike the two readers above, the formatter lets no exception out and stops after the
    // left-hand side.
    fit.FormatEquation(text, 0);
    EXPECT_EQ(text, "Y =");
}

// A run of points added at once must make the fit the same points added one
// by one make, after points already there and past the room first set aside.
TEST(CMNCurveFit, APointRunIsItsPointsOneByOne)
{
    const struct {
        const char* name;
        int pointsBefore;
        int firstX;
        int count;
    } cases[] = {
        {"a short run", 0, 3, 5},
        {"after other points", 2, 10, 6},
        {"longer than the room set aside", 1, 1, 150},
        {"an empty run", 3, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> y;
        for (int i = 0; i < c.count; ++i)
            y.push_back(float(0.5 * i + 0.01 * i * i - 0.3 * (i % 3)));
        // The doubles are widened from the rounded floats, not computed afresh, so all three fits
        // receive identical values and can be compared bit for bit.
        std::vector<double> wide(y.begin(), y.end());
        CMNCurveFit single(4), fromFloats(4), fromDoubles(4);
        // The earlier points lie at x = 0, -1, -2, clear of the runs, which start at 1 or above.
        for (CMNCurveFit* fit : {&single, &fromFloats, &fromDoubles})
            for (int p = 0; p < c.pointsBefore; ++p)
                fit->AddPoint(-p, 2.0 * p);
        for (int i = 0; i < c.count; ++i)
            single.AddPoint(c.firstX + i, y[size_t(i)]);
        // Value i of a run belongs to x = firstX + i. For the empty run data() may be null, and a
        // count of 0 must leave the points as they were.
        fromFloats.AddPoints(c.firstX, y.data(), c.count);
        fromDoubles.AddPoints(c.firstX, wide.data(), c.count);
        for (CMNCurveFit* fit : {&fromFloats, &fromDoubles}) {
            ASSERT_EQ(fit->GetPointCount(), single.GetPointCount());
            // The empty run leaves three points, too few for order 4, so there only the counts are
            // compared.
            if (single.GetPointCount() < 4)
                continue;
            ASSERT_TRUE(single.Fit());
            ASSERT_TRUE(fit->Fit());
            double a[4], b[4];
            ASSERT_EQ(single.GetCoefficients(a, 4), 4);
            ASSERT_EQ(fit->GetCoefficients(b, 4), 4);
            // Comparing bit patterns tells -0 from +0, which a comparison of doubles would treat
            // as equal.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(std::bit_cast<uint64_t>(a[k]), std::bit_cast<uint64_t>(b[k])) << k;
            for (int i = 0; i < single.GetPointCount(); ++i)
                EXPECT_EQ(std::bit_cast<uint64_t>(single.GetResidual(i)), std::bit_cast<uint64_t>(fit->GetResidual(i)))
                    << i;
        }
    }
}

TEST(CMNCurveFit, FormatEquation)
{
    // Terms run from the highest power down, numbers show six significant digits, and a negative
    // coefficient keeps its sign after the plus. Two primes are written as one double quote, three
    // as three single ones.
    const struct {
        std::vector<double> coefficients;
        int primes;
        const char* text;
    } cases[] = {
        {{1.5, 2}, 0, "Y =2 X + 1.5"},
        {{1.5, 2}, 1, "Y' =2 X + 1.5"},
        {{1.5, 2}, 2, "Y\" =2 X + 1.5"},
        {{1.5, 2}, 3, "Y''' =2 X + 1.5"},
        {{-3, 2}, 0, "Y =2 X + -3"},
        {{0.25, -1, 0.5, 1e-7}, 0, "Y =1e-07 X^3 + 0.5 X^2 + -1 X + 0.25"},
        {{1, 1234567}, 0, "Y =1.23457e+06 X + 1"},
    };
    for (const auto& c : cases) {
        auto fit = Load(Bytes().Fitted(c.coefficients).Get());
        // The old text shows that the formatter replaces the string and does not append to it.
        CString text = "left over";
        fit->FormatEquation(text, c.primes);
        EXPECT_EQ(text, c.text);
    }
}

TEST(CMNCurveFit, ArchiveHasTheGoldenLayout)
{
    CMNCurveFit fit = Through({{1, 3.5}, {2, 5.5}});
    ASSERT_TRUE(fit.Fit());
    CArchive out;
    out.WriteObject(&fit);
    // Each point is stored as x, y and residual, followed by the standard error, the coefficient
    // count and the coefficients. With the 17 header bytes the whole archive takes 109 bytes.
    const std::vector<uint8_t> golden = Bytes()
                                            .Header()
                                            .I32(2)
                                            .I32(1)
                                            .I32(2)
                                            .I32(0)
                                            .D(1)
                                            .D(3.5)
                                            .D(0)
                                            .D(2)
                                            .D(5.5)
                                            .D(0)
                                            .D(0)
                                            .I32(2)
                                            .D(1.5)
                                            .D(2)
                                            .Get();
    EXPECT_EQ(out.GetBytes(), golden);
}

TEST(CMNCurveFit, ArchiveRoundTrip)
{
    // Four points for two free coefficients leave residuals to carry over, so the comparisons
    // below cover more than zeros.
    CMNCurveFit fit = Through({{1, 1}, {2, 3}, {3, 2}, {5, 4}}, 3, true);
    ASSERT_TRUE(fit.Fit());
    CArchive out;
    out.WriteObject(&fit);
    auto back = Load(out.GetBytes());
    EXPECT_EQ(back->GetPointCount(), 4);
    EXPECT_TRUE(back->IsFitted());
    EXPECT_TRUE(back->IsThroughOrigin());
    EXPECT_EQ(back->GetOrder(), 3);
    EXPECT_EQ(back->GetStandardError(), fit.GetStandardError());
    EXPECT_EQ(back->GetResidual(3), fit.GetResidual(3));
    EXPECT_EQ(back->Evaluate(4), fit.Evaluate(4));
    // The loaded points fit again the same way.
    back->AddPoint(6, 6);
    fit.AddPoint(6, 6);
    EXPECT_EQ(back->Evaluate(4), fit.Evaluate(4));
}

TEST(CMNCurveFit, DamagedArchivesAreRefused)
{
    std::vector<uint8_t> good;
    {
        CMNCurveFit fit = Through({{1, 3.5}, {2, 5.5}});
        fit.Fit();
        CArchive out;
        out.WriteObject(&fit);
        good = out.GetBytes();
    }
    // The two 16-bit words, the name length and the 11 characters of the name that Header writes.
    const size_t header = 2 + 2 + 2 + 11;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"another schema", [&] {
             // Byte 2 is the low byte of the schema, right after the 0xFFFF word, so this turns
             // schema 1 into 2.
             auto b = good;
             b[2] = 2;
             return b;
         }()},
        {"a negative point count", Bytes().Header().I32(-1).I32(0).I32(2).I32(0).D(0).I32(0).Get()},
        {"a huge point count", Bytes().Header().I32(0x7FFFFFFF).I32(0).I32(2).I32(0).D(0).I32(0).Get()},
        {"order 1", Bytes().Header().I32(0).I32(0).I32(1).I32(0).D(0).I32(0).Get()},
        {"order 8", Bytes().Header().I32(0).I32(0).I32(8).I32(0).D(0).I32(0).Get()},
        {"a negative coefficient count", Bytes().Header().I32(0).I32(0).I32(2).I32(0).D(0).I32(-5).Get()},
        {"a huge coefficient count", Bytes().Header().I32(0).I32(0).I32(2).I32(0).D(0).I32(0x40000000).Get()},
        {"fitted with fewer coefficients than the order",
         Bytes().Header().I32(0).I32(1).I32(3).I32(0).D(0).I32(2).D(1).D(2).Get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type matters: a huge count has to be refused as a bad archive, and a failed
        // allocation of another exception type would not pass.
        EXPECT_THROW(Load(c.bytes), CArchiveException);
    }
    // Every cut from 17 to 108 bytes keeps the class header whole and loses at least the last byte
    // of the body.
    for (size_t cut = header; cut < good.size(); ++cut) {
        const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(cut));
        EXPECT_THROW(Load(truncated), CArchiveException) << cut;
    }
}

} // namespace
