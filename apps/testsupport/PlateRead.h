// Plate-read documents for the tests of the plate-read assays (allelic
// discrimination, plus/minus): a pre-read and a post-read frame per read
// well, mixed from the pure-dye spectra of FAM, VIC and the ROX passive
// reference with seeded noise, on a host that answers what those
// applications ask of a document (wells, markers, read flags, tasks,
// plate setup check). The ground truth of every set-up well goes with it.
#pragma once

#include "EngineFixtures.h"
#include "IKX.h"
#include "KXResults.h"
#include "MarkerRecord.h"
#include "OnSelectWell.h"
#include "QZTestHost.h"
#include "TProtocol.h"

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

class IDC;
class IQZ;

namespace aptest {

// What a well's marker pair is meant to show.
enum class Cluster {
    AlleleX,      // homozygous allele X (the VIC detector: VIC sorts after FAM)
    AlleleY,      // homozygous allele Y (FAM)
    Both,         // heterozygous
    NTC,          // no template: both reporters at background
    Between,      // half way between two clusters: left "Undetermined"
    Unread,       // set up, never read: no frames, no matrix
    NoPassive,    // read, but the well has no passive reference dye
};
const char* ClusterName(Cluster cluster);

// One set-up well of a plate-read plate.
struct PlateReadWell {
    int well = 0; // 1-based
    std::string sample;
    Cluster cluster = Cluster::AlleleX;
    // Dye amounts (multiples of the pure-dye spectra) at each read.
    double famPre = 0, vicPre = 0, roxPre = 1;
    double famPost = 0, vicPost = 0, roxPost = 1;
    // Marker slot 0 holds "M1"; slot 1 holds "M2" on the wells that have it.
    bool secondMarker = false;
    // Slot 0 names the VIC detector first (the detectors in the other order).
    bool swapped = false;
    double noise = 0;
};

struct PlateReadOptions {
    int plateSize = 96;
    bool preRead = true;
    bool postRead = true;
    unsigned seed = 45;
    // Standard deviation of the reading noise, in counts.
    double noise = 4.0;
};

class PlateReadHost;

// A text file written by the fixtures (thrown at when it cannot be made).
class TextFile {
public:
    explicit TextFile(const std::string& path);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::FILE* get() const { return m_File; }

private:
    std::FILE* m_File;
};

// One reading of the four filters: the dye amounts times their pure spectra
// plus gaussian noise of the given deviation (gauss: standard normal),
// rounded and clamped to counts.
std::array<uint16_t, 4> MixedReading(double fam, double vic, double rox, double noise, std::mt19937& random,
                                     std::normal_distribution<double>& gauss);
// The stored readings ([frame][well index], the wells' numbers alongside),
// the pure dyes and the read flags as readings.csv, dyes.csv and reads.csv.
void WriteReadingInputs(const std::string& folder, const std::vector<int>& wells,
                        const std::vector<std::vector<std::array<uint16_t, 4>>>& readings,
                        const std::vector<bool>& read, bool preRead, bool postRead);

// A multicomponent matrix of fixed rows (each as many readings as given),
// stored into a document's well with SetMatrix.
class FixedMCMatrix : public IKXMCMatrix {
public:
    FixedMCMatrix(std::vector<CString> dyes, std::vector<std::vector<float>> rows);
    int GetDyeCount() const override { return static_cast<int>(m_Dyes.size()); }
    int GetCycleCount() const override { return m_nReadings; }
    void GetDyeName(int i, CString& name) const override;
    float* GetDyeValues(const CString& name) override;

private:
    std::vector<CString> m_Dyes;
    std::vector<std::vector<float>> m_Rows;
    int m_nReadings = 0;
};
// The document takes the matrix; false when the well cannot hold one.
bool SetMatrix(KVR2FileManager& manager, int well, std::vector<CString> dyes, std::vector<std::vector<float>> rows);

// The "known clusters" plate: on 96 wells, marker M1 (detectors "M1 FAM",
// reporter FAM, and "M1 VIC", reporter VIC, locus "M1") on detector slots
// 0/1 of every set-up well, in either order; marker M2 ("M2 FAM", "M2 VIC",
// the same dyes) on slots 2/3 of every sixth well. Wells 1-24 homozygous X,
// 25-48 homozygous Y, 49-80 heterozygous, 81-88 NTC, 89-92 in between,
// 93-94 unread, 95 without passive signal; 96 is empty.
class KnownClusters {
public:
    explicit KnownClusters(const PlateReadOptions& options = {});
    ~KnownClusters();

    kxtest::TestDocument& Document() { return *m_Doc; }
    KVR2FileManager& Manager() { return m_Doc->Manager(); }
    PlateReadHost& Host() { return *m_Host; }
    const std::vector<PlateReadWell>& Wells() const { return m_Wells; }
    const PlateReadOptions& Options() const { return m_Options; }
    // The frames stored: pre-read and/or post-read.
    int Frames() const;

    static const std::array<float, 4>& PureDye(const char* dye);
    // [frame][index of Wells()] as stored; none for the unread wells.
    const std::vector<std::vector<std::array<uint16_t, 4>>>& Readings() const { return m_Readings; }

    // The well's expected allele values without noise: x the VIC value, y
    // the FAM value (components of the pure spectra scaled to their largest
    // value); Rn at the post-read, or Delta Rn from the pre-read when
    // correct is true. False for a well without values.
    static bool Expected(const PlateReadWell& well, bool correct, double& x, double& y);
    // The box a cluster's points fall in (Rn or Delta Rn); false for the
    // clusters without one.
    static bool Box(Cluster cluster, bool correct, double& xmin, double& xmax, double& ymin, double& ymax);

    // PrepareAnalysis, Multicomponent and BuildReporterMatrices (not
    // baseline corrected), as the plate-read applications run them.
    static std::array<long, 3> RunEngine(IKX& engine);

    // Readings, pure dyes and set-up, and the ground truth (truth.csv:
    // well, slot, marker, cluster, the noise-free x and y for Rn and Delta
    // Rn), as C-locale text files in the folder.
    void WriteInputs(const std::string& folder) const;

private:
    PlateReadOptions m_Options;
    std::unique_ptr<kxtest::TestDocument> m_Doc;
    std::unique_ptr<PlateReadHost> m_Host;
    std::vector<PlateReadWell> m_Wells;
    // [frame][index of m_Wells] as stored; unread wells have none.
    std::vector<std::vector<std::array<uint16_t, 4>>> m_Readings;
};

// The viewer test host with the requests of the plate-read applications:
// 4046 (the plate), 4031 (a well written back), 4296 (confidence), 4054-4056 (the marker store; by name ignoring case),
// 4070 (tasks kept), 4265 (the code below), 4270 (data flag), 4273 (counted),
// 4312 (the file manager's read flags), 4313 and 4358 (from postReadOnly
// and the pre-read flag), 4030 (wells 1..plate count; -1 outside).
class PlateReadHost : public qztest::ViewerTestHost {
public:
    PlateReadHost(KVR2FileManager* fileManager, int wells = 96);

    // A marker of two detectors known to the plate (locus = the marker).
    void AddMarker(const char* name, const char* detector1, const char* reporter1, const char* detector2,
                   const char* reporter2);
    // Puts marker slot m of a well on two detector slots.
    void AssignMarker(int well, int markerSlot, const char* marker, const char* detector1, const char* detector2);

    std::vector<TAGMARKER> markers;
    std::vector<std::string> tasks;
    // What the application objects ask for (1, 2, 4, 4037); the
    // protocols of 4241 as they came (4240 answers the last).
    IKX* kx = nullptr;
    IQZ* qz = nullptr;
    IDC* dc = nullptr;
    ONSELECTWELL wellSelection{};
    std::vector<TAGTPROTOCOL> protocols;
    // 4296: the document's call confidence text; answered when not empty.
    CString confidence;
    int checkCode = 0;
    int postReadOnly = 0;
    int setAnalyzed = 0;
    // Null makes 4046 answer no plate.
    bool answerPlateWells = true;
};

} // namespace aptest
