/*
 * Checks the probe record's defaults, bounded texts, copying and equality. Its fields fall into
 * groups that behave differently: Clear resets the colour, the texts and the dye and locus fields
 * but leaves the analysis values alone, and IsEqual looks at name, reporter, quencher and locus
 * while ignoring the rest tested here.
 */
#include "ProbeRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(TagProbe, DefaultsAndClearKeepsTheAnalysisValues)
{
    TAGPROBE p;
    EXPECT_EQ(p.color, -1);
    EXPECT_EQ(ArrayText(p.name), "");
    EXPECT_EQ(p.baselineStart, 6);
    EXPECT_EQ(p.baselineEnd, 15);
    EXPECT_EQ(p.threshold, 0.2f);
    EXPECT_EQ(p.autoBaseline, 0);
    EXPECT_EQ(p.autoThreshold, 0);
    EXPECT_EQ(p.extraValue, 0);

    p.SetName("FAM");
    p.SetColor(0x0000FF);
    p.SetDescription("d");
    p.SetComment("c");
    p.SetModifiedText("today");
    CopyBounded(p.createdText, "yesterday");
    p.reporter = "FAM";
    p.quencher = "TAMRA";
    p.locus = "L";
    // The values are, in order, baseline start and end, threshold, the two auto switches and the
    // extra value. They differ from the defaults, so a Clear that reset them would show up below.
    p.SetAnalysisValues({3, 30, 0.5f, 1, 1, 7});
    p.Clear();

    TAGPROBE fresh;
    EXPECT_EQ(p.GetColor(), -1);
    for (std::string_view field : {ArrayText(p.name), ArrayText(p.description), ArrayText(p.comment),
                                   ArrayText(p.modifiedText), ArrayText(p.createdText)})
        EXPECT_EQ(field, "");
    EXPECT_TRUE(p.reporter.empty() && p.quencher.empty() && p.locus.empty());
    // Code that reuses a cleared probe and wants the default baseline or threshold has to set them
    // itself.
    TAGANALYSISVALUES v;
    p.GetAnalysisValues(v);
    EXPECT_EQ(v.baselineStart, 3);
    EXPECT_EQ(v.baselineEnd, 30);
    EXPECT_EQ(v.threshold, 0.5f);
    EXPECT_EQ(v.autoBaseline, 1);
    EXPECT_EQ(v.autoThreshold, 1);
    EXPECT_EQ(v.extraValue, 7);
}

TEST(TagProbe, BoundedTextsAndWholeCopies)
{
    TAGPROBE p;
    p.SetName(std::string(300, 'n'));
    p.SetModifiedText(std::string(300, 'm'));
    p.SetDescription(std::string(2000, 'd'));
    p.SetComment(std::string(700, 'c'));
    // A text too long for its array is cut to leave room for the terminating zero: 300 characters
    // become 255 and 2000 become 1023, while the 700 of the comment fit whole.
    EXPECT_EQ(ArrayText(p.name), std::string(255, 'n'));
    EXPECT_EQ(ArrayText(p.modifiedText), std::string(255, 'm'));
    EXPECT_EQ(ArrayText(p.description), std::string(1023, 'd'));
    EXPECT_EQ(ArrayText(p.comment), std::string(700, 'c'));

    p.reporter = "FAM";
    p.SetAnalysisValues({1, 2, 3.0f, 1, 0, 9});
    TAGPROBE copy(p);
    EXPECT_EQ(ArrayText(copy.description), ArrayText(p.description)) << "descriptions past 255 characters";
    EXPECT_EQ(ArrayText(copy.comment), ArrayText(p.comment));
    EXPECT_EQ(copy.reporter, "FAM");
    EXPECT_EQ(copy.extraValue, 9);
    TAGPROBE assigned;
    assigned = p;
    EXPECT_EQ(ArrayText(assigned.description).size(), 1023u);
    EXPECT_EQ(assigned.threshold, 3.0f);

    // GetName leaves the output untouched when the probe has no name, so a caller must not take
    // the old text for a result.
    CString out = "kept";
    TAGPROBE unnamed;
    unnamed.GetName(out);
    EXPECT_EQ(out, "kept");
    p.GetName(out);
    EXPECT_EQ(out, std::string(255, 'n'));
}

TEST(TagProbe, IsEqualComparesIdentityOnly)
{
    auto base = [] {
        TAGPROBE p;
        p.SetName("FAM-1");
        p.reporter = "FAM";
        p.quencher = "NFQ";
        p.locus = "rs1";
        return p;
    };
    struct Case {
        const char* what;
        std::function<void(TAGPROBE&)> change;
        bool equal;
    } cases[] = {
        {"name case", [](TAGPROBE& p) { p.SetName("fam-1"); }, false},
        {"reporter", [](TAGPROBE& p) { p.reporter = "VIC"; }, false},
        {"quencher", [](TAGPROBE& p) { p.quencher = "nfq"; }, false},
        {"locus", [](TAGPROBE& p) { p.locus = "rs2"; }, false},
        {"colour", [](TAGPROBE& p) { p.SetColor(5); }, true},
        {"texts", [](TAGPROBE& p) { p.SetDescription("x"); p.SetComment("y"); p.SetModifiedText("z"); }, true},
        {"analysis values", [](TAGPROBE& p) { p.SetAnalysisValues({1, 2, 3.0f, 1, 1, 1}); }, true},
    };
    for (const Case& c : cases) {
        TAGPROBE a = base();
        // Both probes start out identical and one change is applied to b, so the result depends on
        // that field alone. Names and quenchers differing just in case count as different.
        TAGPROBE b = base();
        c.change(b);
        EXPECT_EQ(a.IsEqual(b), c.equal) << c.what;
    }
}

} // namespace
