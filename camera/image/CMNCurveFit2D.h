// A least-squares polynomial surface z = f(x, y) of 3, 6 or 10 terms, in the
// order 1, x, y, x², x·y, y², x³, x²·y, x·y², y³.
#pragma once

#include "CMNMatrix.h"

#include <vector>

class CMNCurveFit2D {
public:
    explicit CMNCurveFit2D(int terms = 6) : m_nTerms(terms) {}

    bool AddPoint(double x, double y, double z);
    // False (and not fitted) with fewer points than terms or a singular
    // normal matrix.
    bool Fit();
    // Fits first when stale; 0 when the fit fails.
    double Evaluate(double x, double y);

    int GetPointCount() const { return m_nPoints; }
    int GetTermCount() const { return m_nTerms; }
    bool IsFitted() const { return m_bFitted; }
    const CMNVector& GetCoefficients() const { return m_Coefficients; }

private:
    int m_nPoints = 0;
    bool m_bFitted = false;
    int m_nTerms = 6;
    std::vector<double> m_X;
    std::vector<double> m_Y;
    std::vector<double> m_Z;
    CMNVector m_Coefficients;
};
