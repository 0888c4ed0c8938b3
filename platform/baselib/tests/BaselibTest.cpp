/*
 * Checks the numeric helpers, the matrix classes and the message and progress calls against
 * hand-worked values, closed forms and algebraic identities. The matrix tests share small helpers
 * that build, multiply, transpose and compare matrices with plain loops, so most of the checking
 * does not lean on the routine under test. The reshape tests run their steps on one matrix, so
 * there the order of the cases is part of the test. The presenter tests create a StrictPresenter
 * first and then read back what it recorded.
 */
#include "Baselib.h"
#include "CXErr.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>

namespace {

// ---- savgol ----

struct SavgolCase {
    const char* what;
    int np, nl, nr, ld, m;
    // Expected coefficient per offset -nl..nr, as numerator / denominator.
    std::vector<double> byOffset;
    double denominator;
};

TEST(Savgol, PublishedCoefficientsInWrapAroundOrder)
{
    // The ld = 2 row expects the fitted quadratic coefficient itself, 5/84 at the edge, not the
    // second derivative, which is 2! times as large.
    const SavgolCase cases[] = {
        {"5-point quadratic smoothing", 5, 2, 2, 0, 2, {-3, 12, 17, 12, -3}, 35},
        {"7-point quadratic smoothing", 7, 3, 3, 0, 2, {-2, 3, 6, 7, 6, 3, -2}, 21},
        {"5-point first derivative", 5, 2, 2, 1, 2, {-2, -1, 0, 1, 2}, 10},
        {"7-point second-order term", 7, 3, 3, 2, 2, {5, 0, -3, -4, -3, 0, 5}, 84},
        {"one-sided linear fit", 3, 0, 2, 0, 1, {5, 2, -1}, 6},
    };
    for (const SavgolCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at zero so that the checks on buf[0] and on the tail past np notice a stray
        // nonzero write.
        std::array<float, kSavgolClassicBuffer> buf{};
        ASSERT_TRUE(savgol(buf.data(), c.np, c.nl, c.nr, c.ld, c.m));
        EXPECT_EQ(buf[0], 0.0f) << "c[0] is not part of the result";
        for (int k = -c.nl; k <= c.nr; ++k) {
            // Results wrap around from index 1. For np = 5, k = 0 lands at 1, k = -1 at (5 + 1) %
            // 5 + 1 = 2, k = 1 at 5 and k = 2 at 4.
            const int index = ((c.np - k) % c.np) + 1;
            // byOffset starts at the leftmost offset, so k = -nl reads entry 0; the
            // first-derivative row expects -2 / 10 = -0.2 there.
            EXPECT_NEAR(buf[static_cast<size_t>(index)], c.byOffset[static_cast<size_t>(k + c.nl)] / c.denominator, 1e-6)
                << "offset " << k;
        }
        for (size_t i = static_cast<size_t>(c.np) + 1; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0.0f);
    }
}

TEST(Savgol, RefusesBadArgumentsWithoutWriting)
{
    // Good arguments have nl and nr not negative, np at least nl + nr + 1, ld no larger than m,
    // and m no larger than nl + nr. The row {4, 2, 2} fails because 2 + 2 + 1 = 5 exceeds 4.
    struct Bad {
        const char* what;
        int np, nl, nr, ld, m;
    } cases[] = {
        {"width 16 overruns the engine's buffer", 16, 7, 8, 0, 2},
        {"width 31", 31, 15, 15, 0, 2},
        {"derivative above the degree", 5, 2, 2, 3, 2},
        {"window narrower than the degree", 3, 1, 1, 0, 3},
        {"np below the window", 4, 2, 2, 0, 2},
        {"negative left side", 5, -1, 2, 0, 1},
        {"zero points", 0, 0, 0, 0, 0},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<float, 64> buf;
        // A refused call must leave all 64 entries at this marker value.
        buf.fill(42.0f);
        EXPECT_FALSE(savgol(buf.data(), c.np, c.nl, c.nr, c.ld, c.m));
        for (float v : buf)
            EXPECT_EQ(v, 42.0f);
    }
    EXPECT_FALSE(savgol(static_cast<float*>(nullptr), 5, 2, 2, 0, 2));

    // A larger buffer given with its size may hold a larger window.
    std::vector<float> big(32, 0.0f);
    // Width 21 fills indices 1 to 21, which 32 entries can hold, although the form without a size
    // already refuses width 16.
    EXPECT_TRUE(savgol(std::span<float>(big), 21, 10, 10, 0, 2));
}

// ---- matrices ----

CMatrix FromRows(const std::vector<std::vector<float>>& rows)
{
    // The first row sets the column count, so the other rows should be just as long. With no rows,
    // rows[0] is not read and the result is 0 x 0.
    CMatrix m(static_cast<long>(rows.size()), rows.empty() ? 0 : static_cast<long>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            m.SetAt(static_cast<long>(i) + 1, static_cast<long>(j) + 1, rows[i][j]);
    return m;
}

CMatrix Product(const CMatrix& a, const CMatrix& b)
{
    // Nothing checks that the sizes agree: a must have as many columns as b has rows, or the inner
    // loop reads outside b.
    CMatrix p(a.m_nRows, b.m_nCols);
    for (long i = 1; i <= a.m_nRows; ++i)
        for (long j = 1; j <= b.m_nCols; ++j) {
            // Summing in double keeps the rounding of the check itself small beside the tolerance.
            double s = 0;
            for (long k = 1; k <= a.m_nCols; ++k)
                s += static_cast<double>(a.m_pRows[i][k]) * b.m_pRows[k][j];
            p.m_pRows[i][j] = static_cast<float>(s);
        }
    return p;
}

void ExpectNear(const CMatrix& a, const CMatrix& b, double tol, const char* what)
{
    // These are fatal because the loops below index b by the sizes of a. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(a.m_nRows, b.m_nRows) << what;
    ASSERT_EQ(a.m_nCols, b.m_nCols) << what;
    for (long i = 1; i <= a.m_nRows; ++i)
        for (long j = 1; j <= a.m_nCols; ++j) {
            // Fatal too, so a matrix full of NaN gives one failure instead of one for each entry.
            ASSERT_TRUE(std::isfinite(a.m_pRows[i][j])) << what;
            EXPECT_NEAR(a.m_pRows[i][j], b.m_pRows[i][j], tol) << what << " at " << i << "," << j;
        }
}

CMatrix Transposed(const CMatrix& m)
{
    // Transpose works in place, so the caller's matrix is copied first.
    CMatrix t(m);
    t.Transpose();
    return t;
}

TEST(CMatrix, PseudoInverseSatisfiesMoorePenrose)
{
    // The fixed seed repeats the same matrices on each run with a given standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto random = [&](long r, long c) {
        CMatrix m(r, c);
        for (long i = 1; i <= r; ++i)
            for (long j = 1; j <= c; ++j)
                m.m_pRows[i][j] = u(rng);
        return m;
    };
    struct Shape {
        const char* what;
        CMatrix a;
    };
    std::vector<Shape> shapes;
    shapes.push_back({"4 x 5", random(4, 5)});
    shapes.push_back({"5 x 12", random(5, 12)});
    shapes.push_back({"12 x 4", random(12, 4)});
    // This and the next two shapes have singular values of zero, which a pseudo-inverse has to
    // drop instead of dividing by them. Here rows 2 and 3 are 2 and -1 times row 1.
    shapes.push_back({"rank 1", FromRows({{1, 2, 3}, {2, 4, 6}, {-1, -2, -3}})});
    shapes.push_back({"duplicate rows", FromRows({{1, 0, 2, 1}, {1, 0, 2, 1}, {0, 1, 1, 0}})});
    shapes.push_back({"all zero", CMatrix(3, 2)});

    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        CVector* sv = nullptr;
        // The caller owns both the returned matrix and the vector handed back through sv. The call
        // has to come first, since it fills the pointer that the next line takes over.
        std::unique_ptr<CMatrix> p(s.a.PseudoInverse(&sv));
        std::unique_ptr<CVector> singular(sv);
        ASSERT_EQ(p->m_nRows, s.a.m_nCols);
        ASSERT_EQ(p->m_nCols, s.a.m_nRows);
        ASSERT_TRUE(singular);
        // There are as many singular values as the shorter side is long: 5 for the 5 x 12 matrix.
        EXPECT_EQ(singular->GetSize(), std::min(s.a.m_nRows, s.a.m_nCols));
        // Just one matrix meets all four Moore-Penrose conditions, so passing them pins down the
        // pseudo-inverse without a reference result. The tolerance leaves room for float storage.
        const double tol = 2e-4;
        ExpectNear(Product(Product(s.a, *p), s.a), s.a, tol, "A A+ A = A");
        ExpectNear(Product(Product(*p, s.a), *p), *p, tol, "A+ A A+ = A+");
        const CMatrix ap = Product(s.a, *p);
        ExpectNear(Transposed(ap), ap, tol, "A A+ symmetric");
        const CMatrix pa = Product(*p, s.a);
        ExpectNear(Transposed(pa), pa, tol, "A+ A symmetric");
    }

    CMatrix empty(0, 0);
    // An empty matrix still yields an object, not null, and the argument for the singular values
    // may be left out.
    std::unique_ptr<CMatrix> p(empty.PseudoInverse());
    EXPECT_EQ(p->m_nRows, 0);
    EXPECT_EQ(p->m_nCols, 0);
}

TEST(CMatrix, RowsAreContiguousAndOneBased)
{
    CMatrix m = FromRows({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(m.m_nRows, 2);
    EXPECT_EQ(m.m_nCols, 3);
    EXPECT_EQ(m.m_pRows[2][1], 4.0f);
    float* p = m.GetPtrTo(2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 5.0f);
    EXPECT_EQ(p[1], 6.0f);
    EXPECT_EQ(m.GetPtrTo(1, 1) + 3, m.GetPtrTo(2, 1)) << "row 2 follows row 1";
    // Rows run from 1 to 2 here. Outside them GetPtrTo answers null, GetAt answers 0 and SetAt
    // does nothing.
    EXPECT_EQ(m.GetPtrTo(0, 1), nullptr);
    EXPECT_EQ(m.GetPtrTo(3, 1), nullptr);
    EXPECT_EQ(m.GetAt(9, 9), 0.0f);
    m.SetAt(9, 9, 1.0f); // ignored

    CMatrix t(m);
    EXPECT_EQ(t.Transpose(), &t);
    EXPECT_EQ(t.m_nRows, 3);
    EXPECT_EQ(t.m_nCols, 2);
    // The element at (3, 2) was at (2, 3) before, and the 4 now at (1, 2) came from (2, 1).
    EXPECT_EQ(t.m_pRows[3][2], 6.0f);
    EXPECT_EQ(t.m_pRows[1][2], 4.0f);
    EXPECT_EQ(m.m_pRows[1][3], 3.0f) << "the copy is deep";
}

TEST(CMatrix, MultAndCopyToColStayInsideTheirBuffers)
{
    CMatrix m = FromRows({{1, 2}, {3, 4}, {5, 6}});
    const float x[] = {1, -1};
    // Two entries longer than the matrix has rows, so the marker 99 shows where Mult stops
    // writing.
    float y[5];
    std::fill(std::begin(y), std::end(y), 99.0f);
    // The two counts are the lengths of x and y. Each row gives -1, as in 5 * 1 + 6 * -1.
    m.Mult(x, 2, y, 3);
    EXPECT_EQ(y[0], -1.0f);
    EXPECT_EQ(y[1], -1.0f);
    EXPECT_EQ(y[2], -1.0f);
    EXPECT_EQ(y[3], 99.0f);
    m.Mult(x, 2, y, 5);
    EXPECT_EQ(y[4], 0.0f) << "entries past the rows become 0";
    // With only one entry of x counted, row 3 gives 5 * 1 + 6 * 0 = 5.
    m.Mult(x, 1, y, 3);
    EXPECT_EQ(y[2], 5.0f) << "a short x counts its missing entries as 0";

    const float col[] = {7, 8, 9, 10};
    // Four values meet three rows, so the 10 is dropped.
    m.CopyToCol(col, 4, 2);
    EXPECT_EQ(m.GetAt(1, 2), 7.0f);
    EXPECT_EQ(m.GetAt(3, 2), 9.0f);
    m.CopyToCol(col, 3, 3); // no such column
    m.CopyToCol(col, 3, 0);
    EXPECT_EQ(m.GetAt(1, 1), 1.0f);
}

TEST(CDetectorMatrix, NamesCountFromZero)
{
    // There is one name for each row, so with 2 rows the third is dropped. Names are indexed from
    // 0, while the cells below are indexed from 1.
    CDetectorMatrix d(2, 40, {"FAM", "VIC", "extra"});
    EXPECT_EQ(d.GetNumRows(), 2);
    EXPECT_EQ(d.GetNumCols(), 40);
    EXPECT_EQ(d.GetDetectorName(0), "FAM");
    EXPECT_EQ(d.GetDetectorName(1), "VIC");
    EXPECT_EQ(d.GetDetectorName(2), "");
    d.SetDetectorName(1, "ROX");
    d.SetDetectorName(5, "ignored");
    ASSERT_EQ(d.GetDetectorNameArray().size(), 2u);
    EXPECT_EQ(d.GetDetectorNameArray()[1], "ROX");
    d.SetAt(2, 40, 3.5f);
    EXPECT_EQ(*d.GetPtrTo(2, 40), 3.5f);
}

TEST(CMatrix, ReshapedItIsLaidOutAsIfMadeSo)
{
    struct Case {
        long rows, cols;
    };
    // Growing one column at a time past its room, fewer rows, more rows,
    // nothing, and back.
    const Case cases[] = {{2, 3}, {2, 4}, {2, 5}, {2, 9}, {1, 9}, {3, 9}, {5, 2}, {0, 4}, {2, 3}};
    CMatrix m(2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
        // Unfilled leaves the contents open, so each case writes all its cells before it reads
        // them.
        m.Reshape(c.rows, c.cols, CMatrix::Unfilled{});
        ASSERT_EQ(m.m_nRows, c.rows);
        // A matrix without rows reports no columns either: {0, 4} ends up as 0 x 0.
        ASSERT_EQ(m.m_nCols, c.rows > 0 ? c.cols : 0);
        for (long i = 1; i <= m.m_nRows; ++i)
            for (long j = 1; j <= m.m_nCols; ++j)
                m.SetAt(i, j, float(10 * i + j));
        if (c.rows > 1) {
            EXPECT_EQ(m.GetPtrTo(1, 1) + c.cols, m.GetPtrTo(2, 1)) << "row 2 follows row 1";
        }
        const CMatrix copy(m);
        for (long i = 1; i <= m.m_nRows; ++i)
            for (long j = 1; j <= m.m_nCols; ++j)
                ASSERT_EQ(copy.GetAt(i, j), float(10 * i + j)) << i << ", " << j;
        // The row just past the end must read as 0 even when an earlier, larger shape had a row
        // there.
        EXPECT_EQ(m.GetAt(c.rows + 1, 1), 0.0f);
    }
    // Fewer rows at as many columns keep theirs.
    m.Reshape(4, 6, CMatrix::Unfilled{});
    for (long i = 1; i <= 4; ++i)
        for (long j = 1; j <= 6; ++j)
            m.SetAt(i, j, float(10 * i + j));
    m.Reshape(2, 6, CMatrix::Unfilled{});
    // Row 2, column 6 was written as 10 * 2 + 6 = 26.
    EXPECT_EQ(m.GetAt(2, 6), 26.0f);
    EXPECT_EQ(m.GetAt(1, 1), 11.0f);
}

TEST(CMatrix, ReshapedKeepingRowsItKeepsTheirValuesWhileItsRoomHoldsThem)
{
    struct Step {
        bool keepingRows; // else Reshape
        long rows, cols;
        bool kept;
    };
    // Each step starts from the shape and room the steps before it left. Growing from 4 to 5
    // columns loses the values, but the new room then also holds 6 and 7 columns; a third row at 7
    // columns again does not fit.
    const Step steps[] = {
        {true, 2, 4, true},   {true, 2, 5, false}, {true, 2, 6, true},  {true, 2, 7, true},
        {true, 1, 7, true},   {true, 2, 7, true},  {true, 3, 7, false}, {true, 3, 3, true},
        // A block reshaped to fewer, longer rows has no room for as many
        // of them.
        {false, 1, 14, false}, {true, 3, 14, false}, {true, 0, 5, true}, {true, 2, 9, true},
    };
    CMatrix m(2, 4);
    const auto Value = [](long i, long j) { return float(100 * i + j); };
    long rows = 2, cols = 4;
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j)
            m.SetAt(i, j, Value(i, j));
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.rows << " x " << step.cols);
        if (step.keepingRows) {
            // The result tells only whether the old values survived. The new shape is in place
            // either way, as the next check demands.
            ASSERT_EQ(m.ReshapeKeepingRows(step.rows, step.cols), step.kept);
        } else {
            m.Reshape(step.rows, step.cols, CMatrix::Unfilled{});
        }
        ASSERT_EQ(m.m_nRows, step.rows);
        if (step.kept) {
            // Only the part common to both shapes can be kept. After the step to 0 rows that part
            // is empty, so {2, 9} tests just the result and the size.
            for (long i = 1; i <= std::min(rows, step.rows); ++i)
                for (long j = 1; j <= std::min(cols, step.cols); ++j)
                    ASSERT_EQ(m.GetAt(i, j), Value(i, j)) << i << ", " << j;
        }
        rows = step.rows;
        cols = rows > 0 ? step.cols : 0;
        for (long i = 1; i <= rows; ++i)
            for (long j = 1; j <= cols; ++j)
                m.SetAt(i, j, Value(i, j));
        const CMatrix copy(m);
        ASSERT_EQ(copy.m_nCols, cols);
        for (long i = 1; i <= rows; ++i)
            for (long j = 1; j <= cols; ++j)
                ASSERT_EQ(copy.GetAt(i, j), Value(i, j)) << i << ", " << j;
        if (rows > 1) {
            // Only the copy is held to this; nothing here asks it of the rows of m after
            // ReshapeKeepingRows.
            EXPECT_EQ(copy.m_pRows[1] + cols, copy.m_pRows[2]) << "a copy's rows lie together";
        }
    }
}

TEST(CDetectorMatrix, ReshapedItsNamesAreThoseItWouldBeMadeWith)
{
    CDetectorMatrix d(2, 4, {"FAM", "VIC"});
    // Two names for three rows: the missing one becomes empty. In the next call two names meet one
    // row, and the second is dropped.
    d.Reshape(3, 4, {"FAM", "VIC"}, CMatrix::Unfilled{});
    EXPECT_EQ(d.GetDetectorNameArray(), (std::vector<std::string>{"FAM", "VIC", ""}));
    d.Reshape(1, 8, {"ROX", "FAM"}, CMatrix::Unfilled{});
    EXPECT_EQ(d.GetDetectorNameArray(), (std::vector<std::string>{"ROX"}));
    d.Reshape(2, 8, {"ROX"}, CMatrix::Unfilled{});
    EXPECT_EQ(d.GetDetectorNameArray(), (std::vector<std::string>{"ROX", ""}));
    d.SetDetectorName(1, "VIC");
    // Shape and names repeat the earlier call, so a shortcut for an unchanged shape would still
    // have to reset the names.
    d.Reshape(2, 8, {"ROX"}, CMatrix::Unfilled{});
    EXPECT_EQ(d.GetDetectorName(1), "") << "a name set since is made again";
}

// ---- pearsn ----

// Two-sided p of Student's t with 3 degrees of freedom, in closed form.
double TwoSidedP3(double t)
{
    // Meant for t of 0 or more. At t = 0 the cdf is 0.5 and the result 1; a negative t would give
    // more than 1.
    const double pi = std::acos(-1.0);
    const double cdf = 0.5 + (t / (std::sqrt(3.0) * (1 + t * t / 3)) + std::atan(t / std::sqrt(3.0))) / pi;
    return 2 * (1 - cdf);
}

TEST(Pearsn, MatchesHandComputedValues)
{
    const float x[] = {1, 2, 3, 4, 5};
    const float y[] = {2, 4, 5, 4, 5};
    float r = 0, prob = 0, z = 0;
    pearsn(x, y, 5, &r, &prob, &z);
    // The means are 3 and 4, the cross products sum to 6 and the squares to 10 and 6, hence 6 /
    // sqrt(10 * 6), about 0.775.
    const double expectR = 6.0 / std::sqrt(60.0);
    EXPECT_NEAR(r, expectR, 1e-6);
    EXPECT_NEAR(z, std::atanh(expectR), 1e-5);
    // Five points leave 5 - 2 = 3 degrees of freedom. With r squared at 0.6, t is sqrt(0.6 * 3 /
    // 0.4), about 2.12.
    const double t = expectR * std::sqrt(3.0 / (1 - expectR * expectR));
    EXPECT_NEAR(prob, TwoSidedP3(t), 1e-5);

    const float down[] = {10, 8, 6, 4, 2};
    pearsn(x, down, 5, &r, &prob, &z);
    EXPECT_NEAR(r, -1.0, 1e-6);
    EXPECT_NEAR(prob, 0.0, 1e-6);
}

TEST(Pearsn, FewPointsAndFlatDataAnswerWithoutDividingByZero)
{
    const float x[] = {1, 2, 3};
    const float flat[] = {4, 4, 4};
    struct Case {
        const char* what;
        const float* y;
        unsigned long n;
        float r, prob;
    } cases[] = {
        {"no points", flat, 0, 0.0f, 1.0f},
        {"one point", flat, 1, 0.0f, 1.0f},
        {"flat y", flat, 3, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 9 makes an r or prob that was left unwritten fail the checks below.
        float r = 9, prob = 9, z = 9;
        pearsn(x, c.y, c.n, &r, &prob, &z);
        EXPECT_EQ(r, c.r);
        EXPECT_NEAR(prob, c.prob, 1e-6);
        EXPECT_TRUE(std::isfinite(z));
    }
    float r = 0, prob = 0, z = 0;
    // Two distinct points always lie on a line, so r is 1, but no degrees of freedom remain and
    // prob has to stay 1.
    pearsn(x, x, 2, &r, &prob, &z);
    EXPECT_NEAR(r, 1.0f, 1e-6);
    EXPECT_EQ(prob, 1.0f);
    EXPECT_TRUE(std::isfinite(z));
    pearsn(x, x, 3, nullptr, nullptr, nullptr); // null outputs are allowed
}

// ---- message display and progress ----

TEST(DisplayMessageIfErr, ShowsTheThreeTextsOnlyForAnError)
{
    orvex::testing::StrictPresenter presenter;
    CXErr(0).DisplayMessageIfErr("Connecting", "no reply", "check the cable");
    EXPECT_TRUE(presenter.MessageBoxes().empty());

    // The answer is queued before the call that brings up the box.
    presenter.ScriptAnswer(orvex::IDOK);
    CXErr(-100).DisplayMessageIfErr("Connecting", "no reply", "check the cable");
    const auto boxes = presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Connecting"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("no reply"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("check the cable"), std::string::npos);
    EXPECT_LT(boxes[0].text.find("Connecting"), boxes[0].text.find("check the cable"));
}

TEST(CXProgressDlg, DrivesThePresenterAndClosesOnce)
{
    // Declared before the dialog so that it is still there when the dialog's destructor closes.
    orvex::testing::StrictPresenter presenter;
    {
        // Nothing calls Close: the end of this scope destroys the dialog, and that sends the final
        // ProgressClose.
        CXProgressDlg dlg;
        dlg.Pose();
        dlg.SetStatus("Connecting to the instrument");
        dlg.SetRange(0, 5);
        dlg.SetStep(1);
        dlg.StepIt();
    }
    const auto calls = presenter.Calls();
    std::vector<std::string> kinds;
    for (const auto& c : calls)
        kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"ProgressShow", "ProgressStatus", "ProgressRange", "ProgressStep",
                                               "ProgressStepIt", "ProgressClose"}));
    EXPECT_EQ(calls[1].text, "Connecting to the instrument");
    EXPECT_EQ(calls[2].b, 5);
}

} // namespace
