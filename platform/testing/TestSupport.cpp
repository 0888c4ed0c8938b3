/*
 * Gives tests controlled surroundings: throwaway folders, a swapped locale or presenter, fewer
 * file rights, child processes and a host with scripted answers. The scoped types save the old
 * roots, locale, presenter or capabilities when constructed and put them back when destroyed, so
 * nested ones must end in reverse order. Environment variables and the locale belong to the whole
 * process, so tests that change them cannot run side by side in one process.
 */
#include "TestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <csignal>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <system_error>

namespace orvex::testing {

namespace {

std::optional<std::string> GetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// An absent value means the variable was not set, which differs from set but empty, so it is
// removed again.
void RestoreEnv(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

ScopedTempRoots::ScopedTempRoots()
{
    // mkdtemp replaces the six X characters in place, so templ holds the real folder name
    // afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_base = templ;
    m_config = m_base / "config";
    m_home = m_base / "home";
    std::filesystem::create_directories(m_config);
    std::filesystem::create_directories(m_home);
    // The old values must be read before the setenv calls below overwrite them.
    m_oldConfig = GetEnv("ORVEX_CONFIG_DIR");
    m_oldHome = GetEnv("ORVEX_HOME");
    ::setenv("ORVEX_CONFIG_DIR", m_config.c_str(), 1);
    ::setenv("ORVEX_HOME", m_home.c_str(), 1);
}

ScopedTempRoots::~ScopedTempRoots()
{
    RestoreEnv("ORVEX_CONFIG_DIR", m_oldConfig);
    RestoreEnv("ORVEX_HOME", m_oldHome);
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(m_base, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The rights are added before the increment, which is what opens the folder to descend
        // into it. A failure here goes to its own error code so that it does not end the walk.
        std::error_code ignored;
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_base, ec);
}

std::set<std::string> SymbolNames(const std::string& nmOutput)
{
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    // A line such as "0000000000001139 T main" gives "main"; a line without a blank is skipped.
    for (std::string line; std::getline(lines, line);)
        if (const auto blank = line.find_last_of(' '); blank != std::string::npos)
            names.insert(line.substr(blank + 1));
    return names;
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Reading to end of file before pclose keeps the command from blocking on a full pipe.
    // Standard error is not captured.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command that exits with 3 gives 3, while one killed by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Forks and executes program with its standard output on a pipe, then counts the numbers it can
// parse. A failed pipe or fork gives 0, and so does a program that cannot be executed, since it
// exits without printing.
int KillAfterReports(const std::string& program, const std::vector<std::string>& args, int count)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its copy of the write end, so a child that ends early brings end of
    // file instead of an endless wait.
    FILE* out = ::fdopen(fds[0], "r");
    int reported = 0, number = 0;
    while (out && reported < count && std::fscanf(out, "%d", &number) == 1)
        ++reported;
    ::kill(pid, SIGKILL);
    // Waiting after the kill reaps the child, so it does not stay behind as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out)
        std::fclose(out);
    else
        ::close(fds[0]);
    return reported;
}

int RunThisProgramAs(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
                     const std::map<std::string, std::string>& variables, const std::string& filter)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // For "HOME=/root" the name is "HOME". An entry whose name is in variables is left out so
        // that it does not appear twice.
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("XDG_", 0) != 0 && variables.count(name) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : variables)
        env.push_back(name + "=" + value);
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const std::string filterArg = "--gtest_filter=" + filter;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(filterArg.c_str()), nullptr};
    // These pointers refer into the strings of env, so env must not change between here and
    // execve.
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::vector<gid_t> ids(groups.begin(), groups.end());
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups or group id.
        if (::setgroups(ids.size(), ids.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(kCannotRunAs);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(kCannotRunAs);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

StrictPresenter::StrictPresenter()
{
    // ADD_FAILURE is nonfatal: the test runs on and is reported as failed.
    onUnexpected = [](const std::string& what) { ADD_FAILURE() << what; };
    m_previous = SetPresenter(this);
}

StrictPresenter::~StrictPresenter() { SetPresenter(m_previous); }

ScopedCommaLocale::ScopedCommaLocale(const std::filesystem::path& dir)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied.
    m_saved = old ? old : "C";
    // A locale may load and still not write a comma, so each one is probed before it is accepted.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_ALL, name) && CommaDecimal())
            return;
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.utf8").string() + "' >/dev/null 2>&1";
    std::system(cmd.c_str());
    ::setenv("LOCPATH", dir.c_str(), 1);
    // LOCPATH makes glibc look in dir. If this fails too, m_ok stays false, so a test must ask
    // ok() first.
    if (std::setlocale(LC_ALL, "de_DE.utf8"))
        CommaDecimal();
}

ScopedCommaLocale::~ScopedCommaLocale()
{
    std::setlocale(LC_ALL, m_saved.c_str());
    ::unsetenv("LOCPATH");
}

bool ScopedCommaLocale::CommaDecimal()
{
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    m_ok = std::string(probe) == "0,5";
    return m_ok;
}

CXErr RecordingHost::DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
{
    // Recorded before the lookup, so requests without an answer appear in the list too.
    m_calls.push_back({sender, request, param, data});
    auto it = m_handlers.find(request);
    if (it == m_handlers.end())
        return CXErr(-1);
    return it->second(sender, request, param, data);
}

void RecordingHost::Answer(int32_t request, CXErr result)
{
    m_handlers[request] = [result](CXDispatch*, int32_t, intptr_t, intptr_t) { return result; };
}

void RecordingHost::On(int32_t request, Handler handler) { m_handlers[request] = std::move(handler); }

std::vector<RecordingHost::Call> RecordingHost::CallsOf(int32_t request) const
{
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.request == request)
            out.push_back(c);
    return out;
}

int RecordingHost::CountOf(int32_t request) const { return static_cast<int>(CallsOf(request).size()); }

WithoutFileOverride::WithoutFileOverride()
{
    if (::syscall(SYS_capget, &m_header, m_saved) != 0)
        return;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    // Both bits lie in the first of the two 32-bit words. Only the effective set shrinks; the
    // permitted set keeps them, which lets the destructor raise them again.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
}

WithoutFileOverride::~WithoutFileOverride()
{
    if (m_changed)
        ::syscall(SYS_capset, &m_header, m_saved);
}

} // namespace orvex::testing

std::string orvex::testing::ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void orvex::testing::WriteAll(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
