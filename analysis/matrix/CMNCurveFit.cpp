#include "CMNCurveFit.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace {

constexpr int kGrowBy = 96;
constexpr int kMinOrder = 2;
constexpr int kMaxOrder = 7;
constexpr uint32_t kSchema = 1;

// %g in the C locale, whatever locale the program runs in.
void AppendG(CString& out, double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

} // namespace

const ArchiveClass CMNCurveFit::kClass{"CMNCurveFit", kSchema};
const ArchiveFactory CMNCurveFit::kFactory{&CMNCurveFit::kClass, [] { return std::make_unique<CMNCurveFit>(); }};

CMNCurveFit::CMNCurveFit(int order)
    : m_nOrder(order >= kMinOrder && order <= kMaxOrder ? order : kMinOrder),
      m_X(kGrowBy, 0.0), m_Y(kGrowBy, 0.0), m_Residuals(kGrowBy, 0.0)
{
}

void CMNCurveFit::ClearPoints()
{
    m_nPoints = 0;
    m_bFitted = false;
    m_X.assign(kGrowBy, 0.0);
    m_Y.resize(kGrowBy);
    m_Residuals.resize(kGrowBy);
}

bool CMNCurveFit::ResetOrder(int)
{
    m_nOrder = kMinOrder;
    m_bFitted = false;
    return true;
}

bool CMNCurveFit::AddPoint(double x, double y)
{
    const size_t i = static_cast<size_t>(m_nPoints);
    if (i >= m_X.size()) {
        m_X.resize(i + kGrowBy, 0.0);
        m_Y.resize(i + kGrowBy, 0.0);
        m_Residuals.resize(i + kGrowBy, 0.0);
    }
    m_X[i] = x;
    m_Y[i] = y;
    m_Residuals[i] = 0.0;
    ++m_nPoints;
    m_bFitted = false;
    return true;
}

bool CMNCurveFit::SetThroughOrigin(bool throughOrigin)
{
    const bool previous = m_bThroughOrigin;
    m_bThroughOrigin = throughOrigin;
    m_bFitted = false;
    return previous;
}

bool CMNCurveFit::Fit()
{
    m_bFitted = false;
    const int first = m_bThroughOrigin ? 1 : 0;
    const int m = m_nOrder - first;
    if (m_nPoints < m) {
        m_nErrorCode = kTooFewPoints;
        return false;
    }
    m_nErrorCode = 0;
    m_Coefficients.RemoveAll();

    CMNMatrix a(m_nPoints, m);
    CMNVector y(m_nPoints);
    for (int i = 0; i < m_nPoints; ++i) {
        const double x = m_X[static_cast<size_t>(i)];
        double power = first ? x : 1.0;
        for (int j = 0; j < m; ++j, power *= x)
            a[i][j] = power;
        y[i] = m_Y[static_cast<size_t>(i)];
    }
    // A singular normal matrix gives an empty solution, and reading it
    // throws: the coefficients stay empty.
    const CMNVector c = a.PseudoInverse().MultiplyVector(y);
    CMNVector coefficients(m_nOrder);
    for (int j = 0; j < m; ++j)
        coefficients[j + first] = c[j];
    if (std::fabs(coefficients[1]) < 1e-6)
        coefficients[1] = 0.0;
    m_Coefficients = coefficients;
    m_bFitted = true;

    m_StandardError = 0.0;
    if (m_nPoints > m) {
        double sum = 0.0;
        for (int i = 0; i < m_nPoints; ++i) {
            const size_t k = static_cast<size_t>(i);
            m_Residuals[k] = m_Y[k] - Evaluate(m_X[k]);
            sum += m_Residuals[k] * m_Residuals[k];
        }
        m_StandardError = std::sqrt(sum / (m_nPoints - m));
    }
    return true;
}

bool CMNCurveFit::FitIfStale()
{
    return m_bFitted || Fit();
}

void CMNCurveFit::FormatEquation(CString& out, int primes)
{
    out = "Y";
    if (primes == 2)
        out += '"';
    else if (primes > 0)
        out.append(static_cast<size_t>(primes), '\'');
    out += " =";
    try {
        FitIfStale();
    } catch (const CMemoryException&) {
        // No coefficients to show.
    }
    if (!m_bFitted)
        return;
    for (int k = m_Coefficients.GetSize() - 1; k >= 0; --k) {
        AppendG(out, m_Coefficients[k]);
        if (k == 1) {
            out += " X + ";
        } else if (k > 1) {
            out += " X^";
            out += std::to_string(k);
            out += " + ";
        }
    }
}

double CMNCurveFit::Evaluate(double x)
{
    if (!FitIfStale())
        return 0.0;
    double sum = 0.0, power = 1.0;
    for (int k = 0; k < m_Coefficients.GetSize(); ++k, power *= x)
        sum += m_Coefficients[k] * power;
    return sum;
}

double CMNCurveFit::EvaluateInverse(double y)
{
    if (!FitIfStale() || m_nOrder != 2 || m_Coefficients[1] == 0.0)
        return 0.0;
    return (y - m_Coefficients[0]) / m_Coefficients[1];
}

int CMNCurveFit::GetCoefficients(double* out, int max)
{
    if (max < 1 || !out || !FitIfStale())
        return 0;
    const int n = m_Coefficients.GetSize();
    if (n > max)
        return 0;
    for (int k = 0; k < n; ++k)
        out[k] = m_Coefficients[k];
    return n;
}

CMNVector CMNCurveFit::GetCoefficientVector()
{
    FitIfStale();
    return m_Coefficients;
}

double CMNCurveFit::GetStandardError()
{
    return FitIfStale() ? m_StandardError : 0.0;
}

void CMNCurveFit::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.Write32(static_cast<uint32_t>(m_nPoints));
        ar.WriteBool(m_bFitted);
        ar.Write32(static_cast<uint32_t>(m_nOrder));
        ar.WriteBool(m_bThroughOrigin);
        for (size_t i = 0; i < static_cast<size_t>(m_nPoints); ++i) {
            ar.WriteDouble(m_X[i]);
            ar.WriteDouble(m_Y[i]);
            ar.WriteDouble(m_Residuals[i]);
        }
        ar.WriteDouble(m_StandardError);
        ar.Write32(static_cast<uint32_t>(m_Coefficients.GetSize()));
        for (int k = 0; k < m_Coefficients.GetSize(); ++k)
            ar.WriteDouble(m_Coefficients[k]);
        return;
    }

    if (ar.GetObjectSchema() != kSchema)
        throw CArchiveException(CArchiveException::badSchema, "a curve fit of another schema");
    const int32_t points = static_cast<int32_t>(ar.Read32());
    const bool fitted = ar.ReadBool();
    const int32_t order = static_cast<int32_t>(ar.Read32());
    const bool throughOrigin = ar.ReadBool();
    if (points < 0 || uint64_t(points) * 24 > ar.BytesLeft())
        throw CArchiveException(CArchiveException::malformed, "more points than the file holds");
    if (order < kMinOrder || order > kMaxOrder)
        throw CArchiveException(CArchiveException::malformed, "a curve fit order outside 2 to 7");
    const size_t size = size_t(points);
    std::vector<double> x(size, 0.0), y(size, 0.0), residuals(size, 0.0);
    for (size_t i = 0; i < size; ++i) {
        x[i] = ar.ReadDouble();
        y[i] = ar.ReadDouble();
        residuals[i] = ar.ReadDouble();
    }
    const double standardError = ar.ReadDouble();
    const int32_t count = static_cast<int32_t>(ar.Read32());
    if (count < 0 || count > kMaxOrder || (fitted && count != order))
        throw CArchiveException(CArchiveException::malformed, "a coefficient count that does not fit the order");
    CMNVector coefficients;
    if (count > 0) {
        coefficients.SetSize(count);
        for (int k = 0; k < count; ++k)
            coefficients[k] = ar.ReadDouble();
    }

    m_nPoints = points;
    m_bFitted = fitted;
    m_nOrder = order;
    m_bThroughOrigin = throughOrigin;
    m_X = std::move(x);
    m_Y = std::move(y);
    m_Residuals = std::move(residuals);
    m_StandardError = standardError;
    m_Coefficients = coefficients;
    m_nErrorCode = 0;
}
