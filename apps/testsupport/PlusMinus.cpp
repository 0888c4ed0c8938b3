/*
 * Builds a plate whose correct calls are known in advance. Layout lists the wells of a kind with
 * nominal dye amounts and the call each slot should get; the constructor then jitters those
 * amounts, sets up the host and the document, and mixes a pre-read and a post-read from them. The
 * amounts, the expected calls and the stored readings share the order of m_Wells, in which a
 * well's number is its index plus one. WriteTruth puts the expected calls in a file for
 * comparison.
 */
#include "PlusMinus.h"

#include "WellRecord.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace aptest {

namespace {

// Amounts of a reporter at the post-read; every read starts from kPre.
constexpr double kPre = 0.25;
// Against kPre, the nominal post/pre ratios are 1.2 for kLow, 12 for kHigh and 0.4 for kBelow.
// With both reads jittered by up to 6% the ranges are about 1.06 to 1.35, 10.6 to 13.5 and 0.35 to
// 0.45, so they do not overlap before the mixing noise.
constexpr double kLow = 0.30;  // an NTC, a negative's control down
constexpr double kHigh = 3.0;  // a positive
constexpr double kBelow = 0.10; // a negative: under the pre-read even
constexpr double kControl = 2.5; // the internal control amplified

constexpr int kNone = -1, kPos = 2, kNeg = 3, kUnd = 4;

// Each slot starts from the same pre-read amount, so only post decides whether it rises or falls.
PlusMinusSlot Slot(const char* detector, const char* task, double post, int call)
{
    PlusMinusSlot s;
    s.detector = detector;
    s.task = task;
    s.pre = kPre;
    s.post = post;
    s.call = call;
    return s;
}

std::vector<PlusMinusWell> Layout(PlusMinusKind kind)
{
    std::vector<PlusMinusWell> wells;
    // The returned reference points into the vector and the next add may reallocate it, so callers
    // use it within the same statement.
    const auto add = [&](const std::string& sample, PlusMinusSlot s0, PlusMinusSlot s1 = {}) -> PlusMinusWell& {
        PlusMinusWell w;
        // Numbers run from 1 without gaps, which lets the constructor turn a sameAs number into an
        // index by subtracting one.
        w.well = static_cast<int>(wells.size()) + 1;
        w.sample = sample;
        w.slot[0] = std::move(s0);
        w.slot[1] = std::move(s1);
        wells.push_back(w);
        return wells.back();
    };
    switch (kind) {
        case PlusMinusKind::SingleTarget: {
            for (int i = 0; i < 12; ++i)
                add("NTC", Slot("T", kTaskNTC, kLow, kNone));
            for (int i = 0; i < 4; ++i)
                add("Positive", Slot("T", kTaskUnknown, kHigh, kPos));
            for (int i = 0; i < 4; ++i)
                add("Negative", Slot("T", kTaskUnknown, kBelow, kNeg));
            // Only the number is kept, not the reference. After 12 + 4 + 4 wells of "T" this is
            // well 21, and the next well copies its readings.
            const int single = add("S NTC", Slot("S", kTaskNTC, kLow, kNone)).well;
            add("S equal", Slot("S", kTaskUnknown, kLow, kNeg)).sameAs = single;
            // "U" has no NTC on this plate, so even a high amount is expected to be undetermined.
            add("No NTC", Slot("U", kTaskUnknown, kHigh, kUnd));
            // An omitted well still gets readings and expects no call, while an unread one gets no
            // readings and expects an undetermined call.
            add("Omitted", Slot("T", kTaskUnknown, kHigh, kNone)).omitted = true;
            add("Unread", Slot("T", kTaskUnknown, kHigh, kUnd)).unread = true;
            break;
        }
        case PlusMinusKind::TwoTargets: {
            // These ten wells and the single-NTC wells further down give each detector 12 NTC
            // slots.
            for (int i = 0; i < 10; ++i)
                add("NTC", Slot("D0", kTaskNTC, kLow, kNone), Slot("D1", kTaskNTC, kLow, kNone));
            const struct {
                const char* sample;
                double d0, d1;
                int c0, c1;
            } pairs[] = {{"PP", kHigh, kHigh, kPos, kPos},
                         {"PN", kHigh, kBelow, kPos, kNeg},
                         {"NP", kBelow, kHigh, kNeg, kPos},
                         {"NN", kBelow, kBelow, kNeg, kNeg}};
            for (const auto& p : pairs)
                for (int i = 0; i < 2; ++i)
                    add(p.sample, Slot("D0", kTaskUnknown, p.d0, p.c0), Slot("D1", kTaskUnknown, p.d1, p.c1));
            add("D0 up", Slot("D0", kTaskUnknown, kHigh, kPos), Slot("D1", kTaskNTC, kLow, kNone));
            add("D0 down", Slot("D0", kTaskUnknown, kBelow, kNeg), Slot("D1", kTaskNTC, kLow, kNone));
            add("D1 up", Slot("D0", kTaskNTC, kLow, kNone), Slot("D1", kTaskUnknown, kHigh, kPos));
            add("D1 down", Slot("D0", kTaskNTC, kLow, kNone), Slot("D1", kTaskUnknown, kBelow, kNeg));
            add("Omitted", Slot("D0", kTaskUnknown, kHigh, kNone), Slot("D1", kTaskUnknown, kHigh, kNone)).omitted =
                true;
            add("Unread", Slot("D0", kTaskUnknown, kHigh, kUnd), Slot("D1", kTaskUnknown, kHigh, kUnd)).unread = true;
            // The amount is the same as in "D0 up", but slot 1 is empty and the expected call is
            // undetermined, not positive.
            add("D0 alone", Slot("D0", kTaskUnknown, kHigh, kUnd));
            break;
        }
        case PlusMinusKind::IPC: {
            // "T" is an NTC in these eight wells and in the six after them, 14 in all; "I" is an
            // NTC only in the six.
            for (int i = 0; i < 8; ++i)
                add("NTC IPC+", Slot("T", kTaskNTC, kLow, kNone), Slot("I", kTaskIPCPlus, kControl, kNone));
            for (int i = 0; i < 6; ++i)
                add("NTC", Slot("T", kTaskNTC, kLow, kNone), Slot("I", kTaskNTC, kLow, kNone));
            // A failed control matters only when the target is down: "No control" is undetermined,
            // yet "Positive low control" stays positive.
            const struct {
                const char* sample;
                double t, i;
                int call;
            } unknowns[] = {{"Positive", kHigh, kControl, kPos},
                            {"Negative", kBelow, kControl, kNeg},
                            {"No control", kBelow, kBelow, kUnd},
                            {"Positive low control", kHigh, kBelow, kPos}};
            for (const auto& u : unknowns)
                for (int i = 0; i < 2; ++i)
                    add(u.sample, Slot("T", kTaskUnknown, u.t, u.call), Slot("I", kTaskIPC, u.i, kNone));
            add("Omitted", Slot("T", kTaskUnknown, kHigh, kNone), Slot("I", kTaskIPC, kControl, kNone)).omitted =
                true;
            add("Unread", Slot("T", kTaskUnknown, kHigh, kUnd), Slot("I", kTaskIPC, kControl, kNone)).unread = true;
            break;
        }
    }
    return wells;
}

} // namespace

const char* PlusMinusKindName(PlusMinusKind kind)
{
    switch (kind) {
        case PlusMinusKind::SingleTarget:
            return "single target";
        case PlusMinusKind::TwoTargets:
            return "two targets";
        case PlusMinusKind::IPC:
            return "IPC";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// A name not listed here gets FAM. Detectors that share a well need different dyes, because the
// constructor adds up amounts by dye.
const char* PlusMinusPlate::Reporter(const std::string& detector)
{
    return detector == "S" || detector == "D1" || detector == "I" ? "VIC" : "FAM";
}

const char* PlusMinusPlate::Confidence() const
{
    return m_Kind == PlusMinusKind::TwoTargets ? "99.90" : m_Kind == PlusMinusKind::IPC ? "99.70" : "99.00";
}

// The host is given the document's manager, so m_Doc has to be declared, and thereby built, before
// m_Host.
PlusMinusPlate::PlusMinusPlate(PlusMinusKind kind, unsigned seed)
    : m_Kind(kind), m_Doc(std::make_unique<kxtest::TestDocument>(96)),
      m_Host(std::make_unique<PlateReadHost>(&m_Doc->Manager(), 96)), m_Wells(Layout(kind))
{
    // This one generator feeds the amounts first and the reading noise afterwards. Adding a well
    // or a draw therefore changes the values that follow, even with the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(0.94, 1.06);
    std::uniform_real_distribution<double> passive(0.9, 1.1);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (PlusMinusWell& w : m_Wells) {
        // One passive amount serves both reads, so the reference differs between wells but not
        // between a well's pre-read and post-read.
        w.roxPre = w.roxPost = passive(random);
        // Empty slots use up two draws as well; their amounts are zero and stay zero.
        for (PlusMinusSlot& s : w.slot) {
            s.pre *= jitter(random);
            s.post *= jitter(random);
        }
    }

    PlateReadHost& host = *m_Host;
    host.cycleCount = 2;
    host.runFinished = 1;
    host.dataFlag = 1;
    host.confidence = Confidence();
    m_Doc->Manager().SetPassiveReference("ROX");
    m_Doc->Manager().SetPrePostFlags(1, 1);
    for (const char* dye : {"FAM", "VIC", "ROX"})
        host.AddPureDyeAllWells(dye, KnownClusters::PureDye(dye));

    std::vector<uint16_t> read;
    for (const PlusMinusWell& w : m_Wells) {
        TAGWELL& record = host.plate.wells[static_cast<size_t>(w.well)];
        for (int s = 0; s < 2; ++s) {
            const PlusMinusSlot& slot = w.slot[s];
            if (slot.detector.empty())
                continue;
            // A detector recurs in many wells but is registered with its dye just once.
            if (!host.probes.count(slot.detector.c_str()))
                host.AddDetector(slot.detector.c_str(), Reporter(slot.detector));
            record.SetDetector(s, slot.detector.c_str());
            record.SetTask(s, slot.task.c_str());
        }
        record.SetSampleName(w.sample);
        record.omitted = w.omitted ? 1 : 0;
        // Omitted wells are in this list; only unread ones are left out.
        if (!w.unread)
            read.push_back(static_cast<uint16_t>(w.well));
    }
    m_Doc->SetWells(read);

    // Entries start as zeros, and those of unread wells stay so, which keeps the index equal to
    // that of m_Wells.
    m_Readings.assign(2, std::vector<std::array<uint16_t, 4>>(m_Wells.size()));
    for (int f = 0; f < 2; ++f)
        for (size_t i = 0; i < m_Wells.size(); ++i) {
            const PlusMinusWell& w = m_Wells[i];
            if (w.unread)
                continue;
            // Sums the slots by reporter. At the post-read a "PN" well has about 3.0 of FAM from
            // D0 and about 0.10 of VIC from D1.
            double dye[2] = {0, 0}; // FAM, VIC
            for (const PlusMinusSlot& s : w.slot)
                if (!s.detector.empty())
                    dye[std::string(Reporter(s.detector)) == "VIC" ? 1 : 0] += f == 0 ? s.pre : s.post;
            // A copied well takes the very same counts, with no noise of its own, so its source
            // must be a read well earlier in the list: sameAs 21 reads index 20. The jittered
            // amounts in the copying well's own slots do not describe its readings.
            m_Readings[static_cast<size_t>(f)][i] =
                w.sameAs ? m_Readings[static_cast<size_t>(f)][static_cast<size_t>(w.sameAs - 1)]
                         : MixedReading(dye[0], dye[1], f == 0 ? w.roxPre : w.roxPost, 4.0, random, gauss);
            m_Doc->SetReading(f, w.well, m_Readings[static_cast<size_t>(f)][i], 600, true);
        }
}

PlusMinusPlate::~PlusMinusPlate() = default;

// Omitted and unread wells are written too, with their expected call; slots without a detector are
// skipped. Wells count from 1 and slots from 0.
void PlusMinusPlate::WriteTruth(const std::string& path) const
{
    TextFile truth(path);
    std::fprintf(truth.get(), "well,slot,detector,call\n");
    for (const PlusMinusWell& w : m_Wells)
        for (int s = 0; s < 2; ++s)
            if (!w.slot[s].detector.empty())
                std::fprintf(truth.get(), "%d,%d,%s,%d\n", w.well, s, w.slot[s].detector.c_str(), w.slot[s].call);
}

} // namespace aptest
