/*
 * Passes a command line from one run of the program to another over a local socket. TryHandOver is
 * the sending side: it frames the arguments, writes them and blocks until a one-byte answer comes
 * or time runs out. On the receiving side Listen settles who is first and starts the server;
 * Accept then files each peer in m_connections, Read gathers bytes until the frame is whole,
 * answers and calls the handler, and Drop ends the connection. Signals and a timer drive the
 * receiving side, so it needs a running event loop.
 */
#include "SingleInstance.h"

#include "App.h"
#include "Clock.h"
#include "Registry.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::shell {

namespace {

constexpr char kMagic[] = "OK4Q1";
constexpr const char* kSocketName = "OrvexK4QKVR";

// Uses lstat, so a path that is itself a symbolic link is turned down as not being a folder. Mode
// 0700 passes; 0755 fails, since 0755 & 077 leaves 055.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

uid_t PeerUid(QLocalSocket* socket)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    // A failed lookup gives the largest uid_t, which matches no real user, so Accept turns the
    // peer away.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return static_cast<uid_t>(-1);
    return cred.uid;
}

} // namespace

std::string InstanceSocketName()
{
    // With both variables set, the Wayland one names the display. The dot is searched only after
    // the last colon, so a DISPLAY of "my.host:10.0" becomes "my.host:10" and the host name stays
    // whole.
    std::string display;
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w)
        display = std::string("wayland:") + w;
    else if (const char* x = std::getenv("DISPLAY"); x && *x)
        display = x;
    // ":0" and ":0.0" are one display.
    if (const size_t colon = display.rfind(':'); colon != std::string::npos)
        if (const size_t dot = display.find('.', colon); dot != std::string::npos)
            display.resize(dot);
    std::error_code ec;
    // Links and relative spellings of one data root must give one key, or two starts would miss
    // each other.
    std::filesystem::path root = std::filesystem::weakly_canonical(orvex::DataRoot(), ec);
    if (ec)
        root = orvex::DataRoot();
    const std::string key = display + '\n' + root.string();
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char ch : key) {
        hash ^= ch;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kSocketName) + "-" + hex;
}

std::string InstanceSocketPath()
{
    const std::string name = InstanceSocketName();
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && IsPrivateFolder(rt))
        return (std::filesystem::path(rt) / name).string();
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    const std::string folder = (base / ("orvexk4q-" + std::to_string(::geteuid()))).string();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Somebody else's folder, or one others may write, is no place for it.
    if (!IsPrivateFolder(folder))
        return {};
    return (std::filesystem::path(folder) / name).string();
}

std::string EncodeCommandLine(const std::vector<std::string>& args)
{
    // For the single argument "a" the payload is 6 + 2 = 8 bytes, so the message is 00 00 00 08
    // and those 8 bytes, 12 in all. An argument is cut at a zero byte inside it, which would
    // otherwise read as the end of one argument and the start of another.
    std::string payload(kMagic, sizeof(kMagic)); // with its zero
    for (const std::string& a : args) {
        payload += a.substr(0, a.find('\0'));
        payload += '\0';
    }
    const auto n = static_cast<uint32_t>(payload.size());
    std::string out;
    out += static_cast<char>((n >> 24) & 0xFF);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    return out + payload;
}

bool DecodeCommandLine(const std::string& payload, std::vector<std::string>& args)
{
    args.clear();
    if (payload.size() < sizeof(kMagic) || payload.compare(0, sizeof(kMagic), std::string(kMagic, sizeof(kMagic))) != 0)
        return false;
    // The loop below relies on a closing zero: without it find would return npos, end + 1 would
    // wrap to 0 and the scan would start over without end. The magic word alone is valid and gives
    // no arguments.
    if (payload.back() != '\0' && payload.size() > sizeof(kMagic))
        return false;
    size_t i = sizeof(kMagic);
    while (i < payload.size()) {
        const size_t end = payload.find('\0', i);
        args.push_back(payload.substr(i, end - i));
        i = end + 1;
    }
    return true;
}

std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args)
{
    // Has to run in the process that was given the arguments, since the first instance may have
    // another current folder.
    std::vector<std::string> out;
    for (const std::string& a : args)
        out.push_back(AfxIsSwitch(a) ? a : AfxFullPath(a));
    return out;
}

// The time in since is set once, in Accept, and not renewed when bytes arrive, so a peer that
// sends a byte now and then still runs out of time.
struct SingleInstance::Connection {
    QPointer<QLocalSocket> socket;
    std::string buffer;
    orvex::IClock::TimePoint since;
};

SingleInstance::SingleInstance(std::string path) : m_path(std::move(path)), m_uid(::geteuid()) {}

SingleInstance::~SingleInstance()
{
    for (auto& c : m_connections)
        if (c->socket)
            c->socket->abort();
    m_connections.clear();
    if (m_server)
        m_server->close(); // removes the socket file
    // The lock goes last, once nobody can reach this instance any more. Its
    // file stays: removing it could let two starts lock two different files.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

SingleInstance::HandOverResult SingleInstance::TryHandOver(const std::vector<std::string>& args, int timeoutMs)
{
    if (m_path.empty())
        return HandOverResult::NoServer;
    // Each of the three waits below gets the full timeoutMs, so a call can last about three times
    // that, 9 seconds with the default.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(m_path));
    if (!socket.waitForConnected(timeoutMs))
        return HandOverResult::NoServer;
    // From here on somebody listens: a program that is stopped or busy
    // still has its connections queued by the system.
    const std::string message = EncodeCommandLine(args);
    if (message.size() - 4 > kMaxInstanceMessage)
        return HandOverResult::NoAnswer;
    socket.write(message.data(), static_cast<qint64>(message.size()));
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOverResult::NoAnswer;
    // The first instance answers one byte once it took the line.
    if (!socket.waitForReadyRead(timeoutMs))
        return HandOverResult::NoAnswer;
    char ack = 0;
    if (socket.read(&ack, 1) != 1)
        return HandOverResult::NoAnswer;
    // The values 1 and 2 must match the answer that Read writes.
    return ack == 1 ? HandOverResult::Taken : ack == 2 ? HandOverResult::Refused : HandOverResult::NoAnswer;
}

bool SingleInstance::HandOver(const std::vector<std::string>& args, int timeoutMs)
{
    return TryHandOver(args, timeoutMs) == HandOverResult::Taken;
}

bool SingleInstance::TakeLock()
{
    if (m_lockFd >= 0)
        return true;
    const std::string lockPath = m_path + ".lock";
    // The lock belongs to the open file, so without O_CLOEXEC a child program could keep it after
    // this one ended. O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false; // no lock to be had: the socket alone decides
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        m_heldByAnother = errno == EWOULDBLOCK;
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::Listen(Handler handler)
{
    if (m_path.empty() || m_server)
        return false;
    // The lock outlives a program that cannot answer, and goes with one
    // that died: it tells a frozen first instance from a stale socket.
    const bool locked = TakeLock();
    if (m_heldByAnother)
        return false;
    if (!locked) {
        // Somebody answering there is the first instance.
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(m_path));
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
    }
    // Comes after the lock and the probe, because unlinking the socket of a running instance would
    // cut it off from later starts.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0) {
        // A stale socket from a program that died goes; anything else there
        // is not ours to remove.
        if (!S_ISSOCK(st.st_mode) || ::unlink(m_path.c_str()) != 0)
            return false;
    }
    m_handler = std::move(handler);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QString::fromStdString(m_path))) {
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
    m_poll = std::make_unique<QTimer>();
    QObject::connect(m_poll.get(), &QTimer::timeout, m_poll.get(), [this] { DropStalled(); });
    // With a check every 250 ms and a wait of 3000, a silent peer goes roughly 3 to 3.25 seconds
    // after it was accepted.
    m_poll->start(250);
    return true;
}

bool SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

int SingleInstance::OpenConnections() const { return static_cast<int>(m_connections.size()); }

void SingleInstance::Accept()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        if (PeerUid(s) != m_uid) {
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = s;
        c->since = orvex::Clock().SteadyNow();
        // The readyRead handler keeps this pointer. It stays good when the vector grows, as only
        // the unique_ptr moves, and it ends in Drop, which also cuts the socket's signals.
        Connection* raw = c.get();
        m_connections.push_back(std::move(c));
        QObject::connect(s, &QLocalSocket::readyRead, s, [this, raw] { Read(*raw); });
        QObject::connect(s, &QLocalSocket::disconnected, s, [this, s] { Drop(s); });
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read here. Read may destroy the entry, so raw is not used after it.
        if (s->bytesAvailable() > 0)
            Read(*raw);
    }
}

void SingleInstance::Read(Connection& c)
{
    QLocalSocket* s = c.socket;
    if (!s)
        return;
    const QByteArray got = s->readAll();
    c.buffer.append(got.constData(), static_cast<size_t>(got.size()));
    if (c.buffer.size() < 4)
        return;
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(c.buffer[i])); };
    const uint32_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    // One connection carries one message. With n = 8, a buffer of 11 bytes waits for more, 12 are
    // decoded, and 13 end the connection.
    if (n > kMaxInstanceMessage || c.buffer.size() > 4 + static_cast<size_t>(n)) {
        Drop(s);
        return;
    }
    if (c.buffer.size() < 4 + static_cast<size_t>(n))
        return;
    std::vector<std::string> args;
    if (!DecodeCommandLine(c.buffer.substr(4), args)) {
        Drop(s);
        return;
    }
    const bool take = !m_canTake || m_canTake();
    const char ack = take ? 1 : 2;
    s->write(&ack, 1);
    if (!take) {
        s->flush();
        Drop(s);
        return;
    }
    // A second start that gave up waiting (this program was stopped or
    // stuck) has told its user so and ended: its line is not acted on
    // later, behind the user's back.
    const bool heard = s->flush() && s->state() == QLocalSocket::ConnectedState;
    // The entry c is gone after this call; args is a local copy and stays valid for the handler.
    Drop(s);
    if (heard && m_handler)
        m_handler(args);
}

// Takes null too, which removes an entry whose socket is already destroyed. A second call for the
// same socket finds no entry and does nothing.
void SingleInstance::Drop(QLocalSocket* socket)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [socket](const auto& c) { return c->socket == socket; });
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    if (socket) {
        // Signals are cut first so that closing does not call Drop again. Deletion is put off
        // because this can run inside one of the socket's own signals.
        socket->disconnect();
        socket->disconnectFromServer();
        socket->deleteLater();
    }
}

void SingleInstance::DropStalled()
{
    const auto now = orvex::Clock().SteadyNow();
    // Collected first, because abort and Drop take entries out of the list being walked.
    std::vector<QLocalSocket*> stalled;
    for (const auto& c : m_connections)
        if (!c->socket || now - c->since >= wait)
            stalled.push_back(c->socket);
    for (QLocalSocket* s : stalled) {
        if (s)
            s->abort();
        Drop(s);
    }
}

} // namespace orvex::shell
