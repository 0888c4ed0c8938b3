/*
 * Gathers points and fits the surface by solving an overdetermined linear system with a
 * pseudo-inverse. AddPoint marks the coefficients stale, and Evaluate refits on demand, so points
 * may be added between evaluations. Matrix exceptions stop here and become a failed fit or a value
 * of 0.
 */
#include "CMNCurveFit2D.h"

#include <new>

namespace {

// The order must match the coefficient indices in Evaluate. A smaller model uses a prefix of it: 3
// terms make a plane, 6 a quadratic, 10 a cubic.
void Terms(double x, double y, double out[10])
{
    out[0] = 1.0;
    out[1] = x;
    out[2] = y;
    out[3] = x * x;
    out[4] = x * y;
    out[5] = y * y;
    out[6] = x * x * x;
    out[7] = x * x * y;
    out[8] = x * y * y;
    out[9] = y * y * y;
}

} // namespace

bool CMNCurveFit2D::AddPoint(double x, double y, double z)
{
    m_X.push_back(x);
    m_Y.push_back(y);
    m_Z.push_back(z);
    ++m_nPoints;
    m_bFitted = false;
    return true;
}

bool CMNCurveFit2D::Fit()
{
    m_bFitted = false;
    m_Coefficients.RemoveAll();
    if (m_nTerms < 1 || m_nTerms > 10 || m_nPoints < m_nTerms)
        return false;
    // The matrix classes report bad sizes and failed allocations with the
    // memory exception; it ends here as a failed fit.
    try {
        // Each point gives one row of term values and one entry of z; the pseudo-inverse times z
        // is the least-squares solution.
        CMNMatrix a(m_nPoints, m_nTerms);
        CMNVector z(m_nPoints);
        for (int i = 0; i < m_nPoints; ++i) {
            double t[10];
            Terms(m_X[static_cast<size_t>(i)], m_Y[static_cast<size_t>(i)], t);
            CMNVector& row = a[i];
            for (int k = 0; k < m_nTerms; ++k)
                row[k] = t[k];
            z[i] = m_Z[static_cast<size_t>(i)];
        }
        CMNVector c = a.PseudoInverse().MultiplyVector(z);
        if (c.GetSize() != m_nTerms)
            return false;
        m_Coefficients = c;
    } catch (const CMemoryException&) {
        m_Coefficients.RemoveAll();
        return false;
    } catch (const std::bad_alloc&) {
        m_Coefficients.RemoveAll();
        return false;
    }
    m_bFitted = true;
    return true;
}

double CMNCurveFit2D::Evaluate(double x, double y)
{
    // A failed fit leaves m_bFitted false, so the next call tries again.
    if (!m_bFitted && !Fit())
        return 0.0;
    try {
        const CMNVector& c = m_Coefficients;
        double z = c[0] + c[1] * x + c[2] * y;
        if (m_nTerms >= 6)
            z += c[3] * x * x + c[4] * x * y + c[5] * y * y;
        if (m_nTerms == 10)
            z += c[6] * x * x * x + c[7] * x * x * y + c[8] * x * y * y + c[9] * y * y * y;
        return z;
    } catch (const CMemoryException&) {
        return 0.0;
    }
}
