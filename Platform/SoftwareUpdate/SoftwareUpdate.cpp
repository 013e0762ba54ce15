/*
 * Fetches a version feed over HTTPS, compares its version with the running one and reports the
 * outcome. A check either ends at once, when it cannot be made, or starts a transfer whose handler
 * ends it later from the event loop. Both paths meet in `finish`, which clears the in-progress
 * flag, keeps the result, writes a line into the simulated Mac's state and calls `onResult` last.
 * One controller runs one check at a time, and settings are read from the preferences whenever
 * they are needed.
 */
#include "Platform/SoftwareUpdate/SoftwareUpdate.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "Platform/Network/HttpsTransport.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Time/Clock.h"

namespace SoftwareUpdate {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "updates";
constexpr const char* failurePoint = "updates.check";
constexpr std::size_t keptChecks = 20;
// A feed is a few hundred bytes; anything far larger is not one.
constexpr std::size_t largestFeed = 64 * 1024;

// Splits at the dots. A piece that does not start with a number, or is too large for a long,
// counts as 0 instead of throwing: "1.x.3" becomes 1, 0, 3.
std::vector<long> versionParts(const std::string& text) {
    std::vector<long> parts;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, '.')) {
        try {
            parts.push_back(std::stol(piece));
        } catch (...) {
            parts.push_back(0);
        }
    }
    return parts;
}

// Accepts 1 to 32 characters of digits and single inner dots: "1.4.0" passes, while ".5", "1..2"
// and "1.3 beta" do not.
bool isVersion(const std::string& text) {
    if (text.empty() || text.size() > 32 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        // The cast matters: isdigit is undefined for the negative values a plain char can hold.
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) return false;
    }
    return text.find("..") == std::string::npos;
}

// The local static registers the section on the first call, and later calls do nothing, so any
// function that needs the section may call this.
void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        nullptr,  // the record of checks survives a restart
        [](const Json& s) {
            std::vector<std::string> lines;
            if (!s.is_object()) return lines;
            const auto& checks = s.value("checks", Json::array());
            lines.push_back("software update: " + std::to_string(checks.size()) + " check(s) recorded" +
                            (checks.empty() ? std::string() : ", last: " + checks.back().value("line", std::string())));
            return lines;
        },
    });
}

std::shared_ptr<Preferences::Defaults> defaults() { return Preferences::Defaults::standard(); }

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::noUpdate: return "no update";
        case Outcome::updateAvailable: return "update available";
        case Outcome::couldNotCheck: return "could not check";
        case Outcome::noSource: return "no update source";
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new outcome has no name.
    return "?";
}

int compareVersions(const std::string& a, const std::string& b) {
    auto pa = versionParts(a), pb = versionParts(b);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0". Parts compare as
    // numbers, and the first difference decides: "1.10" is newer than "1.9" because 10 > 9.
    const std::size_t n = std::max(pa.size(), pb.size());
    pa.resize(n, 0);
    pb.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

Result readFeed(const std::string& body, const std::string& currentVersion) {
    // With exceptions turned off, malformed text gives a discarded value, which has to be tested
    // before anything is looked up. The key is tested too, since reading a missing key of a const
    // object is undefined.
    const auto json = Json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("version") || !json["version"].is_string()) {
        return {Outcome::couldNotCheck, "", "the feed's answer is not an update feed"};
    }
    const std::string version = json["version"].get<std::string>();
    if (!isVersion(version)) return {Outcome::couldNotCheck, "", "the feed names no version"};
    if (compareVersions(version, currentVersion) > 0) return {Outcome::updateAvailable, version, ""};
    // Also the answer when the feed's version is older than the running one.
    return {Outcome::noUpdate, version, ""};
}

StandardUpdaterController::StandardUpdaterController(std::string currentVersion) : currentVersion_(std::move(currentVersion)) {
    defaults()->registerDefaults({{automaticChecksKey, true}, {automaticDownloadsKey, false}});
}

StandardUpdaterController::~StandardUpdaterController() {
    *alive_ = false;
    // The flag is cleared before the abort, because aborting may call the handler, which must then
    // leave this half-destroyed object alone.
    if (transfer_) transfer_->abort();
}

void StandardUpdaterController::startUpdater() { started_ = true; }

bool StandardUpdaterController::automaticallyChecksForUpdates() const { return defaults()->boolForKey(automaticChecksKey); }
void StandardUpdaterController::setAutomaticallyChecksForUpdates(bool on) { defaults()->set(automaticChecksKey, on); }
bool StandardUpdaterController::automaticallyDownloadsUpdates() const { return defaults()->boolForKey(automaticDownloadsKey); }
void StandardUpdaterController::setAutomaticallyDownloadsUpdates(bool on) { defaults()->set(automaticDownloadsKey, on); }

void StandardUpdaterController::checkForUpdatesInBackground() { check(false); }
void StandardUpdaterController::checkForUpdates() { check(true); }

void StandardUpdaterController::check(bool userInitiated) {
    // A request during a running check is dropped: it gets no result and no record, and a user's
    // request does not turn a background check into a user's.
    if (inProgress_) return;
    const std::string feed = defaults()->stringForKey(feedURLKey).value_or("");
    if (feed.empty()) {
        finish({Outcome::noSource, "", "no feed address is set", userInitiated});
        return;
    }
    const QUrl url(QString::fromStdString(feed), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        finish({Outcome::couldNotCheck, "", "the feed address is not an https address", userInitiated});
        return;
    }
    std::optional<int32_t> refused;
    // Only the failure is fetched in here. `finish` runs after this transaction has ended, as it
    // opens one of its own and calls out to `onResult`.
    Sim::transact([&](Sim::Transaction& t) { refused = t.takeFailure(failurePoint); });
    if (refused) {
        finish({Outcome::couldNotCheck, "", "the network is unreachable", userInitiated});
        return;
    }
    HttpsTransport::Exchange exchange{feed, "GET", {{"Accept", "application/json"}}};
    exchange.redirects = HttpsTransport::Exchange::Redirects::noLessSafe;
    exchange.maximumRedirects = 3;
    exchange.transferTimeoutSeconds = timeoutSeconds;
    exchange.largestBody = largestFeed;
    // The handler can outlive the controller, so it holds its own weak reference and looks at that
    // before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    HttpsTransport::Handlers handlers;
    handlers.finished = [this, alive, userInitiated](const HttpsTransport::Outcome& outcome) {
        // The controller's end aborts the check, and its answer comes then.
        const auto living = alive.lock();
        if (!living || !*living) return;
        // Dropped before `finish`, whose callback may start a new check. A reset after that would
        // throw away the new transfer.
        transfer_.reset();
        if (!outcome.succeeded) {
            finish({Outcome::couldNotCheck, "", "the feed could not be read (" + outcome.error + ")", userInitiated});
            return;
        }
        if (outcome.body.size() > largestFeed) {
            finish({Outcome::couldNotCheck, "", "the feed's answer is too large", userInitiated});
            return;
        }
        Result result = readFeed(outcome.body, currentVersion_);
        // `readFeed` knows nothing of who asked, so the mark is added here.
        result.userInitiated = userInitiated;
        finish(result);
    };
    std::string unavailable;
    inProgress_ = true;
    transfer_ = HttpsTransport::start(exchange, std::move(handlers), &unavailable);
    // No transfer means no handler will come. `finish` must clear the flag just set, or every
    // later check would be dropped.
    if (!transfer_) finish({Outcome::couldNotCheck, "", "the feed could not be read (" + unavailable + ")", userInitiated});
}

// The flag, the last result and the record are settled before `onResult` runs, so a callback sees
// the finished state and may start another check at once.
void StandardUpdaterController::finish(Result result) {
    inProgress_ = false;
    last_ = result;
    ensureRegistered();
    const std::string feed = defaults()->stringForKey(feedURLKey).value_or("");
    std::string line = std::string(result.userInitiated ? "user check" : "background check") + " of " +
                       (feed.empty() ? std::string("no feed") : feed) + ": " + outcomeName(result.outcome);
    if (!result.version.empty()) line += " (" + result.version + ")";
    if (!result.detail.empty()) line += "; " + result.detail;
    // Read before the transaction: the simulated clock takes the machine's lock itself.
    const double at = Time::now().sinceReferenceDate;
    Sim::transact([&](Sim::Transaction& t) {
        Json& checks = Sim::arrayAt(t.state.objectSection(sectionName), "checks");
        // Newest last: the 21st check pushes out the first. The status line takes the last entry
        // as the latest, and `recordedChecks` relies on the same order.
        checks.push_back({{"line", line}, {"at", at}});
        while (checks.size() > keptChecks) checks.erase(checks.begin());
        t.traceCall(result.userInitiated ? "SoftwareUpdate.checkForUpdates" : "SoftwareUpdate.checkForUpdatesInBackground",
                    feed.empty() ? "no feed" : feed, outcomeName(result.outcome));
    });
    if (onResult) onResult(result);
}

void registerWithSimulatedMac() { ensureRegistered(); }

std::vector<std::string> recordedChecks() {
    ensureRegistered();
    std::vector<std::string> out;
    Sim::transact([&](Sim::Transaction& t) {
        const Json& s = t.state.section(sectionName);
        // Leaves the transaction's body only; the caller then gets an empty list.
        if (!s.is_object()) return;
        for (const auto& c : s.value("checks", Json::array())) out.push_back(c.value("line", std::string()));
    });
    return out;
}

}  // namespace SoftwareUpdate
