// Least-squares polynomial fit of (x, y) points, as the baselines use it: a
// straight line (2 coefficients) or a cubic (4). A singular normal matrix
// leaves no coefficients and the fit throws CMemoryException, which the
// baseline routines catch and report.
#pragma once

#include "Archive.h"
#include "CMNMatrix.h"
#include "Collections.h"

#include <vector>

class CMNCurveFit : public CArchiveObject {
public:
    static const ArchiveClass kClass;
    // For reading a fit back from an archive.
    static const ArchiveFactory kFactory;

    // The number of coefficients, 2 to 7; any other count gives a line.
    explicit CMNCurveFit(int order = 2);

    const ArchiveClass& GetArchiveClass() const override { return kClass; }
    // Refuses (CArchiveException) a schema other than 1 and any count the
    // bytes cannot hold; nothing of this fit changes then.
    void Serialize(CArchive& ar) override;

    virtual void ClearPoints();
    // Back to a straight line whatever the argument: the order asked for is
    // not used.
    virtual bool ResetOrder(int order);
    virtual bool AddPoint(double x, double y);
    // The points (x, y[x - firstX]) for x from firstX to firstX + n - 1, as
    // AddPoint adds them one by one.
    void AddPoints(int firstX, const float* y, int n);
    void AddPoints(int firstX, const double* y, int n);
    // Answers the previous setting.
    virtual bool SetThroughOrigin(bool throughOrigin);
    virtual bool Fit();
    // "Y =2 X + 1.5": the coefficients from the highest down, in %g.
    virtual void FormatEquation(CString& out, int primes);
    virtual double Evaluate(double x);
    // Straight lines only: the x of a given y; 0 otherwise.
    virtual double EvaluateInverse(double y);
    virtual int GetOrder() const { return m_nOrder; }
    // Copies the coefficients, constant term first; 0 when max is below 1,
    // the fit fails or they do not fit into max.
    virtual int GetCoefficients(double* out, int max);
    virtual CMNVector GetCoefficientVector();
    virtual double GetStandardError();

    int GetPointCount() const { return m_nPoints; }
    bool IsFitted() const { return m_bFitted; }
    bool IsThroughOrigin() const { return m_bThroughOrigin; }
    int GetErrorCode() const { return m_nErrorCode; }
    double GetResidual(int i) const { return m_Points.at(static_cast<size_t>(i)).residual; }

    // Error code of a fit with fewer points than coefficients to solve for.
    static constexpr int kTooFewPoints = 2;

    // The fitted polynomial at x = first + 1 .. first + n into values, as
    // Evaluate gives it; false (values untouched) when the fit fails.
    bool EvaluateRun(int first, int n, double* values);

private:
    bool FitIfStale();
    template <class T>
    void AddRun(int firstX, const T* y, int n);
    // The polynomial of the coefficients at x.
    double Polynomial(double x) const;

    int m_nPoints = 0;
    bool m_bFitted = false;
    int m_nOrder = 2;
    bool m_bThroughOrigin = false;
    struct Point {
        double x = 0.0;
        double y = 0.0;
        double residual = 0.0;
    };
    // Room for at least m_nPoints, grown 96 at a time.
    std::vector<Point> m_Points;
    CMNVector m_Coefficients;
    double m_StandardError = 0.0;
    int m_nErrorCode = 0;
};
