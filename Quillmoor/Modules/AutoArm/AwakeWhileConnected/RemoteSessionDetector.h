#pragma once
// Is anybody connected to this Mac from another computer right now? One
// reading counts the live remote logins of the login accounting records and
// the established inbound SSH (local port 22) and Screen Sharing (local port
// 5900) connections that netstat lists. Every reading starts from scratch on
// the detector's own serial queue; the caller gets it back on the main queue.

#include "Platform/Dispatch/Dispatch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct RemoteSessions {
    std::int64_t loginSessions = 0;
    std::int64_t sshConnections = 0;
    std::int64_t screenSharingConnections = 0;
    bool operator==(const RemoteSessions&) const = default;

    // "logins 1, ssh 1, screen sharing 0"
    std::string text() const;
};

struct UtmpxRecord {
    std::int32_t type = 0;
    std::string host;  // up to the first NUL, invalid UTF-8 replaced
    std::int32_t pid = 0;
    bool operator==(const UtmpxRecord&) const = default;
};

namespace RemoteSessionDetector {

struct NetstatLimits {
    // netstat is terminated when it runs longer than this.
    double time = 3.0;
    // A netstat that ignores the termination is killed this much later, so
    // a reading can never block the queue for good.
    double killGrace = 1.0;
    // More output than this is no table we can trust; the run is ended.
    std::size_t output = 16 * 1024 * 1024;
};

// The serial queue "com.orvane.quillmoor.remote-sessions", created on first use.
Dispatch::Queue queue();

// Returns at once; the completion runs on the main queue with the reading
// (none when it failed). Readings are taken one after another, in order.
void read(std::function<void(std::optional<RemoteSessions>)> completion);

// On the detector queue: one blocking reading.
std::optional<RemoteSessions> readNow(const NetstatLimits& limits = {});

std::vector<UtmpxRecord> loginRecords();
std::int64_t remoteLoginCount(const std::vector<UtmpxRecord>& records);
// The tool's standard output when it exited with status 0 and its output
// closed within a second of that.
std::optional<std::string> runNetstat(const NetstatLimits& limits = {});
// (SSH, Screen Sharing)
std::pair<std::int64_t, std::int64_t> countConnections(std::string_view text);
std::optional<std::pair<std::string, std::int64_t>> splitAddress(std::string_view field);
bool isLoopbackHost(std::string_view host);

}  // namespace RemoteSessionDetector
