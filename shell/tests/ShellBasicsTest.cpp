/*
 * Exercises how the program is started and reached from outside: parsing its command line, handing
 * a second start's arguments to the first over a local socket, answering calls on D-Bus, and
 * having its documents recognised by type. Both ends of each exchange live in this one process, so
 * the side that answers needs its event loop running while the other waits. The socket tests do
 * this with a worker thread for the peer, the bus test with calls that keep the loop going.
 * Sockets lie under temporary roots and the bus is a private one. The long real-time limits are
 * only upper bounds, and the time limit for stalled peers is driven by a manual clock.
 */
#include "Automation.h"
#include "FrameworkTesting.h"
#include "KVRCmdParse.h"
#include "SingleInstance.h"
#include "TestEnvironment.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocalSocket>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace orvex::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvex::testing::RealTimeMs;

namespace {

// ---- the command line -----------------------------------------------------------------

TEST(KVRCmdParse, ServiceInEveryFormAndWhatElseTheLineMeans)
{
    struct Case {
        std::vector<std::string> args;
        bool service;
        int command;
        std::string file;
    };
    // The switch is matched without regard to case and only as a whole word, so "/servicex" is not
    // taken for it. A file name turns the command into FileOpen even beside the switch.
    const Case cases[] = {
        {{"/SERVICE"}, true, CCommandLineInfo::FileNew, ""},
        {{"-service"}, true, CCommandLineInfo::FileNew, ""},
        // A bare word is also a file name.
        {{"service"}, true, CCommandLineInfo::FileOpen, "service"},
        {{"/service", "x.kvr"}, true, CCommandLineInfo::FileOpen, "x.kvr"},
        {{"/servicex"}, false, CCommandLineInfo::FileNew, ""},
        {{"x.kvr"}, false, CCommandLineInfo::FileOpen, "x.kvr"},
        {{"-Embedding"}, false, CCommandLineInfo::FileNothing, ""},
    };
    CWinApp app("OrvexK4Q");
    for (const Case& c : cases) {
        // A new parser for each row, because the parse results are kept in its members.
        KVRCmdParse cmd;
        app.ParseCommandLine(cmd, c.args);
        EXPECT_EQ(cmd.m_bService != 0, c.service) << c.args[0];
        EXPECT_EQ(cmd.m_nShellCommand, c.command) << c.args[0];
        EXPECT_EQ(cmd.m_strFileName, c.file) << c.args[0];
    }
}

// ---- the single instance socket ---------------------------------------------------------

TEST(InstanceMessage, EncodesAndRefusesWhatIsNotOurs)
{
    // Holds an empty argument and two bytes that are not valid UTF-8. Both have to come back
    // unchanged, so the coding must not drop empty entries or convert text.
    const std::vector<std::string> args = {"/d/a.kvr", "", std::string("\xff\xfe", 2), "-x"};
    const std::string m = EncodeCommandLine(args);
    std::vector<std::string> back;
    // The first four bytes are the length, and the decoder takes only what follows them.
    ASSERT_TRUE(DecodeCommandLine(m.substr(4), back));
    EXPECT_EQ(back, args);
    // Checks the two low bytes of the length, high byte first, which is enough for so short a
    // message. A body of 300 bytes would have 1 and 44 here: 256 + 44.
    EXPECT_EQ((static_cast<unsigned char>(m[2]) << 8) | static_cast<unsigned char>(m[3]), m.size() - 4);
    // A text without the leading tag, the tag alone, and a tag whose last argument lacks a closing
    // null. The explicit size 9 keeps the null inside the literal, where the string would
    // otherwise end.
    for (const std::string& bad : {std::string("hello"), std::string("OK4Q1"), std::string("OK4Q1\0abc", 9)})
        EXPECT_FALSE(DecodeCommandLine(bad, back)) << bad;
}

// Each test gets its socket under its own temporary root, so neither a running program nor another
// test can be the first instance found.
class InstanceTest : public orvex::testing::TempRootTest {
protected:
    std::string SocketPath() const { return (Base() / "OrvexK4QKVR").string(); }

    // Runs fn on a worker while the main thread serves the socket.
    void Serve(const std::function<void()>& fn)
    {
        // Set on the worker and read by the main thread, hence atomic. What fn writes into the
        // caller's variables may be read once Serve returns, because the worker has been joined by
        // then.
        std::atomic<bool> done{false};
        std::thread t([&] {
            fn();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        t.join();
        // A few more rounds handle events that were queued while the worker was finishing, such as
        // a closed connection, before the test looks at the result.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Writes raw bytes as a peer would; true when the first took them (its
    // answer byte came). Whatever the first makes of them, it closes the
    // connection after: that ends the wait, not a time.
    bool SendRaw(const std::string& bytes)
    {
        bool answered = false;
        bool closed = false;
        Serve([&] {
            // Made inside the worker because a Qt socket has to be used in the thread it belongs
            // to.
            QLocalSocket s;
            s.connectToServer(QString::fromStdString(SocketPath()));
            if (!s.waitForConnected(RealTimeMs(60s)))
                return;
            s.write(bytes.data(), static_cast<qint64>(bytes.size()));
            s.waitForBytesWritten(RealTimeMs(60s));
            // The connection may be gone already. waitForDisconnected would then return false, so
            // the state is checked first.
            closed = s.state() == QLocalSocket::UnconnectedState || s.waitForDisconnected(RealTimeMs(60s));
            char ack = 0;
            // Bytes received before the close stay readable. Only a single byte of value 1 counts
            // as taken, while a close without an answer counts as refused.
            answered = s.read(&ack, 1) == 1 && ack == 1;
        });
        EXPECT_TRUE(closed) << "the first kept a connection open";
        return answered;
    }
};

TEST_F(InstanceTest, ASecondStartHandsItsPathsOverMadeAbsolute)
{
    SingleInstance first(SocketPath());
    std::vector<std::vector<std::string>> got;
    ASSERT_TRUE(first.Listen([&](const std::vector<std::string>& a) { got.push_back(a); }));
    // A second listener finds the first.
    SingleInstance again(SocketPath());
    EXPECT_FALSE(again.Listen({}));

    // The path is completed in the second start because its working directory may differ from the
    // first one's. The switch passes through unchanged although it begins with a slash.
    const auto args = AbsoluteArguments({"rel/a.kvr", "/service", "/abs/b.kvm"});
    EXPECT_EQ(args[0], (fs::current_path() / "rel/a.kvr").string());
    EXPECT_EQ(args[1], "/service");
    bool handed = false;
    // HandOver waits for an answer, so it runs on the worker while this thread serves the first
    // instance.
    Serve([&] {
        SingleInstance second(SocketPath());
        handed = second.HandOver(args);
    });
    EXPECT_TRUE(handed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], args);
}

// A first instance whose loop does not run (stopped, or stuck) still has
// its connections queued: the second start finds nobody answering, and the
// lock tells it that a first one holds on. The lock goes with the first.
TEST_F(InstanceTest, AFirstThatDoesNotAnswerStillHoldsTheLock)
{
    std::vector<std::vector<std::string>> got;
    // Held by pointer so that it can be ended in the middle of the test, which is what frees the
    // lock.
    auto first = std::make_unique<SingleInstance>(SocketPath());
    ASSERT_TRUE(first->Listen([&](const std::vector<std::string>& a) { got.push_back(a); }));
    {
        SingleInstance second(SocketPath());
        // Nothing serves the first meanwhile.
        EXPECT_EQ(second.TryHandOver({"/d/a.kvr"}, 300), SingleInstance::HandOverResult::NoAnswer);
        EXPECT_FALSE(second.Listen({}));
        EXPECT_TRUE(second.HeldByAnother());
        EXPECT_FALSE(second.IsListening());
    }
    // Once the first runs again, the line of the start that gave up is not
    // acted on; one handed over now is.
    bool handed = false;
    // Serving also lets the first see the abandoned connection of the earlier start. Only b.kvr
    // may arrive, or a file would open that its sender had given up on. It also shows that ending
    // the second start left the first one's socket in place.
    Serve([&] {
        SingleInstance third(SocketPath());
        handed = third.HandOver({"/d/b.kvr"});
    });
    EXPECT_TRUE(handed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::string>{"/d/b.kvr"});
    first.reset();
    SingleInstance after(SocketPath());
    // With the first gone the result changes to NoServer, and the same object can then listen
    // itself.
    EXPECT_EQ(after.TryHandOver({"/d/a.kvr"}, 300), SingleInstance::HandOverResult::NoServer);
    EXPECT_TRUE(after.Listen({}));
    EXPECT_FALSE(after.HeldByAnother());
}

TEST_F(InstanceTest, GarbageOversizeAndStrangersAreDropped)
{
    SingleInstance first(SocketPath());
    int calls = 0;
    ASSERT_TRUE(first.Listen([&](const std::vector<std::string>&) { ++calls; }));

    // The length of 5 fits the body, so it is the missing tag that gets this refused.
    std::string garbage = std::string("\0\0\0\x05", 4) + "hello";
    EXPECT_FALSE(SendRaw(garbage));
    // The header announces 0x00010001, that is 65537 bytes, and only five follow.
    std::string huge = std::string("\0\x01\0\x01", 4) + "OK4Q1";
    EXPECT_FALSE(SendRaw(huge));
    // More than the length says is no message of ours either.
    const std::string good = EncodeCommandLine({"a.kvr"});
    EXPECT_FALSE(SendRaw(good + "extra"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(first.OpenConnections(), 0);

    // A peer of another user is refused whatever it sends.
    first.SetAllowedUidForTesting(::geteuid() + 1);
    EXPECT_FALSE(SendRaw(good));
    EXPECT_EQ(calls, 0);
    first.SetAllowedUidForTesting(::geteuid());
    EXPECT_TRUE(SendRaw(good));
    EXPECT_EQ(calls, 1);
}

TEST_F(InstanceTest, APeerThatNeverFinishesIsDroppedAfterTheWait)
{
    // The clock moves only through Advance, so the limit is reached without real waiting and the
    // outcome does not depend on the machine's speed.
    orvex::ManualClock clock;
    orvex::ScopedClock useClock(clock);
    SingleInstance first(SocketPath());
    ASSERT_TRUE(first.Listen({}));
    QLocalSocket peer;
    peer.connectToServer(QString::fromStdString(SocketPath()));
    ASSERT_TRUE(peer.waitForConnected(RealTimeMs(60s)));
    // Half of the four length bytes, so the first can neither accept nor refuse the message and
    // has to keep waiting.
    peer.write("\0\0", 2);
    peer.flush();
    ASSERT_TRUE(orvex::testing::WaitUntil([&] { return first.OpenConnections() > 0; },
                                          [] { QCoreApplication::processEvents(); }));
    ASSERT_EQ(first.OpenConnections(), 1);
    // One millisecond short of the limit the connection stays. Exactly at the limit it is dropped.
    clock.Advance(first.wait - std::chrono::milliseconds(1));
    first.DropStalled();
    EXPECT_EQ(first.OpenConnections(), 1);
    clock.Advance(std::chrono::milliseconds(1));
    first.DropStalled();
    EXPECT_EQ(first.OpenConnections(), 0);
}

TEST_F(InstanceTest, AStaleSocketIsReplacedAndOtherFilesAreLeftAlone)
{
    // A socket file whose program is gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", SocketPath().c_str());
    // bind creates the socket file and close does not remove it, so a file is left that nobody
    // listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(SocketPath()));
    {
        SingleInstance first(SocketPath());
        EXPECT_TRUE(first.Listen({}));
        EXPECT_TRUE(first.IsListening());
    }
    // Writing an ordinary file here works only because the first instance removed its socket on
    // leaving the scope; a socket cannot be opened as a file.
    std::ofstream(SocketPath()) << "mine";
    SingleInstance other(SocketPath());
    EXPECT_FALSE(other.Listen({}));
    // Read back to show that the refused Listen neither deleted nor emptied the file.
    std::ifstream in(SocketPath());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "mine");
}

// A first program that cannot take a line now (starting, closing) answers
// so: the second start hears it refused, and nothing is opened later.
TEST_F(InstanceTest, ALineTheFirstCannotTakeIsRefusedNotDropped)
{
    SingleInstance first(SocketPath());
    int calls = 0;
    bool ready = false;
    // The callback refers to the local flag, so the second round changes the answer without a new
    // listener.
    first.SetAcceptance([&] { return ready; });
    ASSERT_TRUE(first.Listen([&](const std::vector<std::string>&) { ++calls; }));
    for (const bool r : {false, true}) {
        SCOPED_TRACE(r);
        ready = r;
        // Starts with a value that neither round expects, so a hand-over that never ran cannot
        // pass.
        SingleInstance::HandOverResult result = SingleInstance::HandOverResult::NoServer;
        Serve([&] { result = SingleInstance(SocketPath()).TryHandOver({"/a.kvr"}, RealTimeMs(60s)); });
        EXPECT_EQ(result, r ? SingleInstance::HandOverResult::Taken : SingleInstance::HandOverResult::Refused);
        // The count goes from 0 to 1 and not to 2: the line refused in the first round is not
        // delivered later.
        EXPECT_EQ(calls, r ? 1 : 0);
    }
}

// One program per display and data root: the same display written two ways
// is one key; another display (another seat) or another data root another.
TEST(InstanceSocketName, FollowsTheDisplayAndTheDataRoot)
{
    orvex::testing::ScopedTempRoots roots;
    // Copies the text, because the pointer from getenv may not survive a later setenv. An unset
    // variable stays distinct from an empty one, so that it can be unset again at the end.
    const auto keep = [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    };
    const auto display = keep("DISPLAY"), wayland = keep("WAYLAND_DISPLAY"), home = keep("ORVEX_HOME");
    // Removed so that the names compared below can differ only through DISPLAY and the data root.
    unsetenv("WAYLAND_DISPLAY");
    const std::string other = (roots.Base() / "other-root").string();
    const std::string mine = home ? *home : (roots.Base() / "home").string();
    setenv("ORVEX_HOME", mine.c_str(), 1);
    auto key = [](const char* d, const std::string& root) {
        setenv("DISPLAY", d, 1);
        setenv("ORVEX_HOME", root.c_str(), 1);
        return InstanceSocketName();
    };
    const std::string first = key(":0", mine);
    EXPECT_EQ(first.rfind("OrvexK4QKVR-", 0), 0u) << first;
    // ":0.0" names a screen of display ":0", so the screen number must not change the key.
    EXPECT_EQ(key(":0.0", mine), first);
    EXPECT_NE(key(":1", mine), first);
    EXPECT_NE(key("localhost:10.0", mine), first) << "a seat over ssh -X";
    EXPECT_NE(key(":0", other), first);
    for (const auto& [name, value] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland},
                                      std::pair{"ORVEX_HOME", home}}) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

TEST(InstanceSocketPath, RuntimeFolderOrAPrivateOne)
{
    orvex::testing::ScopedTempRoots roots;
    const fs::path rt = roots.Base() / "rt";
    fs::create_directory(rt);
    // Set explicitly, because the umask may leave the new folder open to others, and then it would
    // not be used as the runtime folder.
    fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = old ? old : "";
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    EXPECT_EQ(InstanceSocketPath(), (rt / InstanceSocketName()).string());
    // A runtime folder others may enter is not used.
    fs::permissions(rt, fs::perms::all, fs::perm_options::replace);
    setenv("TMPDIR", roots.Base().c_str(), 1);
    const std::string fallback = InstanceSocketPath();
    // The fallback folder carries the user id, so user 1000 gets "orvexk4q-1000" under TMPDIR and
    // users sharing that folder do not meet.
    EXPECT_EQ(fallback, (roots.Base() / ("orvexk4q-" + std::to_string(::geteuid())) / InstanceSocketName()).string());
    // Asking for the path has already created its folder, and only the owner may have rights on
    // it.
    EXPECT_EQ(fs::status(fs::path(fallback).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    unsetenv("TMPDIR");
    if (old)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// ---- automation on a private bus ------------------------------------------------------------

TEST(Automation, ElevenMethodsEachAnsweringZeroOnAPrivateBus)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    // Without forking the daemon stays the child of this process and can be ended by it. The
    // address is printed to standard output, where the next lines read it.
    bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(RealTimeMs(60s)));
    ASSERT_TRUE(bus.waitForReadyRead(RealTimeMs(60s)));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        // Two separate named connections, so that the calls pass through the bus as they would
        // between two programs.
        QDBusConnection server = QDBusConnection::connectToBus(address, "orvex-server");
        QDBusConnection client = QDBusConnection::connectToBus(address, "orvex-client");
        ASSERT_TRUE(server.isConnected());
        DocumentAutomation object;
        ASSERT_TRUE(RegisterAutomation(object, server));

        QDBusMessage intro = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath,
                                                             "org.freedesktop.DBus.Introspectable", "Introspect");
        // BlockWithGui keeps the event loop running during the wait. A plainly blocking call would
        // stop this thread, which also has to produce the answer.
        const QDBusReply<QString> xml = client.call(intro, QDBus::BlockWithGui);
        ASSERT_TRUE(xml.isValid()) << xml.error().message().toStdString();
        EXPECT_TRUE(xml.value().contains("<interface name=\"OrvexK4Q.Document\">"));
        struct Call {
            const char* name;
            QVariantList args;
        };
        const Call calls[] = {{"Init", {}},  {"NewDocument", {}}, {"SaveAs", {QString("/x.kvr")}},
                              {"NewFromTemplate", {QString("/t.kvt")}}, {"Start", {}}, {"IsConnected", {}},
                              {"IsRunning", {}}, {"Stop", {}}, {"ExitApp", {}}, {"GetTimeRemaining", {}},
                              {"Disconnect", {}}};
        // Plain messages: an interface object would introspect blockingly.
        auto callDoc = [&](const char* method, const QVariantList& args) {
            // The service name is passed as the interface name too, since the two are the same
            // here.
            QDBusMessage m = QDBusMessage::createMethodCall(kAutomationService, kAutomationPath, kAutomationService,
                                                            method);
            m.setArguments(args);
            return client.call(m, QDBus::BlockWithGui);
        };
        for (const Call& c : calls) {
            EXPECT_TRUE(xml.value().contains(QString("<method name=\"%1\">").arg(c.name))) << c.name;
            const QDBusReply<int> r = callDoc(c.name, c.args);
            ASSERT_TRUE(r.isValid()) << c.name << ": " << r.error().message().toStdString();
            EXPECT_EQ(r.value(), 0) << c.name;
        }
        // The same thread serves both ends: the calls keep its loop running.
        // Wrong arguments: an error reply, and the object still answers.
        const QDBusMessage wrong = callDoc("SaveAs", {12});
        EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
        const QDBusMessage missing = callDoc("SaveAs", {});
        EXPECT_EQ(missing.type(), QDBusMessage::ErrorMessage);
        EXPECT_TRUE(QDBusReply<int>(callDoc("Init", {})).isValid());
    }
    // Closed by name only after the scope has released the connection objects and the automation
    // object, and before the daemon is ended.
    QDBusConnection::disconnectFromBus("orvex-server");
    QDBusConnection::disconnectFromBus("orvex-client");
    bus.terminate();
    bus.waitForFinished(RealTimeMs(60s));
}

TEST(Automation, NoBusNoRegistration)
{
    DocumentAutomation object;
    // Connecting to an address that does not exist gives a connection object that is not
    // connected, and registration has to report that by returning false.
    EXPECT_FALSE(RegisterAutomation(object, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none")));
    QDBusConnection::disconnectFromBus("none");
}

// ---- the installed document type (run by its CTest script after install) ------------------

TEST(InstalledMimeType, DocumentsMapToTheType)
{
    // The variable turns the test on and also names the folder in which the probe file is written
    // below.
    if (!std::getenv("ORVEX_MIME_CHECK"))
        GTEST_SKIP() << "run by shell_installed_files after an install";
    QMimeDatabase db;
    for (const char* name : {"a.kvr", "a.KVM", "a.kvt"})
        EXPECT_EQ(db.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toStdString(),
                  "application/x-orvexk4q-document")
            << name;
    const std::string probe = std::string(std::getenv("ORVEX_MIME_CHECK")) + "/noextension";
    // The file has no extension, so only its first bytes can identify it: the four characters and
    // 60 zeros, 64 bytes in all. The stream is a temporary and is closed at the end of the
    // statement, before the lookup reads the file.
    std::ofstream(probe, std::ios::binary) << "KVR2" << std::string(60, '\0');
    EXPECT_EQ(db.mimeTypeForFile(QString::fromStdString(probe), QMimeDatabase::MatchContent).name().toStdString(),
              "application/x-orvexk4q-document");
}

} // namespace
