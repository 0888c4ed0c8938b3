// Plate and study documents written on the model for the director, export
// and admission tests: relative quantification plates with their setup,
// detectors and calibration, and studies embedding such plates whole.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSHDoc;
class IAP;

namespace hubtest {

namespace fs = std::filesystem;

// A four-character code field of the model's records, which keep no
// terminator.
inline void Code(char (&field)[4], const char* code) { std::memcpy(field, code, 4); }

struct DetectorPlan {
    DetectorPlan(std::string n, std::string r = "FAM", std::string q = "(none)", std::string l = {})
        : name(std::move(n)), reporter(std::move(r)), quencher(std::move(q)), locus(std::move(l))
    {
    }
    std::string name;
    std::string reporter;
    std::string quencher;
    std::string locus;
};

struct SlotPlan {
    std::string detector;
    std::string task = "Unknown";
    bool used = true;
};

struct WellPlan {
    int number = 1; // from 1
    std::string sample;
    std::vector<SlotPlan> slotList;
    bool omitted = false;
};

struct PlatePlan {
    std::string title = "P1";
    std::string extension = ".kvr";
    const char* assay = "RelQ";
    const char* status = "DONE";
    const char* instrument = "Mart";
    int wells = 96; // 96 or 384
    std::string passive = "ROX";
    std::vector<DetectorPlan> detectors;
    std::vector<WellPlan> setup;
    // Pure dye records of the document (entry 0 of each dye).
    std::vector<std::string> calibratedDyes;
    // Nonzero: the pure dye records hold values (calibration x (dye + 1) +
    // filter / 4) and a background record of wells 1..wellsWithData follows
    // (offsets 10 x calibration + well index + filter, slopes calibration +
    // filter / 2).
    float calibration = 0;
    // The thermal profile: 40 cycles of 95.0 C for hold seconds and
    // 60.0 C for 60 s at ramp percent.
    bool profile = true;
    int hold = 15;
    int ramp = 100;
    bool z400 = false;
    int volume = 50;
    // Raw data: frames readings of wells 1..wellsWithData.
    int wellsWithData = 0;
    int frames = 0;
    // Melting readings after the frames.
    int meltingFrames = 0;
};

// The plate document in folder, named title + extension; answers its path.
fs::path WritePlate(const fs::path& folder, const PlatePlan& plate);

// A study at path holding the plates (written beside it first and embedded
// whole, in order); its detector list is the plates' union, the first plate
// giving a name's record.
void WriteStudy(const fs::path& path, const std::vector<PlatePlan>& plates);

// The system calibration of the pure dyes for a plate size (every well).
void WriteSystemCalibration(const std::vector<std::string>& dyes, int wells = 96);

// The document read from path with its plate director loaded as the open
// procedure does, unmodified, the application bound (owned by the caller).
std::unique_ptr<CSHDoc> LoadDocument(const fs::path& path, IAP* application);

} // namespace hubtest
