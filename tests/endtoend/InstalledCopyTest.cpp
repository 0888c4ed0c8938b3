// The program as `cmake --install` leaves it in a prefix of its own: the
// desktop's checker accepts its entry, whose icon the install put into the
// icon theme; the copy starts from there on fresh data and settings roots,
// opens its window on a document, binds its plug-ins from its own folder
// (never from the build tree) and ends cleanly.
#include "RunDocument.h"
#include "SingleInstance.h"

#include "TestEnvironment.h"
#include "TestSupport.h"
#include "Util.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The keys of a desktop entry's main group.
std::map<std::string, std::string> DesktopEntry(const fs::path& file)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    bool main = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            main = line == "[Desktop Entry]";
        else if (const size_t eq = line.find('='); main && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// The files a process has mapped, from the kernel's own list.
std::set<std::string> MappedFiles(qint64 pid)
{
    std::set<std::string> files;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (const size_t slash = line.find('/'); slash != std::string::npos)
            files.insert(line.substr(slash));
    return files;
}

QProcessEnvironment FreshEnvironment(const fs::path& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the fresh ORVEX_HOME, ORVEX_CONFIG_DIR
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

void ExpectNoSanitizerReport(const std::string& err)
{
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

TEST(InstalledCopy, RunsFromItsPrefixOnFreshRoots)
{
    const char* installed = std::getenv("ORVEX_INSTALL_CHECK");
    if (!installed)
        GTEST_SKIP() << "run by endtoend_installed_copy after an install";
    const fs::path prefix = fs::canonical(installed);
    const fs::path bin = prefix / ENDTOEND_INSTALL_BINDIR;
    const fs::path program = bin / "OrvexK4Q";

    // The desktop entry: valid for the desktop's own checker, starting the
    // installed program, with an icon the install put into the theme, the
    // same drawing the program's windows show.
    const fs::path entry = prefix / "share" / "applications" / "OrvexK4Q.desktop";
    const auto check = orvex::testing::RunCommand("desktop-file-validate '" + entry.string() + "' 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "");
    const auto keys = DesktopEntry(entry);
    EXPECT_EQ(keys.count("TryExec") ? keys.at("TryExec") : "", program.string());
    EXPECT_EQ(keys.count("Exec") ? keys.at("Exec") : "", program.string() + " %F");
    ASSERT_TRUE(keys.count("Icon"));
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / (keys.at("Icon") + ".svg");
    QFile drawing(":/orvex/icons/orvexk4q.svg");
    ASSERT_TRUE(drawing.open(QIODevice::ReadOnly));
    EXPECT_EQ(orvex::testing::ReadAll(icon), drawing.readAll().toStdString()) << icon;

    orvex::testing::ScopedTempRoots roots;
    const fs::path runtime = roots.Base() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const QProcessEnvironment env = FreshEnvironment(runtime);

    // As scripts/run does: the simulated instrument, with the recorded
    // calibration that came with the copy.
    QProcess defaults;
    defaults.setProcessEnvironment(env);
    defaults.start(QString::fromStdString((bin / "orvex-simdefaults").string()), {});
    ASSERT_TRUE(defaults.waitForFinished(orvex::testing::RealTimeMs(std::chrono::seconds(60))));
    EXPECT_EQ(defaults.exitCode(), 0);
    const std::string report = defaults.readAllStandardOutput().toStdString();
    EXPECT_NE(report.find("Simulation Mode set to 1"), std::string::npos) << report;
    EXPECT_NE(report.find("Copied " + (bin / "Simulation" / "SimCalibration.bin").string()), std::string::npos)
        << report;
    ExpectNoSanitizerReport(defaults.readAllStandardError().toStdString());

    const fs::path document = roots.HomeDir() / "Installed.kvr";
    endtoend::WriteRunDocument(document, 4);
    QProcess started;
    started.setProcessEnvironment(env);
    started.setWorkingDirectory(QString::fromStdString(roots.HomeDir().string()));
    started.start(QString::fromStdString(program.string()), {QString::fromStdString(document.string())});
    ASSERT_TRUE(started.waitForStarted(orvex::testing::RealTimeMs(std::chrono::seconds(60))));
    // Its view traces the end of its first update, after the application
    // plug-in filled the document's window in the main frame.
    CString logs = GetSystemLogsFolder();
    const fs::path trace = fs::path(logs) / "CallStackDump.dat";
    auto viewUp = [&] {
        return orvex::testing::ReadAll(trace).find("CSHView::OnInitialUpdate() : exit") != std::string::npos;
    };
    orvex::testing::WaitUntil([&] { return viewUp() || started.state() != QProcess::Running; },
                              [&] { started.waitForFinished(20); });
    ASSERT_TRUE(viewUp()) << started.readAllStandardError().toStdString();

    // What it runs is the copy: the program's libraries, the chart module,
    // the assay's and the instrument's plug-ins, all from the prefix.
    const std::set<std::string> mapped = MappedFiles(started.processId());
    for (const fs::path& part : {bin / "OrvexK4Q", bin / "liborvexshell.so", bin / "libKVR2File.so", bin / "libqz.so",
                                 bin / "libMartenManagerEXT.so", bin / "libccdlink.so", bin / "pgsdk32.so",
                                 bin / "Plug-ins" / "Applications" / "Quantification.so",
                                 bin / "Plug-ins" / "Instruments" / "Marten2.so"})
        EXPECT_TRUE(mapped.count(part.string())) << part;
    const std::string buildTree = fs::canonical(ENDTOEND_BUILD_BIN).string() + "/";
    for (const std::string& file : mapped)
        EXPECT_NE(file.rfind(buildTree, 0), 0u) << file << " comes from the build tree";

    // The desktop's end of a session: the program closes its document and
    // its main window as File > Exit does and ends cleanly.
    ::kill(static_cast<pid_t>(started.processId()), SIGTERM);
    ASSERT_TRUE(started.waitForFinished(orvex::testing::RealTimeMs(std::chrono::seconds(60))));
    const std::string err = started.readAllStandardError().toStdString();
    EXPECT_EQ(started.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(started.exitCode(), 0) << err;
    ExpectNoSanitizerReport(err);
    EXPECT_FALSE(fs::exists(runtime / orvex::shell::InstanceSocketName()));
    // The main frame kept its placement and the recent files as it closed.
    const std::string settings = orvex::testing::ReadAll(roots.ConfigDir() / "user.ini");
    EXPECT_NE(settings.find("Main Frame Options"), std::string::npos) << settings;
    EXPECT_NE(settings.find(document.string()), std::string::npos) << settings;
}

} // namespace
