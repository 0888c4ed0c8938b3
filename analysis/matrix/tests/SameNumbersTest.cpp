// The fits and matrix products must give the same bits as the plain
// algorithm they are built to reproduce: Inverse(At A) At y with At A
// inverted by cofactor expansion along the first row. That algorithm is kept
// here in its straightforward form, on vectors of vectors, and the classes
// are held against it bit for bit.
#include "CMNCurveFit.h"
#include "CMNMatrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Matrix = std::vector<std::vector<double>>;

Matrix Zeros(size_t rows, size_t cols) { return Matrix(rows, std::vector<double>(cols, 0.0)); }

Matrix Transpose(const Matrix& a)
{
    // The width is read from row 0, so the matrix needs at least one row.
    Matrix t = Zeros(a[0].size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[0].size(); ++j)
            t[j][i] = a[i][j];
    return t;
}

Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix p = Zeros(a.size(), b[0].size());
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b[0].size(); ++j) {
            // The sum starts at +0 and takes k upwards. Floating-point addition depends on its
            // order, so both are part of the expected bits; starting from the first product could
            // also leave a -0.
            double s = 0.0;
            for (size_t k = 0; k < b.size(); ++k)
                s += a[i][k] * b[k][j];
            p[i][j] = s;
        }
    return p;
}

std::vector<double> MultiplyVector(const Matrix& a, const std::vector<double>& v)
{
    std::vector<double> r(a.size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        double s = 0.0;
        for (size_t k = 0; k < v.size(); ++k)
            s += a[i][k] * v[k];
        r[i] = s;
    }
    return r;
}

// Takes a square matrix, as the row count bounds the columns too. The remaining rows and columns
// keep their order, on which the signs of the expansion depend.
Matrix Minor(const Matrix& a, size_t row, size_t col)
{
    Matrix m;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i == row)
            continue;
        std::vector<double> r;
        for (size_t j = 0; j < a.size(); ++j)
            if (j != col)
                r.push_back(a[i][j]);
        m.push_back(r);
    }
    return m;
}

double Determinant(const Matrix& a)
{
    const size_t n = a.size();
    // Sizes 1 and 2 end the recursion with closed forms.
    if (n == 1)
        return a[0][0];
    if (n == 2)
        return a[0][0] * a[1][1] - a[0][1] * a[1][0];
    // The cost grows like a factorial: the 8 by 8 case expands into 8*7*6*5*4*3 = 20160
    // determinants of size 2. It stays in this form because another elimination would round
    // differently.
    double det = 0.0;
    for (size_t c = 0; c < n; ++c) {
        const double term = a[0][c] * Determinant(Minor(a, 0, c));
        det += (c % 2 == 0) ? term : -term;
    }
    return det;
}

std::optional<Matrix> Inverse(const Matrix& a)
{
    const size_t n = a.size();
    const double det = Determinant(a);
    // The test is for exact zero, without a tolerance. A nearly singular matrix is still inverted,
    // and a NaN determinant passes on into the result because it does not equal 0.
    if (det == 0.0)
        return std::nullopt;
    Matrix inv = Zeros(n, n);
    // A 1 by 1 matrix has an empty minor, whose determinant would come out as 0 here, so the
    // reciprocal is written directly.
    if (n == 1) {
        inv[0][0] = 1.0 / det;
        return inv;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const double cofactor = Determinant(Minor(a, i, j));
            // The indices are swapped because the inverse uses the transposed cofactors. For {{1,
            // 2}, {3, 4}} with determinant -2, i = 0 and j = 1 give the minor 3 and store -3 / -2
            // = 1.5 at [1][0]. Each cofactor is divided by the determinant, since multiplying by a
            // reciprocal would round twice.
            inv[j][i] = ((i + j) % 2 == 0 ? cofactor : -cofactor) / det;
        }
    return inv;
}

std::optional<Matrix> PseudoInverse(const Matrix& a)
{
    const Matrix t = Transpose(a);
    const auto inv = Inverse(Multiply(t, a));
    if (!inv)
        return std::nullopt;
    // The inverse meets the transpose before any y is involved. Forming the product of the
    // transpose and y first would be equal on paper but could differ in the last bits.
    return Multiply(*inv, t);
}

double Evaluate(const std::vector<double>& c, double x)
{
    // Powers are built up by repeated multiplication from the constant term on, and Horner's
    // scheme would round differently. For {1.5, 2} at x = 2 the sum is 1.5 + 4 = 5.5.
    double sum = 0.0, power = 1.0;
    for (double k : c) {
        sum += k * power;
        power *= x;
    }
    return sum;
}

// The index of a coefficient is its power of x, with or without the origin, and the residuals
// follow the order of the points.
struct ReferenceFit {
    std::vector<double> coefficients;
    std::vector<double> residuals;
    double standardError = 0.0;
};

// Empty when the normal matrix is singular.
std::optional<ReferenceFit> FitByReference(const std::vector<std::pair<double, double>>& points, int order,
                                           bool origin)
{
    // A curve through the origin has no constant column, so order 4 then has three unknowns.
    const size_t first = origin ? 1 : 0;
    const size_t m = size_t(order) - first;
    Matrix a = Zeros(points.size(), m);
    std::vector<double> y;
    for (size_t i = 0; i < points.size(); ++i) {
        // At x = 2 and order 4 the row is 1, 2, 4, 8, or 2, 4, 8 through the origin.
        double power = first ? points[i].first : 1.0;
        for (size_t j = 0; j < m; ++j, power *= points[i].first)
            a[i][j] = power;
        y.push_back(points[i].second);
    }
    const auto p = PseudoInverse(a);
    if (!p)
        return std::nullopt;
    const std::vector<double> c = MultiplyVector(*p, y);
    ReferenceFit fit;
    // Through the origin the constant is never assigned below and stays at this 0.
    fit.coefficients.assign(size_t(order), 0.0);
    for (size_t j = 0; j < m; ++j)
        fit.coefficients[j + first] = c[j];
    // The slope is cleared before the residuals are taken, so they measure the curve as it is
    // finally reported. The other coefficients are not fitted again, and a NaN slope fails the
    // comparison and stays.
    if (std::fabs(fit.coefficients[1]) < 1e-6)
        fit.coefficients[1] = 0.0;
    fit.residuals.assign(points.size(), 0.0);
    // With as many points as unknowns there is no degree of freedom to divide by. Residuals and
    // error then stay exactly 0, without the rounding left by the solution.
    if (points.size() > m) {
        double sum = 0.0;
        for (size_t i = 0; i < points.size(); ++i) {
            fit.residuals[i] = points[i].second - Evaluate(fit.coefficients, points[i].first);
            sum += fit.residuals[i] * fit.residuals[i];
        }
        fit.standardError = std::sqrt(sum / double(points.size() - m));
    }
    return fit;
}

// The bit pattern, or one word for any NaN: a NaN's sign and payload are
// the optimiser's choice (it may turn x + -y into x - y), not the algorithm's.
uint64_t Bits(double v) { return std::isnan(v) ? 0x7ff8000000000000u : std::bit_cast<uint64_t>(v); }

// A reproducible scatter in [-0.5, 0.5).
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed) {}
    double Next()
    {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every
        // platform.
        m_state = m_state * 1664525u + 1013904223u;
        // The upper 24 bits fit a double exactly, and dividing by a power of two adds no rounding.
        // A state of 0x80000000 gives 0.5 - 0.5 = 0.
        return double(m_state >> 8) / double(1u << 24) - 0.5;
    }

private:
    uint32_t m_state;
};

using Points = std::vector<std::pair<double, double>>;

Points Cycles(int count, double (*f)(double), double noise = 0.0, uint32_t seed = 1, double x0 = 1.0,
              double step = 1.0)
{
    Noise n(seed);
    Points p;
    for (int i = 0; i < count; ++i) {
        // Each x comes from its index, so rounding does not pile up from step to step.
        const double x = x0 + step * i;
        p.push_back({x, f(x) + noise * n.Next()});
    }
    return p;
}

double Drift(double x) { return 1.2 + 0.004 * x - 0.0001 * x * x; }
double Cubic(double x) { return 0.5 - 0.2 * x + 0.03 * x * x + 0.001 * x * x * x; }
double Line(double x) { return 3.0 * x + 0.25; }
double Proportional(double x) { return 2.5 * x; }
double NegativeZero(double) { return -0.0; }

struct SameCase {
    std::string name;
    Points points;
    int order;
    bool origin;
};

std::vector<SameCase> Cases()
{
    // A NaN reading leaves the normal matrix intact, while a NaN cycle makes its determinant NaN.
    // Neither is exactly 0, so both cases expect a fit with NaN results and no exception.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<SameCase> cases = {
        {"a line through two points", Cycles(2, Line), 2, false},
        {"a noisy line over 8 cycles", Cycles(8, Drift, 0.01, 3), 2, false},
        {"a line through the origin", Cycles(6, Proportional, 0.1, 4), 2, true},
        {"one point through the origin", {{2.0, 5.0}}, 2, true},
        {"a cubic through four points", Cycles(4, Cubic), 4, false},
        {"a noisy cubic over 15 cycles", Cycles(15, Drift, 0.003, 5), 4, false},
        {"an exact cubic over 40 cycles", Cycles(40, Cubic), 4, false},
        {"a cubic through the origin", Cycles(12, Cubic, 0.02, 6), 4, true},
        {"x bunched within 1e-4: nearly singular", Cycles(10, Drift, 0.001, 7, 1.0, 1e-5), 4, false},
        {"x far from 0: badly scaled", Cycles(20, Drift, 0.001, 8, 1000.0, 1.0), 4, false},
        {"a slope below 1e-6", {{1, 5}, {2, 5 + 5e-7}, {3, 5 + 1e-6}}, 2, false},
        {"readings of -0", Cycles(5, NegativeZero), 2, false},
        {"all x equal: singular", {{3, 1}, {3, 2}, {3, 4}}, 2, false},
        {"two x values for a cubic: singular", {{1, 1}, {2, 2}, {1, 3}, {2, 4}, {1, 5}}, 4, false},
        {"a NaN reading", {{1, 1}, {2, nan}, {3, 2}, {4, 3}}, 2, false},
        {"a NaN cycle", {{1, 1}, {nan, 2}, {3, 2}, {4, 3}, {5, 1}}, 4, false},
    };
    // Every order the fit takes, over 2 to 40 points.
    uint32_t seed = 100;
    for (int order = 2; order <= 7; ++order)
        for (int count : {order, order + 1, 9, 23, 40})
            for (bool origin : {false, true}) {
                if (count < order - (origin ? 1 : 0))
                    continue;
                // Raising the seed gives each of these 60 cases, six orders by five counts by two
                // origin settings, a scatter of its own.
                cases.push_back({"order " + std::to_string(order) + " over " + std::to_string(count) +
                                     (origin ? " through the origin" : ""),
                                 Cycles(count, Drift, 0.01, ++seed), order, origin});
            }
    return cases;
}

TEST(SameNumbers, TheFitGivesTheReferenceBits)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        CMNCurveFit fit(c.order);
        fit.SetThroughOrigin(c.origin);
        for (auto [x, y] : c.points)
            fit.AddPoint(x, y);
        const auto expected = FitByReference(c.points, c.order, c.origin);
        // The reference decides whether a case is singular. Both sides have to agree on an exact
        // zero, so even a last-bit difference in the determinant could turn a fit into an
        // exception here.
        if (!expected) {
            EXPECT_THROW(fit.Fit(), CMemoryException);
            EXPECT_FALSE(fit.IsFitted());
            continue;
        }
        ASSERT_TRUE(fit.Fit());
        const CMNVector got = fit.GetCoefficientVector();
        ASSERT_EQ(got.GetSize(), c.order);
        for (int k = 0; k < c.order; ++k)
            EXPECT_EQ(Bits(got[k]), Bits(expected->coefficients[size_t(k)])) << "coefficient " << k;
        EXPECT_EQ(Bits(fit.GetStandardError()), Bits(expected->standardError));
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(Bits(fit.GetResidual(int(i))), Bits(expected->residuals[i])) << "residual " << i;
            // Half a step to the side tests the evaluation away from the fitted points as well.
            const double x = c.points[i].first + 0.5;
            EXPECT_EQ(Bits(fit.Evaluate(x)), Bits(Evaluate(expected->coefficients, x))) << "at " << x;
        }
    }
}

TEST(SameNumbers, AFitOfClearedPointsIsTheFitOfAFreshOne)
{
    // The 120 points outgrow the 96 the arrays start with, so the second fit runs in arrays that
    // were enlarged and still held older, longer data before the clearing.
    CMNCurveFit reused(4);
    for (int x = 1; x <= 120; ++x)
        reused.AddPoint(x, Cubic(x));
    ASSERT_TRUE(reused.Fit());
    reused.ClearPoints();
    const Points points = Cycles(15, Drift, 0.003, 9);
    for (auto [x, y] : points)
        reused.AddPoint(x, y);
    ASSERT_TRUE(reused.Fit());
    const auto expected = FitByReference(points, 4, false);
    ASSERT_TRUE(expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Bits(reused.GetCoefficientVector()[k]), Bits(expected->coefficients[size_t(k)])) << k;
    EXPECT_EQ(Bits(reused.GetStandardError()), Bits(expected->standardError));
}

// Values lie in [-2, 2) and are drawn row by row, so size and seed together fix the matrix.
Matrix Scatter(size_t rows, size_t cols, uint32_t seed)
{
    Noise n(seed);
    Matrix a = Zeros(rows, cols);
    for (auto& row : a)
        for (double& v : row)
            v = 4.0 * n.Next();
    return a;
}

CMNMatrix ToMatrix(const Matrix& a)
{
    CMNMatrix m(int(a.size()), int(a[0].size()));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[0].size(); ++j)
            m[int(i)][int(j)] = a[i][j];
    return m;
}

void ExpectSameBits(const CMNMatrix& got, const Matrix& expected)
{
    // A failed size check returns from this helper only, before an invalid result could be
    // indexed; the calling test goes on.
    ASSERT_EQ(got.GetRows(), int(expected.size()));
    ASSERT_EQ(got.GetColumns(), int(expected[0].size()));
    for (size_t i = 0; i < expected.size(); ++i)
        for (size_t j = 0; j < expected[0].size(); ++j)
            EXPECT_EQ(Bits(got[int(i)][int(j)]), Bits(expected[i][j])) << i << "," << j;
}

TEST(SameNumbers, MatrixMembersGiveTheReferenceBits)
{
    for (size_t n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const Matrix square = Scatter(n, n, uint32_t(n));
        const CMNMatrix a = ToMatrix(square);
        EXPECT_EQ(Bits(a.Determinant()), Bits(Determinant(square)));
        // The dereference requires the scattered matrix to be invertible, so another seed or size
        // has to keep its determinant off zero.
        ExpectSameBits(a.Inverse(), *Inverse(square));
        ExpectSameBits(a.Transpose(), Transpose(square));
        // Nine more rows than columns make this a least-squares shape, and its transpose serves
        // below as a wide right-hand factor.
        const Matrix tall = Scatter(n + 9, n, uint32_t(50 + n));
        ExpectSameBits(ToMatrix(tall).PseudoInverse(), *PseudoInverse(tall));
        ExpectSameBits(a.Multiply(ToMatrix(Transpose(tall))), Multiply(square, Transpose(tall)));
    }
    // The largest whose table of minors lives on the stack.
    const Matrix eight = Scatter(8, 8, 8);
    EXPECT_EQ(Bits(ToMatrix(eight).Determinant()), Bits(Determinant(eight)));

    // A row that repeats another: no inverse, and no pseudo-inverse.
    Matrix singular = {{2, -1, 3, 0.5}, {1, 4, -2, 3}, {0, 1, 1, -1}, {1, 4, -2, 3}};
    // Rows 1 and 3 are equal, and entries that are multiples of 0.5 keep the products exact, so
    // the terms cancel to exactly 0.
    EXPECT_EQ(ToMatrix(singular).Determinant(), 0.0);
    EXPECT_FALSE(ToMatrix(singular).Inverse().IsValid());
    // The second column is twice the first, so the normal matrix is {{31.25, 62.5}, {62.5, 125}}
    // and its determinant is 3906.25 - 3906.25 = 0.
    const Matrix twoColumns = {{1, 2}, {-3, -6}, {0.5, 1}, {4, 8}, {2, 4}, {-1, -2}};
    EXPECT_FALSE(ToMatrix(twoColumns).PseudoInverse().IsValid());
}

} // namespace
