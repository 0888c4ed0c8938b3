// model_commit_child PATH WELLS FRAMES: makes a run document at PATH,
// declares the wells and commits frames one by one, printing each frame's
// number once its commit has returned. The tests kill it midway.
#include "KVR2FileManager.h"
#include "RunRecords.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
class RunDoc : public KVR2FileManager {
public:
    using KVR2FileManager::AppendComponent;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const char* path = argv[1];
    const int wells = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    if (wells < 1 || wells > 0xFFFF || frames < 0)
        return 2;
    RunDoc doc;
    doc.GetHeader().SetDefaults();
    doc.AppendComponent(std::make_unique<ThermocycleProgramComp>("TPro", "program", 7u));
    if (doc.SaveToFile(path, false) != 0)
        return 1;
    std::vector<uint16_t> numbers(wells);
    for (int w = 0; w < wells; ++w)
        numbers[w] = static_cast<uint16_t>(w + 1);
    doc.InitAcqDataWellNumberArray(numbers.data(), static_cast<uint16_t>(wells), kRawDataType);
    for (int f = 0; f < frames; ++f) {
        for (int w = 1; w <= wells; ++w) {
            const KVR2WellRecord r = RunRecord(static_cast<uint16_t>(w), f);
            doc.SetAcqDataWellRecord(&r, f, w, kRawDataType);
        }
        if (doc.CommitAcqDataFrame(path, f, kRawDataType) != 0)
            return 1;
        std::printf("%d\n", f);
        std::fflush(stdout);
    }
    return 0;
}
