#pragma once

// How URLs and Shortcuts actions reach the running application: a local
// socket in the application-support folder. `Quillmoor --open-url URL` (the
// simulated Mac's open tool runs it) and `Quillmoor --run-shortcut NAME`
// write one request of lines "url URL" or "shortcut NAME", end it with a
// blank line and wait for the answer line: "ok", "ok <dialog>" or
// "error <message>". A request is performed at most once: once it is sent,
// the client waits for the answer and never sends it again.
//
// A plain Unix socket, watched by the main thread's event loop: every
// launch, and every `--run-shortcut` a script runs, is this program's start,
// which does without Qt's network library.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>

class QSocketNotifier;

namespace AutomationChannel {

std::filesystem::path socketPath();

// A request is at most this long, and complete within `stallLimitMs` of the
// connection; a connection past either is dropped with nothing performed.
inline constexpr long long requestLimit = 64 * 1024;
inline constexpr int stallLimitMs = 5000;

// Listens for URLs; `onURLs` runs on the main thread with the URLs of one
// delivery. Call only from the instance that owns the pid file.
class Server {
public:
    // `onShortcut` runs an action by name and returns the answer line:
    // "ok <dialog>" or "error <message>".
    Server(std::function<void(const std::vector<std::string>&)> onURLs,
           std::function<std::string(const std::string& name)> onShortcut, int stallMs = stallLimitMs);
    ~Server();
    bool isListening() const;

private:
    struct Connection;
    void accept();
    void receive(Connection* connection);
    void answer(Connection* connection, const QList<QByteArray>& lines);
    // Closes it on a later turn: it may be the one whose event runs now.
    void end(Connection* connection);
    std::string perform(const QList<QByteArray>& lines);

    int listener_ = -1;
    int stallMs_;
    std::unique_ptr<QSocketNotifier> accepting_;
    // What the later turns run in: nothing of theirs runs once the server is gone.
    QObject context_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::function<void(const std::vector<std::string>&)> onURLs_;
    std::function<std::string(const std::string&)> onShortcut_;
};

// One program at a time becomes the instance, as the Mac starts one instance
// of a bundle: the gate is held from before the single-instance check until
// the instance listens (the server releases it) or the program ends. False
// when another program held it past the time-out.
bool enterLaunchGate(int timeoutMs = 10000);
void leaveLaunchGate();

// Whether the text is one line with a URL scheme ("quillmoor:arm").
bool isURL(const std::string& text);

struct Answer {
    enum class Kind {
        notRunning,  // no instance took the request: nothing was performed
        noAnswer,    // sent, but the instance did not answer: it may have been performed
        answered,
    };
    Kind kind = Kind::notRunning;
    std::string line;  // when answered
};

// Hands the URLs (each a URL on one line) to a running instance.
Answer deliver(const std::vector<std::string>& urls, int connectTimeoutMs = 2000, int answerTimeoutMs = 60000);
// Runs a Shortcuts action (a name on one line) in the running instance;
// actions are never queued.
Answer runShortcut(const std::string& name, int connectTimeoutMs = 2000, int answerTimeoutMs = 60000);

}  // namespace AutomationChannel
