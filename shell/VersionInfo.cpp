/*
 * Pulls six version texts out of a 64-bit little-endian ELF file by walking its section table.
 * ReadVersionTexts has ReadBlock find the section and copy its bytes, Pairs cut them into a map,
 * and LegalText and VersionText tidy some of the values. Offsets and sizes come from the file
 * itself, so every read goes through File::Read, which checks them against the file size.
 * CSHVersionInfo runs this once, in its constructor, and keeps the texts as members.
 */
#include "VersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>

namespace {

constexpr const char* kSectionName = ".orvex_version";
constexpr const char* kTablePrefix = "\\StringFileInfo\\040904b0\\";
// A version block is a few hundred bytes; anything far larger is no block.
constexpr uint64_t kMaxBlock = 64 * 1024;
constexpr uint64_t kMaxSections = 65536;

class File {
public:
    explicit File(const CString& path)
    {
        // Non-blocking: a FIFO must not hang the reader; only plain files count.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<uint64_t>(st.st_size);
        else
            Close();
    }
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The bytes at offset, all of them inside the file, or false.
    bool Read(uint64_t offset, void* out, uint64_t length) const
    {
        // Written as a subtraction so that a huge offset or length cannot wrap round. In a file of
        // 100 bytes, offset 90 with length 20 fails, as 20 > 10.
        if (offset > m_size || length > m_size - offset)
            return false;
        auto* p = static_cast<char*>(out);
        while (length > 0) {
            const ssize_t n = ::pread(m_fd, p, static_cast<size_t>(length), static_cast<off_t>(offset));
            // pread may give fewer bytes than asked, hence the loop; 0 means the file has become
            // shorter since its size was taken.
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    uint64_t m_size = 0;
};

// The raw block: the section's bytes, or false.
bool ReadBlock(const CString& path, std::string& block)
{
    File file(path);
    if (!file.IsOpen())
        return false;
    Elf64_Ehdr eh{};
    if (!file.Read(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0)
        return false;
    auto section = [&](uint64_t index, Elf64_Shdr& out) {
        return file.Read(eh.e_shoff + index * sizeof(Elf64_Shdr), &out, sizeof out);
    };
    // The highest index used is kMaxSections - 1, so this one check keeps the offsets computed by
    // section from wrapping.
    if (eh.e_shoff > UINT64_MAX - kMaxSections * sizeof(Elf64_Shdr))
        return false;
    uint64_t count = eh.e_shnum;
    uint64_t names = eh.e_shstrndx;
    if (count == 0 || names == SHN_XINDEX) {
        // Many sections: the real counts are in section 0.
        Elf64_Shdr first{};
        if (!section(0, first))
            return false;
        if (count == 0)
            count = first.sh_size;
        if (names == SHN_XINDEX)
            names = first.sh_link;
    }
    if (count == 0 || count > kMaxSections || names >= count)
        return false;
    Elf64_Shdr table{};
    if (!section(names, table) || table.sh_type != SHT_STRTAB)
        return false;
    // Counting the closing zero makes the match exact, so a name that merely begins like this one
    // is passed over. The 15 bytes must fit the name buffer below.
    const size_t wanted = std::strlen(kSectionName) + 1;
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr s{};
        if (!section(i, s))
            return false;
        if (s.sh_name >= table.sh_size || table.sh_size - s.sh_name < wanted)
            continue;
        char name[32] = {};
        if (!file.Read(table.sh_offset + s.sh_name, name, wanted) || std::memcmp(name, kSectionName, wanted) != 0)
            continue;
        // SHT_NOBITS sections have no bytes in the file. The first section with the name decides;
        // no later one is tried.
        if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxBlock)
            return false;
        block.resize(static_cast<size_t>(s.sh_size));
        return file.Read(s.sh_offset, block.data(), s.sh_size);
    }
    return false;
}

// Key and value pairs, each ended by a zero byte; an unended tail is dropped.
std::map<std::string, std::string> Pairs(const std::string& block)
{
    std::map<std::string, std::string> pairs;
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < block.size()) {
        const size_t end = block.find('\0', at);
        if (end == std::string::npos)
            break;
        texts.push_back(block.substr(at, end - at));
        at = end + 1;
    }
    // Texts at even places are keys. An empty value still takes its place, a last key without a
    // value is left out, and of two equal keys the first wins, since emplace does not overwrite.
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        pairs.emplace(texts[i], texts[i + 1]);
    return pairs;
}

void ReplaceAll(CString& text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Line breaks as the About box shows them.
CString LegalText(CString text)
{
    ReplaceAll(text, ".  ", ".\n\r");
    // The searched text is a backslash and the letter n, two characters, not a line break.
    ReplaceAll(text, "\\n", "\n\r");
    return text;
}

CString VersionText(CString text)
{
    std::replace(text.begin(), text.end(), ',', '.');
    static constexpr std::string_view prefix = "version ";
    if (text.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), text.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        text.erase(0, prefix.size());
    return text;
}

} // namespace

int ReadVersionTexts(const CString& path, CString& fileDescription, CString& productName, CString& legalCopyright,
                     CString& legalTrademarks, CString& productVersion, CString& fileVersion)
{
    // Cleared before anything can fail, so -1 leaves all six empty. For the same reason path must
    // not refer to one of the six strings.
    for (CString* t : {&fileDescription, &productName, &legalCopyright, &legalTrademarks, &productVersion, &fileVersion})
        t->clear();
    std::string block;
    if (!ReadBlock(path.empty() ? CString("/proc/self/exe") : path, block))
        return -1;
    const auto pairs = Pairs(block);
    const auto value = [&](const char* key) {
        const auto it = pairs.find(std::string(kTablePrefix) + key);
        return it == pairs.end() ? CString() : it->second;
    };
    fileDescription = value("FileDescription");
    productName = value("ProductName");
    legalCopyright = LegalText(value("LegalCopyright"));
    legalTrademarks = LegalText(value("LegalTrademarks"));
    productVersion = VersionText(value("ProductVersion"));
    fileVersion = VersionText(value("FileVersion"));
    return 0;
}

CSHVersionInfo::CSHVersionInfo(const CString& path) : m_strFilePath(path.empty() ? CString("/proc/self/exe") : path)
{
    m_bRead = ReadVersionTexts(m_strFilePath, m_strFileDescription, m_strProductName, m_strLegalCopyright,
                               m_strLegalTrademarks, m_strProductVersion, m_strFileVersion) == 0;
}

void CSHVersionInfo::Clear()
{
    for (CString* t : {&m_strFilePath, &m_strFileDescription, &m_strProductName, &m_strLegalCopyright,
                       &m_strLegalTrademarks, &m_strFileVersion, &m_strProductVersion})
        t->clear();
}
