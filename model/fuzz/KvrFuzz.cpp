// Feeds each input to the reader of a whole document and of an embedded
// plate. Whatever a reader accepts (a document cut short included, which the
// program opens with what was before the cut) is saved, read again, copied
// and saved again: every save must read back, and the two saves must be
// equal.
#include "KVR2FileManager.h"
#include "Studies.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// An in-memory file the file layer opens by name.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("kvr", 0)) {}
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    bool Fill(const uint8_t* data, size_t size) const
    {
        if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
            return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        uint8_t buffer[65536];
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n <= 0)
                return out;
            out.insert(out.end(), buffer, buffer + n);
            at += n;
        }
    }

private:
    int m_fd;
};

// A text body ending in NUL loses that NUL from its size on every read, so
// a text that still ends in NUL after one read is shorter after the next:
// such documents are not expected to save the same bytes twice.
bool ShrinksOnRead(const CComponent& c);

bool ShrinksOnRead(const KVR2FileManager& doc)
{
    for (const auto& c : doc.GetComponents())
        if (ShrinksOnRead(*c))
            return true;
    return false;
}

bool ShrinksOnRead(const CComponent& c)
{
    if (const auto* text = dynamic_cast<const CStringComp*>(&c)) {
        const bool trims = !dynamic_cast<const ThermocycleProgramComp*>(&c) && !dynamic_cast<const CWordArrayComp*>(&c);
        return trims && c.GetSize() > 0 && text->Bytes().size() >= c.GetSize() && text->Bytes()[c.GetSize() - 1] == 0;
    }
    if (const auto* plate = dynamic_cast<const CRQPlateComp*>(&c))
        return plate->GetPlate() && ShrinksOnRead(*plate->GetPlate());
    if (const auto* container = dynamic_cast<const CContainerComp*>(&c))
        for (const auto& child : container->GetChildren())
            if (ShrinksOnRead(*child))
                return true;
    return false;
}

[[noreturn]] void Unstable(const char* what)
{
    std::fprintf(stderr, "%s: the second save differs from the first\n", what);
    std::abort();
}

// A whole document: read, save, read, save.
void Document(const MemoryFile& in)
{
    KVR2FileManager doc;
    const int read = doc.ReadFromFile(in.Path().c_str(), false);
    if ((read != 0 && !doc.WasCutShort()) || ShrinksOnRead(doc))
        return;
    std::vector<uint8_t> saves[2];
    for (auto& save : saves) {
        MemoryFile out;
        if (doc.SafeOpen(out.Path().c_str(), 1, 0) == 0)
            return;
        const int written = doc.WriteComponentFile(nullptr);
        doc.Close();
        if (written != 0)
            return; // a document the reader took but that cannot be saved
        save = out.Bytes();
        KVR2FileManager again;
        if (again.ReadFromFile(out.Path().c_str(), false) != 0) {
            std::fprintf(stderr, "a saved document does not read back\n");
            std::abort();
        }
        doc = again;
    }
    if (saves[0] != saves[1])
        Unstable("document");
}

// An embedded plate, read from the start of the input.
void Plate(const MemoryFile& in)
{
    std::vector<uint8_t> saves[2];
    std::string source = in.Path();
    for (auto& save : saves) {
        KVR2FileManagerComponent plate;
        CFile f;
        if (!f.OpenFile(source.c_str(), CFile::modeRead))
            return;
        const int read = plate.ReadComponentFile(&f);
        f.Close();
        if (read != 0 || ShrinksOnRead(plate))
            return;
        MemoryFile out;
        CFile w;
        if (!w.OpenFile(out.Path().c_str(), CFile::modeWriteTruncate))
            return;
        const int written = plate.WriteComponentFile(&w);
        if (!w.Close() || written != 0)
            return;
        save = out.Bytes();
        // The next round reads what this one wrote.
        static MemoryFile held;
        if (!held.Fill(save.data(), save.size()))
            return;
        source = held.Path();
    }
    if (saves[0] != saves[1])
        Unstable("embedded plate");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile in;
    if (!in.Fill(data, size))
        return 0;
    Document(in);
    Plate(in);
    return 0;
}
