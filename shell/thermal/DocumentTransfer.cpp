// The profile's way into the run document: the document's thermal program
// chunk and sample volume through the store interface.
#include "CSHThermalProtocol.h"

#include "KVR2FileManager.h"

namespace {

class DocumentThermalStore : public IThermalProgramStore {
public:
    // Keeps a reference and no copy, so the document has to outlive this store.
    explicit DocumentThermalStore(KVR2FileManager& document) : m_Document(document) {}

    int GetSampleVolume() override { return m_Document.GetSampleVolume(); }
    int SetSampleVolume(int volume) override { return m_Document.SetSampleVolume(volume); }

    int GetThermocycleProgramInfo(std::vector<uint8_t>& bytes) override
    {
        ThermocycleProgram program;
        const int result = m_Document.GetThermocycleProgramInfo(&program);
        // A non-zero result such as -300 for a missing chunk goes back unchanged, and bytes is
        // left as the caller passed it.
        if (result != 0)
            return result;
        const uint8_t* p = program.m_Bytes.get();
        // A null buffer gives an empty range whatever m_Length says, so bytes is cleared and 0
        // returned; FromMethodRecord then refuses it, since 0 is not 538.
        bytes.assign(p, p ? p + program.m_Length : p);
        return 0;
    }

    int ReplaceThermocycleProgram(std::span<const uint8_t> bytes) override
    {
        ThermocycleProgram program;
        program.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return m_Document.ReplaceThermocycleProgram(&program);
    }

private:
    KVR2FileManager& m_Document;
};

} // namespace

bool CSHThermalProtocol::Transfer(bool toDocument, KVR2FileManager* document)
{
    if (!document)
        return false;
    // Lives on the stack for this one call; the cast-free &store picks the IThermalProgramStore
    // overload, which does the work.
    DocumentThermalStore store(*document);
    return Transfer(toDocument, &store);
}
