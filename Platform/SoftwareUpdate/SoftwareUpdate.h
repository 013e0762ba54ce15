#pragma once

// The software-update framework of the simulated Mac. It checks a feed and
// reports what it found; it never downloads or runs anything. The feed
// address is the preference "updateFeedURL", empty by default: with no
// address every check reports "no update" without touching the network.
// Feeds are HTTPS only, and a check never blocks its caller: the answer
// arrives later on the thread that asked (one with a Qt event loop).
//
// The feed is a small JSON object: {"version": "1.4.0"}, optionally with
// "notes". A newer version than the running one is an update.
//
// Every check is recorded in the simulated Mac (`quillmoor-sim updates`,
// `quillmoor-sim status`) and the failure point "updates.check" makes the
// next checks fail as if the network were down.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HttpsTransport {
class Transfer;
}

namespace SoftwareUpdate {

// `noSource`: no feed address is set, so no check was made.
enum class Outcome { noUpdate, updateAvailable, couldNotCheck, noSource };
const char* outcomeName(Outcome outcome);

struct Result {
    Outcome outcome = Outcome::noUpdate;
    std::string version;  // the feed's version, when it named one
    std::string detail;   // why a check could not be made, for the log
    bool userInitiated = false;
    bool operator==(const Result&) const = default;
};

// Preferences of the framework, in the application's standard domain.
inline constexpr const char* feedURLKey = "updateFeedURL";
inline constexpr const char* automaticChecksKey = "updateAutomaticChecks";
inline constexpr const char* automaticDownloadsKey = "updateAutomaticDownloads";

// What a feed's body says, given the running version.
Result readFeed(const std::string& body, const std::string& currentVersion);
// -1, 0 or 1 as `a` is older, the same or newer than `b` (dotted numbers).
int compareVersions(const std::string& a, const std::string& b);

class StandardUpdaterController {
public:
    // Created without starting the updater.
    explicit StandardUpdaterController(std::string currentVersion);
    ~StandardUpdaterController();
    StandardUpdaterController(const StandardUpdaterController&) = delete;
    StandardUpdaterController& operator=(const StandardUpdaterController&) = delete;

    void startUpdater();
    bool isStarted() const { return started_; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    // A check is under way.
    bool sessionInProgress() const { return inProgress_; }
    void checkForUpdatesInBackground();
    // A check the user asked for; its result goes to `onResult` like any other,
    // marked as user-initiated so the framework's own window can show it.
    void checkForUpdates();

    // The framework's own reporting of every finished check.
    std::function<void(const Result&)> onResult;
    const std::optional<Result>& lastResult() const { return last_; }
    // How long a feed may take to answer.
    double timeoutSeconds = 15;

private:
    void check(bool userInitiated);
    void finish(Result result);

    std::string currentVersion_;
    bool started_ = false;
    bool inProgress_ = false;
    std::optional<Result> last_;
    // The check under way, ended when the controller goes.
    std::shared_ptr<HttpsTransport::Transfer> transfer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes the update checks part of `quillmoor-sim status`.
void registerWithSimulatedMac();
// The recorded checks, oldest first, one line each.
std::vector<std::string> recordedChecks();

}  // namespace SoftwareUpdate
