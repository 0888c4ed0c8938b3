// Plate-read documents written on the model from the plates of the
// plate-read builder: the plate setup and detectors of a plan, the run kind
// "Read" with its pre-read and post-read flags, the pure dyes for every well
// and the readings of the read wells.
#pragma once

#include "StudyBuilder.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CSHDoc;
namespace orvex {
class RecordingPresenter;
}

namespace aptest {
class KnownClusters;
class PlusMinusPlate;
} // namespace aptest

namespace hubtest {

struct ReadPlan {
    PlatePlan plate;
    bool pre = true, post = true;
    // The read wells and their readings: [frame][index of wells].
    std::vector<int> wells;
    std::vector<std::vector<std::array<uint16_t, 4>>> readings;
    std::vector<std::pair<std::string, std::array<float, 4>>> pureDyes;
    float confidence = -1; // stored when >= 0
};

fs::path WritePlateRead(const fs::path& folder, const ReadPlan& plan);

// Builds the bound application's views on a window of their own, chooses
// whether the pre-read is used (the plate-read analysis setting), analyses,
// exports through the Export command (4009) to path (the file dialog
// answered), then closes the window and the document, as the program
// closes a view before its document. Answers the export's lines split at commas, each checked to end
// in CR LF; the header first.
std::vector<std::vector<std::string>> AnalyseExportAndClose(CSHDoc* doc, orvex::RecordingPresenter& presenter,
                                                            const fs::path& path, bool preReadUsed);

// The builder's known-cluster plate as an "AllD" document: marker M1 by its
// detectors' locus. Marker M2 is left out (the program refuses a well
// whose two detectors share a reporter, as M1 FAM and M2 FAM would), and
// so is the well without passive dye (every well of a document has the
// passive reference).
ReadPlan KnownClustersDocument(const aptest::KnownClusters& plate, const std::string& title);

// The builder's plus/minus plate as a "+/- " document.
ReadPlan PlusMinusDocument(const aptest::PlusMinusPlate& plate, const std::string& title);

} // namespace hubtest
