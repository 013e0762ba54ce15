/*
 * Turns a series of readings into at most one incident for each tracker. A step first compares the
 * two clocks to notice a sleep, then drops the running stretch if the Mac is armed, docked or
 * owing a restore, and otherwise extends it until it passes its threshold and is credited to the
 * incident. The blocking assertions of each counted reading are gathered as holders along the way.
 * The incident can then be written to JSON, read back, or put into a sentence.
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckTracker.h"

#include <algorithm>
#include <cctype>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<int> optionalInt(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    // A battery value of another type, such as 50.5 or a string, reads as absent and does not
    // reject the incident.
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

}  // namespace

// ---- holders

bool BagCheckHolder::displayOrder(const BagCheckHolder& a, const BagCheckHolder& b) {
    const auto la = lower(a.process), lb = lower(b.process);
    if (la != lb) return la < lb;
    return a.assertion < b.assertion;
}

// "Foo" and "foo" with the same assertion tie in both directions of displayOrder; the raw name
// then decides, so the set does not take them for duplicates.
bool BagCheckHolderOrder::operator()(const BagCheckHolder& a, const BagCheckHolder& b) const {
    if (BagCheckHolder::displayOrder(a, b)) return true;
    if (BagCheckHolder::displayOrder(b, a)) return false;
    return a.process < b.process;
}

std::vector<BagCheckHolder> BagCheckHolder::holders(const std::vector<BagCheckAssertion>& assertions, bool onBattery,
                                                    int32_t ownPID) {
    BagCheckHolderSet unique;
    for (const auto& a : BagCheckAssertion::sleepBlockers(assertions, SleepBlockerScope::closedLid, onBattery, ownPID, {})) {
        // The set both sorts and merges: two processes of one name with the same type become one
        // holder, while unnamed ones stay apart by pid.
        unique.insert({a.process.empty() ? "pid " + std::to_string(a.pid) : a.process, a.type});
    }
    return {unique.begin(), unique.end()};
}

nlohmann::json BagCheckHolder::toJSON() const { return {{"process", process}, {"assertion", assertion}}; }

// ---- incident

nlohmann::json BagCheckIncident::toJSON() const {
    nlohmann::json json = {
        {"id", id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
        {"startedAt", startedAt.sinceReferenceDate},
        {"endedAt", endedAt.sinceReferenceDate},
        {"awakeSeconds", awakeSeconds},
        {"sleepDisabled", sleepDisabled},
        {"holders", nlohmann::json::array()},
    };
    if (batteryAtStart) json["batteryAtStart"] = *batteryAtStart;
    if (batteryAtEnd) json["batteryAtEnd"] = *batteryAtEnd;
    for (const auto& h : holders) json["holders"].push_back(h.toJSON());
    return json;
}

std::optional<BagCheckIncident> BagCheckIncident::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    auto id = json.find("id");
    auto sleep = json.find("sleepDisabled");
    auto list = json.find("holders");
    const auto started = number("startedAt"), ended = number("endedAt"), awake = number("awakeSeconds");
    // Every required field is checked before the reads below, because get throws on a wrong type.
    if (id == json.end() || !id->is_string() || sleep == json.end() || !sleep->is_boolean() || list == json.end() ||
        !list->is_array() || !started || !ended || !awake) {
        return std::nullopt;
    }
    BagCheckIncident incident;
    incident.id = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
    // fromString gives a null id for text it cannot parse.
    if (incident.id.isNull()) return std::nullopt;
    incident.startedAt = Time::Date{*started};
    incident.endedAt = Time::Date{*ended};
    incident.awakeSeconds = *awake;
    incident.batteryAtStart = optionalInt(json, "batteryAtStart");
    incident.batteryAtEnd = optionalInt(json, "batteryAtEnd");
    incident.sleepDisabled = sleep->get<bool>();
    for (const auto& h : *list) {
        auto p = h.find("process");
        auto a = h.find("assertion");
        // find on a value that is not an object returns end(), so the lookups above may precede
        // this test. One malformed holder rejects the whole incident.
        if (!h.is_object() || p == h.end() || !p->is_string() || a == h.end() || !a->is_string()) return std::nullopt;
        incident.holders.push_back({p->get<std::string>(), a->get<std::string>()});
    }
    return incident;
}

std::string BagCheckIncident::reportText() const {
    if (sleepDisabled) return localized("Sleep is turned off on this Mac (pmset disablesleep).");
    std::vector<std::string> names;
    for (const auto& h : holders) {
        // A process holding two assertion types is two holders but is named once.
        if (std::find(names.begin(), names.end(), h.process) == names.end()) names.push_back(h.process);
    }
    if (names.empty()) return localized("macOS didn't report what kept it awake.");
    if (names.size() > 2) {
        // Counted before the resize: four names become the first two and "2 more".
        const long more = static_cast<long>(names.size() - 2);
        names.resize(2);
        names.push_back(localizedFormat("%d more", {more}));
    }
    return localizedFormat("%@ kept it awake.", {localizedList(names)});
}

// ---- tracker

bool BagCheckTracker::step(const BagCheckSample& sample) {
    if (!isTracking) return false;
    if (lastClocks) {
        // Comparing advances makes the clocks' different zero points irrelevant. If continuous
        // moved 3610 s and awake 10 s, the gap is 3600 s, a sleep.
        const double gap = (sample.continuous - lastClocks->continuous) - (sample.awake - lastClocks->awake);
        if (gap > sleepGapSeconds) {
            // Stays set for the rest of the closed period, so later stretches need 600 s instead
            // of 60.
            sleptSinceClose = true;
            stretch.reset();
        }
    }
    // Updated before the return below, so a sleep while armed or docked is still noticed.
    lastClocks = Clocks{sample.awake, sample.continuous};
    // Time armed, docked or owing the flag restore is the user's own
    // closed-lid use, not an incident; nothing of it is gathered.
    if (sample.armed || sample.docked || sample.restorePending) {
        // Uncredited time is lost: 45 s, an armed reading, then 45 s more opens nothing. An
        // incident already open stays.
        stretch.reset();
        return false;
    }
    if (!stretch) stretch = Stretch{sample.wall, sample.awake, sample.battery, sleptSinceClose, 0};
    for (auto& h : BagCheckHolder::holders(sample.assertions, sample.onBattery, ownPID)) holders.insert(std::move(h));
    sleepDisabled = sleepDisabled || sample.sleepDisabled;

    const double elapsed = sample.awake - stretch->awake;
    // Once a stretch has been credited it has passed its threshold, and later samples just add to
    // it.
    if (!(stretch->credited > 0)) {
        const double threshold = stretch->afterSleep ? thresholdAfterSleepSeconds : thresholdSeconds;
        if (elapsed < threshold) return false;
    }
    const bool opened = !incident;
    if (opened) {
        incident = BagCheckIncident{};
        incident->id = pendingID;
        // Dates back to the start of the stretch, so the time spent reaching the threshold counts
        // too.
        incident->startedAt = stretch->wall;
        incident->endedAt = sample.wall;
        incident->batteryAtStart = stretch->battery;
    }
    // Adds only what is new: 60 s at the first crossing, then 30 s at a reading of 90 s. A later
    // stretch adds to the same incident, so time asleep or armed between them is not in the sum.
    incident->awakeSeconds += elapsed - stretch->credited;
    stretch->credited = elapsed;
    incident->endedAt = sample.wall;
    incident->batteryAtEnd = sample.battery;
    incident->sleepDisabled = sleepDisabled;
    incident->holders.assign(holders.begin(), holders.end());
    return opened;
}
