#include "AtomicFile.h"
#include "ReadWholeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {

// -1: not read yet.
std::atomic<int> g_umask{-1};

thread_local std::string t_lastFailure;

bool Refuse(std::string why)
{
    t_lastFailure = std::move(why);
    return false;
}

bool RefuseErrno(const char* what)
{
    const int error = errno;
    return Refuse(std::string(what) + std::strerror(error));
}

mode_t ReadUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    // Without /proc the strictest guess: files nobody else can read are
    // safer than files everyone can.
    mode_t mask = 077;
    if (!status)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Umask:", 6) != 0)
            continue;
        const char* p = line + 6;
        while (*p == ' ' || *p == '\t')
            ++p;
        unsigned value = 0;
        const char* end = p + std::strlen(p);
        if (std::from_chars(p, end, value, 8).ec == std::errc())
            mask = static_cast<mode_t>(value & 0777);
        break;
    }
    std::fclose(status);
    return mask;
}

bool SyncPath(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The longest name the target's folder takes.
size_t NameLimit(const std::filesystem::path& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// Room after the prefix for the pid, the dash and the counter.
constexpr size_t kTemporarySuffixRoom = 10 + 1 + 10;

// ".<name>.tmp": a name too long to carry that and the suffix is cut, at a
// character's start, and followed by a hash of the whole name, so that the
// prefix stays the target's own and two long names sharing their start get
// different temporaries.
std::string TemporaryPrefix(const std::filesystem::path& target)
{
    const std::string name = target.filename().string();
    const size_t limit = NameLimit(FolderOf(target));
    if (name.size() + 5 + kTemporarySuffixRoom <= limit)
        return "." + name + ".tmp";
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char tag[18];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    const size_t fixed = 1 + std::strlen(tag) + 4 + kTemporarySuffixRoom;
    size_t keep = limit > fixed ? std::min(name.size(), limit - fixed) : 0;
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + tag + ".tmp";
}

// The pid in a temporary's name of the target, or 0 when name is no such
// temporary: prefix, digits, '-', digits, nothing more.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix)
{
    if (name.substr(0, prefix.size()) != prefix)
        return 0;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size())
        return 0;
    long pid = 0;
    const auto r = std::from_chars(name.data(), name.data() + dash, pid);
    if (r.ec != std::errc() || r.ptr != name.data() + dash || pid <= 0)
        return 0;
    for (char c : name.substr(dash + 1))
        if (c < '0' || c > '9')
            return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Temporaries of this target that a killed save left behind.
void RemoveStaleTemporaries(const std::filesystem::path& target)
{
    const std::filesystem::path folder = FolderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = TemporaryPrefix(target);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, prefix);
        if (owner > 0 && ProcessGone(owner))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A write bit that applies to this user, besides the kernel's answer: root
// passes every access test, yet a file made read-only is not to be replaced.
bool MayReplace(const std::filesystem::path& file, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    if ((st.st_mode & 0222) == 0)
        return false;
    return st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR) != 0;
}

} // namespace

mode_t ProcessUmask()
{
    int mask = g_umask.load();
    if (mask < 0) {
        mask = static_cast<int>(ReadUmask());
        g_umask = mask;
    }
    return static_cast<mode_t>(mask);
}

void ForgetUmaskForTesting() { g_umask = -1; }

mode_t NewFileMode(mode_t limit) { return limit & 0666 & ~ProcessUmask() & ~mode_t{S_IWOTH}; }

mode_t NewFolderMode(FolderUse use)
{
    const mode_t mode = 0777 & ~ProcessUmask() & ~mode_t{S_IWOTH};
    switch (use) {
    case FolderUse::Shared: return mode | S_IRWXG;
    case FolderUse::Program: return mode & ~mode_t{S_IWGRP};
    case FolderUse::Private: return mode & ~mode_t{S_IRWXG | S_IRWXO};
    }
    return mode;
}

bool MakeFolders(const std::filesystem::path& folder, FolderUse use)
{
    if (folder.empty())
        return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !MakeFolders(parent, use))
        return false;
    const mode_t mode = NewFolderMode(use);
    if (::mkdir(folder.c_str(), mode) == 0) {
        // mkdir takes the umask away again; a shared folder's group rights
        // are meant whatever it is. Rights are only added: the setgid bit a
        // folder inherits from a lab's group-owned data root keeps every
        // file below it in that group, so the next user can replace them.
        if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & mode) != mode)
            ::chmod(folder.c_str(), (st.st_mode & 07777) | mode);
        return true;
    }
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool AtomicFile::Open(const std::filesystem::path& target, mode_t newFileLimit)
{
    static std::atomic<unsigned> counter{0};
    t_lastFailure.clear();
    if (m_fd >= 0 || !m_temporary.empty() || target.empty())
        return Refuse("no file to save");
    m_target = target;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // A folder is said in the system's words, as a write into it would.
        if (S_ISDIR(st.st_mode))
            return Refuse(std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode))
            return Refuse("it is not a regular file");
        if (!MayReplace(target, st))
            return Refuse("the file is read-only or you may not write it");
        m_mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        m_mode = NewFileMode(newFileLimit);
    } else {
        return RefuseErrno(""); // a link loop, a folder we may not look into
    }
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (ec)
            return Refuse(ec.message());
        m_target = resolved;
    }
    RemoveStaleTemporaries(m_target);

    const std::filesystem::path folder = FolderOf(m_target);
    const std::string prefix = TemporaryPrefix(m_target) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = folder / (prefix + std::to_string(counter++));
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_temporary = candidate;
            // A shared file stays with its group where we may give it.
            if (st.st_gid != 0 && st.st_gid != ::getegid() &&
                ::fchown(m_fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
                // not one of its group's members: the file takes ours
            }
            return true;
        }
        if (errno != EEXIST)
            return RefuseErrno("the folder cannot take a new file: ");
    }
    return Refuse("no free temporary name beside the file");
}

bool AtomicFile::Write(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (m_fd < 0 && m_ok) {
        Refuse("the file is not open");
        m_ok = false;
    }
    while (m_ok && size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RefuseErrno("");
            m_ok = false;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return m_ok;
}

void AtomicFile::ReleaseDescriptor()
{
    if (m_fd >= 0 && ::close(m_fd) != 0 && m_ok)
        m_ok = RefuseErrno("");
    m_fd = -1;
}

bool AtomicFile::Commit()
{
    if (m_committed)
        return true;
    if (m_temporary.empty())
        return Refuse("the file was not opened");
    if (m_fd >= 0) {
        m_ok = m_ok && (::fsync(m_fd) == 0 || RefuseErrno(""));
        ReleaseDescriptor();
    } else {
        m_ok = m_ok && (SyncPath(m_temporary, O_RDONLY) || RefuseErrno(""));
    }
    m_ok = m_ok && (::chmod(m_temporary.c_str(), m_mode) == 0 || RefuseErrno(""));
    if (!m_ok) {
        if (t_lastFailure.empty())
            Refuse("the file could not be written");
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return RefuseErrno("");
    m_committed = true;
    // The rename itself reaches the disk with the folder.
    SyncPath(FolderOf(m_target), O_RDONLY | O_DIRECTORY);
    return true;
}

const std::string& AtomicFile::LastFailure() { return t_lastFailure; }

bool AtomicFile::Save(const std::filesystem::path& target, std::span<const uint8_t> bytes, mode_t newFileLimit)
{
    AtomicFile file;
    return file.Open(target, newFileLimit) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

bool AtomicFile::Save(const std::filesystem::path& target, std::string_view text, mode_t newFileLimit)
{
    AtomicFile file;
    return file.Open(target, newFileLimit) && file.Write(text) && file.Commit();
}

bool AtomicFile::SaveCopy(const std::filesystem::path& source, const std::filesystem::path& target, size_t limit,
                          mode_t newFileLimit)
{
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(source, limit, bytes) != ReadWholeResult::Ok)
        return Refuse(source.string() + " cannot be read");
    return Save(target, std::span<const uint8_t>(bytes), newFileLimit);
}

} // namespace orvex
