/*
 * Stores a matrix as one heap block, row pointers first and values after them, and builds the
 * matrix operations on it. Allocate makes the block, PointRows aims the row pointers into it and
 * Release frees it; constructors, copies, reshapes and Transpose all go through these. The
 * reshapes reuse the block while its recorded room suffices, which is why rows may lie further
 * apart than their columns need. The heavier arithmetic is done in double and rounded to float at
 * the end. CDetectorMatrix adds a list of names that must stay as long as the rows.
 */
#include "Baselib.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

// A negative size gives an empty vector.
CVector::CVector(long n) : m_data(static_cast<size_t>(std::max(0L, n)), 0.0f) {}

CMatrix::CMatrix(long rows, long cols) : m_pRows(nullptr), m_nRows(0), m_nCols(0), m_pData(nullptr)
{
    Allocate(rows, cols);
}

CMatrix::CMatrix(long rows, long cols, Unfilled) : m_pRows(nullptr), m_nRows(0), m_nCols(0), m_pData(nullptr)
{
    Allocate(rows, cols, false);
}

CMatrix::CMatrix(const CMatrix& other) : m_pRows(nullptr), m_nRows(0), m_nCols(0), m_pData(nullptr)
{
    CopyFrom(other);
}

// The block is released before the copy is made, so assigning a matrix to itself has to be caught
// first: it would free its own source.
CMatrix& CMatrix::operator=(const CMatrix& other)
{
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    return *this;
}

CMatrix::~CMatrix() { Release(); }

void CMatrix::CopyFrom(const CMatrix& other)
{
    // A copy's rows lie one after the other, whatever room the original's
    // have.
    Allocate(other.m_nRows, other.m_nCols);
    // A released original has no block to read; leaving here also covers that.
    if (m_nRows == 0 || m_nCols == 0)
        return;
    // Packed rows go over in one piece, with the spare float in front counted by the + 1.
    if (other.m_nStride == other.m_nCols) {
        std::memcpy(m_pData, other.m_pData, sizeof(float) * static_cast<size_t>(m_nRows * m_nCols + 1));
        return;
    }
    m_pData[0] = other.m_pData[0];
    for (long i = 1; i <= m_nRows; ++i)
        std::copy_n(other.m_pRows[i] + 1, m_nCols, m_pRows[i] + 1);
}

// Overwrites the block pointer without freeing it, so the caller must have released the old block
// or never had one. An empty matrix still gets a small block, and no rows or no columns makes both
// counts 0.
void CMatrix::Allocate(long rows, long cols, bool zero, long roomRows, size_t roomValues, long stride)
{
    if (rows <= 0 || cols <= 0)
        rows = cols = stride = 0;
    m_nRows = rows;
    m_nCols = cols;
    // The row pointers and the values in one block: a matrix is made for
    // every well and detector of an analysis. One spare float in front of
    // the values, so that row i, entry j (both from 1) is
    // m_pData[(i - 1) * stride + j] without pointing before the values.
    const long step = std::max(stride, cols);
    const size_t count = static_cast<size_t>(rows * step + 1);
    m_nRoomRows = std::max(rows, roomRows);
    m_nRoomValues = std::max(count, roomValues);
    // One pointer more than rows, because m_pRows[0] exists though rows count from 1.
    const size_t pointers = static_cast<size_t>(m_nRoomRows + 1);
    static_assert(alignof(float*) % alignof(float) == 0, "the values follow the pointers aligned");
    auto* block =
        static_cast<unsigned char*>(::operator new(pointers * sizeof(float*) + m_nRoomValues * sizeof(float)));
    m_pRows = reinterpret_cast<float**>(block);
    m_pData = reinterpret_cast<float*>(block + pointers * sizeof(float*));
    // Only the values in use are cleared, not the extra room behind them.
    if (zero)
        std::fill_n(m_pData, count, 0.0f);
    // Copies take the spare float along: it is never left unset.
    m_pData[0] = 0.0f;
    PointRows(step);
}

// Each pointer aims one float before its row's first value, so that column 1 is index 1. Must run
// again whenever the row count or the stride changes, as m_pRows holds no valid entry for rows
// added since.
void CMatrix::PointRows(long stride)
{
    m_nStride = stride;
    m_pRows[0] = m_pData;
    for (long i = 1; i <= m_nRows; ++i)
        m_pRows[i] = m_pData + (i - 1) * stride;
}

void CMatrix::Reshape(long rows, long cols, Unfilled)
{
    if (rows <= 0 || cols <= 0)
        rows = cols = 0;
    const size_t count = static_cast<size_t>(rows * cols + 1);
    // The values are not moved: with another column count they end up in other places, so the
    // caller must write them all again.
    if (m_pRows && rows <= m_nRoomRows && count <= m_nRoomValues) {
        m_nRows = rows;
        m_nCols = cols;
        PointRows(cols);
        return;
    }
    // A run adds a column at a time: room for half as many again.
    const long roomRows = std::max(rows, m_nRoomRows);
    // For 8 rows and 10 columns count is 81 and the room 121, enough for 8 * 15 + 1: the block
    // then serves up to 15 columns.
    const size_t roomValues = std::max(count + count / 2, m_nRoomValues);
    // Both room figures are worked out before this, since Release sets the recorded ones to 0.
    Release();
    Allocate(rows, cols, false, roomRows, roomValues);
}

bool CMatrix::ReshapeKeepingRows(long rows, long cols)
{
    if (rows <= 0 || cols <= 0)
        rows = cols = 0;
    // Three things must fit: the row pointers, the columns within one stride, and all rows at that
    // stride. The stride stays the same, and that is what keeps every old element in its place;
    // newly gained rows and columns are unset.
    if (m_pRows && rows <= m_nRoomRows && cols <= m_nStride &&
        static_cast<size_t>(rows * m_nStride + 1) <= m_nRoomValues) {
        m_nRows = rows;
        m_nCols = cols;
        PointRows(m_nStride);
        return true;
    }
    // Room in each row for half as many columns again.
    const long roomRows = std::max(rows, m_nRoomRows);
    // 10 columns get a stride of 15, so the next five columns added one at a time keep the rows. A
    // single column gets no spare room, as 1 / 2 is 0.
    const long stride = cols + cols / 2;
    Release();
    Allocate(rows, cols, false, roomRows, static_cast<size_t>(roomRows * stride + 1), stride);
    return false;
}

// Pointers and values share one block, so one delete frees both. The fields are cleared so that a
// second call does nothing and the range checks refuse every index.
void CMatrix::Release()
{
    ::operator delete(static_cast<void*>(m_pRows));
    m_pRows = nullptr;
    m_pData = nullptr;
    m_nRows = m_nCols = 0;
    m_nRoomRows = 0;
    m_nRoomValues = 0;
    m_nStride = 0;
}

float CMatrix::GetAt(long row, long col) const
{
    if (row < 1 || row > m_nRows || col < 1 || col > m_nCols)
        return 0.0f;
    return m_pRows[row][col];
}

void CMatrix::SetAt(long row, long col, float value)
{
    if (row < 1 || row > m_nRows || col < 1 || col > m_nCols)
        return;
    m_pRows[row][col] = value;
}

// The address holds only until the block is replaced, by an assignment, a Transpose or a reshape
// that needs more room.
float* CMatrix::GetPtrTo(long row, long col)
{
    if (row < 1 || row > m_nRows || col < 1 || col > m_nCols)
        return nullptr;
    return &m_pRows[row][col];
}

void CMatrix::CopyToCol(const float* v, long n, long col)
{
    if (!v || col < 1 || col > m_nCols)
        return;
    // Ten values for a matrix of 8 rows write 8; a negative n writes none.
    const long count = std::min(n, m_nRows);
    for (long i = 0; i < count; ++i)
        m_pRows[i + 1][col] = v[i];
}

// Packs the values row after row, counted from 0 and without the gaps a wider stride leaves:
// element (i, j) goes to (i - 1) * columns + j - 1.
std::vector<float> CMatrix::Flat() const
{
    std::vector<float> flat(static_cast<size_t>(m_nRows * m_nCols));
    for (long i = 1; i <= m_nRows; ++i)
        for (long j = 1; j <= m_nCols; ++j)
            flat[static_cast<size_t>((i - 1) * m_nCols + (j - 1))] = m_pRows[i][j];
    return flat;
}

// Splits the matrix into U * S * V^T and puts it together again as V * S^-1 * U^T, with the
// negligible singular values left out of S^-1.
CMatrix* CMatrix::PseudoInverse(CVector** singular) const
{
    auto* result = new CMatrix(m_nCols, m_nRows);
    if (m_nRows == 0 || m_nCols == 0) {
        if (singular)
            *singular = new CVector(0);
        return result;
    }
    Eigen::MatrixXd a(m_nRows, m_nCols);
    for (long i = 1; i <= m_nRows; ++i)
        for (long j = 1; j <= m_nCols; ++j)
            a(i - 1, j - 1) = m_pRows[i][j];

    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& s = svd.singularValues();
    // Singular values this small relative to the largest are rounding noise:
    // inverting them would blow the result up instead of giving the
    // minimum-norm least-squares answer.
    const double tolerance =
        (s.size() > 0 ? s(0) : 0.0) * static_cast<double>(std::max(m_nRows, m_nCols)) *
        std::numeric_limits<double>::epsilon() * 16.0;
    Eigen::VectorXd inv(s.size());
    // The comparison is strict, so a matrix of zeros, whose tolerance is 0, gives zeros and no
    // division by 0.
    for (Eigen::Index k = 0; k < s.size(); ++k)
        inv(k) = s(k) > tolerance ? 1.0 / s(k) : 0.0;
    const Eigen::MatrixXd pinv = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();

    for (long i = 1; i <= m_nCols; ++i)
        for (long j = 1; j <= m_nRows; ++j)
            result->m_pRows[i][j] = static_cast<float>(pinv(i - 1, j - 1));
    if (singular) {
        // There are as many singular values as the smaller of rows and columns.
        auto* v = new CVector(static_cast<long>(s.size()));
        for (Eigen::Index k = 0; k < s.size(); ++k)
            (*v)(static_cast<long>(k) + 1) = static_cast<float>(s(k));
        *singular = v;
    }
    return result;
}

// y is written while x is still being read, so the two must not overlap. A null x counts as all
// zeros.
void CMatrix::Mult(const float* x, long nx, float* y, long ny) const
{
    if (!y || ny <= 0)
        return;
    const long cols = x ? std::min(nx, m_nCols) : 0;
    for (long i = 0; i < ny; ++i) {
        double sum = 0.0;
        if (i < m_nRows)
            for (long j = 0; j < cols; ++j)
                sum += static_cast<double>(m_pRows[i + 1][j + 1]) * x[j];
        y[i] = static_cast<float>(sum);
    }
}

CMatrix* CMatrix::Transpose()
{
    if (m_nRows == 0 || m_nCols == 0)
        return this;
    // The values are copied out first because Release frees the block they are in; the counts
    // below are saved for the same reason.
    const std::vector<float> flat = Flat();
    const long rows = m_nRows, cols = m_nCols;
    Release();
    Allocate(cols, rows);
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j)
            m_pRows[j][i] = flat[static_cast<size_t>((i - 1) * cols + (j - 1))];
    return this;
}

namespace {

// One name a row: names beyond the rows are dropped, missing ones are empty.
std::vector<std::string> RowNames(long rows, const std::vector<std::string>& names)
{
    // rows must not be negative; the callers pass GetNumRows(), which never is.
    const size_t count = static_cast<size_t>(rows);
    std::vector<std::string> result(names.begin(), names.begin() + std::ptrdiff_t(std::min(count, names.size())));
    result.resize(count);
    return result;
}

// Whether row names already are RowNames(rows, names).
bool SameRowNames(const std::vector<std::string>& kept, long rows, const std::vector<std::string>& names)
{
    if (kept.size() != static_cast<size_t>(rows))
        return false;
    // A row without a given name matches only when its kept name is empty, just as RowNames would
    // make it.
    for (size_t i = 0; i < kept.size(); ++i)
        if (i < names.size() ? kept[i] != names[i] : !kept[i].empty())
            return false;
    return true;
}

} // namespace

// The base is built first, so GetNumRows() is already the corrected count: 5 rows of 0 columns
// leave no rows and no names.
CDetectorMatrix::CDetectorMatrix(long rows, long cols, const std::vector<std::string>& names)
    : CMatrix(rows, cols), m_names(RowNames(GetNumRows(), names))
{
}

CDetectorMatrix::CDetectorMatrix(long rows, long cols, const std::vector<std::string>& names, Unfilled)
    : CMatrix(rows, cols, Unfilled{}), m_names(RowNames(GetNumRows(), names))
{
}

void CDetectorMatrix::Reshape(long rows, long cols, const std::vector<std::string>& names, Unfilled)
{
    CMatrix::Reshape(rows, cols, Unfilled{});
    // Compared after the base has its new row count; unchanged names save making every string
    // again.
    if (!SameRowNames(m_names, GetNumRows(), names))
        m_names = RowNames(GetNumRows(), names);
}

bool CDetectorMatrix::ReshapeKeepingRows(long rows, long cols, const std::vector<std::string>& names)
{
    // The base is reshaped in either case. Changed names then turn the answer to false even if the
    // values stayed, because a row may now belong to another name and must be filled anew.
    const bool kept = CMatrix::ReshapeKeepingRows(rows, cols);
    if (SameRowNames(m_names, GetNumRows(), names))
        return kept;
    m_names = RowNames(GetNumRows(), names);
    return false;
}

void CDetectorMatrix::SetDetectorName(long i, const std::string& name)
{
    // Index 0 names matrix row 1; an index outside the rows changes nothing.
    if (i >= 0 && i < static_cast<long>(m_names.size()))
        m_names[static_cast<size_t>(i)] = name;
}

std::string CDetectorMatrix::GetDetectorName(long i) const
{
    // Outside the rows the answer is an empty name, the same as for a row that was given none.
    if (i >= 0 && i < static_cast<long>(m_names.size()))
        return m_names[static_cast<size_t>(i)];
    return {};
}
