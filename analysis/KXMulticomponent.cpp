// Multicomponenting: the raw filter readings of each well and frame become
// the contributions of the well's dyes, through the least-squares inverse of
// the matrix of the dyes' normalised pure spectra.
#include "KVRAnalysisManager.h"

#include "KVR2FileManager.h"
#include "KXDocumentQueries.h"
#include "KXLogs.h"
#include "KXRegistry.h"
#include "KXResultObjects.h"
#include "RequestIds.h"
#include "PlateRecord.h"
#include "Util.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <cmath>
#include <memory>

namespace {

constexpr int kFilterFirst = 24;
constexpr int kFilters = 4;

// The dye list by (name, well index), built once per call: a plate holds one
// entry per dye and well, so searching the list for every well and dye
// costs the square of the plate size. The first equal entry wins, as a
// search from the head would find.
class DyeIndex {
public:
    explicit DyeIndex(const CObList& list)
    {
        for (CObject* o : list)
            if (auto* entry = dynamic_cast<CDyeListEntry*>(o))
                m_entries.emplace(std::make_pair(entry->m_Name, entry->m_Index), entry);
    }
    bool Find(const CString& name, int index, float (&values)[kFilters]) const
    {
        const auto it = m_entries.find(std::make_pair(name, index));
        if (it == m_entries.end())
            return false;
        for (int i = 0; i < kFilters; ++i)
            values[i] = it->second->m_Values[i];
        return true;
    }

private:
    std::map<std::pair<CString, int>, const CDyeListEntry*> m_entries;
};

struct DiagnosticFiles {
    CString pureDyes, preInversion, model, spectra;

    explicit DiagnosticFiles(const CString& folder)
    {
        if (folder.empty())
            return;
        AppendPath(pureDyes, folder, "MRU_MC_NormalizedPureDyes.csv");
        AppendPath(preInversion, folder, "MRU_MC_PreInversionMatrix.csv");
        AppendPath(model, folder, "MRU_MC_Model.csv");
        AppendPath(spectra, folder, "MRU_MC_Spectra.csv");
    }

    void DeleteAll() const
    {
        for (const CString* path : {&pureDyes, &preInversion, &model, &spectra})
            if (!path->empty())
                ::unlink(path->c_str()); // a folder of that name stays
    }
};

// Well, frame and the first k values of a row, in the model file's form.
void AppendRow(const CString& path, int well, int frame, const float* row, long k)
{
    switch (k) {
    case 1:
        KXAppendLine(path, "%d,%d,%f", well, frame, row[0]);
        break;
    case 2:
        KXAppendLine(path, "%d,%d,%f,%f", well, frame, row[0], row[1]);
        break;
    case 3:
        KXAppendLine(path, "%d,%d,%f,%f,%f", well, frame, row[0], row[1], row[2]);
        break;
    case 4:
        KXAppendLine(path, "%d,%d,%f,%f,%f,%f", well, frame, row[0], row[1], row[2], row[3]);
        break;
    default:
        break;
    }
}

bool AllFinite(const CMatrix& m)
{
    for (long r = 1; r <= m.m_nRows; ++r)
        for (long c = 1; c <= m.m_nCols; ++c)
            if (!std::isfinite(m.m_pRows[r][c]))
                return false;
    return true;
}

// One well's dye contributions from its readings: the inverse's rows over
// only the spectrum positions some dye reads. A skipped position adds an
// exact zero to every sum (the readings are finite, the inverse is checked
// finite), so each value is the one the whole inverse gives, added in the
// same order.
class WellUnmixing {
public:
    WellUnmixing(int well, const KXWellReadings& readings, const CMatrix& inverse, int frames, CStringArray dyeNames)
        : m_nWell(well), m_Readings(readings), m_nDyes(inverse.m_nRows),
          m_pResult(std::make_unique<CMatrix>(frames, inverse.m_nRows)), m_DyeNames(std::move(dyeNames))
    {
        const long cols = std::min<long>(kKXSpectrumValues, inverse.m_nCols);
        for (long j = 1; j <= cols; ++j) {
            bool used = false;
            for (long i = 1; i <= inverse.m_nRows; ++i)
                used = used || inverse.m_pRows[i][j] != 0.0f;
            if (used)
                m_Columns.push_back(int(j - 1));
        }
        for (long i = 1; i <= inverse.m_nRows; ++i)
            for (int j : m_Columns)
                m_Weights.push_back(static_cast<double>(inverse.m_pRows[i][j + 1]));
    }

    // The frame's row of the result; a frame without a reading keeps its
    // row of zeros.
    void Frame(int f, const DiagnosticFiles* diagnostics)
    {
        float spectrum[kKXSpectrumValues];
        const bool present = m_Readings.Spectrum(f, spectrum);
        if (!present)
            std::fill(std::begin(spectrum), std::end(spectrum), 0.0f);
        if (diagnostics)
            KXAppendLine(diagnostics->spectra, "%d,%d, %f,%f,%f,%f", m_nWell, f, spectrum[24], spectrum[25],
                         spectrum[26], spectrum[27]);
        if (!present)
            return;
        float* row = m_pResult->GetPtrTo(f + 1, 1);
        std::fill(row, row + m_nDyes, 0.0f);
        if (diagnostics)
            AppendRow(diagnostics->preInversion, m_nWell, f, row, m_nDyes);
        const double* weights = m_Weights.data();
        for (long i = 0; i < m_nDyes; ++i) {
            double sum = 0.0;
            for (int j : m_Columns)
                sum += *weights++ * spectrum[j];
            row[i] = static_cast<float>(sum);
        }
        if (diagnostics)
            AppendRow(diagnostics->model, m_nWell, f, row, m_nDyes);
    }

    void Store(KVR2FileManager& fileManager, const char* plate)
    {
        auto matrix = std::make_unique<CKXMCMatrix>(m_pResult.release(), m_DyeNames);
        if (fileManager.SetMCDataAt(plate, matrix.get(), m_nWell))
            matrix.release();
    }

private:
    int m_nWell;
    KXWellReadings m_Readings;
    long m_nDyes;
    std::unique_ptr<CMatrix> m_pResult;
    CStringArray m_DyeNames;
    std::vector<int> m_Columns;
    std::vector<double> m_Weights; // m_nDyes rows of m_Columns.size()
};

struct DyeListOwner {
    CObList list;
    ~DyeListOwner() { FreeDyeList(list); }
};

} // namespace

void KVRAnalysisManager::DoMulticomponent(const char* plate)
{
    const bool diagnosticsOn = KXReadSetting(KXSetting::AnalysisDiagnosticsLogging) != 0;
    const DiagnosticFiles files(GetSystemLogsFolder());
    files.DeleteAll();

    bool finished = false;
    int maxDyes = 4;
    if (m_pHost) {
        finished = IsRunFinished();
        CStringList plateDyes; // the host marks each well valid or not
        m_pHost->DoCommand(this, SH_CMD_GETPLATEDYES, reinterpret_cast<intptr_t>(&plateDyes),
                           reinterpret_cast<intptr_t>(plate));
        m_pHost->DoCommand(this, SH_CMD_GETMAXDYESPERWELL, 0, reinterpret_cast<intptr_t>(&maxDyes));
    }
    const bool diagnostics = diagnosticsOn && finished;

    const int plateSize = GetPlateSize();
    DyeListOwner dyes;
    if (m_pHost)
        m_pHost->DoCommand(this, SH_CMD_LOADDYELIST, reinterpret_cast<intptr_t>(&dyes.list),
                           reinterpret_cast<intptr_t>(plate));
    TAGPLATE* wells = GetPlateWells(plate);
    const int frames = GetFrameCount(plate);
    if (dyes.list.empty() || !m_pFileManager)
        return;

    const DyeIndex dyeIndex(dyes.list);
    float spectrum[kKXSpectrumValues];
    CStringList names;
    std::vector<WellUnmixing> unmixings;
    for (int w = 1; w <= plateSize; ++w) {
        IKXMCMatrix* old = nullptr;
        if (m_pFileManager->GetMCDataAt(plate, old, w) && old) {
            m_pFileManager->SetMCDataAt(plate, nullptr, w);
            delete old;
        }

        // A well past the plate record's count has no record.
        if (frames == 0 || !wells || !wells->wells || w > wells->wellCount)
            continue;
        TAGWELL& record = wells->wells[w];
        if (record.omitted != 0 || !record.IsValid())
            continue;

        names.clear();
        m_pHost->DoCommand(this, SH_CMD_GETWELLDYES, reinterpret_cast<intptr_t>(&names),
                           reinterpret_cast<intptr_t>(&record));
        const KXWellReadings readings(*m_pFileManager, plate, w);
        if (!readings.Spectrum(0, spectrum))
            continue;
        const long n = static_cast<long>(names.size());
        if (n == 0 || n > maxDyes)
            continue;

        CMatrix pureDyes(kKXSpectrumValues, n);
        CStringArray dyeNames;
        long found = 0;
        bool finite = true;
        int j = 0;
        for (const CString& name : names) {
            ++j;
            if (name.empty())
                continue; // its column stays 0
            dyeNames.push_back(name);
            float values[kFilters] = {};
            if (!dyeIndex.Find(name, w - 1, values))
                continue;
            ++found;
            float column[kKXSpectrumValues] = {};
            for (int i = 0; i < kFilters; ++i) {
                if (!std::isfinite(values[i]))
                    finite = false;
                else if (values[i] > 0)
                    column[kFilterFirst + i] = values[i];
            }
            float largest = 0;
            for (float v : column)
                largest = std::max(largest, v);
            if (largest != 0 && largest != 1)
                for (float& v : column)
                    v /= largest;
            if (diagnostics)
                KXAppendLine(files.pureDyes, "%d,%d,%.63s,%f,%f,%f,%f", j, w, name.c_str(), values[0], values[1],
                             values[2], values[3]);
            pureDyes.CopyToCol(column, kKXSpectrumValues, j);
        }
        if (found != n || !finite)
            continue;

        std::unique_ptr<CMatrix> inverse(pureDyes.PseudoInverse());
        if (!inverse || inverse->m_nRows != found || !AllFinite(*inverse))
            continue;
        unmixings.emplace_back(w, readings, *inverse, frames, std::move(dyeNames));
    }

    if (diagnostics) {
        // The files list each well's frames together.
        for (WellUnmixing& u : unmixings)
            for (int f = 0; f < frames; ++f)
                u.Frame(f, &files);
    } else {
        // A frame's readings lie together in the document: taking the wells
        // frame by frame reads them in the order they lie.
        for (int f = 0; f < frames; ++f)
            for (WellUnmixing& u : unmixings)
                u.Frame(f, nullptr);
    }
    for (WellUnmixing& u : unmixings)
        u.Store(*m_pFileManager, plate);
}
