#include "PlateModel.h"

#include <algorithm>
#include <cmath>

namespace orvex::sim {

namespace {

// A well-spread 64-bit mix (splitmix64), so the noise needs no state.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double Unit(uint64_t x) { return double(Mix(x) >> 11) * (1.0 / 9007199254740992.0); }

} // namespace

PlateModel::PlateModel(int wells, uint32_t seed, PlateLayout layout) : PlateModel(wells, seed)
{
    m_layout = layout;
    if (layout == PlateLayout::Genotypes)
        LayGenotypes();
    else if (layout == PlateLayout::PlusMinus)
        LayPlusMinus();
}

// Both plates repeat in blocks of 96 like the quantification one; every
// well amplifies what it holds between cycles 24 and 28.
void PlateModel::LayGenotypes()
{
    // Rows A-B allele X (VIC alone), C-D allele Y (FAM alone), E-G both
    // (half the template of each: a cycle later), H NTC.
    for (int w = 0; w < Wells(); ++w) {
        const int r = (w / m_columns) % 8;
        WellPlan& plan = m_wells[size_t(w)];
        const double ct = 24.0 + 4.0 * Unit(m_seed ^ (uint64_t(w) << 16) ^ 0x6E);
        plan = WellPlan{};
        plan.tm = 80.0 + 4.0 * Unit(m_seed ^ (uint64_t(w) << 20) ^ 0x7A);
        plan.role = r == 7 ? WellRole::NTC : WellRole::Unknown;
        plan.reporter = kFAM;
        plan.reporter2 = kVIC;
        if (r < 2) {
            plan.group = "X";
            plan.ct2 = ct;
        } else if (r < 4) {
            plan.group = "Y";
            plan.ct = ct;
        } else if (r < 7) {
            plan.group = "XY";
            plan.ct = ct + 1.0;
            plan.ct2 = ct + 1.0;
        } else {
            plan.group = "NTC";
        }
    }
}

void PlateModel::LayPlusMinus()
{
    // Row A: NTC with the control's blocked template (control up); B1-B6
    // NTC with no control template, B7-B12 empty; C-E positives; F-G
    // negatives; H1-H6 negatives whose control failed, H7-H12 positives
    // whose control failed (still positive).
    for (int w = 0; w < Wells(); ++w) {
        const int r = (w / m_columns) % 8, c = (w % m_columns) % 12;
        WellPlan& plan = m_wells[size_t(w)];
        const double ct = 24.0 + 4.0 * Unit(m_seed ^ (uint64_t(w) << 16) ^ 0x6E);
        const double control = 26.0 + 2.0 * Unit(m_seed ^ (uint64_t(w) << 16) ^ 0x1C);
        plan = WellPlan{};
        plan.tm = 80.0 + 4.0 * Unit(m_seed ^ (uint64_t(w) << 20) ^ 0x7A);
        plan.role = WellRole::Unknown;
        plan.reporter = kFAM;
        plan.reporter2 = kVIC;
        if (r == 0) {
            plan.role = WellRole::NTC;
            plan.group = "NTC IPC+";
            plan.ct2 = control;
        } else if (r == 1 && c < 6) {
            plan.role = WellRole::NTC;
            plan.group = "NTC";
        } else if (r == 1) {
            plan.role = WellRole::Empty;
            plan.reporter2 = -1;
        } else if (r < 5) {
            plan.group = "+";
            plan.ct = ct;
            plan.ct2 = control;
        } else if (r < 7) {
            plan.group = "-";
            plan.ct2 = control;
        } else if (c < 6) {
            plan.group = "?";
        } else {
            plan.group = "+ control failed";
            plan.ct = ct;
        }
    }
}

PlateModel::PlateModel(int wells, uint32_t seed) : m_seed(seed)
{
    if (wells == 384) {
        m_rows = 16;
        m_columns = 24;
    } else if (wells == 1536) {
        m_rows = 32;
        m_columns = 48;
    }
    const int n = m_rows * m_columns;
    m_wells.resize(size_t(n));
    // The layout repeats in blocks of 96: a five-point standard series in
    // triplicate (A1-C5), three NTCs (D1-D3), three empty wells (D4-D6),
    // the rest unknowns. Reporters alternate by column pair.
    for (int w = 0; w < n; ++w) {
        const int row = w / m_columns, col = w % m_columns;
        const int r = row % 8, c = col % 12;
        WellPlan& plan = m_wells[size_t(w)];
        plan.reporter = (c / 2) % 2 == 0 ? kFAM : kVIC;
        plan.tm = 80.0 + 4.0 * Unit(seed ^ (uint64_t(w) << 20) ^ 0x7A);
        if (r < 3 && c < 5) {
            plan.role = WellRole::Standard;
            plan.quantity = std::pow(10.0, 5 - c);
        } else if (r == 3 && c < 3) {
            plan.role = WellRole::NTC;
        } else if (r == 3 && c < 6) {
            plan.role = WellRole::Empty;
        } else {
            plan.role = WellRole::Unknown;
            plan.quantity = std::pow(10.0, 1.0 + 4.0 * Unit(seed ^ (uint64_t(w) << 8)));
        }
        plan.ct = plan.quantity > 0.0 ? CtOfQuantity(plan.quantity) : 0.0;
    }
}

double PlateModel::CtOfQuantity(double quantity) { return 38.0 - 3.32 * std::log10(quantity); }

double PlateModel::Response(int dye, int filter)
{
    static const double kResponse[kDyes][4] = {
        {1.00, 0.35, 0.08, 0.02}, // FAM
        {0.15, 1.00, 0.30, 0.05}, // VIC
        {0.01, 0.05, 0.30, 1.00}, // ROX
    };
    if (dye < 0 || dye >= kDyes || filter < 0 || filter > 3)
        return 0.0;
    return kResponse[dye][filter];
}

double PlateModel::Curve(const WellPlan& plan, double ct, double cycle, double temperature) const
{
    if (plan.role == WellRole::Empty)
        return 0.0;
    double product = 0.0;
    if (ct > 0.0)
        product = kFmax / (1.0 + std::exp(-(cycle - ct - kShift) / kSlope));
    const double melt = 1.0 / (1.0 + std::exp((temperature - plan.tm) / kMeltWidth));
    return kF0 + product * melt;
}

double PlateModel::ReporterCurve(int well, double cycle, double temperature) const
{
    const WellPlan& plan = Well(well);
    return Curve(plan, plan.ct, cycle, temperature);
}

double PlateModel::SecondReporterCurve(int well, double cycle, double temperature) const
{
    const WellPlan& plan = Well(well);
    return plan.reporter2 < 0 ? 0.0 : Curve(plan, plan.ct2, cycle, temperature);
}

double PlateModel::Threshold() const { return kF0 + kFmax / (1.0 + std::exp(kShift / kSlope)); }

double PlateModel::Noise(int well, int dye, double cycle, double temperature) const
{
    // Two uniforms to one normal (Box-Muller), 0.2 % of the amount.
    const uint64_t key = (uint64_t(m_seed) << 32) ^ (uint64_t(well) << 12) ^ (uint64_t(dye) << 8) ^
                         (uint64_t(std::llround(cycle * 10.0)) << 40) ^ (uint64_t(std::llround(temperature * 100.0)) << 48);
    const double u1 = std::max(Unit(key), 1e-12), u2 = Unit(key ^ 0x5555);
    return 0.002 * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double PlateModel::Amount(int well, int dye, double cycle, double temperature) const
{
    const WellPlan& plan = Well(well);
    if (plan.role == WellRole::Empty)
        return 0.0;
    double amount = 0.0;
    if (dye == kROX)
        amount = 1.0;
    else if (dye == plan.reporter)
        amount = ReporterCurve(well, cycle, temperature);
    else if (dye == plan.reporter2)
        amount = SecondReporterCurve(well, cycle, temperature);
    return amount * (1.0 + Noise(well, dye, cycle, temperature));
}

double PlateModel::Signal(int well, int filter, double cycle, double temperature) const
{
    double sum = 0.0;
    for (int d = 0; d < kDyes; ++d)
        sum += Response(d, filter) * Amount(well, d, cycle, temperature);
    return sum;
}

} // namespace orvex::sim
