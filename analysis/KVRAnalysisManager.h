// The analysis engine of one open document: it reads the document through
// its file manager and the host's requests and stores its results in the
// document's analysis storage and analysis settings.
#pragma once

#include "IKX.h"
#include "KXCallers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnalysisSettings;
class CDetectorMatrix;
class KVR2FileManager;
class KXDataFileBatch;
class KXDetectorDyes;
struct KXUnmixingMemory;
class TAGPLATE;

class KVRAnalysisManager : public IKX {
public:
    explicit KVRAnalysisManager(CXDispatch* host);
    ~KVRAnalysisManager() override;
    KVRAnalysisManager(const KVRAnalysisManager&) = delete;
    KVRAnalysisManager& operator=(const KVRAnalysisManager&) = delete;

    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;

    CXErr PrepareAnalysis(const char* plate) override;
    CXErr Multicomponent(const char* plate) override;
    CXErr BuildReporterMatrices(const char* plate, bool baselineCorrected) override;
    CXErr CallCts(const char* plate) override;
    CXErr ComputeGlobalThreshold() override;
    CXErr ComputeMelting(const char* plate) override;
    CXErr ComputeWellMelting(int well, TAGWELL* record, const char* plate, int points, int frames) override;

    BaseCaller* GetManualCaller() const { return m_pManualCaller.get(); }
    BaseCaller* GetAutoCaller() const { return m_pAutoCaller.get(); }
    CXDispatch* GetHost() const { return m_pHost; }
    KVR2FileManager* GetFileManager() const { return m_pFileManager; }

    // The six analysis values the engine carries from one settings object
    // to another, in their order; the Ct entries stay.
    static void CopyAnalysisValues(const CAnalysisSettings& from, CAnalysisSettings& to);

protected:
    // Replaces both callers (the previous ones are deleted).
    virtual void CreateCallers();

    // The detector's settings of the plate (null: the document's global
    // settings); null without a host, a settings map or such a detector.
    CAnalysisSettings* LookupSettings(const char* plate, const CString& detector);
    // The automatic caller when the settings ask for automatic Cts and it
    // exists, else the manual one (null before the first preparation).
    BaseCaller* ChooseCaller(const CAnalysisSettings& settings) const;
    // The raw data frames of the plate; 0 without a file manager.
    int GetFrameCount(const char* plate) const;
    // The document's own plate record (null without a host or an answer).
    TAGPLATE* GetPlateWells(const char* plate);
    bool IsRunFinished();
    int GetPlateSize() const;

    // The operations' bodies; the public operations keep exceptions inside.
    void DoPrepareAnalysis(const char* plate);
    void DoMulticomponent(const char* plate);
    void DoCallCts(const char* plate);
    void DoBuildReporterMatrices(const char* plate, bool baselineCorrected);

    std::unique_ptr<BaseCaller> m_pManualCaller;
    std::unique_ptr<BaseCaller> m_pAutoCaller;
    CXDispatch* m_pHost;
    KVR2FileManager* m_pFileManager = nullptr;
    int m_nUnused = 0;
    // The first melting frame, fetched once.
    int m_nMeltingStart = -1;
    // Set while ComputeMelting runs until "tm.csv" has been started anew.
    bool m_bStartMeltingFile = false;
    // While ComputeMelting runs, "tm.csv" lines are gathered here and
    // written when it ends.
    KXDataFileBatch* m_pTmFile = nullptr;
    // While ComputeMelting runs, the document's passive reference, the
    // detectors' dyes and whether the run has finished.
    const CString* m_pMeltPassive = nullptr;
    KXDetectorDyes* m_pMeltDyes = nullptr;
    int m_nMeltFinished = -1;
    // Multicomponenting's inverses and dye contributions, kept between
    // analyses while what they were made from stays the same.
    std::unique_ptr<KXUnmixingMemory> m_pUnmixing;
    // By plate and well, what its Rn rows were last written from: the stamps
    // of the multicomponent matrix read and of the Rn matrix written, the
    // frames written and the dye rows divided (compared, never read); the
    // stamp of the delta Rn matrix written when each of its rows was its Rn
    // row less the fallback baseline of a run going on, else 0.
    struct RnSources {
        uint64_t mc = 0;
        uint64_t rn = 0;
        uint64_t delta = 0;
        int values = 0;
        const float* passive = nullptr;
        const float* reporters[4] = {};
    };
    std::map<std::string, std::vector<RnSources>> m_RnSources;

private:
    void FetchMeltingStart();
    // Detectors' melts as they were last made, side by side in one block:
    // for each, the normalised curve the kernels read from the melting start
    // on, each point's derivative and each point's smoothed value, a row of
    // `stride` values each, and how many of them are kept. A point's two
    // values depend on nothing but its window of that curve.
    class MeltCurves {
    public:
        // The dye rows a melt's curve was last normalised from and the
        // stamp of their multicomponent matrix then (compared, never read).
        struct Source {
            const float* reporter = nullptr;
            const float* passive = nullptr;
            uint64_t mc = 0;
        };
        struct Melt {
            float* rn;
            float* derivative;
            float* smoothed;
            size_t& read;
            size_t& points;
            Source& source;
        };
        // Room for `slots` melts in each of `wells` wells, each melt of `read`
        // readings; what is kept stays.
        void Fit(size_t wells, size_t slots, size_t read);
        Melt At(size_t well, size_t slot);
        // Nothing kept, the room staying.
        void Forget();

    private:
        size_t m_nWells = 0;
        size_t m_nSlots = 0;
        size_t m_nStride = 0;
        // [well][slot][rn, derivative, smoothed][stride]; only the values
        // m_Read and m_Points count were written, the rest are unset.
        std::unique_ptr<float[]> m_Rows;
        std::vector<size_t> m_Read;  // [well][slot]
        std::vector<size_t> m_Points;
        std::vector<Source> m_Sources;
    };
    // One detector's curves into rows 3 slot + 1 to 3 slot + 3 from the
    // normalised curve over all frames and the temperatures of the points;
    // false when it has no melt. The points whose windows read the same as
    // in melt are taken from it; melt then holds this one, normalised from
    // source. The first readingsKept readings of the melt are known to be
    // melt's, and rn holds only those after them.
    // The matrix is written from the first point computed anew on when it
    // holds this detector's melt as last made (matrixHolds), its
    // temperatures from temperaturesKept on.
    bool MeltDetector(int well, const float* temperatures, const std::vector<float>& rn, int points, int slot,
                      CDetectorMatrix& matrix, MeltCurves::Melt melt, bool matrixHolds, size_t temperaturesKept,
                      size_t readingsKept, const MeltCurves::Source& source);

    // The plate record ComputeMelting asks the host for, kept for the next
    // call (a plate's record is large to make anew).
    std::unique_ptr<TAGPLATE> m_pMeltPlate;
    // The temperature of every well's reading, frame by frame (the newest
    // frame read again), and each well's melting curves slot by slot, kept
    // from one ComputeMelting to the next while the readings before the
    // newest frame stay the same. A point of the curves is kept besides only
    // while the readings of its window are those it was made from.
    struct MeltTemperatures {
        CString plate;
        const void* block = nullptr;
        uint64_t revision = 0;
        int wells = 0;
        int start = -1;
        size_t frames = 0;
        // Well by well, a row of stride frames each (of which frames are
        // read), in one block.
        size_t stride = 0;
        std::vector<float> byWell; // [well][frame]
        // The frames read as they were at the last update.
        size_t unchanged = 0;
        MeltCurves curves;
        // By well: the stamp of the melting points last stored from the
        // curves (0: none) and, as bits, the slots that melted in them.
        std::vector<uint64_t> stamps;
        std::vector<uint32_t> meltedSlots;
        // By well: which row names those points were given (see
        // m_nMeltNames).
        std::vector<uint64_t> names;
    };
    MeltTemperatures m_MeltTemps;
    // Set while ComputeMelting runs with m_MeltTemps up to date.
    bool m_bMeltTemps = false;
    void UpdateMeltTemperatures(const char* plate, int plateSize, int frames);
    // The detectors of the last well melted and its rows' names, counted
    // each time they are made anew.
    CStringArray m_MeltNamesOf;
    CStringArray m_MeltNames;
    uint64_t m_nMeltNames = 0;
    // The melting curves' working rows, kept from well to well; a well
    // melted on its own is melted afresh in m_MeltAlone.
    std::vector<float> m_MeltRn;
    std::vector<float> m_MeltTemperatures;
    std::vector<double> m_MeltWork;
    MeltCurves m_MeltAlone;
};
