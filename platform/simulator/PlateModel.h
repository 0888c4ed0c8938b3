// The plate the simulated instrument shows: per well a role, a reporter dye
// and the passive reference, each dye's response in the four emission
// filters, and how much of each dye shines at a cycle and temperature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::sim {

enum class WellRole { Standard, Unknown, NTC, Empty };
// Every dye of the system dye list, each with its own spectrum; kDyes also
// stands for water (no dye).
enum Dye { kFAM = 0, kVIC = 1, kROX = 2, kTAMRA = 3, kSYBR = 4, kJOE = 5, kNED = 6, kDyes = 7 };
// The dye's name as the dye list spells it ("" for none).
const char* DyeName(int dye);
// The dye of a name, any case; -1 for a name that is none of them.
int DyeByName(const std::string& name);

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
    // Dyes that shine without amplifying: a fluorescent quencher of either
    // reporter's probe (-1: none) and the passive reference (-1: none).
    int quencher = -1, quencher2 = -1;
    int reference = kROX;
    // The well's group on the genotype and plus/minus plates: "X", "Y",
    // "XY" or "NTC"; "+" (target and control up), "+ control failed"
    // (the target only: still positive), "-" (control only), "?" (no
    // control dye: its reagents missing), "NTC IPC+" (the control's blocked
    // template:
    // control only) or "NTC" (neither). Empty otherwise.
    const char* group = "";
};

// What a run document says of a well, for the plate that follows it; every
// field left as it is gives no hint, and the layout's plan stands for it.
struct WellHint {
    bool empty = false;       // no detector at all: the well is dark
    int role = -1;            // a WellRole the slot's task names; -1 none
    double quantity = 0.0;    // a standard's quantity; 0 none
    int reporter = -1, quencher = -1;   // the first detector's dyes
    int reporter2 = -1, quencher2 = -1; // the second's (allele, control)
    int reference = -2;       // the passive reference: -2 no hint, -1 none
    int control = -1;         // plus/minus: 1 the control slot is "IPC+" (its
                              // blocked template amplifies), 0 "IPC", -1 none
    uint32_t target = 0;      // the first detector's name, hashed (0 none):
                              // one target melts at one temperature
    // The second detector's task as a WellRole when it is no control (-1:
    // none, or the well's own), and a standard's quantity of it (0 none).
    int role2 = -1;
    double quantity2 = 0.0;
    // The sample's name and task, hashed (0: no name): replicates, the
    // wells of one sample and task, hold one amount of template.
    uint32_t sample = 0;
};

class PlateModel {
public:
    // 96, 384 or 1536 wells; any other count is laid out as 96.
    explicit PlateModel(int wells = 96, uint32_t seed = 20260101);
    // Any layout; the quantification one is the plate above.
    PlateModel(int wells, uint32_t seed, PlateLayout layout);
    // The layout's plan with a run document's setup over it (one hint per
    // well, in well order; missing ones give none): NTCs flat, standards at
    // their quantities on one curve of kDocumentEfficiency with a small
    // spread, unknowns inside the standards' range, empty wells dark, the
    // detectors' dyes and the passive reference, one melting temperature a
    // target.
    PlateModel(int wells, uint32_t seed, PlateLayout layout, const std::vector<WellHint>& hints);
    // The spread of a document's Cts about their curve; no well strays more
    // than twice this from it, so that replicates stay within a few tenths
    // of a cycle of each other.
    static constexpr double kDocumentEfficiency = 0.95, kDocumentCtSpread = 0.12;
    // An internal control's Ct: the same template in every well that has it.
    static constexpr double kDocumentControlCt = 27.0;
    // Ct of a document's standard or unknown before its spread.
    static double DocumentCt(double quantity);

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

    // A fluorescent quencher's amount: it shines whatever the cycle.
    static constexpr double kQuencherAmount = 0.6;
    static constexpr double kF0 = 0.2, kFmax = 1.6, kShift = 4.0, kSlope = 1.6, kMeltWidth = 0.8;
    // Ct of a standard: the tenfold slope -3.32 from 38.0 at one copy.
    static double CtOfQuantity(double quantity);

    // A pure dye calibration plate: every well one unit of the dye alone,
    // no reference and no noise, as the recorded PureDye files hold it.
    static PlateModel PureDyePlate(int dye, int wells = 96);
    // A fault on such a plate: the well holds another dye, or water
    // (kDyes). Ignored on an assay plate.
    void SetWellDye(int well, int dye);
    // The well's dye on a pure dye plate (kDyes for water); -1 on an
    // assay plate.
    int PureDye(int well) const;

private:
    double Noise(int well, int dye, double cycle, double temperature) const;
    double Curve(const WellPlan& plan, double ct, double cycle, double temperature) const;
    void LayGenotypes();
    void LayPlusMinus();
    void ApplyHints(const std::vector<WellHint>& hints);
    double Spread(uint64_t key) const;

    PlateLayout m_layout = PlateLayout::Quantification;
    int m_rows = 8, m_columns = 12;
    uint32_t m_seed;
    std::vector<WellPlan> m_wells;
    std::vector<int> m_pureDye; // empty on an assay plate
};

} // namespace orvex::sim
