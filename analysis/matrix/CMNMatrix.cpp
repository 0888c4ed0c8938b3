#include "CMNMatrix.h"

#include <algorithm>
#include <bit>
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
    std::copy_n(other.m_data.data(), m_nSize, m_data.data());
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

// Keeps the storage: a fit empties its coefficients and sets them again on
// every run, and that should not cost an allocation each time.
void CMNVector::RemoveAll()
{
    m_data.clear();
    m_nSize = 0;
    m_bValid = false;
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

CMNMatrix CMNMatrix::Transpose() const
{
    const int rows = GetRows(), cols = GetColumns();
    CMNMatrix t(cols, rows);
    for (int i = 0; i < rows; ++i) {
        const double* r = Row(i);
        for (int j = 0; j < cols; ++j)
            t.Row(j)[i] = r[j];
    }
    return t;
}

CMNMatrix CMNMatrix::Multiply(const CMNMatrix& other) const
{
    const int n = GetRows(), inner = GetColumns(), m = other.GetColumns();
    if (n == 0 || inner != other.GetRows() || m == 0)
        return CMNMatrix();
    CMNMatrix p(n, m);
    for (int i = 0; i < n; ++i) {
        const double* a = Row(i);
        double* out = p.Row(i);
        for (int j = 0; j < m; ++j) {
            double s = 0.0;
            for (int k = 0; k < inner; ++k)
                s += a[k] * other.Row(k)[j];
            out[j] = s;
        }
    }
    return p;
}

CMNVector CMNMatrix::MultiplyVector(const CMNVector& vector) const
{
    const int n = GetRows(), cols = GetColumns();
    if (n == 0 || cols != vector.GetSize())
        return CMNVector();
    CMNVector r(n);
    for (int i = 0; i < n; ++i)
        r.m_data[static_cast<size_t>(i)] = cmnmatrix::Dot(Row(i), vector.m_data.data(), cols);
    return r;
}

namespace {

// Beyond this the expansion's table of minors would not fit; no caller
// comes near.
constexpr int kLargestExpansion = 24;
// Up to this size the table lives on the stack.
constexpr int kSmallExpansion = 8;

// The table of minors already known, keyed by the set of columns left.
class MinorTable {
public:
    explicit MinorTable(int columns) : m_size(size_t{1} << columns)
    {
        if (columns > kSmallExpansion) {
            m_heap.resize(m_size);
            m_heapKnown.resize(m_size);
            m_value = m_heap.data();
            m_known = m_heapKnown.data();
        }
        Forget();
    }
    MinorTable(const MinorTable&) = delete;
    MinorTable& operator=(const MinorTable&) = delete;

    void Forget() { std::fill_n(m_known, m_size, static_cast<unsigned char>(0)); }
    bool Known(unsigned columns) const { return m_known[columns] != 0; }
    double Value(unsigned columns) const { return m_value[columns]; }
    void Keep(unsigned columns, double value)
    {
        m_known[columns] = 1;
        m_value[columns] = value;
    }

private:
    size_t m_size;
    double m_stack[size_t{1} << kSmallExpansion];
    unsigned char m_stackKnown[size_t{1} << kSmallExpansion];
    std::vector<double> m_heap;
    std::vector<unsigned char> m_heapKnown;
    double* m_value = m_stack;
    unsigned char* m_known = m_stackKnown;
};

// Cofactor expansion along the first remaining row of the matrix made of
// `rows` (in order) and the columns left in a bit set. A minor of the
// original is the same expansion with one row left out of `rows` and one
// column out of the set, so no minor is ever copied. The same sub-minor
// turns up many times across the expansion and is computed once; the sums
// run in the same order as the plain recursion, giving the same value.
class CofactorDeterminant {
public:
    CofactorDeterminant(const double* const* rows, int count, int columns, MinorTable& table)
        : m_rows(rows), m_count(count), m_columns(columns), m_table(table)
    {
    }

    double Of(unsigned columns, int row = 0)
    {
        const int left = m_count - row;
        if (left == 0)
            return 1.0;
        const double* r = m_rows[row];
        const int c0 = std::countr_zero(columns);
        if (left == 1)
            return r[c0];
        const int c1 = std::countr_zero(columns & ~(1u << c0));
        if (left == 2)
            return Of2(r, m_rows[row + 1], c0, c1);
        if (left == 3) {
            // The loop below written out; a 3 x 3 minor turns up too rarely
            // to be worth keeping.
            const int c2 = std::countr_zero(columns & ~(1u << c0) & ~(1u << c1));
            const double* next = m_rows[row + 1];
            const double* last = m_rows[row + 2];
            double det = 0.0;
            det += r[c0] * Of2(next, last, c1, c2);
            det += -(r[c1] * Of2(next, last, c0, c2));
            det += r[c2] * Of2(next, last, c0, c1);
            return det;
        }
        if (m_table.Known(columns))
            return m_table.Value(columns);
        double det = 0.0;
        int position = 0;
        for (int c = 0; c < m_columns; ++c) {
            if (!(columns & (1u << c)))
                continue;
            const double term = r[c] * Of(columns & ~(1u << c), row + 1);
            det += (position % 2 == 0) ? term : -term;
            ++position;
        }
        m_table.Keep(columns, det);
        return det;
    }

private:
    // Columns c0 < c1 of two rows.
    static double Of2(const double* r, const double* next, int c0, int c1)
    {
        return r[c0] * next[c1] - r[c1] * next[c0];
    }

    const double* const* m_rows;
    int m_count;
    int m_columns;
    MinorTable& m_table;
};

unsigned AllColumns(int n) { return (1u << n) - 1; }

double DeterminantOfRows(const double* const* rows, int n)
{
    if (n > kLargestExpansion)
        throw CMemoryException();
    MinorTable table(n);
    return CofactorDeterminant(rows, n, n, table).Of(AllColumns(n));
}

// Columns c0 < c1 of two rows, as the expansion takes a 2 x 2 minor.
inline double Minor2(const double* r, const double* next, int c0, int c1)
{
    return r[c0] * next[c1] - r[c1] * next[c0];
}

// Columns c0 < c1 < c2 of three rows, as the expansion takes a 3 x 3 minor.
inline double Minor3(const double* r, const double* next, const double* last, int c0, int c1, int c2)
{
    double det = 0.0;
    det += r[c0] * Minor2(next, last, c1, c2);
    det += -(r[c1] * Minor2(next, last, c0, c2));
    det += r[c2] * Minor2(next, last, c0, c1);
    return det;
}

// The expansion written out for the fits' sizes: every product and sum in
// the order CofactorDeterminant takes them, without its bookkeeping.
template <int N>
bool SmallInverse(const double* const* rows, double* inv)
{
    static_assert(N >= 2 && N <= 4, "written out for 2 to 4 rows");
    // The columns left after taking out column j, in ascending order.
    const auto Without = [](int j, int* left) {
        for (int c = 0, k = 0; c < N; ++c)
            if (c != j)
                left[k++] = c;
    };
    double det;
    if constexpr (N == 2) {
        det = Minor2(rows[0], rows[1], 0, 1);
    } else if constexpr (N == 3) {
        det = Minor3(rows[0], rows[1], rows[2], 0, 1, 2);
    } else {
        det = 0.0;
        for (int c = 0; c < N; ++c) {
            int left[N - 1];
            Without(c, left);
            const double term = rows[0][c] * Minor3(rows[1], rows[2], rows[3], left[0], left[1], left[2]);
            det += (c % 2 == 0) ? term : -term;
        }
    }
    if (det == 0.0)
        return false;
    for (int i = 0; i < N; ++i) {
        const double* others[N - 1];
        for (int k = 0, o = 0; k < N; ++k)
            if (k != i)
                others[o++] = rows[k];
        for (int j = 0; j < N; ++j) {
            int left[N - 1];
            Without(j, left);
            double cofactor;
            if constexpr (N == 2)
                cofactor = others[0][left[0]];
            else if constexpr (N == 3)
                cofactor = Minor2(others[0], others[1], left[0], left[1]);
            else
                cofactor = Minor3(others[0], others[1], others[2], left[0], left[1], left[2]);
            inv[j * N + i] = ((i + j) % 2 == 0 ? cofactor : -cofactor) / det;
        }
    }
    return true;
}

// Transposed cofactors over the determinant, row by row into inv.
bool InverseOfRows(const double* const* rows, int n, double* inv)
{
    switch (n) {
    case 2:
        return SmallInverse<2>(rows, inv);
    case 3:
        return SmallInverse<3>(rows, inv);
    case 4:
        return SmallInverse<4>(rows, inv);
    default:
        break;
    }
    const double det = DeterminantOfRows(rows, n);
    if (det == 0.0)
        return false;
    if (n == 1) {
        inv[0] = 1.0 / det;
        return true;
    }
    const double* others[kLargestExpansion];
    MinorTable table(n);
    for (int i = 0; i < n; ++i) {
        for (int k = 0, o = 0; k < n; ++k)
            if (k != i)
                others[o++] = rows[k];
        // Every minor without row i expands over the same rows, so their
        // sub-minors are shared; those of another row are not.
        table.Forget();
        CofactorDeterminant minors(others, n - 1, n, table);
        for (int j = 0; j < n; ++j) {
            const double cofactor = minors.Of(AllColumns(n) & ~(1u << j));
            inv[j * n + i] = ((i + j) % 2 == 0 ? cofactor : -cofactor) / det;
        }
    }
    return true;
}

// Row pointers into a block of n x n doubles.
class BlockRows {
public:
    BlockRows(const double* a, int n)
    {
        if (n > kLargestExpansion)
            throw CMemoryException();
        for (int i = 0; i < n; ++i)
            m_rows[i] = a + i * n;
    }
    const double* const* Get() const { return m_rows; }

private:
    const double* m_rows[kLargestExpansion];
};

// Scratch room for a square block: on the stack when it is small.
class SquareBuffer {
public:
    explicit SquareBuffer(int n)
    {
        const size_t size = static_cast<size_t>(n) * static_cast<size_t>(n);
        if (n > kSmallExpansion) {
            try {
                m_heap.assign(size, 0.0);
            } catch (const std::bad_alloc&) {
                throw CMemoryException();
            }
            m_data = m_heap.data();
        } else {
            std::fill_n(m_stack, size, 0.0);
        }
    }
    SquareBuffer(const SquareBuffer&) = delete;
    SquareBuffer& operator=(const SquareBuffer&) = delete;
    double* Get() { return m_data; }

private:
    double m_stack[kSmallExpansion * kSmallExpansion];
    std::vector<double> m_heap;
    double* m_data = m_stack;
};

} // namespace

double cmnmatrix::Determinant(const double* a, int n)
{
    return DeterminantOfRows(BlockRows(a, n).Get(), n);
}

bool cmnmatrix::Inverse(const double* a, int n, double* inv)
{
    return InverseOfRows(BlockRows(a, n).Get(), n, inv);
}

double CMNMatrix::Determinant() const
{
    const int n = GetRows();
    if (n == 0 || n != GetColumns())
        return 0.0;
    if (n > kLargestExpansion)
        throw CMemoryException();
    const double* rows[kLargestExpansion];
    for (int i = 0; i < n; ++i)
        rows[i] = Row(i);
    return DeterminantOfRows(rows, n);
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
        const double* from = Row(i);
        double* to = m.Row(mi++);
        for (int j = 0, mj = 0; j < cols; ++j)
            if (j != column)
                to[mj++] = from[j];
    }
    return m;
}

CMNMatrix CMNMatrix::Inverse() const
{
    const int n = GetRows();
    if (n == 0 || n != GetColumns())
        return CMNMatrix();
    if (n > kLargestExpansion)
        throw CMemoryException();
    const double* rows[kLargestExpansion];
    for (int i = 0; i < n; ++i)
        rows[i] = Row(i);
    SquareBuffer inv(n);
    if (!InverseOfRows(rows, n, inv.Get()))
        return CMNMatrix();
    CMNMatrix result(n, n);
    for (int i = 0; i < n; ++i)
        std::copy_n(inv.Get() + i * n, n, result.Row(i));
    return result;
}

// Inverse(At A) At, without building At or At A as matrices.
CMNMatrix CMNMatrix::PseudoInverse() const
{
    const int rows = GetRows(), m = GetColumns();
    if (rows == 0)
        return CMNMatrix();
    if (m > kLargestExpansion)
        throw CMemoryException();
    SquareBuffer normal(m), inv(m);
    for (int k = 0; k < rows; ++k)
        cmnmatrix::AddToNormal(Row(k), m, normal.Get());
    cmnmatrix::CompleteNormal(normal.Get(), m);
    if (!cmnmatrix::Inverse(normal.Get(), m, inv.Get()))
        return CMNMatrix();
    CMNMatrix p(m, rows);
    for (int i = 0; i < m; ++i) {
        double* out = p.Row(i);
        for (int k = 0; k < rows; ++k)
            out[k] = cmnmatrix::Dot(inv.Get() + i * m, Row(k), m);
    }
    return p;
}
