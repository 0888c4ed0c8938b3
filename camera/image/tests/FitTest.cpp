/*
 * Checks a least-squares surface in x and y with 3, 6 or 10 terms. The tests feed samples through
 * AddPoint, call Fit, and compare the results of Evaluate and the coefficients with a known
 * polynomial or with Eigen's QR solution. A failed Fit leaves the object unfitted, and Evaluate
 * then gives 0.0. A new point makes an earlier fit stale, and Evaluate solves again on demand.
 */
#include "CMNCurveFit2D.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(CMNCurveFit2D, FewerPointsThanTermsFail)
{
    CMNCurveFit2D fit;
    EXPECT_EQ(fit.GetTermCount(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(fit.AddPoint(i, i * i, 1.0));
    EXPECT_FALSE(fit.Fit());
    EXPECT_FALSE(fit.IsFitted());
    EXPECT_EQ(fit.Evaluate(1, 1), 0.0);
}

TEST(CMNCurveFit2D, PointsOnOneLineGiveASingularSystem)
{
    // Eight points are plenty for three terms, but with y = 2x the x and y columns are
    // proportional, so the refusal comes from the singular system and not from the count.
    CMNCurveFit2D fit(3);
    for (int i = 0; i < 8; ++i)
        fit.AddPoint(i, 2 * i, 5.0 + i);
    EXPECT_FALSE(fit.Fit());
    EXPECT_EQ(fit.Evaluate(1, 2), 0.0);
}

TEST(CMNCurveFit2D, ReproducesExactSurfacesOfEachSize)
{
    auto surface = [](double x, double y) { return 1 + 2 * x + 3 * y + x * x; };
    auto cubic = [](double x, double y) { return 4 - x + 0.5 * y * y + 0.25 * x * x * y - 0.125 * y * y * y; };
    auto plane = [](double x, double y) { return -2 + 0.5 * x + 4 * y; };
    struct Case {
        int terms;
        // Unary plus turns a captureless lambda into a plain function pointer, so a surface in
        // this table cannot capture anything.
        double (*f)(double, double);
        std::vector<std::pair<double, double>> points;
    } cases[] = {
        {6, +surface, {{0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 3}, {3, 2}}},
        {3, +plane, {{0, 0}, {1, 0}, {0, 1}, {5, 7}}},
        {10, +cubic, {{0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 3}, {3, 2}, {2, 2}, {4, 1}, {1, 4}, {3, 3}, {5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        CMNCurveFit2D fit(c.terms);
        for (auto [x, y] : c.points)
            fit.AddPoint(x, y, c.f(x, y));
        ASSERT_TRUE(fit.Fit());
        ASSERT_EQ(fit.GetCoefficients().GetSize(), c.terms);
        for (auto [x, y] : c.points)
            EXPECT_NEAR(fit.Evaluate(x, y), c.f(x, y), 1e-8);
        // This position is not among the samples, so it tests the surface between the points, with
        // a looser tolerance.
        EXPECT_NEAR(fit.Evaluate(2.5, 1.5), c.f(2.5, 1.5), 1e-7);
    }
}

TEST(CMNCurveFit2D, AddingAPointMakesTheFitStale)
{
    CMNCurveFit2D fit(3);
    for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {0, 1}})
        fit.AddPoint(x, y, 1.0);
    EXPECT_NEAR(fit.Evaluate(5, 5), 1.0, 1e-12);
    // The corner values 1, 1, 1 and 5 give the plane 2x + 2y, which is 20 at (5, 5). The stale
    // plane would still give 1.
    fit.AddPoint(1, 1, 5.0);
    EXPECT_FALSE(fit.IsFitted());
    EXPECT_GT(fit.Evaluate(5, 5), 1.0);
}

TEST(CMNCurveFit2D, SixTermsOverAnEightByEightGridAgreeWithQr)
{
    // Cell centres of a 640 x 240 frame cut into 8 x 8 cells, with region
    // thresholds that are a smooth surface plus a deterministic ripple.
    CMNCurveFit2D fit;
    Eigen::MatrixXd a(64, 6);
    Eigen::VectorXd z(64);
    int i = 0;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col, ++i) {
            const double x = (col + 0.5) * 80.0, y = (row + 0.5) * 30.0;
            const double v = 3000 + 1.5 * x - 2.0 * y + 0.002 * x * x - 0.001 * x * y + 0.01 * y * y +
                             40.0 * std::sin(0.7 * i);
            fit.AddPoint(x, y, v);
            // The column order must match the coefficient order of the fit, because the two
            // solutions are compared index by index.
            a.row(i) << 1, x, y, x * x, x * y, y * y;
            z(i) = v;
        }
    ASSERT_TRUE(fit.Fit());
    const Eigen::VectorXd c = a.householderQr().solve(z);
    // The tolerance is relative above 1 and absolute below it: a coefficient of 3000 may differ by
    // 0.003, one of 0.002 by 1e-6.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(fit.GetCoefficients()[k], c(k), 1e-6 * std::max(1.0, std::abs(c(k))));
    for (int k = 0; k < 64; ++k) {
        const double x = a(k, 1), y = a(k, 2);
        EXPECT_NEAR(fit.Evaluate(x, y), (a.row(k) * c)(0), 1e-6);
    }
}

} // namespace
