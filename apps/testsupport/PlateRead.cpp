/*
 * Builds plate-read documents whose true answer is known, along with the host that serves them to
 * the code under test. The KnownClusters constructor draws dye amounts for each well, sets up
 * markers, tasks and names on the host's plate, then mixes the amounts into filter counts stored
 * both in the document and in m_Readings. Expected and Box derive the values to compare results
 * with from the same amounts and pure spectra, and WriteInputs writes the readings and the truth
 * as text. One seeded generator feeds all the draws, so their order is part of the fixture.
 */
#include "PlateRead.h"

#include "EndToEndPlate.h"
#include "RequestIds.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <strings.h>

namespace aptest {

namespace {

// Requests carry pointers as plain integers in param or data. Nothing checks the type, so T must
// be exactly what the sender of that request points at, and the handlers test for zero before they
// write.
template <class T>
T* Out(intptr_t word)
{
    return reinterpret_cast<T*>(word);
}

// Also works as a key: the constructor gives this name to the well without passive signal, and the
// wellDyes callback finds the well by comparing with it.
constexpr const char* kNoPassiveSample = "No passive";
// The background both reporters show at the pre-read.
constexpr double kPre = 0.25;

struct Amounts {
    double vic, fam;
};

// Mean amounts at the post-read, before the constructor's jitter. NoPassive shares the AlleleX
// amounts, so it differs only by its missing ROX. Between sits about half way from AlleleX to
// Both: 2.4 is the middle of 3.0 and 1.8, and 1.05 is close to the middle of 0.35 and 1.8.
Amounts PostAmounts(Cluster c)
{
    switch (c) {
        case Cluster::AlleleX:
        case Cluster::NoPassive:
            return {3.0, 0.35};
        case Cluster::AlleleY:
            return {0.35, 3.0};
        case Cluster::Both:
            return {1.8, 1.8};
        case Cluster::NTC:
            return {0.3, 0.3};
        case Cluster::Between:
            return {2.4, 1.05};
        case Cluster::Unread:
            break;
    }
    return {0, 0};
}

} // namespace

// The text goes into the cluster column of truth.csv, so changing a name changes that file's
// content.
const char* ClusterName(Cluster cluster)
{
    switch (cluster) {
        case Cluster::AlleleX:
            return "X";
        case Cluster::AlleleY:
            return "Y";
        case Cluster::Both:
            return "Both";
        case Cluster::NTC:
            return "NTC";
        case Cluster::Between:
            return "Between";
        case Cluster::Unread:
            return "Unread";
        case Cluster::NoPassive:
            return "NoPassive";
    }
    return "";
}

TextFile::TextFile(const std::string& path) : m_File(std::fopen(path.c_str(), "w"))
{
    // Throwing here means the destructor does not run for a file that failed to open, which is why
    // it can close m_File without a test.
    if (!m_File)
        throw std::runtime_error("cannot write " + path);
}

TextFile::~TextFile() { std::fclose(m_File); }

// ---------------------------------------------------------------- matrix

FixedMCMatrix::FixedMCMatrix(std::vector<CString> dyes, std::vector<std::vector<float>> rows)
    : m_Dyes(std::move(dyes)), m_Rows(std::move(rows))
{
    // Brings the rows to one length: with rows of 3 and 1 readings, both end up with 3 and the
    // second is padded with zeros. The longest row is found before the row count is cut or
    // extended to the dye count, so a row beyond the last dye still counts towards the length.
    for (const auto& r : m_Rows)
        m_nReadings = std::max(m_nReadings, static_cast<int>(r.size()));
    m_Rows.resize(m_Dyes.size());
    for (auto& r : m_Rows)
        r.resize(static_cast<size_t>(m_nReadings));
}

void FixedMCMatrix::GetDyeName(int i, CString& name) const
{
    // An index outside the dyes gives an empty name rather than leaving the caller's old text.
    name = i >= 0 && i < GetDyeCount() ? m_Dyes[static_cast<size_t>(i)] : CString();
}

// Returns the matrix's own storage, GetCycleCount() values long and valid only while the matrix
// lives. The first dye of that name wins; an unknown name gives null.
float* FixedMCMatrix::GetDyeValues(const CString& name)
{
    for (size_t i = 0; i < m_Dyes.size(); ++i)
        if (m_Dyes[i] == name)
            return m_Rows[i].data();
    return nullptr;
}

bool SetMatrix(KVR2FileManager& manager, int well, std::vector<CString> dyes, std::vector<std::vector<float>> rows)
{
    // The unique_ptr keeps ownership until the manager accepts the matrix, so a refused one is
    // freed on the early return.
    auto matrix = std::make_unique<FixedMCMatrix>(std::move(dyes), std::move(rows));
    if (!manager.SetMCDataAt(matrix.get(), well))
        return false;
    matrix.release(); // the document's now
    return true;
}

// ---------------------------------------------------------------- host

PlateReadHost::PlateReadHost(KVR2FileManager* manager, int wells) : qztest::ViewerTestHost(manager, wells)
{
    // The handlers capture this and read the members when a request arrives, so a test may change
    // plate, kx, markers and the rest after construction. Wells are numbered from 1. The range is
    // checked before data, so a null data still tells whether the well exists.
    On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param < 1 || param > plate.wellCount)
            return CXErr(-1);
        if (data)
            *Out<TAGWELL>(data) = plate.wells[param];
        return CXErr(0);
    });
    On(SH_CMD_SETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        // Unlike the read above, a null data is an error here, since there would be nothing to
        // store.
        if (param < 1 || param > plate.wellCount || !data)
            return CXErr(-1);
        plate.wells[param] = *Out<const TAGWELL>(data);
        return CXErr(0);
    });
    On(SH_CMD_GETCONFIDENCE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // An empty confidence leaves the caller's text untouched, yet the request still succeeds.
        if (data && !confidence.empty())
            *Out<CString>(data) = confidence;
        return CXErr(0);
    });
    On(SH_CMD_GETKX, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<IKX*>(data) = kx;
        return CXErr(0);
    });
    On(SH_CMD_GETQZ, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<IQZ*>(data) = qz;
        return CXErr(0);
    });
    On(SH_CMD_GETDC, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<IDC*>(data) = dc;
        return CXErr(0);
    });
    On(SH_CMD_GETWELLSELECTION, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<ONSELECTWELL>(data) = wellSelection;
        return CXErr(0);
    });
    On(SH_CMD_SETTHERMALPROTOCO, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // Each protocol is appended, so a test can check how many were sent and in what order.
        if (data)
            protocols.push_back(*Out<TAGTPROTOCOL>(data));
        return CXErr(0);
    });
    // The profile the document holds: the last one set.
    On(SH_CMD_GETTHERMALPROTOCOL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<TAGTPROTOCOL>(data) = protocols.empty() ? TAGTPROTOCOL{} : protocols.back();
        return CXErr(0);
    });
    On(SH_CMD_GETPLATEWELLS, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // Hands out the live plate, not a copy: what the caller writes through the pointer changes
        // this host's wells.
        if (data)
            *Out<TAGPLATE*>(data) = answerPlateWells ? &plate : nullptr;
        return CXErr(0);
    });
    On(SH_CMD_GETDOCMARKER, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        // Markers are indexed from 0 in the order they were added. An index out of range leaves
        // the output as it was and still returns success, so callers have to preset it.
        if (data && param >= 0 && static_cast<size_t>(param) < markers.size())
            *Out<TAGMARKER>(data) = markers[static_cast<size_t>(param)];
        return CXErr(0);
    });
    On(SH_CMD_GETDOCMARKERCOUNT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = static_cast<int>(markers.size());
        return CXErr(0);
    });
    // Here param is a pointer to the marker's name, not a number. With no match, data stays
    // unchanged and the answer is still success.
    On(SH_CMD_GETWELLMARKER, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (!data || !param)
            return CXErr(0);
        for (const TAGMARKER& m : markers)
            if (strcasecmp(m.name.c_str(), Out<const char>(param)) == 0) {
                *Out<TAGMARKER>(data) = m;
                break;
            }
        return CXErr(0);
    });
    On(SH_CMD_ADDTASK, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            tasks.push_back(*Out<CString>(data));
        return CXErr(0);
    });
    On(SH_CMD_CHECKPLATESETUP, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        // The code goes back through param; data is ignored.
        if (param)
            *Out<int>(param) = checkCode;
        return CXErr(0);
    });
    On(SH_CMD_SETANALYZED, [this](CXDispatch*, int32_t, intptr_t, intptr_t) {
        ++setAnalyzed;
        analyzed = 1;
        return CXErr(0);
    });
    // Both words are outputs: param receives the pre-read flag and data the post-read flag.
    // Without a file manager both are 0.
    On(SH_CMD_GETPREPOSTFLAGS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        int pre = 0, post = 0;
        if (fileManager)
            fileManager->GetPrePostFlags(pre, post);
        if (param)
            *Out<int>(param) = pre;
        if (data)
            *Out<int>(data) = post;
        return CXErr(0);
    });
    On(SH_CMD_ISPOSTREADONLY, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = postReadOnly;
        return CXErr(0);
    });
    // As the document answers it: one byte, true when the pre-read is used.
    On(SH_CMD_HASPREREADDATA, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        int pre = 0, post = 0;
        if (fileManager)
            fileManager->GetPrePostFlags(pre, post);
        // Only one byte may be written, as a wider write would overrun the caller's variable. With
        // the pre-read flag set the answer is 1, but it turns to 0 as soon as postReadOnly is
        // nonzero.
        if (data)
            *Out<uint8_t>(data) = pre != 0 && postReadOnly == 0 ? 1 : 0;
        return CXErr(0);
    });
}

void PlateReadHost::AddMarker(const char* name, const char* detector1, const char* reporter1, const char* detector2,
                              const char* reporter2)
{
    // The shared locus name ties the two detectors to their marker. The order of AddMarker calls
    // sets the index by which SH_CMD_GETDOCMARKER finds each marker.
    AddDetector(detector1, reporter1).locus = name;
    AddDetector(detector2, reporter2).locus = name;
    TAGMARKER m;
    m.name = name;
    m.detector1 = detector1;
    m.detector2 = detector2;
    markers.push_back(m);
}

void PlateReadHost::AssignMarker(int well, int markerSlot, const char* marker, const char* detector1,
                                 const char* detector2)
{
    // Marker slot m owns detector slots 2m and 2m+1, so marker slot 1 fills detector slots 2 and
    // 3. The well number is used as an index without a range check.
    TAGWELL& w = plate.wells[static_cast<size_t>(well)];
    w.SetMarker(markerSlot, marker);
    w.SetDetector(2 * markerSlot, detector1);
    w.SetDetector(2 * markerSlot + 1, detector2);
}

// ---------------------------------------------------------------- plate

std::array<uint16_t, 4> MixedReading(double fam, double vic, double rox, double noise, std::mt19937& random,
                                     std::normal_distribution<double>& gauss)
{
    std::array<uint16_t, 4> reading{};
    for (size_t k = 0; k < 4; ++k) {
        // One gaussian value is drawn per filter even when noise is 0, so changing the noise level
        // does not shift the random sequence.
        const double v = fam * KnownClusters::PureDye("FAM")[k] + vic * KnownClusters::PureDye("VIC")[k] +
                         rox * KnownClusters::PureDye("ROX")[k] + noise * gauss(random);
        // Clamping comes before the narrowing cast; otherwise a noisy -3 would wrap to 65533
        // instead of becoming 0.
        reading[k] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
    }
    return reading;
}

void WriteReadingInputs(const std::string& folder, const std::vector<int>& wells,
                        const std::vector<std::vector<std::array<uint16_t, 4>>>& readings,
                        const std::vector<bool>& read, bool preRead, bool postRead)
{
    std::filesystem::create_directories(folder);
    {
        TextFile f(folder + "/readings.csv");
        std::fprintf(f.get(), "frame,well,f1,f2,f3,f4\n");
        for (size_t fr = 0; fr < readings.size(); ++fr)
            for (size_t i = 0; i < wells.size(); ++i) {
                // wells, read and each frame of readings share one index. Unread wells hold only
                // zeros there, which would pass for real counts if written.
                if (!read[i])
                    continue;
                const auto& r = readings[fr][i];
                std::fprintf(f.get(), "%zu,%d,%u,%u,%u,%u\n", fr, wells[i], r[0], r[1], r[2], r[3]);
            }
    }
    {
        TextFile f(folder + "/dyes.csv");
        std::fprintf(f.get(), "dye,f1,f2,f3,f4\n");
        for (const char* dye : {"FAM", "VIC", "ROX"}) {
            const auto& v = KnownClusters::PureDye(dye);
            // Nine significant digits are enough to read a float back exactly.
            std::fprintf(f.get(), "%s,%.9g,%.9g,%.9g,%.9g\n", dye, v[0], v[1], v[2], v[3]);
        }
    }
    TextFile f(folder + "/reads.csv");
    std::fprintf(f.get(), "pre,post\n%d,%d\n", preRead ? 1 : 0, postRead ? 1 : 0);
}

const std::array<float, 4>& KnownClusters::PureDye(const char* dye)
{
    return kxtest::EndToEndPlate::PureDye(dye);
}

namespace {

// The multicomponenting scales each pure spectrum to its largest value: a
// dye's component is its amount times that value.
double Scale(const char* dye)
{
    const auto& v = KnownClusters::PureDye(dye);
    return *std::max_element(v.begin(), v.end());
}

} // namespace

// Uses the amounts drawn for this well, jitter included, so only the reading noise separates it
// from a measured value. When the well has no passive amount the divisor is 1.0 and the component
// stays undivided. For an unread well x and y are left untouched.
bool KnownClusters::Expected(const PlateReadWell& well, bool correct, double& x, double& y)
{
    if (well.cluster == Cluster::Unread)
        return false;
    const double rox = Scale("ROX");
    const double postP = well.roxPost > 0 ? well.roxPost * rox : 1.0;
    const double preP = well.roxPre > 0 ? well.roxPre * rox : 1.0;
    x = well.vicPost * Scale("VIC") / postP;
    y = well.famPost * Scale("FAM") / postP;
    if (correct) {
        x -= well.vicPre * Scale("VIC") / preP;
        y -= well.famPre * Scale("FAM") / preP;
    }
    return true;
}

bool KnownClusters::Box(Cluster cluster, bool correct, double& xmin, double& xmax, double& ymin, double& ymax)
{
    struct B {
        double x0, x1, y0, y1;
    };
    // The limits are amounts over the passive amount, wide enough for the constructor's jitter:
    // AlleleX has a VIC of 3.0, which spans 3.0 * 0.94 / 1.1 = 2.56 to 3.0 * 1.06 / 0.9 = 3.53,
    // inside 2.3 to 3.7.
    B b{};
    switch (cluster) {
        case Cluster::AlleleX:
            b = {2.3, 3.7, 0.1, 0.7};
            break;
        case Cluster::AlleleY:
            b = {0.1, 0.7, 2.3, 3.7};
            break;
        case Cluster::Both:
            b = {1.3, 2.4, 1.3, 2.4};
            break;
        case Cluster::NTC:
            b = {0.0, 0.6, 0.0, 0.6};
            break;
        default:
            return false;
    }
    // In amounts over the passive amount; the pre-read's lies between 0.2
    // and 0.3 on every well.
    const double lo = correct ? 0.3 : 0.0, hi = correct ? 0.2 : 0.0;
    const double sx = Scale("VIC") / Scale("ROX"), sy = Scale("FAM") / Scale("ROX");
    // The largest pre-read comes off the lower edge and the smallest off the upper, so the
    // corrected box widens to hold every combination. For AlleleX, 2.3 to 3.7 becomes 2.0 to 3.5
    // before scaling.
    xmin = (b.x0 - lo) * sx;
    xmax = (b.x1 - hi) * sx;
    ymin = (b.y0 - lo) * sy;
    ymax = (b.y1 - hi) * sy;
    return true;
}

int KnownClusters::Frames() const { return (m_Options.preRead ? 1 : 0) + (m_Options.postRead ? 1 : 0); }

// The host keeps a pointer to the document's manager, so m_Doc must stay declared before m_Host:
// it is then built first and destroyed last.
KnownClusters::KnownClusters(const PlateReadOptions& options)
    : m_Options(options), m_Doc(std::make_unique<kxtest::TestDocument>(options.plateSize)),
      m_Host(std::make_unique<PlateReadHost>(&m_Doc->Manager(), options.plateSize))
{
    // All jitter, passive and noise values come from this one sequence. Adding, removing or
    // reordering a draw changes every later value for the same seed.
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> jitter(0.94, 1.06);
    std::uniform_real_distribution<double> passive(0.9, 1.1);
    std::normal_distribution<double> gauss(0.0, 1.0);

    // Stops at 95 so that well 96 stays empty. A smaller plate simply loses the later clusters: 48
    // wells hold only the two homozygous groups.
    const int last = std::min(options.plateSize, 95);
    for (int w = 1; w <= last; ++w) {
        PlateReadWell well;
        well.well = w;
        well.cluster = w <= 24   ? Cluster::AlleleX
                       : w <= 48 ? Cluster::AlleleY
                       : w <= 80 ? Cluster::Both
                       : w <= 88 ? Cluster::NTC
                       : w <= 92 ? Cluster::Between
                       : w <= 94 ? Cluster::Unread
                                 : Cluster::NoPassive;
        char name[32];
        std::snprintf(name, sizeof name, "Sample %02d", w);
        well.sample = well.cluster == Cluster::NTC ? "NTC" : well.cluster == Cluster::NoPassive ? kNoPassiveSample : name;
        well.swapped = w % 2 == 0;
        // These wells are all even and thus swapped as well, so they carry slot 0 with VIC first
        // and slot 1 with FAM first.
        well.secondMarker = w % 6 == 0 && w <= 92;
        well.noise = options.noise;
        const double rox = well.cluster == Cluster::NoPassive ? 0.0 : passive(random);
        // Both reads share one passive amount, so a change between them comes from the reporters
        // and the noise alone.
        well.roxPre = well.roxPost = rox;
        well.famPre = kPre * jitter(random);
        well.vicPre = kPre * jitter(random);
        const Amounts a = PostAmounts(well.cluster);
        well.vicPost = a.vic * jitter(random);
        well.famPost = a.fam * jitter(random);
        m_Wells.push_back(well);
    }

    PlateReadHost& host = *m_Host;
    // The cycle count stays at 1 even when neither read is asked for and no frame is stored.
    host.cycleCount = std::max(1, Frames());
    host.runFinished = 1;
    host.dataFlag = options.postRead ? 1 : 0;
    m_Doc->Manager().SetPassiveReference("ROX");
    m_Doc->Manager().SetPrePostFlags(options.preRead ? 1 : 0, options.postRead ? 1 : 0);
    host.AddMarker("M1", "M1 FAM", "FAM", "M1 VIC", "VIC");
    host.AddMarker("M2", "M2 FAM", "FAM", "M2 VIC", "VIC");
    for (const char* dye : {"FAM", "VIC", "ROX"})
        host.AddPureDyeAllWells(dye, PureDye(dye));
    // The well without passive signal has no passive dye in its matrix.
    host.wellDyes = [&host](const TAGWELL& well, CStringList& out) {
        // The base list has to be filled first, as the passive dye can only be taken out once it
        // is there.
        host.WellDyes(well, out);
        if (CString(well.sampleName) == kNoPassiveSample)
            out.remove(host.passive);
    };

    std::vector<uint16_t> read;
    for (const PlateReadWell& well : m_Wells) {
        if (well.swapped)
            host.AssignMarker(well.well, 0, "M1", "M1 VIC", "M1 FAM");
        else
            host.AssignMarker(well.well, 0, "M1", "M1 FAM", "M1 VIC");
        if (well.secondMarker)
            host.AssignMarker(well.well, 1, "M2", "M2 FAM", "M2 VIC");
        TAGWELL& record = host.plate.wells[static_cast<size_t>(well.well)];
        // Runs after the markers are assigned, because only slots that already have a detector
        // receive a task.
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (record.HasDetector(s))
                record.SetTask(s, well.cluster == Cluster::NTC ? "NTC" : "Unknown");
        record.SetSampleName(well.sample);
        if (well.cluster != Cluster::Unread)
            read.push_back(static_cast<uint16_t>(well.well));
    }
    m_Doc->SetWells(read);

    const int frames = Frames();
    // Sized for all the set-up wells, so an index into m_Wells fits here too; unread wells keep
    // zeros.
    m_Readings.assign(static_cast<size_t>(frames), std::vector<std::array<uint16_t, 4>>(m_Wells.size()));
    for (int f = 0; f < frames; ++f) {
        // Frame 0 is the pre-read only if one was asked for. With a post-read alone, frame 0 holds
        // the post-read amounts.
        const bool pre = options.preRead && f == 0;
        for (size_t i = 0; i < m_Wells.size(); ++i) {
            const PlateReadWell& well = m_Wells[i];
            if (well.cluster == Cluster::Unread)
                continue;
            const double fam = pre ? well.famPre : well.famPost;
            const double vic = pre ? well.vicPre : well.vicPost;
            const double rox = pre ? well.roxPre : well.roxPost;
            const std::array<uint16_t, 4> reading = MixedReading(fam, vic, rox, well.noise, random, gauss);
            // The same counts go to m_Readings and to the document, which keeps the written files
            // equal to what the engine sees.
            m_Readings[static_cast<size_t>(f)][i] = reading;
            m_Doc->SetReading(f, well.well, reading, 600, true);
        }
    }
}

// Defined here because deleting the host through its unique_ptr needs the complete PlateReadHost
// type.
KnownClusters::~KnownClusters() = default;

std::array<long, 3> KnownClusters::RunEngine(IKX& engine)
{
    // A braced list is evaluated from left to right, which fixes the order of the three steps. A
    // failing step does not stop the next ones, so callers should check all three ids.
    return {engine.PrepareAnalysis(nullptr).GetID(), engine.Multicomponent(nullptr).GetID(),
            engine.BuildReporterMatrices(nullptr, false).GetID()};
}

void KnownClusters::WriteInputs(const std::string& folder) const
{
    std::vector<int> numbers;
    std::vector<bool> read;
    for (const PlateReadWell& w : m_Wells) {
        numbers.push_back(w.well);
        read.push_back(w.cluster != Cluster::Unread);
    }
    WriteReadingInputs(folder, numbers, m_Readings, read, m_Options.preRead, m_Options.postRead);
    {
        // Every marker slot of the set-up wells with its detectors' reporters
        // in slot order, whether the well has the passive dye, and the truth.
        TextFile f(folder + "/truth.csv");
        std::fprintf(f.get(), "well,slot,marker,reporter1,reporter2,passive,cluster,rn_x,rn_y,drn_x,drn_y\n");
        for (const PlateReadWell& w : m_Wells) {
            const TAGWELL& record = m_Host->plate.wells[static_cast<size_t>(w.well)];
            for (int m = 0; m < TAGWELL::kMarkerSlots; ++m) {
                // An empty name marks an unused marker slot, so most wells give one row and those
                // with M2 give two.
                if (record.markerName[m][0] == 0)
                    continue;
                const auto reporter = [&](int slot) { return m_Host->probes[record.detectorName[slot]].reporter; };
                double rx = 0, ry = 0, dx = 0, dy = 0;
                // Unread wells have no expected values and get -999.999 in all four columns. The
                // well without passive dye does have values, but they are not divided by a passive
                // signal.
                const bool values = Expected(w, false, rx, ry) && Expected(w, true, dx, dy);
                std::fprintf(f.get(), "%d,%d,%s,%s,%s,%d,%s,%.9g,%.9g,%.9g,%.9g\n", w.well, m, record.markerName[m],
                             reporter(2 * m).c_str(), reporter(2 * m + 1).c_str(),
                             w.cluster == Cluster::NoPassive ? 0 : 1, ClusterName(w.cluster), values ? rx : -999.999,
                             values ? ry : -999.999, values ? dx : -999.999, values ? dy : -999.999);
            }
        }
    }
}

} // namespace aptest
