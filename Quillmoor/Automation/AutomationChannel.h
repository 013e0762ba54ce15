#pragma once

// How URLs reach the running application: a local socket in the
// application-support folder. `Quillmoor --open-url URL` and the simulated
// Mac's own tools write one URL per line and wait for "ok".

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace AutomationChannel {

std::filesystem::path socketPath();

// Listens for URLs; `onURLs` runs on the main thread with the URLs of one
// delivery. Call only from the instance that owns the pid file.
class Server {
public:
    explicit Server(std::function<void(const std::vector<std::string>&)> onURLs);
    ~Server();
    bool isListening() const;

private:
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const std::vector<std::string>&)> onURLs_;
};

// Hands the URLs to a running instance; false when none took them.
bool deliver(const std::vector<std::string>& urls, int timeoutMs = 2000);

}  // namespace AutomationChannel
