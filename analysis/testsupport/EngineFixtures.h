// Fixtures of the engine's tests: a run document built in memory and a host
// that answers the engine's requests from a small plate model.
#pragma once

#include "AnalysisSettings.h"
#include "KVR2FileManager.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"
#include "Registry.h"
#include "TestSupport.h"
#include "UtilTypes.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kxtest {

inline long Id(const CXErr& e) { return e.GetID(); }

// Sets a DWORD under the company key of the machine hive (the settings
// root the test chose), failing the test when it cannot.
void SetMachineDWORD(const char* name, DWORD value);

// A document of 96 or 384 wells (by its plate type code) with its analysis
// storage, and readings set record by record.
class TestDocument {
public:
    explicit TestDocument(int plateSize = 96);

    KVR2FileManager& Manager() { return m_Manager; }
    int PlateSize() const { return m_PlateSize; }

    // The wells of the raw data block (all wells of the plate by default).
    void SetWells(const std::vector<uint16_t>& wells);
    // The well's reading in a frame: the four filter values at positions 24
    // to 27, the temperature word in header value 3, header value 4 nonzero
    // for a PCR reading and 0 for a melting one. Frames fill in order.
    void SetReading(int frame, int well, const std::array<uint16_t, 4>& filters, uint16_t temperature = 600,
                    bool pcr = true);
    // Another 32 values.
    void SetSpectrum(int frame, int well, const std::array<uint16_t, 32>& values, uint16_t temperature = 600,
                     bool pcr = true);

private:
    void EnsureBlock();

    KVR2FileManager m_Manager;
    int m_PlateSize;
    bool m_HasBlock = false;
};

// The engine's host: the fourteen requests answered from the fields below;
// every call is recorded. 4302, 4303 and 4307 take the list as param and the
// plate name as data.
class EngineTestHost : public orvex::testing::RecordingHost {
public:
    explicit EngineTestHost(KVR2FileManager* fileManager, int wells = 96);

    // A detector known to the plate with its dyes, and its global settings.
    TAGPROBE& AddDetector(const char* name, const char* reporter, const char* quencher = "");
    // Names a detector slot of a well.
    void Assign(int well, int slot, const char* detector);
    // A pure-dye entry for one well index, or for every well of the plate.
    void AddPureDye(const char* dye, int wellIndex, const std::array<float, 4>& values);
    void AddPureDyeAllWells(const char* dye, const std::array<float, 4>& values);

    // The dyes of a well as the host's rule gives them.
    void WellDyes(const TAGWELL& well, CStringList& out) const;

    KVR2FileManager* fileManager;
    TAGPLATE plate;
    int runFinished = 1;
    int cycleCount = 40;
    int maxDyes = 4;
    CString passive = "ROX";
    std::map<CString, TAGPROBE> probes;
    std::vector<CDyeListEntry> dyeList;
    // The first melting reading, answered for either param as the document
    // host answers it; -1: the run has no melting readings.
    int meltingStart = -1;
    // Overrides: the detector list, the dyes of one well, the settings holder.
    std::optional<CStringList> detectorList;
    std::function<void(const TAGWELL&, CStringList&)> wellDyes;
    std::function<CAnalysisSettingsDetectorMap*(const char* plate)> settingsHolder;
    bool answerPlate = true;
    // What SH_CMD_SETPLATE stored last.
    std::optional<TAGPLATE> storedPlate;
};

} // namespace kxtest
