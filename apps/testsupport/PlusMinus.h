// Plus/minus plates on the plate-read builder: readings mixed from the pure
// dyes with seeded noise at a pre-read and a post-read, NTC populations,
// unknowns kept well clear of their thresholds, replicates, an omitted and
// an unread well, and the call each slot should get.
#pragma once

#include "PlateRead.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace aptest {

// The three plates:
//  SingleTarget: detector "T" (FAM) alone; 12 NTCs; unknowns clearly above
//    and clearly below; "S" (VIC) with one NTC and one unknown of the very
//    same readings (a one-member population: the value equals its
//    threshold, so negative); an unknown of a detector without NTCs.
//  TwoTargets: "D0" (FAM) and "D1" (VIC) in every well; both NTC for the
//    populations, both unknown in all four sign pairs, and either one NTC.
//  IPC: target "T" (FAM) with control "I" (VIC): T "NTC" + I "IPC+" wells
//    for T's population, "NTC"/"NTC" wells for I's, and unknowns T
//    "Unknown" + I "IPC": positive, negative with the control up, and
//    negative with the control down (undetermined).
enum class PlusMinusKind { SingleTarget, TwoTargets, IPC };
const char* PlusMinusKindName(PlusMinusKind kind); // "single target", "two targets", "IPC"

struct PlusMinusSlot {
    std::string detector; // empty: no detector in the slot
    std::string task;
    // The reporter's amount (multiple of its pure spectrum) at each read.
    double pre = 0, post = 0;
    int call = -1; // the call it should get (-1 none, 2 +, 3 -, 4 ?)
};

struct PlusMinusWell {
    int well = 0; // 1-based
    std::string sample;
    PlusMinusSlot slot[2];
    double roxPre = 1, roxPost = 1;
    bool omitted = false;
    bool unread = false;
    // Readings copied from this well (0: mixed of its own).
    int sameAs = 0;
};

class PlusMinusPlate {
public:
    explicit PlusMinusPlate(PlusMinusKind kind, unsigned seed = 47);
    ~PlusMinusPlate();

    PlusMinusKind Kind() const { return m_Kind; }
    kxtest::TestDocument& Document() { return *m_Doc; }
    KVR2FileManager& Manager() { return m_Doc->Manager(); }
    PlateReadHost& Host() { return *m_Host; }
    const std::vector<PlusMinusWell>& Wells() const { return m_Wells; }
    // The confidence text the plate is analysed at.
    const char* Confidence() const;
    // The readings stored: [frame (pre, post)][index of Wells()]; none for
    // the unread wells.
    const std::vector<std::vector<std::array<uint16_t, 4>>>& Readings() const { return m_Readings; }
    // The reporter dye of a detector.
    static const char* Reporter(const std::string& detector);

    // The calls every set-up slot should get, as a C-locale csv file:
    // well, slot, detector, call.
    void WriteTruth(const std::string& path) const;

private:
    PlusMinusKind m_Kind;
    std::unique_ptr<kxtest::TestDocument> m_Doc;
    std::unique_ptr<PlateReadHost> m_Host;
    std::vector<PlusMinusWell> m_Wells;
    std::vector<std::vector<std::array<uint16_t, 4>>> m_Readings;
};

} // namespace aptest
