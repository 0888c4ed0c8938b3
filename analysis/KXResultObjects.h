// The engine's implementations of the result interfaces. Each takes over the
// matrix it is given and deletes it with itself.
#pragma once

#include "Baselib.h"
#include "KXResults.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

// dynamic_cast<Result*>(p), with the same answer: results and dye entries
// are cast for every well and call, nothing derives from their classes, and
// comparing the object's own type costs a fraction of a search through its
// bases. An object of any other type still gets the search.
template <class Result, class Interface>
Result* KXResultCast(Interface* p)
{
    if (p && typeid(*p) == typeid(Result))
        return static_cast<Result*>(p);
    return dynamic_cast<Result*>(p);
}

// A well's result object of kind Result to fill: the one taken from the
// storage when it is of that kind (so that its room is kept from one
// analysis to the next), else a new one.
template <class Result, class Interface>
std::unique_ptr<Result> ReuseResult(std::unique_ptr<Interface> taken)
{
    if (auto* mine = KXResultCast<Result>(taken.get())) {
        taken.release();
        return std::unique_ptr<Result>(mine);
    }
    return std::make_unique<Result>();
}

// Whether a result still holds the values the engine last wrote into it:
// each writing gets a stamp of its own, and the stamp is gone once anyone
// is handed the values to write (a pointer that is not const).
class KXWritten {
public:
    uint64_t Stamp() const { return m_nStamp; }
    // For values just written: their stamp, never 0. kept: how many leading
    // values of each row this writing left as the one before it wrote them.
    uint64_t Restamp(size_t kept = 0);
    // How many leading values of each row are still those the writing
    // stamped seen left: all of them while nothing was written since, those
    // the next writing kept when only one followed, else none (none as well
    // once the values were handed out).
    size_t KeptSince(uint64_t seen) const;

protected:
    void HandOut() { m_nStamp = 0; }

private:
    uint64_t m_nStamp = 0;
    uint64_t m_nPrevious = 0;
    size_t m_nKept = 0;
};

class CKXClippedMatrix : public IKXClippedMatrix, public KXWritten {
public:
    // rows = detectors, columns = cycles + 1 (values from column 1).
    explicit CKXClippedMatrix(CDetectorMatrix* matrix);
    CKXClippedMatrix() : CKXClippedMatrix(nullptr) {}
    ~CKXClippedMatrix() override;
    CKXClippedMatrix(const CKXClippedMatrix&) = delete;
    CKXClippedMatrix& operator=(const CKXClippedMatrix&) = delete;

    short GetDetectorCount() const override;
    short GetCycleCount() const override;
    CString GetDetectorName(short i) const override;
    float* GetClippedValuesByProbeName(const char* name) override;
    // The same for reading only: the values stay as they were written.
    const float* Row(const char* name) const;

    // The matrix made rows x cols of unset values with these names, in the
    // room it has: the values to write.
    CDetectorMatrix& Refit(long rows, long cols, const std::vector<std::string>& names);
    // The same with each row kept in its place, with room to grow; kept as
    // CKXMCMatrix's.
    CDetectorMatrix& RefitKeepingRows(long rows, long cols, const std::vector<std::string>& names, bool& kept);

private:
    // The counts the interface answers, from the matrix's shape.
    void Recount();

    uint16_t m_nDetectors;
    uint16_t m_nCycles;
    CDetectorMatrix* m_pMatrix;
};

class CKXMCMatrix : public IKXMCMatrix, public KXWritten {
public:
    // framesByDyes is transposed in place, so that each dye is one row.
    CKXMCMatrix(CMatrix* framesByDyes, const CStringArray& dyeNames);
    // dyesByFrames already has one row per dye.
    struct DyeRows {};
    CKXMCMatrix(CMatrix* dyesByFrames, const CStringArray& dyeNames, DyeRows);
    CKXMCMatrix() : CKXMCMatrix(nullptr, {}, DyeRows{}) {}
    ~CKXMCMatrix() override;
    CKXMCMatrix(const CKXMCMatrix&) = delete;
    CKXMCMatrix& operator=(const CKXMCMatrix&) = delete;

    int GetDyeCount() const override;
    int GetCycleCount() const override;
    void GetDyeName(int i, CString& name) const override;
    float* GetDyeValues(const CString& name) override;
    // The same for reading only: the values stay as they were written.
    const float* DyeValues(const CString& name) const;

    // One row per dye, as CKXClippedMatrix's; kept tells whether the rows
    // kept their places and values under the same dye names.
    CMatrix& Refit(long dyes, long frames, const CStringArray& dyeNames, bool& kept);

private:
    int m_nCycles;
    CMatrix* m_pMatrix;
    CStringArray m_DyeNames;
};

// A dye's values for reading only: the engine's own matrix does not count
// them as handed out.
const float* ReadDyeValues(IKXMCMatrix& matrix, const CString& name);
// A detector's values for reading only, as ReadDyeValues.
const float* ReadClippedValues(IKXClippedMatrix& matrix, const char* name);

class CKXMeltingPoints : public IKXMeltingPoints, public KXWritten {
public:
    // Three rows per detector: temperatures, smoothed curve, negative
    // derivative, each named by its tag and the detector's name.
    explicit CKXMeltingPoints(CDetectorMatrix* matrix);
    CKXMeltingPoints() : CKXMeltingPoints(nullptr) {}
    ~CKXMeltingPoints() override;
    CKXMeltingPoints(const CKXMeltingPoints&) = delete;
    CKXMeltingPoints& operator=(const CKXMeltingPoints&) = delete;

    int GetPointCount() const override;
    short GetDetectorCount() const override;
    CString GetDetectorName(short i) const override;
    float* GetTemperatures(const char* name) override;
    float* GetSmoothedCurve(const char* name) override;
    float* GetNegativeDerivative(const char* name) override;

    // A row by its tag (kMeltTempTag, ...) for reading only: the values
    // stay as they were written.
    const float* Row(const char* tag, const char* name) const;

    // As CKXClippedMatrix's, three rows a detector; kept as CKXMCMatrix's.
    // namesHeld: the caller knows the rows to bear these names already (the
    // long tagged names are then not compared again).
    CDetectorMatrix& Refit(long rows, long cols, const std::vector<std::string>& names, bool& kept,
                           bool namesHeld = false);

private:
    float* RowNamed(const char* tag, const char* name);

    uint16_t m_nDetectors;
    int m_nColumnsLessOne;
    CDetectorMatrix* m_pMatrix;
};
