// The plate model over a run document's setup: every hint changes what the
// well shows, and a well without one keeps the plan.
#include "PlateModel.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace orvex::sim;

constexpr int kWells = 96;

TEST(DocumentPlateModel, EachHintChangesItsWellAndNothingElse)
{
    const PlateModel plan(kWells);
    std::vector<WellHint> hints(kWells);
    // A1 (a standard in the plan) as an NTC; D4 (empty) a standard of 10^6;
    // E1 an empty well; B1 a FAM/TAMRA probe without its passive reference.
    hints[0].role = int(WellRole::NTC);
    hints[3 * 12 + 3].role = int(WellRole::Standard);
    hints[3 * 12 + 3].quantity = 1e6;
    hints[4 * 12].empty = true;
    hints[12].reporter = kFAM;
    hints[12].quencher = kTAMRA;
    hints[12].reference = -1;
    const PlateModel doc(kWells, 20260101u, PlateLayout::Quantification, hints);

    EXPECT_EQ(doc.Well(0).role, WellRole::NTC);
    EXPECT_FALSE(doc.Amplifies(0));
    EXPECT_NEAR(doc.ReporterCurve(0, 40, 60), PlateModel::kF0, 1e-9) << "an NTC stays flat";

    const WellPlan& standard = doc.Well(3 * 12 + 3);
    EXPECT_EQ(standard.role, WellRole::Standard);
    EXPECT_NEAR(standard.ct, PlateModel::DocumentCt(1e6), 4 * PlateModel::kDocumentCtSpread);

    for (int d = 0; d < kDyes; ++d)
        EXPECT_EQ(doc.Amount(4 * 12, d, 40, 60), 0.0) << DyeName(d) << " in an empty well";

    EXPECT_GT(doc.Amount(12, kTAMRA, 1, 60), 0.0);
    EXPECT_EQ(doc.Amount(12, kROX, 1, 60), 0.0);

    // A well without a hint is the plan's, to the last bit.
    for (int w : {2, 30, 50, 95})
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(doc.Signal(w, f, 25, 60), plan.Signal(w, f, 25, 60)) << w;
}

TEST(DocumentPlateModel, StandardsMakeABelievableCurveAndUnknownsFallInsideIt)
{
    std::vector<WellHint> hints(kWells);
    for (int w = 0; w < kWells; ++w) {
        hints[size_t(w)].reporter = kVIC;
        hints[size_t(w)].role = int(WellRole::Unknown);
    }
    for (int c = 0; c < 5; ++c)
        for (int r = 5; r < 8; ++r) {
            hints[size_t(r * 12 + c)].role = int(WellRole::Standard);
            hints[size_t(r * 12 + c)].quantity = std::pow(10.0, 2 + c);
        }
    const PlateModel doc(kWells, 7u, PlateLayout::Quantification, hints);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, n = 0;
    for (int w = 0; w < kWells; ++w) {
        const WellPlan& p = doc.Well(w);
        EXPECT_EQ(p.reporter, kVIC);
        if (p.role == WellRole::Standard) {
            const double x = std::log10(p.quantity);
            sx += x, sy += p.ct, sxx += x * x, sxy += x * p.ct, syy += p.ct * p.ct, n += 1;
        } else {
            ASSERT_EQ(p.role, WellRole::Unknown);
            EXPECT_GE(p.quantity, 100.0);
            EXPECT_LE(p.quantity, 1e6);
        }
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GE(slope, -3.6);
    EXPECT_LE(slope, -3.1);
    EXPECT_GE(r * r, 0.98);
}

TEST(DocumentPlateModel, OneTargetMeltsAtOneTemperature)
{
    // Four targets of 24 wells each.
    std::vector<WellHint> hints(kWells);
    for (int w = 0; w < kWells; ++w) {
        hints[size_t(w)].role = int(WellRole::Unknown);
        hints[size_t(w)].target = 1000u + uint32_t(w / 24) * 7919u;
    }
    const PlateModel doc(kWells, 7u, PlateLayout::Quantification, hints);
    double lowest = 1e9, highest = -1e9;
    for (int t = 0; t < 4; ++t) {
        const double tm = doc.Well(t * 24).tm;
        for (int w = t * 24; w < t * 24 + 24; ++w)
            EXPECT_NEAR(doc.Well(w).tm, tm, 1.0) << w;
        lowest = std::min(lowest, tm);
        highest = std::max(highest, tm);
    }
    EXPECT_GT(highest - lowest, 1.0) << "the targets melt apart";
}

// Each dye has its own spectrum, and a well's dyes are unmixed back from
// its four filter readings: the reporter, a fluorescent quencher and the
// passive reference of every detector the libraries can make.
TEST(DocumentPlateModel, EveryDyeUnmixesBackFromTheFilters)
{
    for (int d = 0; d < kDyes; ++d) {
        EXPECT_STRNE(DyeName(d), "");
        EXPECT_EQ(DyeByName(DyeName(d)), d);
    }
    EXPECT_EQ(DyeByName("tamra"), kTAMRA);
    EXPECT_EQ(DyeByName("(none)"), -1);
    for (int reporter = 0; reporter < kDyes; ++reporter)
        for (int quencher : {-1, int(kTAMRA)}) {
            if (reporter == kROX || reporter == quencher)
                continue;
            SCOPED_TRACE(std::string(DyeName(reporter)) + "/" + (quencher < 0 ? "none" : DyeName(quencher)));
            std::vector<WellHint> hints(kWells);
            hints[0].role = int(WellRole::Unknown);
            hints[0].reporter = reporter;
            hints[0].quencher = quencher;
            hints[0].reference = kROX;
            const PlateModel doc(kWells, 3u, PlateLayout::Quantification, hints);
            std::vector<int> dyes = {reporter, int(kROX)};
            if (quencher >= 0)
                dyes.push_back(quencher);
            Eigen::MatrixXd spectra(4, Eigen::Index(dyes.size()));
            Eigen::VectorXd reading(4);
            for (int f = 0; f < 4; ++f) {
                reading(f) = doc.Signal(0, f, 40, 60);
                for (size_t i = 0; i < dyes.size(); ++i)
                    spectra(f, Eigen::Index(i)) = PlateModel::Response(dyes[i], f);
            }
            const Eigen::VectorXd amounts = spectra.colPivHouseholderQr().solve(reading);
            for (size_t i = 0; i < dyes.size(); ++i)
                EXPECT_NEAR(amounts(Eigen::Index(i)), doc.Amount(0, dyes[i], 40, 60), 1e-6) << DyeName(dyes[i]);
            // Well apart: no dye of the well looks like a mix of the others.
            const Eigen::JacobiSVD<Eigen::MatrixXd> svd(spectra);
            EXPECT_LT(svd.singularValues()(0) / svd.singularValues()(svd.singularValues().size() - 1), 20.0);
        }
}

} // namespace
