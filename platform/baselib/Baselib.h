// The support library: float matrices and vectors with pseudo-inverse,
// product and transpose, a matrix with named rows, Savitzky-Golay
// coefficients, Pearson correlation, and a progress display.
// Indices of matrix elements count from 1 in both directions.
#pragma once

#include <span>
#include <string>
#include <vector>

class CVector {
public:
    explicit CVector(long n = 0);
    CVector(const CVector& other) = default;
    CVector& operator=(const CVector& other) = default;
    virtual ~CVector() = default;

    virtual CVector* Clone() const { return new CVector(*this); }

    long GetSize() const { return static_cast<long>(m_data.size()); }
    // Element i, counted from 1.
    float& operator()(long i) { return m_data[static_cast<size_t>(i - 1)]; }
    float operator()(long i) const { return m_data[static_cast<size_t>(i - 1)]; }
    float* GetData() { return m_data.data(); }
    const float* GetData() const { return m_data.data(); }

private:
    std::vector<float> m_data;
};

class CMatrix {
public:
    CMatrix(long rows, long cols);
    // Leaves the values unset, for a caller that writes every one of them
    // before any is read: a large result then is not written twice.
    struct Unfilled {};
    CMatrix(long rows, long cols, Unfilled);
    CMatrix(const CMatrix& other);
    CMatrix& operator=(const CMatrix& other);
    virtual ~CMatrix();

    // Read directly by the engine, in this order. m_pRows[i][j] is element
    // (i, j), both from 1; each row's entries lie one after the other.
    float** m_pRows;
    long m_nRows;
    long m_nCols;

    long GetNumRows() const { return m_nRows; }
    long GetNumCols() const { return m_nCols; }
    // Out-of-range indices read 0 and write nothing.
    float GetAt(long row, long col) const;
    void SetAt(long row, long col, float value);
    // Address of element (row, col); the rest of the row follows it. Null
    // out of range.
    float* GetPtrTo(long row, long col);

    // Writes v[0..n-1] into column col (from 1); rows past the matrix are not
    // written, and a column outside it writes nothing.
    void CopyToCol(const float* v, long n, long col);

    // A new matrix, cols x rows: the least-squares (Moore-Penrose)
    // pseudo-inverse. When singular is given it receives a new vector of the
    // singular values, largest first. The caller deletes both.
    CMatrix* PseudoInverse(CVector** singular = nullptr) const;

    // y[0..ny-1] = this times x[0..nx-1]. Entries of x past the columns are
    // ignored, missing ones count as 0, entries of y past the rows become 0.
    void Mult(const float* x, long nx, float* y, long ny) const;

    // Transposes in place; answers this.
    CMatrix* Transpose();

    // Makes this a rows x cols matrix of unset values, as Unfilled, in the
    // block it has while that holds them: a result made again at every
    // analysis of a growing run is then not allocated every time. Fewer
    // rows at as many columns keep their values.
    void Reshape(long rows, long cols, Unfilled);
    // As Reshape, but rows keep their places, and so their values, while
    // the block has room for the rows and each row's room holds cols: rows
    // then lie that room apart rather than one after the other (a copy's
    // lie together). True when they kept them; a block made anew gives
    // each row room for half as many columns again.
    bool ReshapeKeepingRows(long rows, long cols);

private:
    // Exactly the room asked for unless more is given; rows stride values
    // apart when that is more than cols.
    void Allocate(long rows, long cols, bool zero = true, long roomRows = 0, size_t roomValues = 0,
                  long stride = 0);
    void PointRows(long stride);
    void CopyFrom(const CMatrix& other);
    void Release();
    std::vector<float> Flat() const;

    float* m_pData;
    // What the block holds room for: row pointers and values; how far
    // apart the rows start.
    long m_nRoomRows = 0;
    size_t m_nRoomValues = 0;
    long m_nStride = 0;
};

class CDetectorMatrix : public CMatrix {
public:
    CDetectorMatrix(long rows, long cols, const std::vector<std::string>& names);
    // Values unset, as CMatrix's Unfilled.
    CDetectorMatrix(long rows, long cols, const std::vector<std::string>& names, Unfilled);

    // As CMatrix's, the names then given as by the constructor; names that
    // stay are not made again.
    void Reshape(long rows, long cols, const std::vector<std::string>& names, Unfilled);
    // As CMatrix's, true only when the names stay as well.
    bool ReshapeKeepingRows(long rows, long cols, const std::vector<std::string>& names);

    // Rows count from 0 here. Names beyond the rows are ignored.
    void SetDetectorName(long i, const std::string& name);
    std::string GetDetectorName(long i) const;
    const std::vector<std::string>& GetDetectorNameArray() const { return m_names; }

private:
    std::vector<std::string> m_names;
};

// Largest window savgol can fill in the classic form: callers hand it a
// 16-float buffer and it writes c[1..np].
constexpr int kSavgolClassicBuffer = 16;

// Savitzky-Golay coefficients for the ld-th polynomial term (the ld-th
// derivative divided by ld!) of a degree-m least-squares fit over nl points
// to the left and nr to the right, in wrap-around order: c[1] the centre,
// c[2..nl+1] the offsets -1..-nl, c[np], c[np-1], ... the offsets +1, +2, ...
// Answers false, writing nothing, when the arguments are inconsistent or the
// window does not fit the buffer.
bool savgol(std::span<float> c, int np, int nl, int nr, int ld, int m);
// The classic form, over a buffer of kSavgolClassicBuffer floats.
bool savgol(float* c, int np, int nl, int nr, int ld, int m);

// Pearson correlation of x[0..n-1] and y[0..n-1]: r, the two-sided
// significance of r being nonzero, and Fisher's z. Fewer than 3 points give
// a probability of 1; fewer than 2 give r = 0 and z = 0.
void pearsn(const float* x, const float* y, unsigned long n, float* r, float* prob, float* z);

// The progress dialog, shown through the presenter.
class CXProgressDlg {
public:
    CXProgressDlg();
    ~CXProgressDlg();
    CXProgressDlg(const CXProgressDlg&) = delete;
    CXProgressDlg& operator=(const CXProgressDlg&) = delete;

    void Pose();
    void SetStatus(const char* text);
    void SetRange(int lower, int upper);
    void SetStep(int step);
    void StepIt();
    void Close();

private:
    bool m_shown = false;
};
