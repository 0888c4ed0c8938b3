// What every module's tests share: fresh data and settings roots, a strict
// recording presenter, and a recording CXDispatch host.
#pragma once

#include "CXDispatch.h"
#include "Presenter.h"

#include <gtest/gtest.h>

#include <linux/capability.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::testing {

// Points ORVEX_CONFIG_DIR and ORVEX_HOME at two new empty folders under one
// temporary folder for its lifetime, then restores the environment and
// removes the folders.
class ScopedTempRoots {
public:
    ScopedTempRoots();
    ~ScopedTempRoots();
    ScopedTempRoots(const ScopedTempRoots&) = delete;
    ScopedTempRoots& operator=(const ScopedTempRoots&) = delete;

    const std::filesystem::path& Base() const { return m_base; }
    const std::filesystem::path& ConfigDir() const { return m_config; }
    const std::filesystem::path& HomeDir() const { return m_home; }

private:
    std::filesystem::path m_base, m_config, m_home;
    std::optional<std::string> m_oldConfig, m_oldHome;
};

// A whole file as bytes (empty when it cannot be read), and a file written
// whole, its folders made first.
std::string ReadAll(const std::filesystem::path& p);
void WriteAll(const std::filesystem::path& p, const std::string& text);

// Runs a shell command (an independent tool checking our output) and gives
// what it printed on standard output and its exit status (-1 when it did not
// exit normally or could not start).
struct CommandResult {
    std::string output;
    int status = -1;
};
CommandResult RunCommand(const std::string& command);

// The symbol names of `nm` output lines (the last word of each line): what
// a module exports, for the tests that hold its entry points.
std::set<std::string> SymbolNames(const std::string& nmOutput);

// Starts program with args, reads the numbers it prints one a line until
// it has printed `count` of them (or stops), then kills it with SIGKILL.
// Answers how many it printed.
int KillAfterReports(const std::string& program, const std::vector<std::string>& args, int count);

// Runs this test program again as another user: the user and group ids
// given, groups its only other groups, the environment this one's with the
// XDG folders (this user's) left out and the named variables set, and only
// the tests that filter names. Answers the exit code, kCannotRunAs when it
// could not become that user, -1 when it did not exit normally.
inline constexpr int kCannotRunAs = 77;
int RunThisProgramAs(unsigned uid, unsigned gid, const std::vector<unsigned>& groups,
                     const std::map<std::string, std::string>& variables, const std::string& filter);

// The process in a comma-decimal locale for one scope: an installed one,
// else one compiled into dir with localedef (machines often have none).
// ok() tells whether one could be had.
class ScopedCommaLocale {
public:
    explicit ScopedCommaLocale(const std::filesystem::path& dir);
    ~ScopedCommaLocale();
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
    bool ok() const { return m_ok; }

private:
    // The locale really writes a half as "0,5".
    bool CommaDecimal();

    std::string m_saved;
    bool m_ok = false;
};

// A test fixture with fresh roots for every test.
class TempRootTest : public ::testing::Test {
protected:
    const std::filesystem::path& Base() const { return m_roots.Base(); }
    const std::filesystem::path& ConfigDir() const { return m_roots.ConfigDir(); }
    const std::filesystem::path& HomeDir() const { return m_roots.HomeDir(); }

private:
    ScopedTempRoots m_roots;
};

// A recording presenter installed for its lifetime; a message box that the
// test did not script fails the test.
class StrictPresenter : public RecordingPresenter {
public:
    StrictPresenter();
    ~StrictPresenter() override;

private:
    IPresenter* m_previous;
};

// A host that records every request it receives and answers from a table
// the test fills. Requests without an entry answer -1, like the base.
class RecordingHost : public CXDispatch {
public:
    struct Call {
        CXDispatch* sender;
        int32_t request;
        intptr_t param;
        intptr_t data;
    };
    using Handler = std::function<CXErr(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)>;

    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;

    // The request answers with a fixed result.
    void Answer(int32_t request, CXErr result);
    // The request runs a handler (to fill outputs through param or data).
    void On(int32_t request, Handler handler);
    // Convenience: the request writes value through its data word as T.
    template <class T>
    void AnswerData(int32_t request, T value)
    {
        AnswerDataFrom(request, [value] { return value; });
    }
    // The same with the value get() gives when the request comes, for
    // answers a test changes as it goes.
    template <class Get>
    void AnswerDataFrom(int32_t request, Get get)
    {
        On(request, [get](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            if (data)
                *reinterpret_cast<decltype(get())*>(data) = get();
            return CXErr(0);
        });
    }

    const std::vector<Call>& Calls() const { return m_calls; }
    std::vector<Call> CallsOf(int32_t request) const;
    int CountOf(int32_t request) const;
    void ClearCalls() { m_calls.clear(); }

private:
    std::vector<Call> m_calls;
    std::map<int32_t, Handler> m_handlers;
};

// Gives up, on this thread while it lives, the capabilities that let root
// read and write any file and folder: root then meets file and folder modes
// as a lab user does. Where they cannot be given up it changes nothing.
class WithoutFileOverride {
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

} // namespace orvex::testing
