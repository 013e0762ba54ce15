#pragma once

// How URLs reach the running application: a local socket in the
// application-support folder. `Quillmoor --open-url URL` and the simulated
// Mac's own tools write one URL per line and wait for "ok".

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace AutomationChannel {

std::filesystem::path socketPath();

// Listens for URLs; `onURLs` runs on the main thread with the URLs of one
// delivery. Call only from the instance that owns the pid file.
class Server {
public:
    // `onShortcut` runs an action by name and returns the answer line:
    // "ok <dialog>" or "error <message>".
    Server(std::function<void(const std::vector<std::string>&)> onURLs,
           std::function<std::string(const std::string& name)> onShortcut);
    ~Server();
    bool isListening() const;

private:
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const std::vector<std::string>&)> onURLs_;
    std::function<std::string(const std::string&)> onShortcut_;
};

// One program at a time becomes the instance, as the Mac starts one instance
// of a bundle: the gate is held from before the single-instance check until
// the instance listens (the server releases it) or the program ends. False
// when another program held it past the time-out.
bool enterLaunchGate(int timeoutMs = 10000);
void leaveLaunchGate();

// Hands the URLs to a running instance; false when none took them.
bool deliver(const std::vector<std::string>& urls, int timeoutMs = 2000);
// The running instance's answer line to a Shortcuts action; none when no
// instance answered.
std::optional<std::string> runShortcut(const std::string& name, int timeoutMs = 5000);

}  // namespace AutomationChannel
