// Plates and studies the study and query tests build.
#pragma once

#include "ModelTestUtil.h"
#include "RunRecords.h"
#include "Studies.h"

#include <algorithm>
#include <string>
#include <vector>

namespace modeltest {

// A study with its protected members opened to the tests.
class TestStudy : public TestDoc {
public:
    using KVR2FileManager::LookupAnalysisPtr;
    using KVR2FileManager::m_AnalysisMap;
};

inline void SetCode(char* field, const char* code) { std::copy_n(code, 4, field); }

// A plate document of an assay: a few chunks and, when frames > 0, a raw
// data block of wells 1..wells with every record filled.
inline void FillPlate(TestDoc& doc, const char* assay, int wells, int frames, const char* calibrator = "cal")
{
    doc.Reset();
    doc.GetHeader().SetDefaults();
    SetCode(doc.GetHeader().m_AssayType, assay);
    SetCode(doc.GetHeader().m_Instrument, "Mart");
    SetCode(doc.GetHeader().m_Status, frames > 0 ? "DONE" : "ZERO");
    doc.AppendComponent(std::make_unique<ThermocycleProgramComp>("TPro", "prog", 4u));
    doc.AppendComponent(std::make_unique<CStringComp>("CALR", calibrator));
    doc.AppendComponent(std::make_unique<CFloatComp>("Conf", 0.95f));
    if (frames <= 0)
        return;
    std::vector<uint16_t> numbers(static_cast<size_t>(wells));
    for (int w = 0; w < wells; ++w)
        numbers[static_cast<size_t>(w)] = static_cast<uint16_t>(w + 1);
    doc.InitAcqDataWellNumberArray(numbers.data(), static_cast<uint16_t>(wells), kRawDataType);
    for (int f = 0; f < frames; ++f)
        for (int w = 1; w <= wells; ++w) {
            const KVR2WellRecord r = RunRecord(static_cast<uint16_t>(w), f);
            EXPECT_TRUE(doc.SetAcqDataWellRecord(&r, f, w, kRawDataType));
        }
}

inline void MakeStudyHeader(TestDoc& study)
{
    study.Reset();
    study.GetHeader().SetDefaults();
    SetCode(study.GetHeader().m_AssayType, "RQSt");
    SetCode(study.GetHeader().m_Instrument, "Mart");
    study.AppendComponent(std::make_unique<CStringComp>("CALR", "liver"));
    study.AppendComponent(std::make_unique<CStringComp>("ENDO", "gapdh"));
}

// Every chunk of a document written alone, in list order: two documents
// with equal bytes here hold equal chunks.
inline std::vector<Bytes> ChunkBytes(const KVR2FileManager& doc, const std::filesystem::path& scratch)
{
    std::vector<Bytes> out;
    for (const auto& c : doc.GetComponents()) {
        CFile f;
        EXPECT_TRUE(f.OpenFile(scratch.c_str(), CFile::modeWriteTruncate));
        EXPECT_EQ(c->Write(&f), 0);
        EXPECT_TRUE(f.Close());
        out.push_back(ReadAll(scratch));
    }
    return out;
}

inline size_t Find(const Bytes& b, const std::string& what, size_t from = 0)
{
    auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

inline size_t Count(const Bytes& b, const std::string& what)
{
    size_t n = 0;
    for (size_t at = Find(b, what); at != std::string::npos; at = Find(b, what, at + 1))
        ++n;
    return n;
}

} // namespace modeltest
