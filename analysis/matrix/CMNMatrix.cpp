#include "CMNMatrix.h"

#include <new>

CMNVector::CMNVector(int size)
{
    SetSize(size);
}

CMNVector& CMNVector::operator=(const CMNVector& other)
{
    if (this == &other)
        return *this;
    if (m_nSize != other.m_nSize)
        SetSize(other.m_nSize);
    for (int i = 0; i < m_nSize; ++i)
        m_data[static_cast<size_t>(i)] = other.m_data[static_cast<size_t>(i)];
    m_bValid = other.m_bValid;
    return *this;
}

bool CMNVector::SetSize(int size)
{
    RemoveAll();
    if (size <= 0)
        return false;
    try {
        m_data.assign(static_cast<size_t>(size), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_nSize = size;
    m_bValid = true;
    return true;
}

void CMNVector::RemoveAll()
{
    m_data.clear();
    m_data.shrink_to_fit();
    m_nSize = 0;
    m_bValid = false;
}

double& CMNVector::operator[](int index)
{
    if (!m_bValid || index < 0 || index >= m_nSize)
        throw CMemoryException();
    return m_data[static_cast<size_t>(index)];
}

double CMNVector::operator[](int index) const
{
    if (!m_bValid || index < 0 || index >= m_nSize)
        throw CMemoryException();
    return m_data[static_cast<size_t>(index)];
}

CMNMatrix::CMNMatrix(int rows, int columns)
{
    SetSize(rows, columns);
}

void CMNMatrix::SetSize(int rows, int columns)
{
    m_rows.clear();
    m_nRows = 0;
    m_bValid = false;
    if (rows <= 0 || columns <= 0)
        return;
    try {
        m_rows.resize(static_cast<size_t>(rows));
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
    for (auto& row : m_rows)
        if (!row.SetSize(columns)) {
            m_rows.clear();
            throw CMemoryException();
        }
    m_nRows = rows;
    m_bValid = true;
}

CMNVector& CMNMatrix::GetRow(int index)
{
    if (!m_bValid || index < 0 || index >= m_nRows)
        throw CMemoryException();
    return m_rows[static_cast<size_t>(index)];
}

const CMNVector& CMNMatrix::GetRow(int index) const
{
    if (!m_bValid || index < 0 || index >= m_nRows)
        throw CMemoryException();
    return m_rows[static_cast<size_t>(index)];
}

CMNMatrix CMNMatrix::Transpose() const
{
    const int rows = GetRows(), cols = GetColumns();
    CMNMatrix t(cols, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            t[j][i] = (*this)[i][j];
    return t;
}

CMNMatrix CMNMatrix::Multiply(const CMNMatrix& other) const
{
    const int n = GetRows(), inner = GetColumns(), m = other.GetColumns();
    if (n == 0 || inner != other.GetRows() || m == 0)
        return CMNMatrix();
    CMNMatrix p(n, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double s = 0.0;
            for (int k = 0; k < inner; ++k)
                s += (*this)[i][k] * other[k][j];
            p[i][j] = s;
        }
    return p;
}

CMNVector CMNMatrix::MultiplyVector(const CMNVector& vector) const
{
    const int n = GetRows(), cols = GetColumns();
    if (n == 0 || cols != vector.GetSize())
        return CMNVector();
    CMNVector r(n);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < cols; ++k)
            s += (*this)[i][k] * vector[k];
        r[i] = s;
    }
    return r;
}

namespace {

// Cofactor expansion along the first remaining row over the columns left in
// `columns` (a bit set). The same minor turns up many times across the
// expansion, so each one is computed once; the sums run in the same order as
// the plain recursion, giving the same value.
class CofactorDeterminant {
public:
    explicit CofactorDeterminant(const CMNMatrix& a) : m_a(a), m_n(a.GetRows())
    {
        m_memo.assign(size_t{1} << m_n, 0.0);
        m_known.assign(size_t{1} << m_n, false);
    }

    double Of(unsigned columns, int row)
    {
        if (row == m_n)
            return 1.0;
        if (m_known[columns])
            return m_memo[columns];
        double det;
        if (m_n - row == 1) {
            det = m_a[row][Lowest(columns)];
        } else if (m_n - row == 2) {
            const int c0 = Lowest(columns);
            const int c1 = Lowest(columns & ~(1u << c0));
            det = m_a[row][c0] * m_a[row + 1][c1] - m_a[row][c1] * m_a[row + 1][c0];
        } else {
            det = 0.0;
            int position = 0;
            for (int c = 0; c < m_n; ++c) {
                if (!(columns & (1u << c)))
                    continue;
                const double term = m_a[row][c] * Of(columns & ~(1u << c), row + 1);
                det += (position % 2 == 0) ? term : -term;
                ++position;
            }
        }
        m_known[columns] = true;
        m_memo[columns] = det;
        return det;
    }

private:
    static int Lowest(unsigned bits)
    {
        int c = 0;
        while (!(bits & (1u << c)))
            ++c;
        return c;
    }

    const CMNMatrix& m_a;
    int m_n;
    std::vector<double> m_memo;
    std::vector<bool> m_known;
};

} // namespace

double CMNMatrix::Determinant() const
{
    const int n = GetRows();
    if (n == 0 || n != GetColumns())
        return 0.0;
    if (n > 24) // the expansion's table would not fit; no caller comes near
        throw CMemoryException();
    CofactorDeterminant det(*this);
    return det.Of((1u << n) - 1, 0);
}

CMNMatrix CMNMatrix::Minor(int row, int column) const
{
    const int n = GetRows(), cols = GetColumns();
    if (n < 2 || cols < 2 || row < 0 || row >= n || column < 0 || column >= cols)
        return CMNMatrix();
    CMNMatrix m(n - 1, cols - 1);
    for (int i = 0, mi = 0; i < n; ++i) {
        if (i == row)
            continue;
        for (int j = 0, mj = 0; j < cols; ++j) {
            if (j == column)
                continue;
            m[mi][mj++] = (*this)[i][j];
        }
        ++mi;
    }
    return m;
}

CMNMatrix CMNMatrix::Inverse() const
{
    const int n = GetRows();
    if (n == 0 || n != GetColumns())
        return CMNMatrix();
    const double det = Determinant();
    if (det == 0.0)
        return CMNMatrix();
    CMNMatrix inv(n, n);
    if (n == 1) {
        inv[0][0] = 1.0 / det;
        return inv;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double cofactor = Minor(i, j).Determinant();
            inv[j][i] = ((i + j) % 2 == 0 ? cofactor : -cofactor) / det;
        }
    return inv;
}

CMNMatrix CMNMatrix::PseudoInverse() const
{
    const CMNMatrix t = Transpose();
    return t.Multiply(*this).Inverse().Multiply(t);
}
