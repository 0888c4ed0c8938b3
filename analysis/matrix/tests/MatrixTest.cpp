/*
 * These tests hold CMNMatrix and CMNVector against Eigen for determinants, inverses and least
 * squares, and against small matrices worked by hand for the rest. FromRows and Sample build the
 * inputs, and ToEigen copies them over for comparison. An operation without a result returns an
 * empty or invalid object, while an index out of range throws CMemoryException.
 */
#include "CMNMatrix.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <vector>

namespace {

CMNMatrix FromRows(const std::vector<std::vector<double>>& rows)
{
    // The first row sets the width, so there must be at least one row and none may be longer than
    // the first.
    CMNMatrix m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            m[static_cast<int>(i)][static_cast<int>(j)] = rows[i][j];
    return m;
}

Eigen::MatrixXd ToEigen(const CMNMatrix& m)
{
    Eigen::MatrixXd e(m.GetRows(), m.GetColumns());
    for (int i = 0; i < m.GetRows(); ++i)
        for (int j = 0; j < m.GetColumns(); ++j)
            e(i, j) = m[i][j];
    return e;
}

// A deterministic, well-conditioned square matrix of any size.
CMNMatrix Sample(int n)
{
    CMNMatrix m(n, n);
    // Off the diagonal the values lie between -0.5 and 0.5, so a row's others add up to at most (n
    // - 1) / 2, while the diagonal is at least n + 1.5. Such a matrix is never singular.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m[i][j] = (i == j ? n + 2.0 : 0.0) + ((i * 7 + j * 3) % 5) * 0.25 - 0.5;
    return m;
}

TEST(CMNMatrix, DeterminantAndInverseAgreeWithEigenForEverySizeUpToTen)
{
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const CMNMatrix a = Sample(n);
        const Eigen::MatrixXd e = ToEigen(a);
        // The tolerance is relative because the determinant grows quickly with n.
        EXPECT_NEAR(a.Determinant(), e.determinant(), 1e-9 * std::abs(e.determinant()));
        const CMNMatrix inv = a.Inverse();
        ASSERT_EQ(inv.GetRows(), n);
        EXPECT_LT((ToEigen(inv) - e.inverse()).cwiseAbs().maxCoeff(), 1e-12);
    }
}

TEST(CMNMatrix, InverseTimesTheMatrixIsTheIdentity)
{
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const CMNMatrix a = Sample(n);
        const CMNMatrix p = a.Inverse().Multiply(a);
        ASSERT_EQ(p.GetRows(), n);
        ASSERT_EQ(p.GetColumns(), n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(p[i][j], i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
}

TEST(CMNMatrix, SmallDeterminantsFollowTheTextbookForms)
{
    EXPECT_EQ(FromRows({{4}}).Determinant(), 4.0);
    EXPECT_EQ(FromRows({{1, 2}, {3, 4}}).Determinant(), -2.0);
    // Along the first row: 2 * (3*2 - 2*1) - 0 + 1 * (1*1 - 3*1) = 8 - 2 = 6.
    EXPECT_EQ(FromRows({{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}).Determinant(), 6.0);
}

TEST(CMNMatrix, ExactlySingularOrNonSquareMatricesHaveNoInverse)
{
    EXPECT_EQ(FromRows({{1, 2}, {2, 4}}).Inverse().GetRows(), 0);
    // Small integers keep the arithmetic exact: -3 + 12 - 9 is 0 with no rounding left over.
    EXPECT_EQ(FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}).Inverse().GetRows(), 0);
    EXPECT_EQ(FromRows({{1, 2, 3}, {4, 5, 6}}).Inverse().GetRows(), 0);
    EXPECT_EQ(FromRows({{0}}).Inverse().GetRows(), 0);
    EXPECT_FALSE(CMNMatrix().Inverse().IsValid());
}

TEST(CMNMatrix, ProductsTransposeAndMinor)
{
    const CMNMatrix a = FromRows({{1, 2, 3}, {4, 5, 6}});
    const CMNMatrix t = a.Transpose();
    ASSERT_EQ(t.GetRows(), 3);
    ASSERT_EQ(t.GetColumns(), 2);
    EXPECT_EQ(t[2][1], 6.0);

    const CMNMatrix p = a.Multiply(t);
    ASSERT_EQ(p.GetRows(), 2);
    EXPECT_EQ(p[0][0], 14.0);
    EXPECT_EQ(p[0][1], 32.0);
    EXPECT_EQ(p[1][1], 77.0);
    // Three columns cannot meet two rows, so the product is invalid and nothing is thrown.
    EXPECT_FALSE(a.Multiply(a).IsValid());

    CMNVector v(3);
    v[0] = 1;
    v[1] = 0;
    v[2] = -1;
    const CMNVector r = a.MultiplyVector(v);
    ASSERT_EQ(r.GetSize(), 2);
    EXPECT_EQ(r[0], -2.0);
    EXPECT_EQ(r[1], -2.0);
    EXPECT_EQ(a.MultiplyVector(CMNVector(2)).GetSize(), 0);

    // Indices count from 0, so row 1 and column 0 go and {{2, 3}, {8, 10}} stays.
    const CMNMatrix m = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}).Minor(1, 0);
    ASSERT_EQ(m.GetRows(), 2);
    EXPECT_EQ(m[0][0], 2.0);
    EXPECT_EQ(m[1][1], 10.0);
}

TEST(CMNMatrix, PseudoInverseSolvesAnOverdeterminedSystemLikeQr)
{
    CMNMatrix a(7, 3);
    Eigen::VectorXd z(7);
    for (int i = 0; i < 7; ++i) {
        a[i][0] = 1;
        a[i][1] = i;
        // This column runs 0, 1, 4, 4, 1, 0, 1, which no mix of the other two gives, so the system
        // has a single best solution.
        a[i][2] = (i * i) % 5;
        z(i) = 3 - i + 0.1 * ((i * 13) % 7);
    }
    CMNVector zv(7);
    for (int i = 0; i < 7; ++i)
        zv[i] = z(i);
    const CMNVector c = a.PseudoInverse().MultiplyVector(zv);
    const Eigen::VectorXd ref = ToEigen(a).colPivHouseholderQr().solve(z);
    ASSERT_EQ(c.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c[i], ref(i), 1e-10);
}

TEST(CMNMatrix, BadAccessThrowsTheMemoryException)
{
    CMNVector v(2);
    EXPECT_THROW(v[2], CMemoryException);
    EXPECT_THROW(v[-1], CMemoryException);
    EXPECT_THROW(CMNVector()[0], CMemoryException);
    CMNMatrix m(2, 2);
    EXPECT_THROW(m.GetRow(2), CMemoryException);
    EXPECT_THROW(CMNMatrix().GetRow(0), CMemoryException);
}

TEST(CMNVector, AssignmentResizesAndCopies)
{
    CMNVector a(3), b(1);
    a[2] = 7;
    // The target starts with one element and has to take the size of the source as well as its
    // values.
    b = a;
    ASSERT_EQ(b.GetSize(), 3);
    EXPECT_EQ(b[2], 7.0);
    EXPECT_TRUE(b.IsValid());
    b.RemoveAll();
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.GetSize(), 0);
}

} // namespace
