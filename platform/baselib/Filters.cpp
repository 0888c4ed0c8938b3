/*
 * Computes smoothing coefficients and correlation statistics. savgol solves the normal equations
 * of a polynomial fit in double precision and stores the weights as floats in wrap-around order;
 * its pointer form only adds a buffer length and calls the span form. pearsn gets its probability
 * from IncompleteBeta, which in turn evaluates BetaContinuedFraction. Nothing is kept between
 * calls.
 */
#include "Baselib.h"

#include <Eigen/LU>

#include <cmath>

// For nl = nr = 2, ld = 0, m = 2 and np = 5 the weights are 17/35 in c[1], 12/35 in c[2] and c[5],
// and -3/35 in c[3] and c[4].
bool savgol(std::span<float> c, int np, int nl, int nr, int ld, int m)
{
    // A window of nl + nr + 1 points fixes a degree-m polynomial only with at least m + 1 of them.
    if (np < 1 || nl < 0 || nr < 0 || m < 0 || ld < 0 || ld > m || nl + nr < m || np < nl + nr + 1)
        return false;
    // c[1..np] is written, so the buffer needs np + 1 floats.
    if (static_cast<size_t>(np) >= c.size())
        return false;

    // Normal equations of the fit: A[i][j] = sum over the window of k^(i+j).
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(m + 1, m + 1);
    for (int ipj = 0; ipj <= 2 * m; ++ipj) {
        // The centre point k = 0 adds 1 to the power 0 and nothing to the others.
        double sum = ipj ? 0.0 : 1.0;
        for (int k = 1; k <= nr; ++k)
            sum += std::pow(static_cast<double>(k), ipj);
        for (int k = 1; k <= nl; ++k)
            sum += std::pow(static_cast<double>(-k), ipj);
        // Fills the antidiagonal i + j = ipj, whose elements share one sum. With m = 2 and ipj =
        // 3, mm is 1 and the elements are (1,2) and (2,1).
        const int mm = std::min(ipj, 2 * m - ipj);
        for (int imj = -mm; imj <= mm; imj += 2)
            a((ipj + imj) / 2, (ipj - imj) / 2) = sum;
    }
    Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
    if (!lu.isInvertible())
        return false;
    Eigen::VectorXd e = Eigen::VectorXd::Zero(m + 1);
    e(ld) = 1.0;
    // The matrix is symmetric, so this solution is row ld of its inverse; the weight of offset k
    // is then the polynomial with coefficients b at k.
    const Eigen::VectorXd b = lu.solve(e);

    // np may exceed the window; the entries between its two ends stay 0.
    for (int k = 1; k <= np; ++k)
        c[static_cast<size_t>(k)] = 0.0f;
    for (int k = -nl; k <= nr; ++k) {
        double sum = b(0);
        double fac = 1.0;
        for (int mm = 1; mm <= m; ++mm) {
            fac *= k;
            sum += b(mm) * fac;
        }
        // With np = 5, offset 0 goes to 1, -1 to 2 and +1 to 5.
        const int kk = ((np - k) % np) + 1;
        c[static_cast<size_t>(kk)] = static_cast<float>(sum);
    }
    return true;
}

bool savgol(float* c, int np, int nl, int nr, int ld, int m)
{
    if (!c)
        return false;
    // The length is taken on trust from the caller: np may be at most 15.
    return savgol(std::span<float>(c, kSavgolClassicBuffer), np, nl, nr, ld, m);
}

namespace {

// Continued fraction of the incomplete beta function (modified Lentz).
double BetaContinuedFraction(double a, double b, double x)
{
    const int kMaxIterations = 200;
    // kTiny replaces a vanishing c or d, which would otherwise be divided by.
    const double kEps = 3.0e-14, kTiny = 1.0e-300;
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < kTiny)
        d = kTiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= kMaxIterations; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        // A factor this close to 1 changes nothing more; after 200 rounds the value reached so far
        // is returned.
        if (std::fabs(del - 1.0) < kEps)
            break;
    }
    return h;
}

// Regularised incomplete beta function I_x(a, b).
double IncompleteBeta(double a, double b, double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    // Built from logarithms, as the gamma functions themselves overflow for large arguments.
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(1.0 - x));
    // The fraction converges fast only below this bound; above it I_x(a, b) = 1 - I_(1-x)(b, a) is
    // used.
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * BetaContinuedFraction(a, b, x) / a;
    return 1.0 - front * BetaContinuedFraction(b, a, 1.0 - x) / b;
}

} // namespace

void pearsn(const float* x, const float* y, unsigned long n, float* r, float* prob, float* z)
{
    const double kTiny = 1.0e-20;
    double rr = 0.0, pp = 1.0, zz = 0.0;
    if (x && y && n >= 2) {
        double ax = 0.0, ay = 0.0;
        for (unsigned long j = 0; j < n; ++j) {
            ax += x[j];
            ay += y[j];
        }
        ax /= static_cast<double>(n);
        ay /= static_cast<double>(n);
        double sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (unsigned long j = 0; j < n; ++j) {
            const double xt = x[j] - ax, yt = y[j] - ay;
            sxx += xt * xt;
            syy += yt * yt;
            sxy += xt * yt;
        }
        // Constant data gives 0 / kTiny, so r = 0 rather than 0 / 0.
        rr = sxy / (std::sqrt(sxx * syy) + kTiny);
        // kTiny keeps z finite: r of exactly 1 gives about 23.4.
        zz = 0.5 * std::log((1.0 + rr + kTiny) / (1.0 - rr + kTiny));
        if (n >= 3) {
            const double df = static_cast<double>(n - 2);
            const double t = rr * std::sqrt(df / ((1.0 - rr + kTiny) * (1.0 + rr + kTiny)));
            // Student's t with n - 2 degrees of freedom: t = 0 gives 1, and a large t tends to 0.
            pp = IncompleteBeta(0.5 * df, 0.5, df / (df + t * t));
        }
    }
    if (r)
        *r = static_cast<float>(rr);
    if (prob)
        *prob = static_cast<float>(pp);
    if (z)
        *z = static_cast<float>(zz);
}
