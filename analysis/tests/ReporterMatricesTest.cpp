/*
 * Stores made-up dye curves in a test document, has the engine build each well's Rn and delta Rn
 * matrices from them, and compares the stored rows with references worked out here by separate
 * arithmetic. StoreDyes puts curves in a well, Build prepares the analysis and builds, and Stored,
 * Row and Dye read back what the engine left. Registry values, detector settings and dyes have to
 * be in place before Build. Results stay in the document between builds, so several tests build
 * twice to see what is replaced, removed or smoothed again.
 */
#include "AnalysisSettings.h"
#include "Baselib.h"
#include "EngineFixtures.h"
#include "KVRAnalysisManager.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using kxtest::EngineTestHost;
using kxtest::TestDocument;

namespace reporter_matrices_test {

using Curve = std::vector<float>;
constexpr int kFrames = 40;

using kxtest::SetMachineDWORD;

Curve Make(int n, float (*f)(int))
{
    Curve c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        c[size_t(i)] = f(i);
    return c;
}

Curve Reporter() { return Make(kFrames, [](int i) { return float(5 + std::sin(i * 0.9) + 0.01 * i * i); }); }
// Stays between 1.5 and 2.5, clear of the 0 and 1 for which Divide leaves the reporter undivided.
Curve Passive() { return Make(kFrames, [](int i) { return float(2 + 0.5 * std::cos(i * 0.7)); }); }
Curve Quencher() { return Make(kFrames, [](int i) { return float(3 + ((i * 7) % 5)); }); }

// Independent references: weights over the window, the ends kept.
Curve Weighted(const Curve& in, const std::vector<double>& weights)
{
    // Width 5 gives h = 2: of 40 values, indices 2 to 37 are computed and 0, 1, 38 and 39 stay as
    // they came. The weights must not be empty, since even with h = 0 the loop reads weights[0].
    const int h = int(weights.size()) / 2;
    Curve out = in;
    for (int m = h; m < int(in.size()) - h; ++m) {
        // Sums are taken from in, not out, so a value already smoothed never feeds its neighbours.
        double s = 0;
        for (int j = -h; j <= h; ++j)
            s += in[size_t(m + j)] * weights[size_t(j + h)];
        out[size_t(m)] = float(s);
    }
    return out;
}

// For 5, 7, 4 the middle value becomes 0.3 * 5 + 0.4 * 7 + 0.3 * 4 = 5.5.
Curve Average3(const Curve& in) { return Weighted(in, {0.3, 0.4, 0.3}); }

Curve Divide(const Curve& r, const Curve& p)
{
    Curve out(r.size());
    // A passive value of 0 or 1 leaves the reporter value as it is. The passive curve must be at
    // least as long as the reporter.
    for (size_t i = 0; i < r.size(); ++i)
        out[i] = (p[i] != 0 && p[i] != 1) ? r[i] / p[i] : r[i];
    return out;
}

Curve Row(IKXClippedMatrix* m, const char* name)
{
    float* v = m ? m->GetClippedValuesByProbeName(name) : nullptr;
    return v ? Curve(v, v + m->GetCycleCount()) : Curve();
}

// The stored rows have one column more than the cycles: it reads 0.
float PastLastCycle(IKXClippedMatrix* m, const char* name)
{
    float* v = m ? m->GetClippedValuesByProbeName(name) : nullptr;
    return v ? v[m->GetCycleCount()] : -1.0f;
}

void ExpectNear(const Curve& actual, const Curve& expected, float tolerance = 1e-4f)
{
    ASSERT_EQ(actual.size(), expected.size());
    // The tolerance is absolute up to 1 and relative above: an expected 20 allows 0.002. A
    // tolerance of 0 asks for equal values.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i]))) << "value " << i;
}

class ReporterMatricesTest : public orvex::testing::TempRootTest {
protected:
    ReporterMatricesTest() : host(&doc.Manager())
    {
        doc.SetWells({1, 2, 3});
        for (int f = 0; f < kFrames; ++f)
            for (int w = 1; w <= 3; ++w)
                doc.SetReading(f, w, {100, 100, 100, 100});
        host.AddDetector("FAM", "FAM", "TAMRA");
        host.AddDetector("VIC", "VIC", "TAMRA");
        host.AddDetector("NED", "NED");
        host.Assign(1, 0, "FAM");
        host.Assign(1, 1, "VIC");
        // With the run unfinished, the baseline falls back to cycles 1 to 3. Tests that set
        // windows of their own switch this to 1.
        host.runFinished = 0;
        doc.Manager().SetPassiveReference("ROX");
    }

    // The well's multicomponent matrix, frames by dyes.
    void StoreDyes(int well, const std::map<std::string, Curve>& dyes)
    {
        auto* m = new CMatrix(kFrames, long(dyes.size()));
        CStringArray names;
        long col = 1;
        for (const auto& [name, curve] : dyes) {
            names.push_back(name);
            for (int f = 0; f < kFrames; ++f)
                m->SetAt(f + 1, col, curve[size_t(f)]);
            ++col;
        }
        IKXMCMatrix* old = nullptr;
        if (doc.Manager().GetMCDataAt(nullptr, old, well))
            delete old;
        doc.Manager().SetMCDataAt(nullptr, new CKXMCMatrix(m, names), well);
    }

    void StoreStandardDyes(int well = 1)
    {
        StoreDyes(well, {{"FAM", Reporter()}, {"VIC", Quencher()}, {"ROX", Passive()}, {"TAMRA", Quencher()}});
    }

    IKXClippedMatrix* Stored(int well, bool second)
    {
        // Stays null when the well has no such matrix. A later build may replace or remove the
        // matrix, so it is fetched again after each one.
        IKXClippedMatrix* m = nullptr;
        doc.Manager().GetReporterAt(nullptr, m, well, second);
        return m;
    }

    Curve Dye(int well, const char* name)
    {
        IKXMCMatrix* mc = nullptr;
        doc.Manager().GetMCDataAt(nullptr, mc, well);
        float* v = mc ? mc->GetDyeValues(name) : nullptr;
        return v ? Curve(v, v + kFrames) : Curve();
    }

    CAnalysisSettings* Settings(const char* detector)
    {
        // The pointer leads to the document's live settings: a window written through it is what
        // the next build uses.
        CAnalysisSettings* s = nullptr;
        doc.Manager().GetAnalysisSettingsDetectorMap(nullptr)->LookupSettings(detector, s);
        return s;
    }

    void Build()
    {
        engine.PrepareAnalysis(nullptr);
        // Id 0 is expected even when a detector's baseline correction fails; such a failure shows
        // only in the missing delta Rn row.
        EXPECT_EQ(kxtest::Id(engine.BuildReporterMatrices(nullptr, true)), 0);
    }

    // The order matters: host takes the document's manager and engine takes the host, so each is
    // built after what it points to and destroyed before it.
    TestDocument doc;
    EngineTestHost host;
    KVRAnalysisManager engine{&host};
};

TEST_F(ReporterMatricesTest, RnIsTheReporterOverThePassiveDyeAndDeltaRnItsFallbackDuringARun)
{
    Curve passive = Passive();
    // Cycles 5 and 6 get the two passive values that must not divide, so Rn there equals the
    // reporter.
    passive[4] = 1.0f;
    passive[5] = 0.0f;
    StoreDyes(1, {{"FAM", Reporter()}, {"VIC", Quencher()}, {"ROX", passive}});
    Build();

    IKXClippedMatrix* rn = Stored(1, false);
    ASSERT_NE(rn, nullptr);
    EXPECT_EQ(rn->GetDetectorCount(), 2);
    EXPECT_EQ(rn->GetCycleCount(), kFrames);
    EXPECT_EQ(rn->GetDetectorName(0), "FAM");
    EXPECT_EQ(rn->GetDetectorName(1), "VIC");
    const Curve fam = Divide(Reporter(), passive);
    ExpectNear(Row(rn, "FAM"), fam);
    EXPECT_FLOAT_EQ(Row(rn, "FAM")[4], Reporter()[4]);
    EXPECT_FLOAT_EQ(Row(rn, "FAM")[5], Reporter()[5]);
    ExpectNear(Row(rn, "VIC"), Divide(Quencher(), passive));

    IKXClippedMatrix* delta = Stored(1, true);
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->GetDetectorCount(), 2);
    // Cycles 1 to 3 are indices 0 to 2. Their mean is one constant taken off the whole curve, not
    // only off the window.
    const float mean = (fam[0] + fam[1] + fam[2]) / 3;
    Curve expected = fam;
    for (float& v : expected)
        v -= mean;
    ExpectNear(Row(delta, "FAM"), expected);
    for (const char* d : {"FAM", "VIC"}) {
        uint16_t start = 0, end = 0;
        ASSERT_TRUE(Settings(d)->GetWellBaseline(0, start, end)) << d;
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 3);
    }
    // Wells without a multicomponent matrix get nothing.
    EXPECT_EQ(Stored(2, false), nullptr);
}

TEST_F(ReporterMatricesTest, WithoutBaselineCorrectionOnlyRnIsStored)
{
    StoreStandardDyes();
    engine.PrepareAnalysis(nullptr);
    engine.BuildReporterMatrices(nullptr, false);
    EXPECT_NE(Stored(1, false), nullptr);
    EXPECT_EQ(Stored(1, true), nullptr);
}

TEST_F(ReporterMatricesTest, SmoothingMethods)
{
    // These are the least-squares quadratic weights for 5 and 7 points. Each set adds up to 1 (-3
    // + 12 + 17 + 12 - 3 = 35), so a flat curve stays as it is.
    const std::vector<double> five = {-3 / 35.0, 12 / 35.0, 17 / 35.0, 12 / 35.0, -3 / 35.0};
    const std::vector<double> seven = {-2 / 21.0, 3 / 21.0, 6 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0};
    // Methods 2 and 3 average three points whatever the width, so they carry no weights. Methods
    // 0, 1 and 9 must leave Rn unsmoothed, and their weights go unused. At width 3 a quadratic
    // passes through all three points, so the middle one is unchanged: weights 0, 1, 0.
    const struct {
        DWORD method;
        DWORD width;
        std::vector<double> weights;
    } cases[] = {
        {0, 5, five}, {1, 5, five}, {2, 5, {}},     {3, 5, {}},     {4, 5, five}, {4, 7, seven},
        {5, 5, five}, {6, 5, five}, {6, 7, seven}, {4, 3, {0, 1, 0}}, {9, 5, five},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " width " << c.width);
        SetMachineDWORD("Smooth Method", c.method);
        SetMachineDWORD("Smooth Width 1", c.width);
        // Stored afresh for each case, or dyes smoothed by the case before would be the input.
        StoreStandardDyes();
        Build();
        const Curve r = Reporter(), p = Passive();
        const auto sg = [&](const Curve& x) { return Weighted(x, c.weights); };
        Curve expected;
        switch (c.method) {
        case 2: expected = Average3(Divide(r, p)); break;
        case 3: expected = Divide(Average3(r), Average3(p)); break;
        case 4: expected = Divide(sg(r), sg(p)); break;
        case 5: expected = Divide(r, sg(p)); break;
        case 6: expected = sg(Divide(r, p)); break;
        default: expected = Divide(r, p); break;
        }
        ExpectNear(Row(Stored(1, false), "FAM"), expected);
        // Methods 3 and 4 smooth the multicomponent rows themselves.
        if (c.method == 4)
            ExpectNear(Dye(1, "FAM"), sg(r));
        else if (c.method == 3)
            ExpectNear(Dye(1, "FAM"), Average3(r));
        else
            ExpectNear(Dye(1, "FAM"), r, 0);
    }
}

TEST_F(ReporterMatricesTest, RefusedWidthsSmoothNothing)
{
    SetMachineDWORD("Smooth Method", 6);
    // 0 and 1 span no neighbours, 2, 16 and 1000 have no middle point, and 0xFFFFFFFF reads as -1
    // in a signed 32-bit integer.
    for (DWORD width : {0u, 1u, 2u, 16u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(width);
        SetMachineDWORD("Smooth Width 1", width);
        StoreStandardDyes();
        Build();
        ExpectNear(Row(Stored(1, false), "FAM"), Divide(Reporter(), Passive()));
    }
    // An order not below the width.
    SetMachineDWORD("Smooth Width 1", 5);
    // Width 5 is accepted with the default order, so here the order alone is refused: a polynomial
    // of order 5 has six coefficients, more than five points can fix.
    SetMachineDWORD("Smooth Order", 5);
    StoreStandardDyes();
    Build();
    ExpectNear(Row(Stored(1, false), "FAM"), Divide(Reporter(), Passive()));
}

TEST_F(ReporterMatricesTest, TwoRunsSmoothTheDyesTwiceAndASharedQuencherOnce)
{
    SetMachineDWORD("Smooth Method", 3);
    StoreStandardDyes();
    Build();
    // FAM and VIC share TAMRA: smoothed once in the well.
    ExpectNear(Dye(1, "TAMRA"), Average3(Quencher()));
    // The dyes are not stored again, so this build starts from rows the first one already
    // averaged.
    Build();
    ExpectNear(Dye(1, "FAM"), Average3(Average3(Reporter())));
    ExpectNear(Dye(1, "TAMRA"), Average3(Average3(Quencher())));
}

TEST_F(ReporterMatricesTest, AFailedCorrectionKeepsDeltaRnOfTheOtherDetectorsOnly)
{
    host.runFinished = 1;
    StoreStandardDyes();
    // FAM's window lies past the 40 cycles, VIC's is a good one.
    Settings("FAM")->m_BaselineStart = 30;
    Settings("FAM")->m_BaselineEnd = 50;
    Settings("VIC")->m_BaselineStart = 3;
    Settings("VIC")->m_BaselineEnd = 15;
    Build();
    EXPECT_EQ(Stored(1, false)->GetDetectorCount(), 2);
    IKXClippedMatrix* delta = Stored(1, true);
    ASSERT_NE(delta, nullptr);
    // FAM's row is left out rather than zeroed, so VIC moves up to row 0: rows of delta Rn and Rn
    // do not share indices.
    EXPECT_EQ(delta->GetDetectorCount(), 1);
    EXPECT_EQ(delta->GetDetectorName(0), "VIC");
    EXPECT_TRUE(Row(delta, "FAM").empty());
    // A straight line through cycles 3 to 15 is gone from VIC's curve.
    const Curve vic = Row(delta, "VIC");
    // The residuals of a least-squares line add up to 0 over the cycles it was fitted to.
    double sum = 0;
    for (int c = 3; c <= 15; ++c)
        sum += vic[size_t(c - 1)];
    EXPECT_NEAR(sum, 0, 1e-3);
    EXPECT_EQ(PastLastCycle(delta, "VIC"), 0.0f);

    // Both failing: Rn only.
    Settings("VIC")->m_BaselineEnd = 60;
    Build();
    EXPECT_NE(Stored(1, false), nullptr);
    EXPECT_EQ(Stored(1, true), nullptr);
}

TEST_F(ReporterMatricesTest, UnknownDetectorsAndMissingDyesGiveZeroRows)
{
    host.Assign(2, 0, "NED");    // its reporter has no multicomponent row
    host.Assign(2, 1, "GHOST");  // the host does not know it
    host.Assign(2, 2, "FAM");
    StoreStandardDyes(1);
    StoreStandardDyes(2);
    Build();
    IKXClippedMatrix* rn = Stored(2, false);
    ASSERT_NE(rn, nullptr);
    ASSERT_EQ(rn->GetDetectorCount(), 3);
    EXPECT_EQ(Row(rn, "NED"), Curve(kFrames, 0.0f));
    EXPECT_EQ(Row(rn, "GHOST"), Curve(kFrames, 0.0f));
    // GHOST did not borrow NED's or anyone's dyes.
    ExpectNear(Row(rn, "FAM"), Divide(Reporter(), Passive()));
    for (const char* name : {"NED", "GHOST", "FAM"})
        EXPECT_EQ(PastLastCycle(rn, name), 0.0f) << name;
}

TEST_F(ReporterMatricesTest, ShortMulticomponentRowsLeaveTheRestOfRnAtZero)
{
    auto* m = new CMatrix(10, 1);
    for (int f = 1; f <= 10; ++f)
        m->SetAt(f, 1, 4.0f);
    doc.Manager().SetMCDataAt(nullptr, new CKXMCMatrix(m, {"FAM"}), 1);
    doc.Manager().SetPassiveReference("");
    Build();
    const Curve fam = Row(Stored(1, false), "FAM");
    ASSERT_EQ(fam.size(), size_t(kFrames));
    EXPECT_EQ(fam[9], 4.0f);
    for (size_t i = 10; i < fam.size(); ++i)
        EXPECT_EQ(fam[i], 0.0f) << "value " << i;
}

TEST_F(ReporterMatricesTest, SkippedWellsLoseTheirOldMatrices)
{
    StoreStandardDyes(1);
    Build();
    ASSERT_NE(Stored(1, false), nullptr);
    host.plate.wells[1].omitted = 1;
    Build();
    EXPECT_EQ(Stored(1, false), nullptr);
    EXPECT_EQ(Stored(1, true), nullptr);

    host.plate.wells[1].omitted = 0;
    // The build before left nothing stored, so this part shows that a well with no detector in use
    // gets no new matrix.
    host.plate.wells[1].detectorUse[0] = 0;
    host.plate.wells[1].detectorUse[1] = 0;
    Build();
    EXPECT_EQ(Stored(1, false), nullptr);
}

TEST_F(ReporterMatricesTest, WithoutAPassiveDyeRnIsTheReporter)
{
    doc.Manager().SetPassiveReference("");
    StoreStandardDyes();
    Build();
    ExpectNear(Row(Stored(1, false), "FAM"), Reporter(), 0);
}

TEST_F(ReporterMatricesTest, CtsFollowTheDeltaRnThatWasKept)
{
    host.runFinished = 1;
    Curve famRise(kFrames, 1.0f), vicRise(kFrames, 1.0f);
    // Both curves are 1 through cycle 24 and then climb by 1 a cycle: 2 at cycle 25, 17 at cycle
    // 40.
    for (int i = 24; i < kFrames; ++i)
        famRise[size_t(i)] = vicRise[size_t(i)] = 1.0f + float(i - 23);
    StoreDyes(1, {{"FAM", famRise}, {"VIC", vicRise}});
    Settings("FAM")->m_BaselineEnd = 50; // outside the curve: no delta Rn
    doc.Manager().SetPassiveReference("");
    Build();
    engine.CallCts(nullptr);
    EXPECT_FLOAT_EQ(doc.Manager().GetCtAt(nullptr, "FAM", 0), kNoCt);
    // Delta Rn is 0 at cycle 24 and 1 at cycle 25, and the straight line between them reaches 0.2
    // at 24.2.
    EXPECT_NEAR(doc.Manager().GetCtAt(nullptr, "VIC", 0), 24.2f, 1e-4);
}

} // namespace reporter_matrices_test
