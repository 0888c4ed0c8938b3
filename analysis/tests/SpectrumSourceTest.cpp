// The engine unmixes the spectra the document gives: a background
// calibration document's corrected readings, an ordinary document's readings
// as they lie. It finds the document's correction once per analysis, so an
// analysis must still unmix exactly what LoadSpectrum gives, and what one
// engine keeps between analyses must follow the document's correction.
#include "DocumentQueries.h"
#include "EngineFixtures.h"
#include "KVRAnalysisManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using kxtest::EngineTestHost;
using kxtest::TestDocument;

namespace spectrum_source_test {

constexpr int kWells = 3;

// Spectra over the four filters of up to five dyes (more dyes than filters
// take the minimum-norm inverse).
const struct {
    const char* name;
    std::array<float, 4> values;
} kDyes[] = {
    {"FAM", {100, 400, 1000, 200}}, {"VIC", {50, 900, 300, 100}}, {"TAMRA", {300, 300, 600, 900}},
    {"ROX", {800, 200, 50, 20}},    {"CY5", {10, 20, 40, 700}},
};

// A background reading as the instrument stores it: per filter three
// exposures (values 0 to 11) and their counts scaled to the virtual
// exposure 16 (12 to 23), on lines that are not exact, so that the
// correction's fit has residuals; the raw filter readings (24 to 27) are
// what an uncorrected document would unmix.
std::array<uint16_t, 32> BackgroundSpectrum(int frame, int well)
{
    std::array<uint16_t, 32> v{};
    for (int k = 0; k < 4; ++k) {
        const double intercept = 40.0 + 13.0 * frame + 7.0 * well, slope = 3.0 + k + 0.25 * frame;
        for (int j = 0; j < 3; ++j) {
            const int exposure = 10 * (j + 1) + k + well;
            const double counts = intercept + slope * exposure + ((frame + j + k) % 3 - 1) * 1.5;
            v[size_t(3 * k + j)] = uint16_t(exposure);
            v[size_t(12 + 3 * k + j)] = uint16_t(std::lround(16.0 * counts / exposure));
        }
        v[size_t(24 + k)] = uint16_t(1000 * (k + 1) + 50 * frame);
    }
    return v;
}

class SpectrumSourceTest : public orvex::testing::TempRootTest {
protected:
    struct Run {
        TestDocument doc;
        EngineTestHost host{&doc.Manager()};

        Run(const char* assay, int dyes)
        {
            std::memcpy(doc.Manager().GetHeader().m_AssayType, assay, 4);
            host.maxDyes = 8;
            host.passive = "";
            for (int d = 0; d < dyes; ++d)
                host.AddPureDyeAllWells(kDyes[d].name, kDyes[d].values);
            for (int w = 1; w <= kWells; ++w)
                host.Assign(w, 0, "DET");
            host.wellDyes = [dyes](const TAGWELL&, CStringList& out) {
                for (int d = 0; d < dyes; ++d)
                    out.push_back(kDyes[d].name);
            };
        }
    };

    // Every well's stored contributions, dye by dye, frame by frame.
    static std::vector<float> Contributions(Run& run, int dyes)
    {
        std::vector<float> all;
        for (int w = 1; w <= kWells; ++w) {
            IKXMCMatrix* m = nullptr;
            run.doc.Manager().GetMCDataAt(m, w);
            EXPECT_NE(m, nullptr) << "well " << w;
            if (!m)
                continue;
            for (int d = 0; d < dyes; ++d) {
                const float* row = m->GetDyeValues(kDyes[d].name);
                EXPECT_NE(row, nullptr) << kDyes[d].name;
                if (row)
                    all.insert(all.end(), row, row + m->GetCycleCount());
            }
        }
        return all;
    }
};

// A background document unmixes to the bit what an ordinary document does
// whose readings are the background document's spectra as LoadSpectrum
// corrects them; with one dye, with four (unrolled) and with five (the
// general sums).
TEST_F(SpectrumSourceTest, ABackgroundDocumentUnmixesTheSpectraLoadSpectrumGives)
{
    constexpr int kFrames = 4;
    for (int dyes : {1, 4, 5}) {
        SCOPED_TRACE(std::to_string(dyes) + " dyes");
        Run background("BGND", dyes), ordinary("AbsQ", dyes);
        for (int f = 0; f < kFrames; ++f)
            for (int w = 1; w <= kWells; ++w)
                background.doc.SetSpectrum(f, w, BackgroundSpectrum(f, w));
        bool changed = false;
        for (int f = 0; f < kFrames; ++f)
            for (int w = 1; w <= kWells; ++w) {
                MartenSpectrum s(f, w);
                ASSERT_TRUE(background.doc.Manager().LoadSpectrum(&s, nullptr));
                std::array<uint16_t, 32> corrected{};
                for (int i = 0; i < 32; ++i) {
                    ASSERT_LE(s.GetValues()[i], 0xFFFFu);
                    corrected[size_t(i)] = uint16_t(s.GetValues()[i]);
                }
                changed = changed || corrected != BackgroundSpectrum(f, w);
                ordinary.doc.SetSpectrum(f, w, corrected);
            }
        ASSERT_TRUE(changed) << "the correction changes the filter readings";

        KVRAnalysisManager(&background.host).Multicomponent(nullptr);
        KVRAnalysisManager(&ordinary.host).Multicomponent(nullptr);
        const std::vector<float> got = Contributions(background, dyes), want = Contributions(ordinary, dyes);
        ASSERT_EQ(got.size(), size_t(kWells * dyes * kFrames));
        EXPECT_TRUE(got == want);
    }
}

// One engine analysing a background run as it grows, and after the
// document's correction changed, stores what a fresh engine does.
TEST_F(SpectrumSourceTest, WhatAnEngineKeepsFollowsTheDocumentsCorrection)
{
    constexpr int kDyeCount = 2;
    Run run("BGND", kDyeCount);
    KVRAnalysisManager kept(&run.host);
    const auto ExpectLikeAFreshEngine = [&](const std::string& label) {
        kept.Multicomponent(nullptr);
        const std::vector<float> incremental = Contributions(run, kDyeCount);
        KVRAnalysisManager(&run.host).Multicomponent(nullptr);
        EXPECT_TRUE(incremental == Contributions(run, kDyeCount)) << label;
    };
    for (int f = 0; f < 4; ++f) {
        for (int w = 1; w <= kWells; ++w)
            run.doc.SetSpectrum(f, w, BackgroundSpectrum(f, w));
        ExpectLikeAFreshEngine("frame " + std::to_string(f));
    }
    // The same readings, no longer corrected: every frame unmixes anew.
    std::memcpy(run.doc.Manager().GetHeader().m_AssayType, "AbsQ", 4);
    ExpectLikeAFreshEngine("an ordinary document");
    for (int w = 1; w <= kWells; ++w)
        run.doc.SetSpectrum(4, w, BackgroundSpectrum(4, w));
    ExpectLikeAFreshEngine("an ordinary document, one frame on");
    std::memcpy(run.doc.Manager().GetHeader().m_AssayType, "BGND", 4);
    ExpectLikeAFreshEngine("a background document again");
}

} // namespace spectrum_source_test
