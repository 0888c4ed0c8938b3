/*
 * Keeps a document's plate setups and detector lists in memory, exchanges them with its files and
 * checks them. A single-plate document uses one setup and one detector list; a study adds a setup
 * and a list for each embedded plate, and its own detector list is rebuilt from theirs. Attach
 * must come first, since geometry, study state and file access are read through the document it
 * stores. Pointers handed out stay owned here, and those to a study's plates die with ClearPlates.
 * The checks walk the wells, mark each as valid or not and turn the findings into one code.
 */
#include "PlateDirector.h"

#include "CSHDoc.h"
#include "HubInternal.h"

#include "CSHDetectorsBlob.h"
#include "CSHPlateHolder.h"

#include "KVR2FileManager.h"
#include "PlateGeometry.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "RQSQueryEntry.h"
#include "Studies.h"
#include "Util.h"
#include "WellRecord.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Name of the setup a study keeps for itself in m_pStudyOwn. That setup is not in m_PlateSetups,
// so walks over the study's plates do not meet it.
constexpr const char* kStudyOwnPlate = ".";

bool Listed(const CStringList& list, const CString& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

void AddOnce(CStringList& list, const CString& text)
{
    if (!Listed(list, text))
        list.push_back(text);
}

CString NameOf(const TAGPROBE& detector) { return CString(ArrayText(detector.name)); }

// Every well of a setup, by 0-based index, the record read in place (the
// engine asks for the plate's dyes before every unmixing). The plate is
// asked for again at each well: what a call stores may make it anew.
template <class F>
void ForEachWell(CSHWellSetup& setup, F&& f)
{
    for (int i = 0; i < setup.GetWellCount(); ++i) {
        TAGPLATE* plate = nullptr;
        setup.GetPlate(plate);
        if (!plate || !plate->wells || i >= plate->wellCount)
            return;
        // wells counts from 1: index 0 is wells[1] and index 95 is wells[96]. The record is passed
        // read-only and may stop being valid once f stores a well.
        f(i, std::as_const(plate->wells[static_cast<size_t>(i) + 1]));
    }
}

} // namespace

PlateDirector::PlateDirector() : m_pDetectors(std::make_unique<CSHDetectorsBlob>()) {}
// Defaulted here because unique_ptr needs the complete types of the setups and lists it deletes.
PlateDirector::~PlateDirector() = default;

void PlateDirector::Geometry(int& rows, int& columns) const
{
    GetPlateGeometry(m_pDocument ? m_pDocument->GetPlateSize() : 96, rows, columns);
}

bool PlateDirector::IsStudy() const { return m_pDocument && m_pDocument->IsRQS(); }

KVR2FileManager* PlateDirector::FileManager() const { return m_pDocument ? m_pDocument->GetFileManager() : nullptr; }

KVR2FileManager* PlateDirector::EmbeddedPlate(const CString& name) const
{
    KVR2FileManager* fm = FileManager();
    return fm ? fm->GetSinglePlatePtrByName(name) : nullptr;
}

std::unique_ptr<CSHWellSetup> PlateDirector::MakeSetup(const char* name) const
{
    int rows = 0;
    int columns = 0;
    Geometry(rows, columns);
    auto setup = std::make_unique<CSHWellSetup>();
    setup->NewPlate(name, m_pDocument, rows, columns);
    return setup;
}

CSHWellSetup* PlateDirector::FindSetup(const CString& name) const
{
    for (const PlateSetup& p : m_PlateSetups)
        if (p.first == name)
            return p.second.get();
    return nullptr;
}

CSHDetectorsBlob* PlateDirector::FindDetectors(const CString& name) const
{
    for (const PlateDetectors& p : m_PlateDetectors)
        if (p.first == name)
            return p.second.get();
    return nullptr;
}

// ---------------------------------------------------------------- lifecycle

void PlateDirector::Attach(CSHDoc* document)
{
    // The document has to be stored first: MakeSetup, Geometry and InitPlate read it, and without
    // it a study would be taken for a single plate.
    m_pDocument = document;
    m_pSetup = MakeSetup(nullptr);
    int rows = 0;
    int columns = 0;
    Geometry(rows, columns);
    InitPlate(rows, columns);
    m_pDetectors = std::make_unique<CSHDetectorsBlob>();
}

void PlateDirector::InitPlate(int rows, int columns)
{
    if (IsStudy() && !m_pStudyOwn)
        m_pStudyOwn = MakeSetup(kStudyOwnPlate);
    // The caller's rows and columns replace the geometry MakeSetup took from the document, and a
    // setup that already existed is given a new plate too.
    if (CSHWellSetup* setup = GetPlateSetup())
        setup->NewPlate(IsStudy() ? kStudyOwnPlate : nullptr, m_pDocument, rows, columns);
}

void PlateDirector::Reset()
{
    // The old setups are dropped first, so that InitPlate works on a newly made one and nothing of
    // the earlier plate is carried over.
    m_pSetup.reset();
    ClearPlates();
    int rows = 0;
    int columns = 0;
    Geometry(rows, columns);
    InitPlate(rows, columns);
    if (KVR2FileManager* fm = FileManager())
        fm->CreateAnalysisStorage(IsStudy() ? 10 : 1);
}

bool PlateDirector::ExchangeWithDocument(bool store, CSHDoc* document, KVR2FileManager* fileManager)
{
    bool ok = true;
    const bool study = IsStudy();
    if (store) {
        if (fileManager)
            ok = m_pDetectors->ExchangeWithDocument(true, document, fileManager) != 0;
        CSHWellSetup* setup = GetPlateSetup();
        // The exchange stands left of ok, so the wells are stored even when the detectors failed,
        // and the earlier failure still shows in the answer.
        ok = setup && setup->ExchangeWithDocument(true, document, fileManager) != 0 && ok;
        if (study && fileManager) {
            for (const PlateSetup& p : m_PlateSetups) {
                KVR2FileManager* plate = fileManager->GetSinglePlatePtrByName(p.first);
                if (!plate)
                    continue;
                p.second->ExchangeWithDocument(true, document, plate);
                if (CSHDetectorsBlob* list = FindDetectors(p.first))
                    list->ExchangeWithDocument(true, document, plate);
            }
        }
    } else {
        // The detectors before the wells: the wells name them; the study's
        // plates are checked against the study list.
        if (fileManager)
            ok = m_pDetectors->ExchangeWithDocument(false, document, fileManager) != 0;
        if (study) {
            // Each step feeds the next: the plates bring their detector lists, the study list is
            // made from those, and the global settings are filled from the study list.
            LoadStudyPlates();
            RebuildStudyDetectors();
            FillGlobalSettingsMap();
        } else if (fileManager) {
            // A saved plate's detectors bring their analysis settings, as the
            // Detector Manager's additions do (else the plate cannot be
            // analysed again once reopened); settings already there stay.
            for (int i = 0; i < m_pDetectors->GetCount(); ++i)
                fileManager->AddDetectorToAnalysisSettingsMap(m_pDetectors->GetDetectorCopy(i), nullptr);
        }
        // In a study, LoadStudyPlates has dropped the own setup through ClearPlates, so
        // GetPlateSetup makes a new one here before the wells are read.
        CSHWellSetup* setup = GetPlateSetup();
        ok = setup && setup->ExchangeWithDocument(false, document, fileManager) != 0 && ok;
    }
    if (study) {
        RebuildPlateSettingsMaps();
        if (fileManager)
            fileManager->SyncPlatesWithAnalysisStorageMap();
    }
    return ok;
}

std::vector<CString> PlateDirector::GetStudyPlateNames() const
{
    // The names are copied out, so a caller may register or clear plates while it goes through
    // them. Without a file manager or a plate list the vector is empty.
    std::vector<CString> names;
    KVR2FileManager* fm = FileManager();
    CStringList plates;
    CStringList modified;
    if (fm && fm->GetMultiPlateList(plates, modified))
        names.assign(plates.begin(), plates.end());
    return names;
}

void PlateDirector::GetStudyPlates(CStringList& names, CObList& setups) const
{
    for (const PlateSetup& p : m_PlateSetups) {
        names.push_back(p.first);
        setups.push_back(p.second.get());
    }
}

void PlateDirector::LoadStudyPlates()
{
    ClearPlates();
    for (const CString& name : GetStudyPlateNames()) {
        KVR2FileManager* plate = EmbeddedPlate(name);
        auto setup = MakeSetup(name.c_str());
        if (plate)
            setup->ExchangeWithDocument(false, m_pDocument, plate);
        RegisterPlateSetup(name, std::move(setup));
        auto list = std::make_unique<CSHDetectorsBlob>();
        if (plate)
            list->ExchangeWithDocument(false, m_pDocument, plate);
        // A plate whose detectors conflict with the study's (a study edited
        // elsewhere) still gets a list, so every later lookup finds one.
        if (!RegisterPlateDetectors(name, std::move(list)))
            RegisterPlateDetectors(name, nullptr);
    }
}

bool PlateDirector::RegisterPlateSetup(const CString& name, std::unique_ptr<CSHWellSetup> setup)
{
    // The first registration of a name wins. A refused setup is destroyed on return, because the
    // parameter owns it, and a null one is replaced by a new setup.
    if (!m_pDocument || !FileManager() || m_pDocument->GetPlateSize() <= 0 || FindSetup(name))
        return false;
    if (!setup)
        setup = MakeSetup(name.c_str());
    m_PlateSetups.emplace_back(name, std::move(setup));
    return true;
}

bool PlateDirector::RegisterPlateDetectors(const CString& name, std::unique_ptr<CSHDetectorsBlob> list)
{
    if (FindDetectors(name))
        return false;
    if (!list)
        list = std::make_unique<CSHDetectorsBlob>();
    // Conflicts are judged against the study list as it stands now, so that list has to be loaded
    // before the plates are registered. The names found are dropped; the caller learns only of the
    // refusal.
    CStringList conflicts;
    if (FindDetectorConflicts(*list, conflicts))
        return false;
    m_PlateDetectors.emplace_back(name, std::move(list));
    return true;
}

void PlateDirector::ClearPlates()
{
    // Ends the life of the setups and lists handed out for the study's plates, and of the study's
    // own setup; m_pSetup and m_pDetectors stay.
    m_PlateSetups.clear();
    m_PlateDetectors.clear();
    m_pStudyOwn.reset();
}

void PlateDirector::RebuildStudyDetectors()
{
    if (!IsStudy())
        return;
    // The plates' detectors are gathered first, so that names no plate has can be removed before
    // the rest is added. With A and B in the study list and plates holding B and C, A is removed,
    // and B and C are passed to AddDetector.
    CSHDetectorsBlob all;
    for (const PlateDetectors& p : m_PlateDetectors)
        for (int i = 0; i < p.second->GetCount(); ++i)
            all.AddDetector(p.second->GetDetectorCopy(i));
    CStringList names;
    m_pDetectors->GetDetectorNames(names);
    for (const CString& name : names)
        if (!all.HasName(name))
            m_pDetectors->RemoveDetector(name);
    for (int i = 0; i < all.GetCount(); ++i)
        m_pDetectors->AddDetector(all.GetDetectorCopy(i));
}

void PlateDirector::FillGlobalSettingsMap()
{
    KVR2FileManager* fm = FileManager();
    if (!fm)
        return;
    // Reset before refilling, or settings of detectors no longer in the study list could remain. A
    // file manager implies a document, so m_pDocument needs no test.
    fm->ResetGlobalAnalysisSettingsMap();
    for (int i = 0; i < m_pDetectors->GetCount(); ++i)
        m_pDocument->AddDetectorToAnalysisSettingsMap(m_pDetectors->GetDetectorCopy(i), nullptr);
}

void PlateDirector::RebuildPlateSettingsMaps()
{
    KVR2FileManager* fm = FileManager();
    if (!IsStudy() || !fm)
        return;
    fm->ResetAnalysisSettingsPlateMap();
    for (const PlateDetectors& p : m_PlateDetectors) {
        // A plate gets its map even when its list is empty, and the map is registered before
        // detectors are added under the same plate name.
        fm->AddAnalysisSettingsMap(p.first.c_str(), new CAnalysisSettingsMap);
        for (int i = 0; i < p.second->GetCount(); ++i)
            m_pDocument->AddDetectorToAnalysisSettingsMap(p.second->GetDetectorCopy(i), p.first.c_str());
    }
}

// ---------------------------------------------------------------- plates and wells

CSHWellSetup* PlateDirector::GetPlateSetup(const char* plate)
{
    // In a study an empty or null name means the study's own setup, while an unknown name gives
    // null, not a new setup, so callers must test the answer. Outside a study the name is ignored.
    // The study's own setup and the single one are made on first use.
    if (IsStudy()) {
        if (plate && *plate)
            return FindSetup(plate);
        if (!m_pStudyOwn)
            m_pStudyOwn = MakeSetup(kStudyOwnPlate);
        return m_pStudyOwn.get();
    }
    if (!m_pSetup)
        m_pSetup = MakeSetup(nullptr);
    return m_pSetup.get();
}

void PlateDirector::GetPlatePtr(const char* plate, TAGPLATE*& out)
{
    // Without a setup out keeps its value, so a caller should set it to null beforehand.
    if (CSHWellSetup* setup = GetPlateSetup(plate))
        setup->GetPlate(out);
}

void PlateDirector::GetPlate(TAGPLATE& plate)
{
    CSHWellSetup* setup = GetPlateSetup(plate.name.c_str());
    if (!setup || !plate.wells)
        return;
    // The smaller well count ends the loop: a 96-well record and a 384-well setup give 96 wells.
    // The record needs room up to wells[wellCount], since index 0 goes to wells[1].
    for (int i = 0; i < plate.wellCount && i < setup->GetWellCount(); ++i)
        setup->GetWell(i, &plate.wells[static_cast<size_t>(i) + 1]);
}

void PlateDirector::SetPlate(TAGPLATE& plate)
{
    CSHWellSetup* setup = GetPlateSetup(plate.name.c_str());
    if (!setup || !plate.wells)
        return;
    for (int i = 0; i < plate.wellCount && i < setup->GetWellCount(); ++i)
        setup->SetWell(i, &plate.wells[static_cast<size_t>(i) + 1]);
    // The setup's plate is asked for after the wells are stored, because storing may make it anew
    // and leave an earlier pointer stale.
    TAGPLATE* own = nullptr;
    setup->GetPlate(own);
    if (own)
        own->name = plate.name;
}

void PlateDirector::SetStudyDetectorUse(const CString& plate, const CString& detector, int wellNumber, bool omit)
{
    CSHWellSetup* setup = IsStudy() ? FindSetup(plate) : nullptr;
    if (!setup)
        return;
    // The change is made in memory and then stored in the embedded plate right away. When that
    // plate is not found, only the setup in memory changes.
    setup->SetDetectorUse(detector, wellNumber, omit);
    if (KVR2FileManager* embedded = EmbeddedPlate(plate))
        setup->ExchangeWithDocument(true, m_pDocument, embedded);
}

bool PlateDirector::HasSamples()
{
    CSHWellSetup* setup = GetPlateSetup();
    if (!setup)
        return false;
    bool found = false;
    ForEachWell(*setup, [&](int, const TAGWELL& well) { found = found || well.HasSampleAndDetector(); });
    return found;
}

// ---------------------------------------------------------------- detectors and samples

CSHDetectorsBlob* PlateDirector::GetDetectorStore(const char* plate) const
{
    // An unknown plate of a study gives null; outside a study the name is ignored and the
    // document's list is the answer.
    if (plate && *plate && IsStudy())
        return FindDetectors(plate);
    return m_pDetectors.get();
}

bool PlateDirector::FindDetector(TAGPROBE& out, const CString& name) const { return m_pDetectors->FindDetector(name, out); }

bool PlateDirector::FindPlateDetector(const CString& plate, const CString& name, TAGPROBE& out) const
{
    const CSHDetectorsBlob* list = FindDetectors(plate);
    return list && list->FindDetector(name, out);
}

int PlateDirector::AddDetector(const TAGPROBE& detector) { return m_pDetectors->AddDetector(detector); }

bool PlateDirector::AddTask(const CString& task) { return m_pDetectors->AddTask(&task); }

void PlateDirector::GetPlateDetectors(const char* plate, CStringList& names)
{
    CSHWellSetup* setup = GetPlateSetup(plate);
    if (!setup)
        return;
    // The wells are read, not the detector list, so a detector no well carries is left out, while
    // one in an omitted well is named.
    ForEachWell(*setup, [&](int, const TAGWELL& well) {
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (well.HasDetector(s))
                AddOnce(names, CString(ArrayText(well.detectorName[s])));
    });
}

void PlateDirector::GetDetectorSamples(const CString& detector, CStringList& samples, bool usedOnly)
{
    for (const PlateSetup& p : m_PlateSetups) {
        CStringList found;
        p.second->GetSamplesForDetector(detector, found, !usedOnly);
        for (const CString& sample : found)
            AddOnce(samples, sample);
    }
}

void PlateDirector::GetStudyDetectors(CStringList& names, const CString* task, bool onlyWithSamples, bool usedOnly)
{
    CStringList all;
    m_pDetectors->GetDetectorNames(all);
    // Each filter narrows what the one before left, and both look only at registered plates, so
    // without any they leave nothing. After the task filter the names follow the order of the
    // plates, not that of the study list.
    if (onlyWithSamples) {
        CStringList kept;
        for (const CString& name : all) {
            CStringList samples;
            GetDetectorSamples(name, samples, usedOnly);
            if (!samples.empty())
                kept.push_back(name);
        }
        all.swap(kept);
    }
    if (task) {
        CStringList withTask;
        for (const PlateSetup& p : m_PlateSetups) {
            CStringList found;
            p.second->GetDetectorsForTask(found, *task);
            for (const CString& name : found)
                if (Listed(all, name))
                    AddOnce(withTask, name);
        }
        all.swap(withTask);
    }
    for (const CString& name : all)
        names.push_back(name);
}

void PlateDirector::GetDetectorSamplePairs(CStringList& texts, CObList* pairs)
{
    // The key is the pair, not the joined text: detector AB with sample C and detector A with
    // sample BC both read ABC and still count as two.
    std::set<std::pair<CString, CString>> seen;
    for (const PlateSetup& p : m_PlateSetups) {
        CStringList detectors;
        GetPlateDetectors(p.first.c_str(), detectors);
        for (const CString& detector : detectors) {
            CStringList samples;
            p.second->GetSamplesForDetector(detector, samples, false);
            for (const CString& sample : samples) {
                if (!seen.emplace(detector, sample).second)
                    continue;
                texts.push_back(detector + sample);
                // Entries are made with new and not freed here, so the holder of pairs has to
                // release them. They follow the order of the texts.
                if (pairs)
                    pairs->push_back(new CRQSQueryEntry(detector, sample));
            }
        }
    }
}

// ---------------------------------------------------------------- checks

void PlateDirector::CollectPlateDyes(CStringList& dyes, const char* plate, bool& reporterIsPassive,
                                     int& repeatedWells, bool& tooManyDyes)
{
    // These results are set before the first return, so they hold values even without a setup.
    // dyes is only added to, and a dye already in it counts for no well.
    reporterIsPassive = false;
    repeatedWells = 0;
    tooManyDyes = false;
    CSHWellSetup* setup = GetPlateSetup(plate);
    KVR2FileManager* fm = FileManager();
    if (!setup)
        return;
    CString passive;
    int limit = 4;
    if (fm) {
        fm->GetPassiveReference(passive);
        fm->GetMaxDyesPerWell(limit);
    }
    // A dye new to the plate counts for the well that brought it.
    const auto addDye = [&](const CString& dye, int& count) {
        if (IsValidName(dye) && !Listed(dyes, dye)) {
            dyes.push_back(dye);
            ++count;
        }
    };
    ForEachWell(*setup, [&](int index, const TAGWELL& well) {
        int count = 0;
        bool repeated = false;
        if (well.omitted == 0) {
            CStringList reporters;
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                // Detectors are looked up in the document's list even for a study's plate; a slot
                // whose detector is not in that list is passed over.
                const TAGPROBE* detector =
                    well.HasDetector(s) ? m_pDetectors->Find(ArrayText(well.detectorName[s])) : nullptr;
                if (!detector)
                    continue;
                // An empty reporter is no dye either: it never repeats and
                // never matches an empty passive reference.
                if (IsValidName(detector->reporter)) {
                    if (detector->reporter == passive)
                        reporterIsPassive = true;
                    if (Listed(reporters, detector->reporter))
                        repeated = true;
                    else
                        reporters.push_back(detector->reporter);
                    addDye(detector->reporter, count);
                }
                addDye(detector->quencher, count);
            }
        }
        // The passive reference counts for the first well walked, omitted or not. With a limit of
        // 4 and dyes empty, a first well bringing three reporters, a quencher and the passive
        // reference, all different, counts 5 and is over; a second well with the same dyes counts
        // 0.
        addDye(passive, count);
        const bool over = count > limit;
        tooManyDyes = tooManyDyes || over;
        if (repeated)
            ++repeatedWells;
        // An omitted well is marked not valid. Only a changed mark is stored, and through a copy,
        // because the record is read-only and storing may replace the plate it lives in.
        const int32_t valid = well.omitted != 0 || repeated || over ? 0 : 1;
        if (well.valid != valid) {
            TAGWELL marked = well;
            marked.valid = valid;
            setup->SetWell(index, &marked);
        }
    });
    CompleteDyeList(dyes);
}

bool PlateDirector::CheckDyesCalibrated(const CStringList& dyes, const char* plate, int& usedSlots,
                                        bool systemCalibration)
{
    usedSlots = 0;
    if (CSHWellSetup* setup = GetPlateSetup(plate))
        ForEachWell(*setup, [&](int, const TAGWELL& well) { usedSlots += well.GetUsedDetectorCount(); });

    CObList records;
    if (systemCalibration) {
        LoadCalibrationDyes(records);
    } else if (KVR2FileManager* fm = FileManager()) {
        CDyeList list;
        fm->LoadDyeListByName(&list, plate);
        // release hands each entry over to records, which FreeDyeList frees once the lookups are
        // done.
        for (auto& entry : list)
            records.push_back(entry.release());
    }
    CStringList calibrated;
    CStringList missing;
    // Each dye goes into one of two lists, so the message can show both. With no dyes nothing is
    // missing, and the check passes without a box.
    for (const CString& dye : dyes)
        (FindDyeListEntry(records, dye.c_str(), 0, nullptr, 0) ? calibrated : missing).push_back(dye);
    FreeDyeList(records);
    if (missing.empty())
        return true;

    CString text = "Plate setup has detectors containing dyes not calibrated.";
    if (calibrated.empty()) {
        text += "\nNo dyes have been calibrated.\n";
    } else {
        text += systemCalibration ? "\nThe dyes currently calibrated in system are : \n\n"
                                  : "\nThe dyes currently calibrated in document are : \n\n";
        for (const CString& dye : calibrated)
            text += dye + " \n";
    }
    text += "\nDyes not calibrated:\n\n";
    for (const CString& dye : missing)
        text += dye + " \n";
    orvex::hub::ShowDocMessage(text, orvex::mb::ICONWARNING);
    return false;
}

int PlateDirector::CheckOnePlate(const char* plate, bool systemCalibration, bool single)
{
    CStringList dyes;
    bool passive = false;
    int repeated = 0;
    bool tooMany = false;
    CollectPlateDyes(dyes, plate, passive, repeated, tooMany);
    int usedSlots = 0;
    // Its message is shown whatever code the check ends with.
    const bool calibrated = CheckDyesCalibrated(dyes, plate, usedSlots, systemCalibration);
    // The order of the tests decides which finding is reported: a plate with a repeated reporter
    // and an uncalibrated dye shows the dye message but returns kCheckRepeatedReporter. A lack of
    // used detectors counts only for a single plate, so an empty plate in a study does not fail
    // for that.
    if (tooMany)
        return kCheckTooManyDyes;
    if (repeated > 0)
        return kCheckRepeatedReporter;
    if (single && usedSlots == 0)
        return kCheckNoUsedDetector;
    if (!calibrated)
        return kCheckDyesNotCalibrated;
    if (passive)
        return kCheckReporterIsPassive;
    return 0;
}

int PlateDirector::CheckStudyPlateSetups(bool systemCalibration)
{
    // Stops at the first plate with a code, so the plates after it are not checked and their wells
    // keep their earlier marks.
    for (const PlateSetup& p : m_PlateSetups)
        if (const int code = CheckOnePlate(p.first.c_str(), systemCalibration, false); code != 0)
            return code;
    return 0;
}

int PlateDirector::CheckPlateSetup(bool systemCalibration)
{
    if (IsStudy())
        return CheckStudyPlateSetups(systemCalibration);
    if (const int code = CheckOnePlate(nullptr, systemCalibration, true); code != 0)
        return code;
    // CanAnalyze is asked only once the plate itself has passed; without a document the answer is
    // 0.
    return m_pDocument && !m_pDocument->CanAnalyze() ? kCheckApplicationRefuses : 0;
}

bool PlateDirector::FindDetectorConflicts(const CSHDetectorsBlob& list, CStringList& conflicts) const
{
    // A conflict is a name the study knows with a detector IsEqual tells apart; a name new to the
    // study is none. The loop goes on after the first find, so the caller gets all conflicting
    // names.
    bool found = false;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TAGPROBE candidate = list.GetDetectorCopy(i);
        TAGPROBE known;
        if (m_pDetectors->FindDetector(NameOf(candidate), known) && !known.IsEqual(candidate)) {
            conflicts.push_back(NameOf(candidate));
            found = true;
        }
    }
    return found;
}

int PlateDirector::CheckStudyPlate(const CString& plate, KVR2FileManager* fileManager, CStringList& conflicts)
{
    (void)plate;
    if (!fileManager)
        return -5;
    // The answer is -5 without a file manager or a setup in it, -1 when detectors conflict and 0
    // otherwise. HasSetup has to be asked before DeletePlate.
    CSHPlateHolder holder;
    holder.ExchangeWithDocument(false, nullptr, fileManager, CString());
    const bool samples = holder.HasSetup();
    holder.DeletePlate();
    if (!samples)
        return -5;
    CSHDetectorsBlob list;
    list.ExchangeWithDocument(false, m_pDocument, fileManager);
    return FindDetectorConflicts(list, conflicts) ? -1 : 0;
}

bool PlateDirector::ShowStudyConflicts(const CString& plate, KVR2FileManager* fileManager, const CStringList& conflicts)
{
    (void)fileManager;
    if (conflicts.empty())
        return false;
    CString text = "RQ Plate '" + plate + "' has conflicting detectors.\n\n";
    text += "The detectors listed below are already in the study, but have different dyes.\n";
    text += "Please edit the source RQ Plate setup and try again.\n\n";
    text += "Conflict List:\n";
    int shown = 0;
    for (const CString& name : conflicts) {
        // Ten names are shown: with 12 conflicts the eleventh turn adds the closing line and
        // stops, while exactly ten end without it.
        if (shown++ == 10) {
            text += "... (more detectors in conflict)";
            break;
        }
        text += name + "\n";
    }
    orvex::hub::ShowDocMessage(text, orvex::mb::ICONWARNING);
    return true;
}
