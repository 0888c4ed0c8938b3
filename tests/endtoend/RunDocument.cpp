/*
 * Builds a run document piece by piece in a local KVR2FileManager, then saves it; a separate
 * function reads a folder tree into a map. The cycle-count overload only turns its count into a
 * profile and hands over to the other, which does all the writing.
 */
#include "RunDocument.h"

#include "CSHThermalProtocol.h"
#include "KVR2FileManager.h"
#include "RunBench.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace endtoend {

void WriteRunDocument(const std::filesystem::path& path, int cycles, int samples, const char* instrument)
{
    WriteRunDocument(path, martentest::ShortProfile(cycles, false), samples, instrument);
}

void WriteRunDocument(const std::filesystem::path& path, const TAGTPROTOCOL& thermal, int samples,
                      const char* instrument)
{
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    // Header codes are exactly four bytes with no terminator copied, so instrument must point to
    // at least four readable characters.
    std::memcpy(h.m_AssayType, "AbsQ", 4);
    std::memcpy(h.m_RunKind, "RtRn", 4);
    std::memcpy(h.m_Instrument, instrument, 4);
    std::memcpy(h.m_Status, "ZERO", 4);
    KVR2GlobalComplex global;
    global.SetPassiveReference("ROX");
    fm.ReplaceGlobalComplexComp(&global);
    KVR2PlateSetup setup;
    setup.SetWellCount(96);
    for (int i = 0; i < 96; ++i) {
        // Zero-based position, row by row: i = 13 gives row 1, column 1. It is set before the skip
        // below, so empty wells have theirs too.
        setup.Well(i).m_Row = static_cast<uint16_t>(i / 12);
        setup.Well(i).m_Column = static_cast<uint16_t>(i % 12);
        if (i >= samples)
            continue;
        setup.Well(i).m_SampleName.Set("Sample " + std::to_string(i + 1));
        KVR2WellDetector& detector = setup.Well(i).AddDetector();
        detector.m_Name.Set(std::string("FAM"));
        detector.m_Task.Set(std::string("Unknown"));
    }
    fm.ReplacePlateSetup(&setup);
    CSHThermalProtocol profile;
    static_cast<TAGTPROTOCOL&>(profile) = thermal;
    // A failed ASSERT returns from this function only; the calling test runs on unless it checks
    // HasFatalFailure().
    ASSERT_TRUE(profile.Transfer(true, &fm));
    ASSERT_EQ(fm.SaveToFile(path.c_str(), false), 0);
}

std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    // With ec, a root that cannot be opened gives an empty map instead of an exception.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files[std::filesystem::relative(it->path(), root).string()] = orvex::testing::ReadAll(it->path());
    return files;
}

} // namespace endtoend
