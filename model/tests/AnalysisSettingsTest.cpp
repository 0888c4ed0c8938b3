/*
 * Checks how analysis settings behave at two levels. The first tests drive one CAnalysisSettings
 * object: Cts and baseline windows stored under an integer key, lookups after the list is edited
 * directly, then copying, assignment and reset. The later ones go through a StudyDoc, which holds
 * one global settings map and further maps by plate name; a null plate name selects the global
 * one. Installing a plate's map also fills the global map with detectors it lacks, so install
 * order matters. Settings that count their own destruction show who frees what, and the last test
 * covers the query flags set from a list of entries.
 */
#include "AnalysisTestUtil.h"
#include "RQSQueryEntry.h"
#include "ProbeRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using modeltest::StudyDoc;

// The defaults 3, 12 and 0.35 differ from the 6, 15 and 0.2 that fresh settings start with, and
// the flags and extra value are nonzero, so a value that was not carried over shows up as a
// mismatch.
TAGPROBE Probe(const char* name, int start = 3, int end = 12, float threshold = 0.35f)
{
    TAGPROBE p;
    p.SetName(name);
    p.baselineStart = start;
    p.baselineEnd = end;
    p.threshold = threshold;
    p.autoBaseline = 1;
    p.autoThreshold = 1;
    p.extraValue = 7;
    return p;
}

// Settings that count their destructions, to see which map deletes them.
class CountingSettings : public CAnalysisSettings {
public:
    explicit CountingSettings(int& deleted, float threshold = 0.2f) : m_Deleted(deleted) { m_Threshold = threshold; }
    ~CountingSettings() override { ++m_Deleted; }

private:
    // The counter belongs to the test and is held by reference, so it must outlive the settings.
    // Tests declare it ahead of the document for that reason.
    int& m_Deleted;
};

// Returns a raw map that somebody must free: a document that installs it under a plate name takes
// it over, while one given it as the global map leaves it to the caller. Detector names must be
// distinct, because a repeated name is not inserted and its discarded settings would raise the
// count at once.
CAnalysisSettingsMap* CountingMap(int& deleted, std::initializer_list<const char*> detectors, float threshold = 0.2f)
{
    auto* map = new CAnalysisSettingsMap;
    for (const char* d : detectors)
        map->emplace(d, std::make_unique<CountingSettings>(deleted, threshold));
    return map;
}

// The six analysis values, in the detector record's order.
void ExpectValues(const CAnalysisSettings& s, const TAGANALYSISVALUES& v)
{
    EXPECT_EQ(s.m_BaselineStart, v.baselineStart);
    EXPECT_EQ(s.m_BaselineEnd, v.baselineEnd);
    // Exact float comparison is right here, because the threshold is only stored and copied, never
    // computed.
    EXPECT_EQ(s.m_Threshold, v.threshold);
    EXPECT_EQ(s.m_AutoBaseline, v.autoBaseline);
    // The names differ on the two sides: m_AutoCt pairs with autoThreshold, and m_DAQF below with
    // extraValue.
    EXPECT_EQ(s.m_AutoCt, v.autoThreshold);
    EXPECT_EQ(s.m_DAQF, v.extraValue);
}

// ---------------------------------------------------------------- Ct store

TEST(AnalysisSettings, CtAndBaselineStore)
{
    struct Case {
        const char* label;
        std::function<void(CAnalysisSettings&)> act;
        int key;
        float ct;
        // True as soon as the key has an entry, even if only a Ct was set; the window then reads 0
        // to 0.
        bool hasWindow;
        uint16_t start, end;
        // Counts list entries, not distinct keys, so duplicates brought in by assignment add to
        // it.
        size_t entries;
    };
    const Case cases[] = {
        {"never set", [](CAnalysisSettings&) {}, 0, kNoCt, false, 0, 0, 0},
        {"set key 0", [](CAnalysisSettings& s) { s.SetCt(0, 23.5f); }, 0, 23.5f, true, 0, 0, 1},
        {"another key stays unset", [](CAnalysisSettings& s) { s.SetCt(0, 23.5f); }, 1, kNoCt, false, 0, 0, 1},
        {"set twice keeps one entry",
         [](CAnalysisSettings& s) {
             s.SetCt(4, 20.f);
             s.SetCt(4, 31.25f);
         },
         4, 31.25f, true, 0, 0, 1},
        {"window without a Ct", [](CAnalysisSettings& s) { s.SetWellBaseline(9, 3, 14); }, 9, kNoCt, true, 3, 14, 1},
        {"window then Ct share the entry",
         [](CAnalysisSettings& s) {
             s.SetWellBaseline(9, 3, 14);
             s.SetCt(9, 18.f);
         },
         9, 18.f, true, 3, 14, 1},
        {"cleared Cts keep their windows",
         [](CAnalysisSettings& s) {
             s.SetCt(2, 25.f);
             s.SetWellBaseline(2, 5, 16);
             s.SetCt(3, 26.f);
             // Only the Cts are cleared: the entries for keys 2 and 3 both stay, hence the
             // expected size of 2.
             s.ClearCts();
         },
         2, kNoCt, true, 5, 16, 2},
        {"a duplicate entry supplies the first Ct that is set",
         [](CAnalysisSettings& s) {
             CAnalysisSettings a, b;
             a.SetWellBaseline(6, 1, 2);
             b.SetCt(6, 22.f);
             // Assignment appends, so the list becomes key 6 with window 1 to 2 and no Ct, then
             // key 6 with Ct 22 and window 0 to 0. The Ct lookup passes over the unset first entry
             // and finds 22, while the window still comes from the first entry.
             s = a;
             s = b;
         },
         6, 22.f, true, 1, 2, 2},
        {"the first set Ct of duplicates wins",
         [](CAnalysisSettings& s) {
             CAnalysisSettings a;
             a.SetCt(6, 21.f);
             s.SetCt(6, 19.f);
             // The appended 21 lands behind the 19 already held, so 19 is read.
             s = a;
         },
         6, 19.f, true, 0, 0, 2},
        {"a negative key is just a key", [](CAnalysisSettings& s) { s.SetCt(-1, 30.f); }, -1, 30.f, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAnalysisSettings s;
        c.act(s);
        EXPECT_EQ(s.GetCt(c.key), c.ct);
        // Marker values that show whether the lookup writes to its outputs: for a key without an
        // entry they must still be 77 and 88 afterwards.
        uint16_t start = 77, end = 88;
        EXPECT_EQ(s.GetWellBaseline(c.key, start, end), c.hasWindow);
        EXPECT_EQ(start, c.hasWindow ? c.start : 77);
        EXPECT_EQ(end, c.hasWindow ? c.end : 88);
        EXPECT_EQ(s.m_CtList.size(), c.entries);
    }
}

// What a reader must find, by the rule itself: the list scanned from its
// head, each entry of the key supplying its Ct, up to the first that is set.
float ScannedCt(const CAnalysisSettings& s, int key)
{
    // Starts as kNoCt for a key with no entry. An unset duplicate assigns kNoCt again and lets the
    // scan go on, so entries for one key holding no Ct and then 26 yield 26.
    float ct = kNoCt;
    for (const CWellCt& entry : s.m_CtList)
        if (entry.m_Well == key && (ct = entry.m_Ct) != kNoCt)
            break;
    return ct;
}

// Windows follow a simpler rule than Cts: the first entry of the key decides, whether or not its
// Ct is set. The pointer refers into the list, so use it before the list changes.
const CWellCt* FirstEntry(const CAnalysisSettings& s, int key)
{
    for (const CWellCt& entry : s.m_CtList)
        if (entry.m_Well == key)
            return &entry;
    return nullptr;
}

// Entries written straight into the list, between and after the settings'
// own changes, read as the list holds them: the lookups by key never answer
// from what the list held before.
TEST(AnalysisSettings, CtsReadAsTheListHoldsThemWhoeverWroteIt)
{
    // No expected values are listed, since the result is compared with a plain scan of the list.
    struct Case {
        const char* label;
        std::function<void(CAnalysisSettings&)> act;
    };
    // Each case starts from fresh settings with keys 0 to 9. Giving entry 5 the key 2, for
    // example, leaves key 5 without an entry and key 2 with two, so a lookup that remembered old
    // positions would answer wrongly.
    const Case cases[] = {
        {"a key changed in place", [](CAnalysisSettings& s) { s.m_CtList[5].m_Well = 2; }},
        {"a key changed in place, then a Ct set",
         [](CAnalysisSettings& s) {
             s.m_CtList.front().m_Well = 40;
             s.SetCt(40, 11.f);
             s.SetCt(41, 12.f);
         }},
        {"a Ct changed in place", [](CAnalysisSettings& s) { s.m_CtList.back().m_Ct = 33.f; }},
        {"a duplicate appended ahead of nothing",
         [](CAnalysisSettings& s) { s.m_CtList.emplace_back(3, 44.f); }},
        {"an earlier duplicate made by a changed key",
         [](CAnalysisSettings& s) {
             // Entry 0 has no Ct of its own, so it becomes a duplicate of key 7 that supplies the
             // window before it supplies any Ct; SetCt must then cope with both entries.
             s.m_CtList[0].m_Well = 7;
             s.SetCt(7, 55.f);
         }},
        {"entries erased", [](CAnalysisSettings& s) { s.m_CtList.erase(s.m_CtList.begin() + 2); }},
        {"the list emptied, then Cts set",
         [](CAnalysisSettings& s) {
             s.m_CtList.clear();
             s.SetCt(1, 21.f);
         }},
        {"keys rewritten through an iterator",
         [](CAnalysisSettings& s) {
             // Shifts the keys up by one without changing the list's size, so a stale lookup
             // cannot be noticed from the size alone. Key 0 ends up without an entry and key 10
             // gains one.
             for (CWellCt& entry : s.m_CtList)
                 entry.m_Well += 1;
         }},
        {"a key far out, then more set",
         [](CAnalysisSettings& s) {
             // Key 1048576 sits among keys below 13, so lookups may not rely on keys being small
             // or dense.
             s.SetCt(1 << 20, 66.f);
             s.SetCt(12, 13.f);
         }},
        {"a window set where a duplicate was pushed",
         [](CAnalysisSettings& s) {
             s.m_CtList.push_back(CWellCt(4, 77.f));
             // Key 4 now has two entries, and the window read back must be the one held by the
             // first of them.
             s.SetWellBaseline(4, 9, 19);
         }},
        {"assigned over, duplicates appended",
         [](CAnalysisSettings& s) {
             CAnalysisSettings other;
             other.SetCt(6, 88.f);
             other.SetCt(10, 99.f);
             // Appends two entries. Key 6 had a window but no Ct, so its Ct now comes from the
             // appended duplicate, 88, while its window stays 6 to 16.
             s = other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAnalysisSettings s;
        for (int key = 0; key < 10; ++key) {
            s.SetWellBaseline(key, static_cast<uint16_t>(key), static_cast<uint16_t>(key + 10));
            // Keys 0, 3, 6 and 9 get a window but no Ct, which leaves entries that a later
            // duplicate can supply a Ct for. Key 4, by contrast, holds window 4 to 14 and Ct 24.
            if (key % 3 != 0)
                s.SetCt(key, 20.f + key);
        }
        // Read once, so that whatever the settings keep for their lookups
        // is there before the list changes under them.
        for (int key = 0; key < 10; ++key)
            ASSERT_EQ(s.GetCt(key), ScannedCt(s, key));
        c.act(s);
        // Taken after the edit, so both the edited object and a copy of it must answer from the
        // list they hold now.
        const CAnalysisSettings copy(s);
        for (const CAnalysisSettings* read : std::initializer_list<const CAnalysisSettings*>{&s, &copy})
            for (int key : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 41, 1 << 20}) {
                SCOPED_TRACE(key);
                EXPECT_EQ(read->GetCt(key), ScannedCt(*read, key));
                // Both markers lie outside the windows used in these cases, so an output that was
                // wrongly written is visible.
                uint16_t start = 500, end = 600;
                const CWellCt* first = FirstEntry(*read, key);
                ASSERT_EQ(read->GetWellBaseline(key, start, end), first != nullptr);
                EXPECT_EQ(start, first ? first->m_BaselineStart : 500);
                EXPECT_EQ(end, first ? first->m_BaselineEnd : 600);
            }
    }
}

TEST(AnalysisSettings, CopyAssignmentAndReset)
{
    CAnalysisSettings src;
    src.m_BaselineStart = 2;
    src.m_BaselineEnd = 30;
    src.m_Threshold = 1.5f;
    src.m_AutoBaseline = 1;
    src.m_AutoCt = 1;
    src.m_DAQF = 9;
    src.SetSpareFlag(true);
    src.m_bQuery = true;
    src.SetCt(0, 20.f);
    src.SetWellBaseline(1, 4, 8);

    const CAnalysisSettings copy(src);
    CAnalysisSettings assigned;
    // Gives the target an entry of its own, so that appending can be told from replacing: 1 held
    // plus 2 assigned makes 3.
    assigned.SetCt(5, 33.f);
    assigned = src;
    for (const CAnalysisSettings* s : std::initializer_list<const CAnalysisSettings*>{&copy, &assigned}) {
        ExpectValues(*s, {2, 30, 1.5f, 1, 1, 9});
        EXPECT_TRUE(s->m_bSpare);
        EXPECT_TRUE(s->m_bQuery);
        EXPECT_EQ(s->GetCt(0), 20.f);
    }
    EXPECT_EQ(copy.m_CtList.size(), 2u);
    // Assignment appends to what the target held.
    ASSERT_EQ(assigned.m_CtList.size(), 3u);
    EXPECT_EQ(assigned.m_CtList.front().m_Well, 5);
    // Assigning through a reference makes this a self-assignment. It must leave the list alone;
    // appending it to itself would turn 3 entries into 6.
    CAnalysisSettings& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.m_CtList.size(), 3u);

    assigned.Reset();
    const CAnalysisSettings defaults;
    ExpectValues(assigned, {6, 15, 0.2f, 0, 0, 0});
    EXPECT_FALSE(assigned.m_bSpare);
    EXPECT_FALSE(assigned.m_bQuery);
    // Reset restores the six values and both flags but keeps the Ct entries.
    EXPECT_EQ(assigned.m_CtList.size(), 3u);
    ExpectValues(defaults, {6, 15, 0.2f, 0, 0, 0});
    EXPECT_TRUE(defaults.m_CtList.empty());
}

// ---------------------------------------------------------------- document

TEST(AnalysisSettings, AddAndRemoveDetectors)
{
    StudyDoc doc;
    doc.AddAnalysisSettingsMap("P1", new CAnalysisSettingsMap);
    struct Case {
        const char* label;
        std::function<bool(StudyDoc&)> act;
        bool result;
    };
    // The cases share one document and run in order, so each depends on those before it: VIC can
    // be removed from P1 only because an earlier case added it, and the second removal fails
    // because the first succeeded.
    const Case cases[] = {
        {"a detector to the global map", [](StudyDoc& d) { return d.AddDetectorToAnalysisSettingsMap(Probe("FAM"), nullptr); }, true},
        {"the same name again", [](StudyDoc& d) { return d.AddDetectorToAnalysisSettingsMap(Probe("FAM", 1, 2, 9.f), nullptr); }, false},
        {"an empty name", [](StudyDoc& d) { return d.AddDetectorToAnalysisSettingsMap(Probe(""), nullptr); }, false},
        {"to a study plate", [](StudyDoc& d) { return d.AddDetectorToAnalysisSettingsMap(Probe("VIC"), "P1"); }, true},
        {"to an unknown plate", [](StudyDoc& d) { return d.AddDetectorToAnalysisSettingsMap(Probe("VIC"), "P9"); }, false},
        {"remove a null name", [](StudyDoc& d) { return d.RemoveDetectorFromAnalysisSettingsMap(nullptr, nullptr); }, false},
        {"remove from an unknown plate", [](StudyDoc& d) { return d.RemoveDetectorFromAnalysisSettingsMap("VIC", "P9"); }, false},
        {"remove a name differing in case", [](StudyDoc& d) { return d.RemoveDetectorFromAnalysisSettingsMap("vic", "P1"); }, false},
        {"remove from a plate", [](StudyDoc& d) { return d.RemoveDetectorFromAnalysisSettingsMap("VIC", "P1"); }, true},
        {"remove it twice", [](StudyDoc& d) { return d.RemoveDetectorFromAnalysisSettingsMap("VIC", "P1"); }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.act(doc), c.result) << c.label;

    // The first add's six values stayed.
    const CAnalysisSettings* fam = doc.GetAnalysisSettingsByDetector(doc.GetAnalysisSettingsMap(nullptr), "FAM");
    ASSERT_NE(fam, nullptr);
    ExpectValues(*fam, {3, 12, 0.35f, 1, 1, 7});
    EXPECT_TRUE(fam->m_CtList.empty());
    EXPECT_FALSE(fam->m_bSpare || fam->m_bQuery);
    // Only FAM is there: the refused empty name left nothing behind, and VIC went to P1 alone.
    EXPECT_EQ(doc.GetAnalysisSettingsMap(nullptr)->size(), 1u);
    EXPECT_TRUE(doc.GetAnalysisSettingsMap("P1")->empty());
}

TEST(AnalysisSettings, LookupsByPlateAndDetector)
{
    StudyDoc doc;
    doc.AddDetectorToAnalysisSettingsMap(Probe("FAM"), nullptr);
    doc.AddAnalysisSettingsMap("P1", new CAnalysisSettingsMap);
    doc.AddDetectorToAnalysisSettingsMap(Probe("VIC"), "P1");
    doc.SetCtAt(nullptr, "FAM", 23.5f, 0);
    doc.SetCtAt("P1", "VIC", 27.f, 95);

    struct Case {
        const char* plate;
        const char* detector;
        int key;
        // Depends on plate and detector, not on the key: FAM is available for key 1 although that
        // key has no Ct.
        bool available;
        float ct;
    };
    // Plate and detector names are case-sensitive, and an unknown plate does not fall back to the
    // global map: P2 with FAM finds nothing although the global FAM holds 23.5 at key 0.
    const Case cases[] = {
        {nullptr, "FAM", 0, true, 23.5f},  {nullptr, "FAM", 1, true, kNoCt},  {nullptr, "fam", 0, false, kNoCt},
        {nullptr, nullptr, 0, false, kNoCt}, {nullptr, "", 0, false, kNoCt},  {"P1", "VIC", 95, true, 27.f},
        {"P1", "FAM", 0, false, kNoCt},     {"P2", "FAM", 0, false, kNoCt},  {"p1", "VIC", 95, false, kNoCt},
    };
    for (const Case& c : cases) {
        // Null names are replaced first, because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.plate ? c.plate : "global") + "/" + (c.detector ? c.detector : "null"));
        EXPECT_EQ(doc.IsAnalysisAvailableFor(c.plate, c.detector), c.available);
        EXPECT_EQ(doc.GetCtAt(c.plate, c.detector, c.key), c.ct);
    }

    // A plate without a map: nothing to read, and a Ct goes nowhere.
    EXPECT_EQ(doc.GetAnalysisSettingsDetectorMap("P2"), nullptr);
    EXPECT_EQ(doc.GetAnalysisSettingsMap("P2"), nullptr);
    EXPECT_EQ(doc.GetAnalysisSettingsByDetector(nullptr, "FAM"), nullptr);
    doc.SetCtAt("P2", "FAM", 30.f, 0);
    EXPECT_EQ(doc.GetCtAt(nullptr, "FAM", 0), 23.5f);
    // Setting a Ct for a detector the map lacks does not create that detector.
    doc.SetCtAt(nullptr, "ROX", 30.f, 0);
    EXPECT_FALSE(doc.IsAnalysisAvailableFor(nullptr, "ROX"));
    // Only installing a plate's map copies its detectors to the global map.
    EXPECT_FALSE(doc.IsAnalysisAvailableFor(nullptr, "VIC"));
}

TEST(AnalysisSettings, InstallingPlateMapsCopiesMissingDetectorsFromTheFirstInstalledPlate)
{
    StudyDoc doc;
    doc.AddDetectorToAnalysisSettingsMap(Probe("FAM", 6, 15, 0.2f), nullptr);
    auto* p2 = new CAnalysisSettingsMap;
    p2->emplace("FAM", std::make_unique<CAnalysisSettings>());
    p2->emplace("VIC", std::make_unique<CAnalysisSettings>());
    (*p2)["VIC"]->m_Threshold = 0.5f;
    (*p2)["VIC"]->SetCt(3, 24.f);
    (*p2)["FAM"]->m_Threshold = 4.f;
    // The document takes over both maps when they are installed; the raw pointers kept here serve
    // to inspect and change the plates' settings afterwards, and p2 is valid only until P2's map
    // is replaced.
    auto* p1 = new CAnalysisSettingsMap;
    p1->emplace("VIC", std::make_unique<CAnalysisSettings>());
    (*p1)["VIC"]->m_Threshold = 0.9f;
    p1->emplace("ROX", std::make_unique<CAnalysisSettings>());

    // P2 first: it gives VIC although P1 sorts before it.
    doc.AddAnalysisSettingsMap("P2", p2);
    doc.AddAnalysisSettingsMap("P1", p1);
    const CAnalysisSettingsMap* global = doc.GetAnalysisSettingsMap(nullptr);
    // FAM was there from the start, VIC came from P2 and ROX from P1. P1's VIC with 0.9 was not
    // copied, since P2 had already supplied one with 0.5.
    ASSERT_EQ(global->size(), 3u);
    const CAnalysisSettings* vic = global->at("VIC").get();
    EXPECT_EQ(vic->m_Threshold, 0.5f);
    EXPECT_EQ(vic->GetCt(3), 24.f);
    EXPECT_EQ(global->at("FAM")->m_Threshold, 0.2f); // the global map had it already
    EXPECT_NE(global->at("ROX").get(), p1->at("ROX").get());

    // The copy is independent of later changes of the plate's settings.
    doc.SetCtAt("P2", "VIC", 31.f, 3);
    (*p2)["VIC"]->m_Threshold = 2.f;
    EXPECT_EQ(vic->m_Threshold, 0.5f);
    EXPECT_EQ(doc.GetCtAt(nullptr, "VIC", 3), 24.f);
    EXPECT_EQ(doc.GetCtAt("P2", "VIC", 3), 31.f);

    // Replacing P2's map keeps P2 first in line.
    doc.ResetGlobalAnalysisSettingsMap();
    // The map object survives the reset and only its contents go, so global stays usable while vic
    // no longer points to live settings.
    EXPECT_TRUE(global->empty());
    auto* p2b = new CAnalysisSettingsMap;
    p2b->emplace("ROX", std::make_unique<CAnalysisSettings>());
    (*p2b)["ROX"]->m_Threshold = 0.7f;
    doc.AddAnalysisSettingsMap("P2", p2b);
    // The emptied global map is refilled from the installed plates in order. P2 comes first and
    // gives ROX with 0.7 instead of P1's 0.2; its new map has no VIC, so that one comes from P1
    // with 0.9.
    EXPECT_EQ(global->at("ROX")->m_Threshold, 0.7f);
    EXPECT_EQ(global->at("VIC")->m_Threshold, 0.9f);
}

TEST(AnalysisSettings, MapOwnership)
{
    struct Counts {
        int first = 0, second = 0, global = 0, caller = 0;
    };
    // Declared outside the document's scope, so the counters are still alive when the document's
    // destruction deletes the last settings.
    Counts n;
    CAnalysisSettingsMap* callerMap = nullptr;
    {
        StudyDoc doc;
        doc.GetAnalysisSettingsMap(nullptr)->emplace("FAM", std::make_unique<CountingSettings>(n.global));

        // The dialog pattern: a temporary holder on the document's map.
        {
            CAnalysisSettingsDetectorMap dialog;
            dialog.SetSettingsMap(doc.GetAnalysisSettingsMap(nullptr));
            EXPECT_FALSE(dialog.OwnsMap());
            CAnalysisSettings* fam = nullptr;
            ASSERT_TRUE(dialog.LookupSettings("FAM", fam));
            ASSERT_NE(fam, nullptr);
            fam->m_Threshold = 0.8f;
            // A failed lookup also sets the output to null, so the earlier FAM pointer does not
            // linger.
            EXPECT_FALSE(dialog.LookupSettings("HEX", fam));
            EXPECT_EQ(fam, nullptr);
        }
        // The holder went out of scope without deleting the settings it had only borrowed.
        EXPECT_EQ(n.global, 0);
        EXPECT_EQ(doc.GetCtAt(nullptr, "FAM", 0), kNoCt);
        EXPECT_EQ(doc.GetAnalysisSettingsMap(nullptr)->at("FAM")->m_Threshold, 0.8f);

        // Replacing a plate's map frees the old one with its settings, once.
        doc.AddAnalysisSettingsMap("P1", CountingMap(n.first, {"FAM", "VIC"}));
        CAnalysisSettingsMap* installed = doc.GetAnalysisSettingsMap("P1");
        doc.AddAnalysisSettingsMap("P1", installed); // the same map again changes nothing
        EXPECT_EQ(n.first, 0);
        EXPECT_EQ(doc.GetAnalysisSettingsMap("P1"), installed);
        doc.AddAnalysisSettingsMap("P1", CountingMap(n.second, {"ROX"}));
        EXPECT_EQ(n.first, 2);
        EXPECT_TRUE(doc.GetAnalysisSettingsDetectorMap("P1")->OwnsMap());

        doc.ResetAnalysisSettingsPlateMap();
        EXPECT_EQ(n.second, 1);
        // Dropping the plates removes their holders too, unlike a plate installed with a null map,
        // which keeps its holder.
        EXPECT_EQ(doc.GetAnalysisSettingsDetectorMap("P1"), nullptr);

        // A map given for the global map: the document's own is freed, the
        // given one's settings go on reset, the map object stays the caller's.
        callerMap = CountingMap(n.caller, {"FAM", "HEX"});
        doc.AddAnalysisSettingsMap(nullptr, callerMap);
        EXPECT_EQ(n.global, 1);
        EXPECT_FALSE(doc.GetAnalysisSettingsDetectorMap(nullptr)->OwnsMap());
        doc.Reset();
        EXPECT_EQ(n.caller, 2);
        EXPECT_TRUE(callerMap->empty());
        // Puts settings back into the emptied map, so that the document's destruction has
        // something to delete and the count can move from 2 to 3.
        callerMap->emplace("JOE", std::make_unique<CountingSettings>(n.caller));
    }
    // The document's destruction deleted the settings, not the map.
    EXPECT_EQ(n.caller, 3);
    EXPECT_TRUE(callerMap->empty());
    // Still the test's job, because the document never owned this map object. The map is empty by
    // now, so the counts do not change.
    delete callerMap;
    EXPECT_EQ(n.first, 2);
    EXPECT_EQ(n.second, 1);
    EXPECT_EQ(n.global, 1);
}

TEST(AnalysisSettings, PlateMapsGoWithTheDocument)
{
    int deleted = 0;
    {
        StudyDoc doc;
        doc.AddAnalysisSettingsMap("P1", CountingMap(deleted, {"FAM"}));
        doc.AddAnalysisSettingsMap("P2", CountingMap(deleted, {"FAM", "VIC"}));
        doc.AddAnalysisSettingsMap("P3", nullptr);
        EXPECT_EQ(doc.GetAnalysisSettingsMap("P3"), nullptr);
        // A plate installed with a null map is known but has nowhere to put detectors: its holder
        // exists, its map is null and adding a detector fails.
        EXPECT_NE(doc.GetAnalysisSettingsDetectorMap("P3"), nullptr);
        EXPECT_FALSE(doc.AddDetectorToAnalysisSettingsMap(Probe("ROX"), "P3"));
    }
    EXPECT_EQ(deleted, 3); // the global copies are plain settings
}

TEST(AnalysisSettings, PrepareQueryList)
{
    StudyDoc doc;
    for (const char* d : {"FAM", "VIC", "ROX"})
        doc.AddDetectorToAnalysisSettingsMap(Probe(d), nullptr);
    const CAnalysisSettingsMap& global = *doc.GetAnalysisSettingsMap(nullptr);
    // Gives one digit per detector in the map's order, so 101 means FAM and VIC are flagged and
    // ROX is not.
    auto flags = [&] {
        std::string out;
        for (const auto& [name, s] : global)
            out += s->m_bQuery ? '1' : '0';
        return out; // in name order: FAM ROX VIC
    };

    CObList entries;
    entries.push_back(new CRQSQueryEntry("FAM", "liver"));
    entries.push_back(new CRQSQueryEntry("VIC", "liver"));
    // An empty name and a name the map lacks are both passed over without spoiling the call's
    // result.
    entries.push_back(new CRQSQueryEntry("", "kidney"));
    entries.push_back(new CRQSQueryEntry("CY5", "kidney"));
    entries.push_back(new CWellCt(0, 1.f)); // not a query entry
    EXPECT_TRUE(doc.PrepareQueryList(entries));
    EXPECT_EQ(flags(), "101");

    CObList rox;
    rox.push_back(new CRQSQueryEntry("ROX", "liver"));
    EXPECT_TRUE(doc.PrepareQueryList(rox));
    // Each call starts the flags afresh: FAM and VIC lose theirs when only ROX is listed.
    EXPECT_EQ(flags(), "010");

    CObList unknown;
    unknown.push_back(new CRQSQueryEntry("CY5", "liver"));
    // True although nothing matched, so the result does not tell whether a detector was flagged.
    EXPECT_TRUE(doc.PrepareQueryList(unknown));
    EXPECT_EQ(flags(), "000");

    // Flags ROX again, so the call with an empty list has something to clear; that call returns
    // false yet still clears it.
    EXPECT_TRUE(doc.PrepareQueryList(rox));
    CObList empty;
    EXPECT_FALSE(doc.PrepareQueryList(empty));
    EXPECT_EQ(flags(), "000");

    const CRQSQueryEntry fresh;
    EXPECT_TRUE(fresh.m_Text.empty());
    EXPECT_EQ(fresh.m_Value, -1);
    EXPECT_EQ(fresh.m_Flag, 1);
    // The lists hold raw pointers and PrepareQueryList leaves the entries alive, which is why rox
    // could be passed twice, so they are freed here.
    FreeObList(entries);
    FreeObList(rox);
    FreeObList(unknown);
}

} // namespace
