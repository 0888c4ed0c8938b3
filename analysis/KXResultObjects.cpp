/*
 * Holds computed curves in matrices it owns and finds their rows by detector or dye name, while
 * stamps tell a later analysis how much of the earlier values still stands. A writer gets the
 * matrix from Refit or RefitKeepingRows, fills it and then calls Restamp; the refits leave the
 * stamp alone, so until then KeptSince still answers for the writing before. The interface getters
 * return writable pointers and first drop the stamp through HandOut, while the const lookups
 * behind ReadClippedValues and ReadDyeValues leave it standing. A result without a matrix answers
 * counts of 0.
 */
#include "KXResultObjects.h"

#include "KXNames.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

char AsciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal once ASCII letters are upper case (AsciiUpper), without making
// either name anew: the curves are looked up by name in every well.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i]))
            return false;
    return true;
}

// The address of column 1 of the first row whose name matches ignoring case.
float* FindRowIgnoringCase(CDetectorMatrix* m, std::string_view name)
{
    if (!m)
        return nullptr;
    const std::vector<std::string>& names = m->GetDetectorNameArray();
    // The list of names can be shorter or longer than the rows, so the scan stops at the smaller
    // of the two. names[i] belongs to row i + 1 of GetPtrTo, and of equal names the first one
    // answers.
    const long rows = std::min<long>(m->GetNumRows(), static_cast<long>(names.size()));
    for (long i = 0; i < rows; ++i)
        if (SameIgnoringCase(names[size_t(i)], name))
            return m->GetPtrTo(i + 1, 1);
    // Rows past the names have an empty name.
    if (name.empty() && rows < m->GetNumRows())
        return m->GetPtrTo(rows + 1, 1);
    return nullptr;
}

long RowsOf(const CMatrix* m) { return m ? m->GetNumRows() : 0; }
long ColsOf(const CMatrix* m) { return m ? m->GetNumCols() : 0; }

} // namespace

uint64_t KXWritten::Restamp(size_t kept)
{
    // Each thread counts its own stamps in a range of its own: a stamp is
    // taken for every well and result of an analysis, and one shared
    // counter would make each wait for the writes before it.
    constexpr int kCountBits = 44;
    static std::atomic<uint64_t> threads{0};
    // The first thread starts at 1 << 44, so its first stamp is 17592186044417, and the second
    // thread's range begins at 2 << 44. The 1 added to the thread number keeps 0 free to mean "no
    // stamp". Relaxed order is enough, as only the uniqueness of the number matters.
    thread_local uint64_t last = (threads.fetch_add(1, std::memory_order_relaxed) + 1) << kCountBits;
    // Values handed out since the last writing may be anything: a stamp
    // before them names nothing kept.
    m_nPrevious = m_nStamp;
    m_nKept = kept;
    m_nStamp = ++last;
    return m_nStamp;
}

// Take a writing stamped 5, then one stamped 6 with kept = 30: KeptSince(6) is SIZE_MAX,
// KeptSince(5) is 30 and KeptSince(4) is 0. SIZE_MAX stands for all values, so it has to be capped
// at the row length before it serves as a count. After HandOut all three give 0.
size_t KXWritten::KeptSince(uint64_t seen) const
{
    if (seen == 0 || m_nStamp == 0)
        return 0;
    if (seen == m_nStamp)
        return SIZE_MAX;
    return seen == m_nPrevious ? m_nKept : 0;
}

// ---- reporter matrix ----

CKXClippedMatrix::CKXClippedMatrix(CDetectorMatrix* matrix)
    : m_nDetectors(static_cast<uint16_t>(RowsOf(matrix))),
      m_nCycles(static_cast<uint16_t>(ColsOf(matrix) > 0 ? ColsOf(matrix) - 1 : 0)),
      m_pMatrix(matrix)
{
}

CKXClippedMatrix::~CKXClippedMatrix() { delete m_pMatrix; }

short CKXClippedMatrix::GetDetectorCount() const { return static_cast<short>(RowsOf(m_pMatrix)); }

short CKXClippedMatrix::GetCycleCount() const
{
    const long cols = ColsOf(m_pMatrix);
    // One column more than there are cycles: 41 columns give 40 cycles, and a matrix without
    // columns gives 0, not -1.
    return static_cast<short>(cols > 0 ? cols - 1 : 0);
}

CString CKXClippedMatrix::GetDetectorName(short i) const
{
    if (!m_pMatrix || i < 0 || i >= GetDetectorCount())
        return {};
    return m_pMatrix->GetDetectorName(i);
}

float* CKXClippedMatrix::GetClippedValuesByProbeName(const char* name)
{
    // The stamp goes before the lookup, even when no row is found: once a caller holds a writable
    // pointer, its writes can't be noticed here.
    HandOut();
    return name ? FindRowIgnoringCase(m_pMatrix, name) : nullptr;
}

const float* CKXClippedMatrix::Row(const char* name) const
{
    return name ? FindRowIgnoringCase(m_pMatrix, name) : nullptr;
}

const float* ReadClippedValues(IKXClippedMatrix& matrix, const char* name)
{
    if (const auto* mine = KXResultCast<const CKXClippedMatrix>(&matrix))
        return mine->Row(name);
    return matrix.GetClippedValuesByProbeName(name);
}

CDetectorMatrix& CKXClippedMatrix::Refit(long rows, long cols, const std::vector<std::string>& names)
{
    if (m_pMatrix)
        m_pMatrix->Reshape(rows, cols, names, CMatrix::Unfilled{});
    else
        m_pMatrix = new CDetectorMatrix(rows, cols, names, CMatrix::Unfilled{});
    // The stored counts are copies of the matrix's shape and go stale unless they are taken again
    // after each reshape.
    Recount();
    return *m_pMatrix;
}

CDetectorMatrix& CKXClippedMatrix::RefitKeepingRows(long rows, long cols, const std::vector<std::string>& names,
                                                    bool& kept)
{
    // A run adds a cycle at a time: the rows grow in place.
    if (!m_pMatrix)
        m_pMatrix = new CDetectorMatrix(0, 0, {});
    kept = m_pMatrix->ReshapeKeepingRows(rows, cols, names);
    Recount();
    return *m_pMatrix;
}

void CKXClippedMatrix::Recount()
{
    m_nDetectors = static_cast<uint16_t>(RowsOf(m_pMatrix));
    m_nCycles = static_cast<uint16_t>(ColsOf(m_pMatrix) > 0 ? ColsOf(m_pMatrix) - 1 : 0);
}

// ---- multicomponent matrix ----

CKXMCMatrix::CKXMCMatrix(CMatrix* framesByDyes, const CStringArray& dyeNames)
    : m_nCycles(0), m_pMatrix(framesByDyes), m_DyeNames(dyeNames)
{
    if (m_pMatrix) {
        // DyeValues reads dye i from row i + 1, so the dyes must become the rows. The frames are
        // then the columns, which is why they are counted only after the transpose.
        m_pMatrix->Transpose();
        m_nCycles = static_cast<int>(m_pMatrix->GetNumCols());
    }
}

CKXMCMatrix::CKXMCMatrix(CMatrix* dyesByFrames, const CStringArray& dyeNames, DyeRows)
    : m_nCycles(static_cast<int>(ColsOf(dyesByFrames))), m_pMatrix(dyesByFrames), m_DyeNames(dyeNames)
{
}

CKXMCMatrix::~CKXMCMatrix()
{
    delete m_pMatrix;
    m_DyeNames.clear();
}

int CKXMCMatrix::GetDyeCount() const { return static_cast<int>(m_DyeNames.size()); }

int CKXMCMatrix::GetCycleCount() const { return static_cast<int>(ColsOf(m_pMatrix)); }

void CKXMCMatrix::GetDyeName(int i, CString& name) const
{
    if (i < 0 || i >= GetDyeCount()) {
        name.clear();
        return;
    }
    name = m_DyeNames[static_cast<size_t>(i)];
}

float* CKXMCMatrix::GetDyeValues(const CString& name)
{
    HandOut();
    return const_cast<float*>(DyeValues(name));
}

const float* CKXMCMatrix::DyeValues(const CString& name) const
{
    if (!m_pMatrix)
        return nullptr;
    for (size_t i = 0; i < m_DyeNames.size(); ++i)
        if (KXSameName(m_DyeNames[i], name))
            // A name without a row (more names than dyes) has no values.
            return m_pMatrix->GetPtrTo(static_cast<long>(i) + 1, 1);
    return nullptr;
}

const float* ReadDyeValues(IKXMCMatrix& matrix, const CString& name)
{
    if (const auto* mine = KXResultCast<const CKXMCMatrix>(&matrix))
        return mine->DyeValues(name);
    return matrix.GetDyeValues(name);
}

CMatrix& CKXMCMatrix::Refit(long dyes, long frames, const CStringArray& dyeNames, bool& kept)
{
    // A run adds a frame at a time: the rows grow in place.
    if (m_pMatrix)
        kept = m_pMatrix->ReshapeKeepingRows(dyes, frames);
    else
        kept = (m_pMatrix = new CMatrix(0, 0))->ReshapeKeepingRows(dyes, frames);
    m_nCycles = static_cast<int>(ColsOf(m_pMatrix));
    // Values that stayed in place under other dye names would pass for the wrong dye, so a change
    // of names overrules what the reshape reported. Order counts too: the same dyes in another
    // order also clear kept.
    if (m_DyeNames != dyeNames) {
        m_DyeNames = dyeNames;
        kept = false;
    }
    return *m_pMatrix;
}

// ---- melting points ----

CKXMeltingPoints::CKXMeltingPoints(CDetectorMatrix* matrix)
    : m_nDetectors(static_cast<uint16_t>(RowsOf(matrix) / 3)),
      m_nColumnsLessOne(static_cast<int>(ColsOf(matrix) > 0 ? ColsOf(matrix) - 1 : 0)),
      m_pMatrix(matrix)
{
}

CKXMeltingPoints::~CKXMeltingPoints() { delete m_pMatrix; }

int CKXMeltingPoints::GetPointCount() const
{
    // Two of the columns are not counted as points: 62 columns give 60 points, and fewer than two
    // give 0 instead of a negative count.
    return static_cast<int>(std::max(0L, ColsOf(m_pMatrix) - 2));
}

short CKXMeltingPoints::GetDetectorCount() const { return static_cast<short>(RowsOf(m_pMatrix) / 3); }

CString CKXMeltingPoints::GetDetectorName(short i) const
{
    if (!m_pMatrix || i < 0 || i >= GetDetectorCount())
        return {};
    CString name = m_pMatrix->GetDetectorName(3L * i);
    const size_t tagLength = std::strlen(kMeltDerivativeTag);
    // The tag is cut off only when something follows it; a name that is nothing but the tag comes
    // back whole.
    if (name.size() > tagLength && name.compare(0, tagLength, kMeltDerivativeTag) == 0)
        name.erase(0, tagLength);
    return name;
}

float* CKXMeltingPoints::RowNamed(const char* tag, const char* name)
{
    HandOut();
    return const_cast<float*>(Row(tag, name));
}

const float* CKXMeltingPoints::Row(const char* tag, const char* name) const
{
    if (!name)
        return nullptr;
    return FindRowIgnoringCase(m_pMatrix, CString(tag) + name);
}

float* CKXMeltingPoints::GetTemperatures(const char* name) { return RowNamed(kMeltTempTag, name); }
float* CKXMeltingPoints::GetSmoothedCurve(const char* name) { return RowNamed(kMeltReporterTag, name); }
float* CKXMeltingPoints::GetNegativeDerivative(const char* name) { return RowNamed(kMeltDerivativeTag, name); }

CDetectorMatrix& CKXMeltingPoints::Refit(long rows, long cols, const std::vector<std::string>& names, bool& kept,
                                         bool namesHeld)
{
    // A melt adds a point at a time: the rows grow in place.
    if (!m_pMatrix)
        m_pMatrix = new CDetectorMatrix(0, 0, {});
    // namesHeld is acted on only when the matrix already has as many rows and names as asked for;
    // otherwise the names are passed on as usual. The explicit CMatrix:: picks the base reshape,
    // which takes no names, so the ones held are not compared.
    if (namesHeld && m_pMatrix->GetDetectorNameArray().size() == size_t(std::max(rows, 0L)) &&
        m_pMatrix->GetNumRows() == rows)
        kept = m_pMatrix->CMatrix::ReshapeKeepingRows(rows, cols);
    else
        kept = m_pMatrix->ReshapeKeepingRows(rows, cols, names);
    CDetectorMatrix& matrix = *m_pMatrix;
    m_nDetectors = static_cast<uint16_t>(RowsOf(m_pMatrix) / 3);
    m_nColumnsLessOne = static_cast<int>(ColsOf(m_pMatrix) > 0 ? ColsOf(m_pMatrix) - 1 : 0);
    return matrix;
}
