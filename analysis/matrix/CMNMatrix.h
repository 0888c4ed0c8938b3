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

    // Frees the old data and allocates size zeros; valid when allocated.
    bool SetSize(int size);
    void RemoveAll();

    int GetSize() const { return m_nSize; }
    bool IsValid() const { return m_bValid; }

    double& operator[](int index);
    double operator[](int index) const;

private:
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

    CMNVector& GetRow(int index);
    const CMNVector& GetRow(int index) const;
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
    std::vector<CMNVector> m_rows;
    int m_nRows = 0;
    bool m_bValid = false;
};
