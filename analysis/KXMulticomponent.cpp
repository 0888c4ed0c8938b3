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
#include "SetupRecords.h"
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
        if (!KXLoadSpectrum(*m_pFileManager, plate, 0, w, spectrum))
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
        auto result = std::make_unique<CMatrix>(frames, found);
        for (int f = 0; f < frames; ++f) {
            const bool present = KXLoadSpectrum(*m_pFileManager, plate, f, w, spectrum);
            if (!present)
                std::fill(std::begin(spectrum), std::end(spectrum), 0.0f);
            if (diagnostics)
                KXAppendLine(files.spectra, "%d,%d, %f,%f,%f,%f", w, f, spectrum[24], spectrum[25], spectrum[26],
                             spectrum[27]);
            if (!present)
                continue; // the row stays 0
            float* row = result->GetPtrTo(f + 1, 1);
            std::fill(row, row + found, 0.0f);
            if (diagnostics)
                AppendRow(files.preInversion, w, f, row, found);
            inverse->Mult(spectrum, kKXSpectrumValues, row, inverse->m_nRows);
            if (diagnostics)
                AppendRow(files.model, w, f, row, found);
        }
        auto matrix = std::make_unique<CKXMCMatrix>(result.release(), dyeNames);
        if (m_pFileManager->SetMCDataAt(plate, matrix.get(), w))
            matrix.release();
    }
}
