#include "Registry.h"

#include "AtomicFile.h"
#include "HexDigit.h"
#include "Presenter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

struct OrvexRegKey {
    int hive = 0;
    std::string path; // components joined by '\', no leading or trailing '\'
    bool write = false;
};

namespace orvex {

namespace {

constexpr int kClasses = 0, kUser = 1, kMachine = 2;
// Larger files or values are not settings: they are read as missing.
constexpr size_t kMaxHiveBytes = 16u << 20;
constexpr size_t kMaxValueBytes = 64u << 10;

std::atomic<bool> g_machineReadOnly{false};
std::atomic<bool> g_hiveReadOnly[3]{false, false, false};

std::string EnvOr(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path HomeDir()
{
    std::string home = EnvOr("HOME");
    return home.empty() ? fs::path("/tmp") : fs::path(home);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string text)
{
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// "a\\b\" -> "a\b": empty components are dropped.
std::string NormalizePath(const std::string& path)
{
    std::string out, part;
    auto flush = [&] {
        if (!part.empty()) {
            if (!out.empty())
                out += '\\';
            out += part;
            part.clear();
        }
    };
    for (char c : path) {
        if (c == '\\')
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

struct Value {
    std::string name;
    DWORD type = REG_SZ;
    std::string data; // the text, or the DWORD as 4 little-endian bytes
};

struct Section {
    std::string path;
    std::vector<Value> values;
};

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0; // a change of mode or owner: read again
    bool operator==(const Identity&) const = default;
};

struct Hive {
    fs::path file;
    bool loaded = false;
    std::optional<Identity> identity; // none: the file did not exist
    bool damaged = false;
    std::string damage; // the first thing that could not be read, in words
    std::vector<Section> sections;

    Section* Find(const std::string& path)
    {
        for (Section& s : sections)
            if (EqualNoCase(s.path, path))
                return &s;
        return nullptr;
    }
    bool KeyExists(const std::string& path) const
    {
        if (path.empty())
            return true;
        for (const Section& s : sections) {
            if (EqualNoCase(s.path, path))
                return true;
            if (s.path.size() > path.size() && s.path[path.size()] == '\\' &&
                EqualNoCase(s.path.substr(0, path.size()), path))
                return true;
        }
        return false;
    }
};

std::mutex g_mutex;
Hive g_hives[3];
// Bumped whenever a cached hive takes other contents, from its file or from
// a change made here.
std::atomic<uint64_t> g_contentChanges{0};

int HiveIndex(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT)
        return kClasses;
    if (root == HKEY_CURRENT_USER)
        return kUser;
    if (root == HKEY_LOCAL_MACHINE)
        return kMachine;
    return -1;
}

// ---- the file format ----
//
//   [Software\Tarvell\TVQ Orvex K4Q]
//   Simulation Mode=dword:00000001
//   User CSV Directory=sz:/home/lab/Data/CSV
//   @=sz:the key's default value
//
// Characters that would change how an INI reader splits a line are written
// as %XX, so that any INI reader sees exactly our names and values.

std::string Escape(const std::string& text, bool name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool edgeSpace = (c == ' ' || c == '\t') && (i + 1 == text.size() || (name && i == 0));
        bool special = c < 0x20 || c == 0x7f || c == '%' || edgeSpace ||
                       (name && (c == '=' || c == ':' || c == '[' || c == ']' || c == ';' || c == '#' || c == '@'));
        if (special) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}


bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string DwordBytes(DWORD v)
{
    std::string b(4, '\0');
    b[0] = char(v & 0xff);
    b[1] = char((v >> 8) & 0xff);
    b[2] = char((v >> 16) & 0xff);
    b[3] = char((v >> 24) & 0xff);
    return b;
}

DWORD BytesDword(const std::string& b)
{
    return DWORD(uint8_t(b[0])) | DWORD(uint8_t(b[1])) << 8 | DWORD(uint8_t(b[2])) << 16 |
           DWORD(uint8_t(b[3])) << 24;
}

bool ParseValue(const std::string& text, Value& v)
{
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        if (digits.size() != 8)
            return false;
        DWORD d = 0;
        for (char c : digits) {
            int h = HexDigit(c);
            if (h < 0)
                return false;
            d = d << 4 | DWORD(h);
        }
        v.type = REG_DWORD;
        v.data = DwordBytes(d);
        return true;
    }
    if (text.rfind("sz:", 0) == 0) {
        if (!Unescape(text.substr(3), v.data) || v.data.size() > kMaxValueBytes ||
            v.data.find('\0') != std::string::npos)
            return false;
        v.type = REG_SZ;
        return true;
    }
    return false;
}

// Parses what it can; anything it cannot read marks the hive damaged.
void Parse(const std::string& content, Hive& hive)
{
    hive.sections.clear();
    hive.damaged = false;
    hive.damage.clear();
    size_t lineNumber = 0;
    const auto damaged = [&](const char* what) {
        if (!hive.damaged)
            hive.damage = "line " + std::to_string(lineNumber) + " " + what;
        hive.damaged = true;
    };
    size_t end = content.size();
    if (end > 0 && content.back() != '\n') {
        // The last line was cut short: it is not trusted.
        hive.damaged = true;
        hive.damage = "its last line is cut short";
        size_t nl = content.rfind('\n');
        end = nl == std::string::npos ? 0 : nl + 1;
    }
    // Keys and value names compare without case; looking them up in sets
    // keeps a large hive's parse linear in its size.
    std::unordered_map<std::string, size_t> sectionIndex;
    std::unordered_set<std::string> valueNames; // section index, '\\', lower-case name
    Section* current = nullptr;
    size_t currentIndex = 0;
    size_t pos = 0;
    while (pos < end) {
        size_t nl = content.find('\n', pos);
        std::string line = content.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos) {
            damaged("cannot be read");
            continue;
        }
        if (line[0] == '[') {
            std::string path;
            if (line.back() != ']' || !Unescape(line.substr(1, line.size() - 2), path)) {
                damaged("cannot be read");
                current = nullptr;
                continue;
            }
            path = NormalizePath(path);
            const auto [at, added] = sectionIndex.emplace(LowerCopy(path), hive.sections.size());
            if (added)
                hive.sections.push_back({path, {}});
            else
                damaged("names a key a second time"); // its values are merged
            currentIndex = at->second;
            current = &hive.sections[currentIndex];
            continue;
        }
        size_t eq = line.find('=');
        Value v;
        std::string rawName = eq == std::string::npos ? std::string() : line.substr(0, eq);
        if (!current || eq == std::string::npos || !Unescape(rawName, v.name) || !ParseValue(line.substr(eq + 1), v)) {
            damaged("cannot be read");
            continue;
        }
        if (v.name == "@" && rawName == "@")
            v.name.clear();
        if (!valueNames.insert(std::to_string(currentIndex) + '\\' + LowerCopy(v.name)).second) {
            damaged("names a value a second time");
            continue;
        }
        current->values.push_back(std::move(v));
    }
}

std::string Serialize(const Hive& hive, int index)
{
    static const char* kNames[] = {"classes", "user", "machine"};
    std::string out = std::string("; Orvex K4Q settings (") + kNames[index] + " hive)\n";
    for (const Section& s : hive.sections) {
        out += "\n[" + Escape(s.path, false) + "]\n";
        for (const Value& v : s.values) {
            out += v.name.empty() ? std::string("@") : Escape(v.name, true);
            if (v.type == REG_DWORD) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08X", unsigned(BytesDword(v.data)));
                out += std::string("=dword:") + buf + "\n";
            } else {
                out += "=sz:" + Escape(v.data, false) + "\n";
            }
        }
    }
    return out;
}

std::optional<Identity> StatIdentity(const fs::path& file, bool& isOther)
{
    struct stat st {};
    isOther = false;
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        isOther = true;
    Identity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}

bool ReadFile(const fs::path& file, std::string& content, std::string& why)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
        return false;
    }
    content.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = std::string("it cannot be read: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buf, size_t(n));
        if (content.size() > kMaxHiveBytes) {
            why = "it is larger than any settings file";
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The hive's file as HiveFile tells it. Building the path costs more than
// the read it serves, and it changes only with the environment, so it is
// built again only when one of the variables it depends on changed. Caller
// holds g_mutex.
const fs::path& CurrentHiveFile(int index)
{
    static const char* const kVariables[] = {"ORVEX_CONFIG_DIR", "ORVEX_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                             "HOME"};
    static const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    struct Cache {
        bool built = false;
        std::optional<std::string> values[std::size(kVariables)];
        fs::path files[3];
    };
    static Cache cache;
    bool same = cache.built;
    for (size_t i = 0; i < std::size(kVariables); ++i) {
        const char* v = std::getenv(kVariables[i]);
        const bool equal = v ? cache.values[i] && *cache.values[i] == v : !cache.values[i];
        if (!equal) {
            same = false;
            cache.values[i] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    if (!same) {
        for (int h = 0; h < 3; ++h)
            cache.files[h] = HiveFile(kRoots[h]);
        cache.built = true;
    }
    return cache.files[index];
}

// Brings the cached hive up to date with its file. Caller holds g_mutex.
Hive& Load(int index)
{
    Hive& hive = g_hives[index];
    const fs::path& file = CurrentHiveFile(index);
    if (file != hive.file) {
        hive = Hive{};
        hive.file = file;
    }
    bool isOther = false;
    std::optional<Identity> id = StatIdentity(file, isOther);
    if (hive.loaded && id == hive.identity)
        return hive;
    g_contentChanges.fetch_add(1, std::memory_order_relaxed);
    hive.loaded = true;
    hive.identity = id;
    hive.sections.clear();
    hive.damaged = false;
    hive.damage.clear();
    if (!id)
        return hive; // no file yet: an empty hive
    std::string content;
    if (isOther) {
        hive.damaged = true; // unreadable: never overwritten
        hive.damage = "it is not a regular file";
        return hive;
    }
    if (!ReadFile(file, content, hive.damage)) {
        hive.damaged = true;
        return hive;
    }
    Parse(content, hive);
    return hive;
}

bool DirWritable(fs::path dir)
{
    std::error_code ec;
    while (!dir.empty() && !fs::exists(dir, ec)) {
        fs::path parent = dir.parent_path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
}

bool HiveWritable(int index)
{
    if (g_hiveReadOnly[index].load())
        return false;
    if (index != kMachine)
        return true; // a failure shows when the file is written
    if (g_machineReadOnly.load())
        return false;
    fs::path file = g_hives[index].file;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0)
        // A file without write bits is read-only to root too.
        return ::access(file.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0 &&
               ::access(file.parent_path().c_str(), W_OK) == 0;
    return DirWritable(file.parent_path());
}

// Where a hive lives: the machine hive in the shared data root, the user's
// hives in the user's own folder.
FolderUse HiveFolderUse(int index) { return index == kMachine ? FolderUse::Shared : FolderUse::Private; }

// Serialises changes from other processes, which may be other users': held
// around read-modify-write. The lock file is made beside the hive, open to
// the group when the hive's folder is; a process that cannot open it for
// writing does not hold the lock.
class FileLock {
public:
    explicit FileLock(const fs::path& file)
    {
        const std::string lock = file.string() + ".lock";
        for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
            m_fd = ::open(lock.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0 && errno == ENOENT) {
                // Made aside with its final mode and linked into place, so
                // another user never meets it before the group may open it.
                const std::string aside = lock + ".new" + std::to_string(::getpid());
                ::unlink(aside.c_str());
                const int fd = ::open(aside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                const bool placed = ::fchmod(fd, LockMode(file.parent_path())) == 0 && ::link(aside.c_str(), lock.c_str()) == 0;
                const int linkErrno = errno;
                ::unlink(aside.c_str());
                if (placed) {
                    m_fd = fd;
                } else {
                    ::close(fd);
                    if (linkErrno == EEXIST)
                        continue; // made by another process meanwhile
                    return;
                }
            }
            if (m_fd < 0)
                return;
        }
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            Release();
            return;
        }
        int r;
        while ((r = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0)
            Release();
    }
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    static mode_t LockMode(const fs::path& folder)
    {
        struct stat st {};
        const bool groupFolder = ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0;
        return NewFileMode() | (groupFolder ? S_IRGRP | S_IWGRP : 0);
    }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// ---- a hive that cannot be written is said, once ----
//
// The lab user must learn that settings stopped being kept, and from which
// file, without a box for every change. A reason is said once per file until
// a write to that file succeeds again. Boxes are shown on the process's main
// thread only, after the registry's lock is released (a box runs the event
// loop, whose handlers read settings); a worker's report waits for the main
// thread's next registry call.

std::mutex g_reportMutex;
std::vector<std::string> g_pendingReports;
std::set<std::pair<std::string, std::string>> g_reported; // file, why

void NoteUnwritable(const fs::path& file, const std::string& why)
{
    std::lock_guard<std::mutex> lock(g_reportMutex);
    if (!g_reported.emplace(file.string(), why).second)
        return;
    g_pendingReports.push_back("The settings in " + file.string() + " cannot be saved: " + why +
                               ".\n\nChanged settings are not kept until the file is mended or removed.");
}

void NoteWritten(const fs::path& file)
{
    std::lock_guard<std::mutex> lock(g_reportMutex);
    std::erase_if(g_reported, [&](const auto& said) { return said.first == file.string(); });
}

bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// Declared before an operation takes g_mutex, so that it reports after the
// lock is gone.
class ReportAfterwards {
public:
    ReportAfterwards() = default;
    ReportAfterwards(const ReportAfterwards&) = delete;
    ReportAfterwards& operator=(const ReportAfterwards&) = delete;
    ~ReportAfterwards()
    {
        static thread_local bool reporting = false;
        if (reporting || !OnMainThread())
            return;
        std::vector<std::string> texts;
        {
            std::lock_guard<std::mutex> lock(g_reportMutex);
            texts.swap(g_pendingReports);
        }
        reporting = true;
        for (const std::string& text : texts)
            Presenter().MessageBox(nullptr, text, "K4Q KVR", mb::OK | mb::ICONWARNING);
        reporting = false;
    }
};

// Applies a change to a fresh copy of the hive and writes it whole under the
// lock; the cache takes the change only when the file did. A change that
// cannot take the lock is refused: written unlocked it would lose another
// process's values.
template <class Change>
LONG Modify(int index, Change change)
{
    Hive& hive = Load(index);
    // A machine hive the user has no right to write is how a lab keeps its
    // machine settings: refused in silence.
    if (!HiveWritable(index))
        return ERROR_ACCESS_DENIED;
    if (!MakeFolders(hive.file.parent_path(), HiveFolderUse(index))) {
        NoteUnwritable(hive.file, "its folder cannot be made");
        return ERROR_ACCESS_DENIED;
    }
    const FileLock lock(hive.file);
    if (!lock.Held()) {
        NoteUnwritable(hive.file, "its lock file " + hive.file.string() + ".lock cannot be opened");
        return ERROR_ACCESS_DENIED;
    }
    Load(index);
    if (hive.damaged) {
        // Never replace a file we could not read: what it holds stays for
        // whoever mends it.
        NoteUnwritable(hive.file, hive.damage.empty() ? "it cannot be read" : hive.damage);
        return ERROR_ACCESS_DENIED;
    }
    Hive copy = hive;
    change(copy);
    if (!AtomicFile::Save(hive.file, Serialize(copy, index), index == kMachine ? 0666 : 0600)) {
        NoteUnwritable(hive.file, AtomicFile::LastFailure());
        return ERROR_ACCESS_DENIED;
    }
    NoteWritten(hive.file);
    bool isOther = false;
    copy.identity = StatIdentity(hive.file, isOther);
    hive = std::move(copy);
    g_contentChanges.fetch_add(1, std::memory_order_relaxed);
    return ERROR_SUCCESS;
}

bool ResolveKey(HKEY key, int& index, std::string& path)
{
    index = HiveIndex(key);
    if (index >= 0) {
        path.clear();
        return true;
    }
    if (!key)
        return false;
    index = key->hive;
    path = key->path;
    return true;
}

LONG OpenOrCreate(HKEY root, const char* subKey, REGSAM access, HKEY* result, bool create)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    int index = 0;
    std::string path;
    if (!ResolveKey(root, index, path))
        return ERROR_INVALID_HANDLE;
    std::string sub = NormalizePath(subKey ? subKey : "");
    if (!sub.empty())
        path = path.empty() ? sub : path + "\\" + sub;
    bool write = (access & (KEY_WRITE & ~KEY_READ)) != 0;
    const ReportAfterwards report;
    std::lock_guard<std::mutex> lock(g_mutex);
    Hive& hive = Load(index);
    if (!hive.KeyExists(path)) {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        LONG rc = Modify(index, [&](Hive& h) {
            if (!h.KeyExists(path))
                h.sections.push_back({path, {}});
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    } else if (write && !HiveWritable(index)) {
        return ERROR_ACCESS_DENIED;
    }
    *result = new OrvexRegKey{index, path, write};
    return ERROR_SUCCESS;
}

} // namespace

fs::path DataRoot()
{
    std::string home = EnvOr("ORVEX_HOME");
    if (!home.empty())
        return home;
    std::string data = EnvOr("XDG_DATA_HOME");
    fs::path base = data.empty() ? HomeDir() / ".local" / "share" : fs::path(data);
    return base / "Tarvell" / "Orvex K4Q";
}

fs::path UserConfigDir()
{
    std::string dir = EnvOr("ORVEX_CONFIG_DIR");
    if (!dir.empty())
        return dir;
    std::string config = EnvOr("XDG_CONFIG_HOME");
    fs::path base = config.empty() ? HomeDir() / ".config" : fs::path(config);
    return base / "Tarvell" / "Orvex K4Q";
}

fs::path HiveFile(HKEY root)
{
    bool moved = !EnvOr("ORVEX_CONFIG_DIR").empty();
    switch (HiveIndex(root)) {
    case kClasses: return UserConfigDir() / "classes.ini";
    case kUser: return UserConfigDir() / "user.ini";
    case kMachine: return (moved ? UserConfigDir() : DataRoot()) / "machine.ini";
    default: return {};
    }
}

namespace registry {

void SetMachineHiveReadOnlyForTesting(bool readOnly) { g_machineReadOnly = readOnly; }

void SetHiveReadOnlyForTesting(HKEY root, bool readOnly)
{
    if (const int index = HiveIndex(root); index >= 0)
        g_hiveReadOnly[index] = readOnly;
}

uint64_t ContentChanges() { return g_contentChanges.load(std::memory_order_relaxed); }

bool MachineHiveWritable()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Load(kMachine);
    return HiveWritable(kMachine);
}

} // namespace registry

} // namespace orvex

using namespace orvex;

LONG RegOpenKeyExA(HKEY root, const char* subKey, REGSAM access, HKEY* result)
{
    return OpenOrCreate(root, subKey, access, result, false);
}

LONG RegCreateKeyExA(HKEY root, const char* subKey, REGSAM access, HKEY* result)
{
    return OpenOrCreate(root, subKey, access, result, true);
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (HiveIndex(key) < 0)
        delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    int index = 0;
    std::string path;
    if (!ResolveKey(key, index, path))
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    std::string wanted = name ? name : "";
    std::lock_guard<std::mutex> lock(g_mutex);
    Hive& hive = Load(index);
    Section* s = hive.Find(path);
    if (!s)
        return ERROR_FILE_NOT_FOUND;
    for (const Value& v : s->values) {
        if (!EqualNoCase(v.name, wanted))
            continue;
        DWORD needed = DWORD(v.type == REG_SZ ? v.data.size() + 1 : v.data.size());
        if (type)
            *type = v.type;
        if (!data) {
            if (size)
                *size = needed;
            return ERROR_SUCCESS;
        }
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v.data.data(), v.data.size());
        if (v.type == REG_SZ)
            data[v.data.size()] = 0;
        *size = needed;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    if (!key || HiveIndex(key) >= 0)
        return ERROR_INVALID_HANDLE; // values live in keys, not on a hive's root
    if (!key->write)
        return ERROR_ACCESS_DENIED;
    Value v;
    v.name = name ? name : "";
    v.type = type;
    if (type == REG_DWORD) {
        if (!data || size != 4)
            return ERROR_INVALID_PARAMETER;
        v.data.assign(reinterpret_cast<const char*>(data), 4);
    } else if (type == REG_SZ) {
        const char* text = reinterpret_cast<const char*>(data);
        size_t n = 0;
        while (text && n < size && text[n])
            ++n;
        if (n > kMaxValueBytes)
            return ERROR_INVALID_PARAMETER;
        v.data.assign(text ? text : "", n);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    const ReportAfterwards report;
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string path = key->path;
    return Modify(key->hive, [&](Hive& h) {
        Section* s = h.Find(path);
        if (!s) {
            h.sections.push_back({path, {}});
            s = &h.sections.back();
        }
        for (Value& o : s->values) {
            if (EqualNoCase(o.name, v.name)) {
                o.type = v.type;
                o.data = v.data;
                return;
            }
        }
        s->values.push_back(v);
    });
}

LONG RegDeleteTreeA(HKEY root, const char* subKey)
{
    int index = 0;
    std::string path;
    if (!ResolveKey(root, index, path))
        return ERROR_INVALID_HANDLE;
    const std::string sub = NormalizePath(subKey ? subKey : "");
    if (!sub.empty())
        path = path.empty() ? sub : path + "\\" + sub;
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    const ReportAfterwards report;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Load(index).KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    return Modify(index, [&](Hive& h) {
        std::erase_if(h.sections, [&](const Section& s) {
            return EqualNoCase(s.path, path) || (s.path.size() > path.size() && s.path[path.size()] == '\\' &&
                                                 EqualNoCase(s.path.substr(0, path.size()), path));
        });
    });
}
