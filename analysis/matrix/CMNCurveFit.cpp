/*
 * Fits a polynomial to points by least squares and answers values, coefficients and a printable
 * equation from the result. Changing the points, the order or the origin setting only lowers
 * m_bFitted; the methods that evaluate or hand out coefficients go through FitIfStale, which runs
 * Fit when the flag is down. Fit passes over the points to sum the normal matrix, again to apply
 * its inverse, and then fills m_Coefficients and the standard error. Serialize carries points and
 * results together, so a fit stored as fitted answers after loading without a new run.
 */
#include "CMNCurveFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <type_traits>

namespace {

// Slack added when the point array is full: the 97th AddPoint finds i = 96 equal to the size and
// resizes to 192.
constexpr int kGrowBy = 96;
constexpr int kMinOrder = 2;
// Bounds the stack arrays in Fit and EvaluateRun and the cases of WithCount; raising it means
// adding the cases in between there too.
constexpr int kMaxOrder = 7;
constexpr uint32_t kSchema = 1;

// %g in the C locale, whatever locale the program runs in.
void AppendG(CString& out, double v)
{
    char buf[64];
    // Six significant digits with sign and exponent, such as -1.23457e-308, stay far below 64
    // characters, so the error code needs no check.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

} // namespace

const ArchiveClass CMNCurveFit::kClass{"CMNCurveFit", kSchema};
const ArchiveFactory CMNCurveFit::kFactory{&CMNCurveFit::kClass, [] { return std::make_unique<CMNCurveFit>(); }};

CMNCurveFit::CMNCurveFit(int order)
    : m_nOrder(order >= kMinOrder && order <= kMaxOrder ? order : kMinOrder), m_Points(kGrowBy)
{
}

void CMNCurveFit::ClearPoints()
{
    // m_nPoints alone says which entries count; what is left in the array beyond it is overwritten
    // by later points. The order and the origin setting stay.
    m_nPoints = 0;
    m_bFitted = false;
    m_Points.resize(kGrowBy);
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
    if (i >= m_Points.size())
        m_Points.resize(i + kGrowBy);
    m_Points[i] = {x, y, 0.0};
    ++m_nPoints;
    m_bFitted = false;
    return true;
}

template <class T>
void CMNCurveFit::AddRun(int firstX, const T* y, int n)
{
    // Returns before the flag is touched, so an empty run leaves a current fit standing.
    if (n <= 0)
        return;
    // Sized once for the whole run: 90 points held and 10 added need 100, more than 96, so the
    // array becomes 196 long.
    const size_t end = static_cast<size_t>(m_nPoints) + static_cast<size_t>(n);
    if (end > m_Points.size())
        m_Points.resize(end + kGrowBy);
    // Taken only after the resize, which may move the array.
    Point* points = m_Points.data() + m_nPoints;
    for (int i = 0; i < n; ++i)
        points[i] = {double(firstX + i), double(y[i]), 0.0};
    m_nPoints += n;
    m_bFitted = false;
}

void CMNCurveFit::AddPoints(int firstX, const float* y, int n) { AddRun(firstX, y, n); }

void CMNCurveFit::AddPoints(int firstX, const double* y, int n) { AddRun(firstX, y, n); }

bool CMNCurveFit::SetThroughOrigin(bool throughOrigin)
{
    const bool previous = m_bThroughOrigin;
    m_bThroughOrigin = throughOrigin;
    m_bFitted = false;
    return previous;
}

namespace {

// The row of the design matrix for one x: its powers from x^first up.
template <int M>
inline void DesignRow(double x, int first, double* row)
{
    // For x = 3 and M = 2 the row is 1, 3 when first is 0, and 3, 9 when first is 1.
    double power = first ? x : 1.0;
    for (int j = 0; j < M; ++j, power *= x)
        row[j] = power;
}

// The polynomial of N coefficients, constant term first, at x.
template <int N>
inline double PolynomialOf(const double* c, double x)
{
    double sum = 0.0, power = 1.0;
    for (int k = 0; k < N; ++k, power *= x)
        sum += c[k] * power;
    return sum;
}

// Calls f with the count n (1 to kMaxOrder) as a constant: the fits' loops
// then run over registers, their sums taken in the same order.
template <class F>
inline decltype(auto) WithCount(int n, F&& f)
{
    // Whatever is not 1 to 6 lands in the last case, so callers must keep n within 1 to kMaxOrder
    // themselves.
    switch (n) {
    case 1:
        return f(std::integral_constant<int, 1>{});
    case 2:
        return f(std::integral_constant<int, 2>{});
    case 3:
        return f(std::integral_constant<int, 3>{});
    case 4:
        return f(std::integral_constant<int, 4>{});
    case 5:
        return f(std::integral_constant<int, 5>{});
    case 6:
        return f(std::integral_constant<int, 6>{});
    default:
        return f(std::integral_constant<int, kMaxOrder>{});
    }
}

} // namespace

// Least squares through Inverse(At A) At y, summed in the order the matrix
// products take (At A, its cofactor inverse, times At, then times y), so the
// coefficients come out as CMNMatrix::PseudoInverse would give them, without
// building any matrix.
bool CMNCurveFit::Fit()
{
    // Lowered before anything can fail, so a false return or an exception leaves the fit marked
    // stale.
    m_bFitted = false;
    const int first = m_bThroughOrigin ? 1 : 0;
    // Through the origin the constant term is not solved for: order 2 then has one unknown, and a
    // single point is enough.
    const int m = m_nOrder - first;
    if (m_nPoints < m) {
        m_nErrorCode = kTooFewPoints;
        return false;
    }
    m_nErrorCode = 0;
    m_Coefficients.RemoveAll();

    double c[kMaxOrder] = {};
    const bool solved = WithCount(m, [&](auto count) {
        constexpr int M = decltype(count)::value;
        // The sums are kept in arrays of their own whose address nothing
        // takes: they then stay in registers from point to point, instead
        // of each point's sums waiting on the last point's store.
        double row[M];
        double sums[M * M] = {};
        for (int k = 0; k < m_nPoints; ++k) {
            DesignRow<M>(m_Points[static_cast<size_t>(k)].x, first, row);
            cmnmatrix::AddToNormal(row, M, sums);
        }
        // AddToNormal summed only the upper triangle; the inverse needs the full square, so the
        // lower half is mirrored in first.
        double normal[M * M];
        std::copy_n(sums, M * M, normal);
        cmnmatrix::CompleteNormal(normal, M);
        double inverse[M * M];
        // Fails only on a determinant of exactly 0. A line through two points that both have x = 2
        // sums to 2, 4, 4, 8, and 2 * 8 - 4 * 4 = 0.
        if (!cmnmatrix::Inverse(normal, M, inverse))
            return false;
        double solution[M] = {};
        // For (1,3), (2,5), (3,7) the normal matrix is 3, 6, 6, 14 with determinant 6. The slope's
        // row of the inverse is -1, 0.5, which weighs the three y by -0.5, 0 and 0.5: -1.5 + 0 +
        // 3.5 = 2.
        for (int k = 0; k < m_nPoints; ++k) {
            const Point& point = m_Points[static_cast<size_t>(k)];
            DesignRow<M>(point.x, first, row);
            for (int i = 0; i < M; ++i)
                solution[i] += cmnmatrix::Dot(inverse + i * M, row, M) * point.y;
        }
        std::copy_n(solution, M, c);
        return true;
    });
    // A singular normal matrix leaves the coefficients empty.
    if (!solved)
        throw CMemoryException();

    // SetSize fills with zeros, so through the origin the constant stays 0 and the solved values
    // start at index 1.
    m_Coefficients.SetSize(m_nOrder);
    for (int j = 0; j < m; ++j)
        m_Coefficients[j + first] = c[j];
    // A tiny slope becomes exactly 0, which EvaluateInverse tests for. It is done before the
    // residuals so that they match the stored coefficients.
    if (std::fabs(m_Coefficients[1]) < 1e-6)
        m_Coefficients[1] = 0.0;
    m_bFitted = true;

    m_StandardError = 0.0;
    // The divisor is points minus unknowns: 5 points on a line divide by 3. With as many points as
    // unknowns it would be 0, so the error stays 0.
    if (m_nPoints > m) {
        double coefficients[kMaxOrder];
        for (int k = 0; k < m_nOrder; ++k)
            coefficients[k] = m_Coefficients[k];
        const double sum = WithCount(m_nOrder, [&](auto count) {
            double squares = 0.0;
            for (int i = 0; i < m_nPoints; ++i) {
                Point& point = m_Points[static_cast<size_t>(i)];
                point.residual = point.y - PolynomialOf<decltype(count)::value>(coefficients, point.x);
                squares += point.residual * point.residual;
            }
            return squares;
        });
        m_StandardError = std::sqrt(sum / (m_nPoints - m));
    }
    return true;
}

// Too few points give false, a singular matrix throws through to the caller. A failure leaves the
// flag down, so the next question tries again.
bool CMNCurveFit::FitIfStale()
{
    return m_bFitted || Fit();
}

void CMNCurveFit::FormatEquation(CString& out, int primes)
{
    out.assign(1, 'Y');
    // Two primes are written as one double quote, other positive counts as that many single ones.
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
    // Signs are not merged into the joining plus: coefficients -1.5, 3, 2 give "Y =2 X^2 + 3 X +
    // -1.5".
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

double CMNCurveFit::Polynomial(double x) const
{
    double sum = 0.0, power = 1.0;
    for (int k = 0; k < m_Coefficients.GetSize(); ++k, power *= x)
        sum += m_Coefficients[k] * power;
    return sum;
}

double CMNCurveFit::Evaluate(double x)
{
    if (!FitIfStale())
        return 0.0;
    return Polynomial(x);
}

bool CMNCurveFit::EvaluateRun(int first, int n, double* values)
{
    if (!FitIfStale())
        return false;
    const int m = m_Coefficients.GetSize();
    // WithCount would cut a longer polynomial to kMaxOrder terms, and c has no room for it.
    if (m > kMaxOrder) {
        for (int i = 0; i < n; ++i)
            values[i] = Polynomial(double(first + 1 + i));
        return true;
    }
    // A count of 0 would reach the last case of WithCount; with no coefficients the sum is 0, as
    // Polynomial gives it.
    if (m < 1) {
        std::fill_n(values, n, 0.0);
        return true;
    }
    // The coefficients read once, each value summed as Polynomial sums it.
    double c[kMaxOrder];
    for (int k = 0; k < m; ++k)
        c[k] = m_Coefficients[k];
    WithCount(m, [&](auto count) {
        for (int i = 0; i < n; ++i)
            values[i] = PolynomialOf<decltype(count)::value>(c, double(first + 1 + i));
    });
    return true;
}

double CMNCurveFit::EvaluateInverse(double y)
{
    // The fit must be current before the slope is read. A flat line has no single x for a y, and
    // dividing by its slope would fail. With Y = 2 X + 1, y = 7 gives 3.
    if (!FitIfStale() || m_nOrder != 2 || m_Coefficients[1] == 0.0)
        return 0.0;
    return (y - m_Coefficients[0]) / m_Coefficients[1];
}

int CMNCurveFit::GetCoefficients(double* out, int max)
{
    if (max < 1 || !out || !FitIfStale())
        return 0;
    const int n = m_Coefficients.GetSize();
    // Nothing is copied in part: a cubic's 4 coefficients with max 3 leave out untouched.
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
    // Stored as it stands, stale or not, without running a fit. Only the m_nPoints entries in use
    // are written, not the slack.
    if (ar.IsStoring()) {
        ar.Write32(static_cast<uint32_t>(m_nPoints));
        ar.WriteBool(m_bFitted);
        ar.Write32(static_cast<uint32_t>(m_nOrder));
        ar.WriteBool(m_bThroughOrigin);
        for (size_t i = 0; i < static_cast<size_t>(m_nPoints); ++i) {
            ar.WriteDouble(m_Points[i].x);
            ar.WriteDouble(m_Points[i].y);
            ar.WriteDouble(m_Points[i].residual);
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
    // A point takes three doubles, 24 bytes. Checking against the bytes left before allocating
    // keeps a damaged count from asking for a huge array, and the 64-bit product cannot overflow.
    if (points < 0 || uint64_t(points) * 24 > ar.BytesLeft())
        throw CArchiveException(CArchiveException::malformed, "more points than the file holds");
    if (order < kMinOrder || order > kMaxOrder)
        throw CArchiveException(CArchiveException::malformed, "a curve fit order outside 2 to 7");
    const size_t size = size_t(points);
    std::vector<Point> loaded(size);
    for (auto& point : loaded) {
        point.x = ar.ReadDouble();
        point.y = ar.ReadDouble();
        point.residual = ar.ReadDouble();
    }
    const double standardError = ar.ReadDouble();
    const int32_t count = static_cast<int32_t>(ar.Read32());
    // A fitted record must have one coefficient per order, as Fit leaves them; a stale one may
    // hold from 0 to kMaxOrder.
    if (count < 0 || count > kMaxOrder || (fitted && count != order))
        throw CArchiveException(CArchiveException::malformed, "a coefficient count that does not fit the order");
    CMNVector coefficients;
    if (count > 0) {
        coefficients.SetSize(count);
        for (int k = 0; k < count; ++k)
            coefficients[k] = ar.ReadDouble();
    }

    // Members change only after the last read has succeeded, so an exception above leaves this fit
    // as it was.
    m_nPoints = points;
    m_bFitted = fitted;
    m_nOrder = order;
    m_bThroughOrigin = throughOrigin;
    m_Points = std::move(loaded);
    m_StandardError = standardError;
    m_Coefficients = coefficients;
    m_nErrorCode = 0;
}
