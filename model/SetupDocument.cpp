// The members of the run document that read and replace its plate setup,
// detector list, global record, thermal program and single values.
#include "KVR2FileManager.h"

#include "Presenter.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr const char* kNamelessDetector = "Cannot add a Detector Component if detector name is not specified";

void ReportNamelessDetector()
{
    // The callers carry on after the message and leave the detector out; their return value does
    // not show it.
    orvex::Presenter().MessageBox(nullptr, kNamelessDetector, kCaption, orvex::mb::OK);
}

// The first component with the tag decides. If it is of another class the answer is null, even
// when a later one with the same tag would fit, so callers treat a chunk of the wrong class like
// an absent one.
template <class T> T* FirstOfKind(const KVR2FileManager::ComponentList& list, const char* tag)
{
    for (const auto& c : list)
        if (c->HasTag(tag))
            return dynamic_cast<T*>(c.get());
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- plate setup

int KVR2FileManager::ReplacePlateSetup(KVR2PlateSetup* setup)
{
    // A null setup does not remove the plate setup; it puts a CELS without wells in its place.
    ReplaceComponent(setup ? std::make_unique<CPlateSetupComp>(*setup) : std::make_unique<CPlateSetupComp>());
    return 0;
}

CPlateSetupComp* KVR2FileManager::GetPlateSetupComp() const
{
    return FirstOfKind<CPlateSetupComp>(m_Components, "CELS");
}

int KVR2FileManager::GetPlateSetupInfo(KVR2PlateSetup* setup)
{
    const CPlateSetupComp* cels = GetPlateSetupComp();
    if (!cels || !setup)
        return -300;
    // Making the wells anew matters as well as their number: GetWellSetup appends detectors, so
    // reusing filled entries would double them.
    setup->SetWellCount(cels->GetWellCount());
    int i = 0;
    // i advances only on CELL children and is checked against the count, so the wells fill the
    // record from index 0 without gaps.
    for (const auto& child : cels->GetChildren())
        if (auto* well = dynamic_cast<const CWellComp*>(child.get()); well && i < setup->GetWellCount())
            well->GetWellSetup(setup->Well(i++));
    return 0;
}

// ---------------------------------------------------------------- detectors

CDetectorListComp* KVR2FileManager::GetDetectorListComp() const
{
    return FirstOfKind<CDetectorListComp>(m_Components, "DETL");
}

// Builds the whole list before touching the document. A null array or n below 1 still replaces the
// DETL, with an empty one.
int KVR2FileManager::UpdateDetectorList(KVR2Detector* detectors, int n)
{
    auto list = std::make_unique<CDetectorListComp>();
    for (int i = 0; detectors && i < n; ++i) {
        if (detectors[i].m_Name.empty()) {
            // One message for each nameless entry; the remaining detectors are still added.
            ReportNamelessDetector();
            continue;
        }
        list->AddChild(std::make_unique<CDetectorComp>(detectors[i]));
    }
    ReplaceComponent(std::move(list));
    return 0;
}

int KVR2FileManager::AppendDetectorInfo(KVR2Detector* detector)
{
    // Null and nameless detectors also return 0, so the result does not tell whether anything was
    // stored.
    if (!detector)
        return 0;
    if (detector->m_Name.empty()) {
        ReportNamelessDetector();
        return 0;
    }
    CDetectorListComp* list = GetDetectorListComp();
    if (!list) {
        auto fresh = std::make_unique<CDetectorListComp>();
        fresh->AddChild(std::make_unique<CDetectorComp>(*detector));
        AppendComponent(std::move(fresh));
        return 0;
    }
    // A detector of the same name is replaced, not doubled, and the new one goes to the end:
    // appending B to A, B, C gives A, C, B. Only the first match is removed.
    list->RemoveDetector(detector->m_Name);
    list->AddChild(std::make_unique<CDetectorComp>(*detector));
    return 0;
}

bool KVR2FileManager::RemoveDetectorInfo(const CString& name)
{
    CDetectorListComp* list = GetDetectorListComp();
    if (!list)
        return false;
    const bool found = list->RemoveDetector(name);
    // When the last child goes, the list chunk goes with it, and later queries answer -300 rather
    // than a count of 0. The list pointer must not be used after this.
    if (found && list->GetChildren().empty())
        RemoveComponent(list);
    return found;
}

int KVR2FileManager::GetNumberOfDetectors(int& n)
{
    // Set before the lookup, so n is 0 even when the answer is -300.
    n = 0;
    const CDetectorListComp* list = GetDetectorListComp();
    if (!list)
        return -300;
    n = list->GetDetectorCount();
    return 0;
}

int KVR2FileManager::GetDetectorListInfo(KVR2Detector*& detectors)
{
    const CDetectorListComp* list = GetDetectorListComp();
    if (!list)
        return -300;
    const int n = list->GetDetectorCount();
    // Success without detectors leaves the caller's pointer as it was. Ask GetNumberOfDetectors
    // for the length, since none is returned here.
    if (n == 0)
        return 0;
    // The old array is released with delete[], so the pointer must be null or come from new[].
    delete[] detectors;
    detectors = new KVR2Detector[static_cast<size_t>(n)];
    // DetectorAt counts by the same test as GetDetectorCount, so it cannot return null for an
    // index below n.
    for (int i = 0; i < n; ++i)
        list->DetectorAt(i)->GetDetector(detectors[i]);
    return 0;
}

int KVR2FileManager::AppendDetectorListToFile(const char* path)
{
    CDetectorListComp* list = GetDetectorListComp();
    if (!list)
        return -300;
    return AppendChunkToFile(path, list);
}

CRequiredDyeListComp* KVR2FileManager::GetRequiredDyeListComp() const
{
    return FirstOfKind<CRequiredDyeListComp>(m_Components, "RqDy");
}

// ---------------------------------------------------------------- global record

int KVR2FileManager::GetGlobalComplexInfo(KVR2GlobalComplex* record)
{
    const auto* glbl = FirstOfKind<CGlobalComp>(m_Components, "GLBL");
    if (!glbl)
        return -300;
    // A null record is allowed and turns the call into a test for the presence of a GLBL.
    if (record)
        glbl->GetGlobalComplex(*record);
    return 0;
}

int KVR2FileManager::ReplaceGlobalComplexComp(KVR2GlobalComplex* record)
{
    ReplaceComponent(std::make_unique<CGlobalComp>(record));
    return 0;
}

int KVR2FileManager::AppendGlobalComplexComp(const char* path, KVR2GlobalComplex* record)
{
    // The document is changed first, because the chunk appended to the file is looked up in it
    // afterwards.
    ReplaceGlobalComplexComp(record);
    return AppendChunkToFile(path, includesComponent("GLBL"));
}

// Each getter reads into a fresh record, so that an absent GLBL answers the
// record's defaults; each setter changes one field and replaces the chunk.
int KVR2FileManager::GetPassiveReference(CString& name)
{
    // Asked for every well of every analysis: the one field, not the record.
    const auto* glbl = FirstOfKind<CGlobalComp>(m_Components, "GLBL");
    // An absent GLBL gives an empty name here and still returns 0.
    name = glbl ? glbl->GetPassiveReference() : CString();
    return 0;
}

int KVR2FileManager::SetPassiveReference(const CString& name)
{
    KVR2GlobalComplex r;
    // The result is ignored on purpose of the defaults: without a GLBL the record stays as
    // constructed, and the replacement below creates the chunk. Skipping this read would reset
    // every other global field.
    GetGlobalComplexInfo(&r);
    r.SetPassiveReference(name);
    return ReplaceGlobalComplexComp(&r);
}

// Returns the volume itself, not a status; a document without GLBL answers the default volume and
// no error.
int KVR2FileManager::GetSampleVolume()
{
    KVR2GlobalComplex r;
    GetGlobalComplexInfo(&r);
    return static_cast<int>(r.m_SampleVolume);
}

int KVR2FileManager::SetSampleVolume(int volume)
{
    KVR2GlobalComplex r;
    GetGlobalComplexInfo(&r);
    r.m_SampleVolume = static_cast<uint32_t>(volume);
    return ReplaceGlobalComplexComp(&r);
}

int KVR2FileManager::GetPrePostFlags(int& pre, int& post)
{
    KVR2GlobalComplex r;
    GetGlobalComplexInfo(&r);
    pre = static_cast<int>(r.m_PreRead);
    post = static_cast<int>(r.m_PostRead);
    return 0;
}

int KVR2FileManager::SetPrePostFlags(int pre, int post)
{
    KVR2GlobalComplex r;
    GetGlobalComplexInfo(&r);
    // Both flags are stored as given, without being reduced to 0 or 1.
    r.m_PreRead = static_cast<uint32_t>(pre);
    r.m_PostRead = static_cast<uint32_t>(post);
    return ReplaceGlobalComplexComp(&r);
}

// ---------------------------------------------------------------- thermal program

ThermocycleProgramComp* KVR2FileManager::GetThermocycleProgComp() const
{
    // Asks the component for its kind instead of comparing tags, unlike the other lookups here.
    for (const auto& c : m_Components)
        if (c->IsThermocycleProgram())
            return dynamic_cast<ThermocycleProgramComp*>(c.get());
    return nullptr;
}

int KVR2FileManager::ReplaceThermocycleProgram(ThermocycleProgram* program)
{
    // A null program or one of length 0 still replaces the old program, with a TPro that has no
    // bytes.
    auto tpro = std::make_unique<ThermocycleProgramComp>("TPro");
    if (program && program->m_Length > 0) {
        if (program->m_Bytes)
            tpro->SetBytes(program->m_Bytes.get(), program->m_Length);
        else
            tpro->SetSize(program->m_Length); // its writer refuses it
    }
    ReplaceComponent(std::move(tpro));
    return 0;
}

int KVR2FileManager::GetThermocycleProgramInfo(ThermocycleProgram* program)
{
    const ThermocycleProgramComp* tpro = GetThermocycleProgComp();
    if (!tpro)
        return -300;
    if (program) {
        const auto& bytes = tpro->Bytes();
        // A TPro that was given only a size holds no bytes: with a size of 200 and an empty
        // vector, n is 0 and the program is assigned nothing.
        const uint32_t n = std::min<uint32_t>(tpro->GetSize(), static_cast<uint32_t>(bytes.size()));
        program->Assign(bytes.data(), n);
    }
    return 0;
}

// ---------------------------------------------------------------- single values

namespace {

// Clears the result first, so a missing chunk leaves an empty text beside the -300 and never the
// caller's old one.
int TextValue(const CComponent* c, CString& out)
{
    out.clear();
    if (!c)
        return -300;
    out = c->GetText();
    return 0;
}

} // namespace

int KVR2FileManager::GetConfidencePercent(float& value)
{
    const auto* c = FirstOfKind<CFloatComp>(m_Components, "Conf");
    // On -300 value is not written and keeps what the caller had in it.
    if (!c)
        return -300;
    value = c->GetValue();
    return 0;
}

int KVR2FileManager::UpdateConfidencePercent(float value)
{
    ReplaceComponent(std::make_unique<CFloatComp>("Conf", value));
    return 0;
}

int KVR2FileManager::GetCalibrator(CString& name) { return TextValue(includesComponent("CALR"), name); }

// An empty text means no chunk: the old one is removed and none added, so the matching getter then
// answers -300 with an empty name.
int KVR2FileManager::ReplaceTextValue(const char* tag, const CString& text)
{
    RemoveComponent(includesComponent(tag));
    if (!text.empty())
        AppendComponent(std::make_unique<CStringComp>(tag, text));
    return 0;
}

int KVR2FileManager::SetCalibrator(CString name) { return ReplaceTextValue("CALR", name); }

int KVR2FileManager::GetEndoControl(CString& name) { return TextValue(includesComponent("ENDO"), name); }

int KVR2FileManager::SetEndoControl(CString name) { return ReplaceTextValue("ENDO", name); }

int KVR2FileManager::GetRQAnalysisType(unsigned short& type)
{
    const auto* c = FirstOfKind<CShortComp>(m_Components, "RQAT");
    // As with the confidence value, type is left alone when there is no RQAT.
    if (!c)
        return -300;
    type = c->GetValue();
    return 0;
}

int KVR2FileManager::SetRQAnalysisType(unsigned short type)
{
    ReplaceComponent(std::make_unique<CShortComp>("RQAT", type));
    return 0;
}

int KVR2FileManager::GetMaxDyesPerWell(int& n)
{
    // MDPW has no class, so reading a document never keeps one.
    if (const auto* c = FirstOfKind<CShortComp>(m_Components, "MDPW")) {
        n = c->GetValue();
        return 0;
    }
    // Here n is set despite the -300, so callers that ignore the status go on with 4 dyes.
    n = 4;
    return -300;
}
