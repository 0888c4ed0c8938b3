// One program per user: the first start takes a lock and listens on a
// local socket named after the window class; a later start hands its
// command line over and ends. Only a peer of the same user is heard, a message is at most 64 KiB,
// and a peer that never finishes is dropped after a bounded wait on the
// clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace orvex::shell {

// The instance key: "OrvexK4QKVR-" and a hash of the display and the data
// root, so that a start on another display (another seat) or on another
// data root is a program of its own.
std::string InstanceSocketName();
// "$XDG_RUNTIME_DIR/" and that name; without a usable runtime folder, the
// same name in a folder of the user's own (mode 0700) under the temporary
// folder. Empty when no safe place exists.
std::string InstanceSocketPath();

// A command line as the socket carries it: a magic word, then each
// argument ended by a zero byte, after a 4-byte big-endian length.
std::string EncodeCommandLine(const std::vector<std::string>& args);
bool DecodeCommandLine(const std::string& payload, std::vector<std::string>& args);
// Paths made absolute against the current folder; switches left as they are.
std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args);

constexpr uint32_t kMaxInstanceMessage = 64 * 1024;

class SingleInstance {
public:
    using Handler = std::function<void(const std::vector<std::string>& args)>;

    explicit SingleInstance(std::string path = InstanceSocketPath());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class HandOverResult {
        Taken,     // a first instance took the line
        NoServer,  // nobody listens there
        NoAnswer,  // somebody listens but did not take the line in time
        Refused,   // the first instance answered that it cannot take it now
    };
    HandOverResult TryHandOver(const std::vector<std::string>& args, int timeoutMs = 3000);
    // The second start: true when a first instance took the line.
    bool HandOver(const std::vector<std::string>& args, int timeoutMs = 3000);
    // The first start: takes the instance lock (a file beside the socket,
    // held for this object's life), then listens (a stale socket file is
    // removed first); false when another instance holds the lock or
    // answers, or no socket can be made.
    bool Listen(Handler handler);
    // Whether a line can be taken now (asked before each is answered);
    // refused lines are answered so and never acted on. Always, when unset.
    void SetAcceptance(std::function<bool()> canTake) { m_canTake = std::move(canTake); }
    bool IsListening() const;
    // Listen found the lock held: another instance runs, answering or not.
    bool HeldByAnother() const { return m_heldByAnother; }
    const std::string& Path() const { return m_path; }

    // Drops connections that have not finished within the wait.
    void DropStalled();
    std::chrono::milliseconds wait{3000};
    int OpenConnections() const;

    // Tests: whose connections are heard (the effective user by default).
    void SetAllowedUidForTesting(uid_t uid) { m_uid = uid; }

private:
    struct Connection;
    bool TakeLock();
    void Accept();
    void Read(Connection& c);
    void Drop(QLocalSocket* socket);

    std::string m_path;
    uid_t m_uid;
    int m_lockFd = -1;
    bool m_heldByAnother = false;
    Handler m_handler;
    std::function<bool()> m_canTake;
    std::unique_ptr<QLocalServer> m_server;
    std::unique_ptr<QTimer> m_poll;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace orvex::shell
