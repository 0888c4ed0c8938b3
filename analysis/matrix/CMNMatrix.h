// Vectors and matrices of doubles for the least-squares fits. Element access
// out of range, or on a vector that holds nothing, throws CMemoryException;
// the fits that use these classes catch it and report a failed fit.
#pragma once

#include <cstddef>
#include <vector>

// The framework's memory exception: thrown for failed allocations and bad
// element access.
class CMemoryException {
public:
    virtual ~CMemoryException() = default;
};

class CMNVector {
public:
    CMNVector() = default;
    explicit CMNVector(int size);
    CMNVector(const CMNVector&) = default;
    CMNVector(CMNVector&&) noexcept = default;
    // Resizes when the sizes differ, then copies element by element.
    CMNVector& operator=(const CMNVector& other);
    CMNVector& operator=(CMNVector&&) noexcept = default;

    // Drops the old data and holds size zeros, reusing the storage it has;
    // valid when allocated.
    bool SetSize(int size);
    void RemoveAll();

    int GetSize() const { return m_nSize; }
    bool IsValid() const { return m_bValid; }

    double& operator[](int index)
    {
        if (!m_bValid || index < 0 || index >= m_nSize)
            throw CMemoryException();
        return m_data[static_cast<size_t>(index)];
    }
    double operator[](int index) const
    {
        if (!m_bValid || index < 0 || index >= m_nSize)
            throw CMemoryException();
        return m_data[static_cast<size_t>(index)];
    }

private:
    friend class CMNMatrix;

    std::vector<double> m_data;
    int m_nSize = 0;
    bool m_bValid = false;
};

class CMNMatrix {
public:
    CMNMatrix() = default;
    CMNMatrix(int rows, int columns);

    // Frees the old rows and allocates rows x columns zeros; throws
    // CMemoryException when an allocation fails.
    void SetSize(int rows, int columns);

    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nRows > 0 ? m_rows[0].GetSize() : 0; }
    bool IsValid() const { return m_bValid; }

    CMNVector& GetRow(int index)
    {
        if (!m_bValid || index < 0 || index >= m_nRows)
            throw CMemoryException();
        return m_rows[static_cast<size_t>(index)];
    }
    const CMNVector& GetRow(int index) const
    {
        if (!m_bValid || index < 0 || index >= m_nRows)
            throw CMemoryException();
        return m_rows[static_cast<size_t>(index)];
    }
    CMNVector& operator[](int index) { return GetRow(index); }
    const CMNVector& operator[](int index) const { return GetRow(index); }

    CMNMatrix Transpose() const;
    // Empty when the inner sizes differ.
    CMNMatrix Multiply(const CMNMatrix& other) const;
    // One entry per row; empty when the column count differs from the
    // vector's size.
    CMNVector MultiplyVector(const CMNVector& vector) const;
    // Cofactor expansion along the first row; 0 for a matrix that is not
    // square or is empty.
    double Determinant() const;
    // This matrix without the given row and column.
    CMNMatrix Minor(int row, int column) const;
    // Transposed cofactors over the determinant; empty when the matrix is
    // not square or its determinant is exactly 0.
    CMNMatrix Inverse() const;
    // Inverse(At A) At.
    CMNMatrix PseudoInverse() const;

private:
    // The elements of row i, for loops whose bounds are already checked.
    const double* Row(int i) const { return m_rows[static_cast<size_t>(i)].m_data.data(); }
    double* Row(int i) { return m_rows[static_cast<size_t>(i)].m_data.data(); }

    std::vector<CMNVector> m_rows;
    int m_nRows = 0;
    bool m_bValid = false;
};

// The pieces of the least-squares solution on plain arrays, for the fits
// that solve their normal equations without building matrix objects. Square
// matrices are held row by row in one block of n * n doubles. Each gives
// exactly the numbers the CMNMatrix members give, operation for operation.
namespace cmnmatrix {

// normal += row' row over the upper triangle of the m x m block: the sums of
// Transpose().Multiply(*this) taken one row at a time.
inline void AddToNormal(const double* row, int m, double* normal)
{
    for (int i = 0; i < m; ++i)
        for (int j = i; j < m; ++j)
            normal[i * m + j] += row[i] * row[j];
}

// Copies the upper triangle below the diagonal; a product is the same
// either way round, so the lower sums are the upper ones.
inline void CompleteNormal(double* normal, int m)
{
    for (int i = 1; i < m; ++i)
        for (int j = 0; j < i; ++j)
            normal[i * m + j] = normal[j * m + i];
}

// The sum of a[k] * b[k] from k = 0 up, as Multiply adds up one element.
inline double Dot(const double* a, const double* b, int m)
{
    double s = 0.0;
    for (int k = 0; k < m; ++k)
        s += a[k] * b[k];
    return s;
}

// Throws CMemoryException above 24 rows, as CMNMatrix::Determinant does.
double Determinant(const double* a, int n);
// Writes the inverse row by row to inv (n * n); false, with inv untouched,
// when the determinant is exactly 0.
bool Inverse(const double* a, int n, double* inv);

} // namespace cmnmatrix
