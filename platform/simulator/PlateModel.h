// The plate the simulated instrument shows: per well a role, a reporter dye
// and the passive reference, each dye's response in the four emission
// filters, and how much of each dye shines at a cycle and temperature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex::sim {

enum class WellRole { Standard, Unknown, NTC, Empty };
enum Dye { kFAM = 0, kVIC = 1, kROX = 2, kDyes = 3 };

// What the plate holds. Quantification: standards, NTCs and unknowns of one
// reporter a well. Genotypes: one marker of two alleles, X on VIC and Y on
// FAM, in both homozygous groups, heterozygotes and NTCs. PlusMinus: a
// target on FAM with an internal positive control on VIC.
enum class PlateLayout { Quantification, Genotypes, PlusMinus };

struct WellPlan {
    WellRole role = WellRole::Empty;
    double quantity = 0.0; // copies; 0 for NTC and empty wells
    int reporter = kFAM;
    double ct = 0.0;       // 0 when the well does not amplify
    double tm = 0.0;       // the target's melting temperature
    // A second reporter in the well (-1: none) and its Ct (0: it does not
    // amplify); the genotype and plus/minus plates have one in every well.
    int reporter2 = -1;
    double ct2 = 0.0;
    // The well's group on the genotype and plus/minus plates: "X", "Y",
    // "XY" or "NTC"; "+" (target and control up), "+ control failed"
    // (the target only: still positive), "-" (control only), "?" (neither:
    // the control failed), "NTC IPC+" (the control's blocked template:
    // control only) or "NTC" (neither). Empty otherwise.
    const char* group = "";
};

class PlateModel {
public:
    // 96, 384 or 1536 wells; any other count is laid out as 96.
    explicit PlateModel(int wells = 96, uint32_t seed = 20260101);
    // Any layout; the quantification one is the plate above.
    PlateModel(int wells, uint32_t seed, PlateLayout layout);

    PlateLayout Layout() const { return m_layout; }
    int Wells() const { return int(m_wells.size()); }
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    const WellPlan& Well(int well) const { return m_wells[size_t(well)]; }
    bool Amplifies(int well) const { return Well(well).ct > 0.0; }

    // The share of a dye's light that passes filter 0 to 3 (A to D); none
    // through position 4.
    static double Response(int dye, int filter);
    // A dye's amount in relative units: the reporter follows a sigmoid over
    // cycles and falls with a sigmoid around Tm over temperature; the
    // reference stays. Small noise from the seed, the same on every call.
    double Amount(int well, int dye, double cycle, double temperature) const;
    // The noise-free reporter amount; its threshold is crossed at Ct.
    double ReporterCurve(int well, double cycle, double temperature) const;
    // The same for the second reporter (0 for a well without one).
    double SecondReporterCurve(int well, double cycle, double temperature) const;
    double Threshold() const;
    // Sum over the well's dyes of response x amount.
    double Signal(int well, int filter, double cycle, double temperature) const;

    static constexpr double kF0 = 0.2, kFmax = 1.6, kShift = 4.0, kSlope = 1.6, kMeltWidth = 0.8;
    // Ct of a standard: the tenfold slope -3.32 from 38.0 at one copy.
    static double CtOfQuantity(double quantity);

private:
    double Noise(int well, int dye, double cycle, double temperature) const;
    double Curve(const WellPlan& plan, double ct, double cycle, double temperature) const;
    void LayGenotypes();
    void LayPlusMinus();

    PlateLayout m_layout = PlateLayout::Quantification;
    int m_rows = 8, m_columns = 12;
    uint32_t m_seed;
    std::vector<WellPlan> m_wells;
};

} // namespace orvex::sim
