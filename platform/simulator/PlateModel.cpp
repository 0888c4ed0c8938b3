#include "PlateModel.h"

#include <algorithm>
#include <cctype>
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

// A normal deviate of unit spread from a key.
double Normal(uint64_t key)
{
    const double u1 = std::max(Unit(key), 1e-12), u2 = Unit(key ^ 0x5555);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

const char* const kDyeNames[kDyes] = {"FAM", "VIC", "ROX", "TAMRA", "SYBR", "JOE", "NED"};

} // namespace

const char* DyeName(int dye) { return dye >= 0 && dye < kDyes ? kDyeNames[dye] : ""; }

int DyeByName(const std::string& name)
{
    for (int d = 0; d < kDyes; ++d) {
        const std::string known = kDyeNames[d];
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                   std::toupper(static_cast<unsigned char>(b)); }))
            return d;
    }
    return -1;
}

double PlateModel::DocumentCt(double quantity)
{
    // The tenfold slope of the efficiency: -1 / log10(1 + E).
    return 38.0 - std::log10(std::max(quantity, 1e-3)) / std::log10(1.0 + kDocumentEfficiency);
}

PlateModel::PlateModel(int wells, uint32_t seed, PlateLayout layout, const std::vector<WellHint>& hints)
    : PlateModel(wells, seed, layout)
{
    ApplyHints(hints);
}

void PlateModel::ApplyHints(const std::vector<WellHint>& hints)
{
    // The standards' range, which the unknowns are drawn inside (a fifth of
    // a decade in from either end).
    double lowest = 0.0, highest = 0.0;
    for (const WellHint& h : hints)
        if (h.role == int(WellRole::Standard) && h.quantity > 0.0) {
            lowest = lowest == 0.0 ? h.quantity : std::min(lowest, h.quantity);
            highest = std::max(highest, h.quantity);
        }
    const bool standards = highest > 0.0;
    const double spanLow = standards ? std::log10(lowest) + (highest > lowest ? 0.2 : 0.0) : 1.0;
    const double spanHigh = standards ? std::log10(highest) - (highest > lowest ? 0.2 : 0.0) : 5.0;

    for (size_t w = 0; w < hints.size() && w < m_wells.size(); ++w) {
        const WellHint& h = hints[w];
        WellPlan& plan = m_wells[w];
        const uint64_t key = (uint64_t(m_seed) << 24) ^ (uint64_t(w) << 4);
        if (h.empty) {
            plan = WellPlan{};
            plan.role = WellRole::Empty;
            plan.reporter2 = -1;
            continue;
        }
        if (h.reporter >= 0)
            plan.reporter = h.reporter;
        if (h.quencher >= 0)
            plan.quencher = h.quencher;
        // The plan's plus/minus samples whose control reagents are missing
        // stay so: a control detector set up there tells its dye, not that
        // its reagents are in the well.
        const bool controlMissing =
            m_layout == PlateLayout::PlusMinus && plan.role == WellRole::Unknown && plan.reporter2 < 0;
        if (h.reporter2 >= 0 && !controlMissing)
            plan.reporter2 = h.reporter2;
        if (h.quencher2 >= 0 && !controlMissing)
            plan.quencher2 = h.quencher2;
        if (h.reference != -2)
            plan.reference = h.reference;
        if (h.target != 0)
            plan.tm = 78.0 + 6.0 * Unit(h.target) + 0.15 * Normal(key ^ 0x3E);
        const double spread = Spread(key ^ 0x91);
        // Where the amount of template is drawn from: the sample's, so that
        // its replicates share it, or the well's own for an unnamed one.
        const uint64_t amountKey = h.sample != 0 ? (uint64_t(m_seed) << 32) ^ (uint64_t(h.sample) << 1) : key;
        const auto drawnQuantity = [&](uint64_t salt) {
            return std::pow(10.0, spanLow + (spanHigh - spanLow) * Unit(amountKey ^ salt));
        };
        if (h.role == int(WellRole::NTC)) {
            plan.role = WellRole::NTC;
            plan.quantity = 0.0;
            plan.ct = 0.0;
            if (m_layout == PlateLayout::PlusMinus) {
                plan.ct2 = h.control == 1 ? 26.0 + 2.0 * Unit(key ^ 0x1C) : 0.0;
                plan.group = h.control == 1 ? "NTC IPC+" : "NTC";
            } else {
                plan.ct2 = 0.0;
                plan.group = m_layout == PlateLayout::Genotypes ? "NTC" : "";
            }
        } else if (h.role == int(WellRole::Standard) && h.quantity > 0.0 && m_layout == PlateLayout::Quantification) {
            plan.role = WellRole::Standard;
            plan.quantity = h.quantity;
            plan.ct = DocumentCt(h.quantity) + spread;
        } else if (h.role == int(WellRole::Unknown) || h.role == int(WellRole::Standard)) {
            if (m_layout == PlateLayout::Quantification) {
                if (standards || plan.role != WellRole::Unknown || h.sample != 0) {
                    plan.quantity = drawnQuantity(0x2B);
                    plan.ct = DocumentCt(plan.quantity) + spread;
                }
                plan.role = WellRole::Unknown;
            } else if (plan.role != WellRole::Unknown) {
                // A plan's NTC or empty well the document makes a sample:
                // it amplifies as the plan's samples do.
                plan.role = WellRole::Unknown;
                const double ct = 24.0 + 4.0 * Unit(key ^ 0x6E);
                if (m_layout == PlateLayout::Genotypes) {
                    plan.group = "XY";
                    plan.ct = plan.ct2 = ct + 1.0;
                } else {
                    plan.group = "+";
                    plan.ct = ct;
                    plan.ct2 = 26.0 + 2.0 * Unit(key ^ 0x1C);
                }
            }
        }
        if (m_layout == PlateLayout::Quantification && plan.reporter2 >= 0) {
            // The second detector of a quantification well (a second target,
            // an internal control) amplifies wherever its template is: an
            // internal control in every well with a template and, as "IPC+",
            // in the NTCs too; a second target as its own task says.
            const bool templateWell = plan.role == WellRole::Standard || plan.role == WellRole::Unknown;
            bool amplifies = false;
            if (h.control == 1)
                amplifies = true;
            else if (h.control == 0)
                amplifies = templateWell;
            else if (h.role2 == int(WellRole::Standard) || h.role2 == int(WellRole::Unknown))
                amplifies = true;
            else if (h.role2 < 0)
                amplifies = templateWell;
            const double spread2 = Spread(key ^ 0xC2);
            if (!amplifies)
                plan.ct2 = 0.0;
            else if (h.control >= 0)
                plan.ct2 = kDocumentControlCt + spread2;
            else if (h.role2 == int(WellRole::Standard) && h.quantity2 > 0.0)
                plan.ct2 = DocumentCt(h.quantity2) + spread2;
            else
                plan.ct2 = DocumentCt(drawnQuantity(0x4D)) + spread2;
        }
        if (m_layout == PlateLayout::PlusMinus && h.control == -1 && h.reporter2 < 0 && h.reporter >= 0) {
            // No control detector in the well: nothing of it shines.
            plan.reporter2 = -1;
            plan.ct2 = 0.0;
        }
    }
}

double PlateModel::Spread(uint64_t key) const { return kDocumentCtSpread * std::clamp(Normal(key), -2.0, 2.0); }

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
    // negatives; H1-H6 negatives without the control (undetermined),
    // H7-H12 positives whose control did not amplify (still positive).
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
            // The control's reagents missing: no control dye at all, so the
            // control reads below its NTCs' threshold whatever the noise.
            plan.group = "?";
            plan.reporter2 = -1;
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
        {0.03, 0.25, 1.00, 0.40}, // TAMRA
        {0.90, 0.50, 0.14, 0.04}, // SYBR
        {0.45, 1.00, 0.20, 0.04}, // JOE
        {0.05, 0.50, 1.00, 0.18}, // NED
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
    if (!m_pureDye.empty())
        return dye == PureDye(well) ? 1.0 : 0.0;
    const WellPlan& plan = Well(well);
    if (plan.role == WellRole::Empty)
        return 0.0;
    double amount = 0.0;
    if (dye == plan.reference)
        amount = 1.0;
    else if (dye == plan.reporter)
        amount = ReporterCurve(well, cycle, temperature);
    else if (dye == plan.reporter2)
        amount = SecondReporterCurve(well, cycle, temperature);
    else if (dye == plan.quencher || dye == plan.quencher2)
        amount = kQuencherAmount;
    return amount * (1.0 + Noise(well, dye, cycle, temperature));
}

PlateModel PlateModel::PureDyePlate(int dye, int wells)
{
    PlateModel plate(wells);
    plate.m_pureDye.assign(plate.m_wells.size(), kDyes);
    for (int w = 0; w < plate.Wells(); ++w)
        plate.SetWellDye(w, dye);
    return plate;
}

void PlateModel::SetWellDye(int well, int dye)
{
    if (m_pureDye.empty() || well < 0 || well >= Wells())
        return;
    const bool water = dye < 0 || dye >= kDyes;
    m_pureDye[size_t(well)] = water ? kDyes : dye;
    WellPlan& plan = m_wells[size_t(well)];
    plan = WellPlan{};
    plan.role = water ? WellRole::Empty : WellRole::Unknown;
    plan.reporter = water ? kFAM : dye;
}

int PlateModel::PureDye(int well) const { return m_pureDye.empty() ? -1 : m_pureDye[size_t(well)]; }

double PlateModel::Signal(int well, int filter, double cycle, double temperature) const
{
    double sum = 0.0;
    for (int d = 0; d < kDyes; ++d)
        sum += Response(d, filter) * Amount(well, d, cycle, temperature);
    return sum;
}

} // namespace orvex::sim
