/*
 * Keeps the state of a simulated Mac in machine.json and lets several processes read and change it
 * through transactions. A writing transaction takes a file lock, loads the saved machine, performs
 * clears left by signal handlers, drops the claims of dead processes, runs the caller's change and
 * then works out its consequences from the difference. The new state is written first, followed by
 * the trace and event lines recorded on the way. Readings try a copy taken without the lock and
 * fall back to a transaction when something would have to be recorded. Thread-local slots let
 * nested calls join the open transaction or share one reading.
 */
#include "Platform/Sim/Machine.h"

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Sim/Clocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Sim {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- names

const char* toString(LidState v) {
    // These words are also the ones stored in machine.json, and parseEnum finds a value again by
    // calling toString. Changing a word makes files saved with the old one load as the fallback.
    switch (v) {
    case LidState::open: return "open";
    case LidState::closed: return "closed";
    case LidState::unreadable: return "unreadable";
    }
    // Reached only by a number outside the enumerators; the switch has no default, so a compiler
    // can still point out an enumerator without a case.
    return "open";
}

const char* toString(AdapterState v) {
    switch (v) {
    case AdapterState::ac: return "ac";
    case AdapterState::battery: return "battery";
    case AdapterState::unknown: return "unknown";
    }
    return "ac";
}

const char* toString(PowerPhase v) {
    switch (v) {
    case PowerPhase::awake: return "awake";
    case PowerPhase::darkWake: return "darkWake";
    case PowerPhase::asleep: return "asleep";
    }
    return "awake";
}

const char* toString(Thermal v) {
    switch (v) {
    case Thermal::nominal: return "nominal";
    case Thermal::fair: return "fair";
    case Thermal::serious: return "serious";
    case Thermal::critical: return "critical";
    }
    return "nominal";
}

namespace {

// Compares the text with toString of each listed value, so writing and reading share one spelling.
// A missing key arrives here as null and gives the fallback, as does an unknown word: "Closed"
// does not match "closed".
template <class E, size_t N>
E parseEnum(const Json& j, const E (&values)[N], E fallback) {
    if (!j.is_string()) return fallback;
    for (E v : values)
        if (j.get<std::string>() == toString(v)) return v;
    return fallback;
}

// A list must hold every enumerator of its type: one left out would still be written by serialize,
// but would come back as the fallback.
constexpr LidState kLidStates[] = {LidState::open, LidState::closed, LidState::unreadable};
constexpr AdapterState kAdapters[] = {AdapterState::ac, AdapterState::battery, AdapterState::unknown};
constexpr PowerPhase kPhases[] = {PowerPhase::awake, PowerPhase::darkWake, PowerPhase::asleep};
constexpr Thermal kThermals[] = {Thermal::nominal, Thermal::fair, Thermal::serious, Thermal::critical};

// A number that does not fit its field (too large, negative for an unsigned
// one, fractional for a whole one) is damage like text that does not parse:
// converting it would be undefined, or quietly another number.
struct NumberDoesNotFit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Handles the three forms in which a parsed number can be held (unsigned, signed, floating), since
// the same field may have been written in any of them. For int32_t, 5.0 gives 5, while 5.5 and
// 3000000000 throw. bool and non-integer types go straight to the library's conversion.
template <class T>
T fitted(const Json& j, const char* key) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        bool fits = false;
        T result{};
        if (j.is_number_unsigned()) {
            const auto v = j.get<uint64_t>();
            if ((fits = std::in_range<T>(v))) result = T(v);
        } else if (j.is_number_integer()) {
            const auto v = j.get<int64_t>();
            if ((fits = std::in_range<T>(v))) result = T(v);
        } else if (j.is_number_float()) {
            // Whole and within [min, max + 1), both bounds exact in a double.
            const double d = j.get<double>();
            // digits is 63 for int64_t, so the upper limit is 2^63 and excluded. Comparing with
            // max() instead would round it up to 2^63 as a double and let that value through to an
            // undefined conversion.
            fits = std::isfinite(d) && d == std::trunc(d) && d >= double(std::numeric_limits<T>::min()) &&
                   d < std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (fits) result = T(d);
        } else {
            return j.get<T>();  // not a number: the type error of any mistyped field
        }
        if (!fits) throw NumberDoesNotFit(std::string(key) + " = " + j.dump() + " does not fit its field");
        return result;
    } else {
        return j.get<T>();
    }
}

// A missing, null or mistyped field gives the fallback. NumberDoesNotFit is not a Json::exception,
// so it passes through here and reaches parseMachine, which rejects the whole file.
template <class T>
T value(const Json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    try {
        return fitted<T>(*it, key);
    } catch (const Json::exception&) {
        return fallback;
    }
}

}  // namespace

// ---------------------------------------------------------------- owners

Json toJson(const Owner& owner) {
    // The start time goes along with the pid because the system reuses pids: the pair tells a dead
    // owner from a newer process with the same number.
    return {{"pid", owner.process.pid}, {"startTime", owner.process.startTime}, {"name", owner.name}};
}

// Anything but an object gives pid 0, start time 0 and an empty name.
Owner ownerFromJson(const Json& j) {
    Owner o;
    if (!j.is_object()) return o;
    o.process.pid = value<int32_t>(j, "pid", 0);
    o.process.startTime = value<uint64_t>(j, "startTime", 0);
    o.name = value<std::string>(j, "name", "");
    return o;
}

namespace {

// The name is looked up again only when the process identity differs from the cached one. That
// happens on a thread's first call, and in a forked child, which inherits the parent's cached
// owner.
Owner currentOwner() {
    static thread_local Owner cached;
    ProcessIdentity me = currentProcess();
    if (!(cached.process == me)) {
        cached.process = me;
        cached.name = processName(me.pid);
    }
    return cached;
}

// ---------------------------------------------------------------- serialisation

Json toJson(const SleepRecord& r) {
    Json acks = Json::array();
    for (auto id : r.acknowledgedBy) acks.push_back(id);
    return {{"reason", r.reason},
            {"requesterPID", r.requesterPID ? Json(*r.requesterPID) : Json()},
            {"uuid", r.uuid},
            {"notificationID", r.notificationID},
            {"clientCount", r.clientCount},
            {"acknowledgedBy", acks},
            {"at", r.at}};
}

// An absent or null requesterPID leaves the optional empty, which is how a sleep without a
// requester is stored. A pid or acknowledging id out of range throws instead of being dropped.
SleepRecord sleepFromJson(const Json& j) {
    SleepRecord r;
    r.reason = value<std::string>(j, "reason", "");
    if (j.contains("requesterPID") && j["requesterPID"].is_number()) r.requesterPID = fitted<int32_t>(j["requesterPID"], "requesterPID");
    r.uuid = value<std::string>(j, "uuid", "");
    r.notificationID = value<uint32_t>(j, "notificationID", 0);
    r.clientCount = value<size_t>(j, "clientCount", 0);
    if (j.contains("acknowledgedBy") && j["acknowledgedBy"].is_array())
        for (auto& a : j["acknowledgedBy"])
            if (a.is_number()) r.acknowledgedBy.push_back(fitted<uint32_t>(a, "acknowledgedBy"));
    r.at = value<double>(j, "at", 0);
    return r;
}

// Every field that must outlive a transaction has to be written here and read back in deserialize.
// The same state must also give the same text, because transactAt compares the texts to decide
// whether to save.
Json serialize(const MachineState& s) {
    Json displays = Json::array();
    for (auto& d : s.displays)
        displays.push_back({{"id", d.id}, {"builtIn", d.builtIn}, {"vendor", d.vendor}, {"model", d.model}, {"mirrors", d.mirrors}});
    Json assertions = Json::array();
    for (auto& a : s.assertions)
        assertions.push_back({{"id", a.id}, {"owner", toJson(a.owner)}, {"properties", a.properties}, {"createdAt", a.createdAt}});
    Json connections = Json::array();
    for (auto& c : s.connections)
        connections.push_back({{"id", c.id}, {"service", c.service}, {"type", c.type}, {"owner", toJson(c.owner)}});
    Json clients = Json::array();
    for (auto& c : s.powerClients) clients.push_back({{"id", c.id}, {"owner", toJson(c.owner)}});
    // Each armed failure is stored under the name of its point, with the count of uses left, so
    // one process can arm a failure that another one meets.
    Json failures = Json::object();
    for (auto& [point, f] : s.failures) failures[point] = {{"code", f.code}, {"remaining", f.remaining}};
    Json sections = Json::object();
    for (auto& [name, section] : s.sections) sections[name] = section;
    return {
        {"version", 1},
        {"bootNumber", s.bootNumber},
        {"osVersion", s.osVersion},
        {"clock",
         {{"bootMonotonicNs", s.bootMonotonicNs},
          {"offsetNs", s.offsetNs},
          {"asleepTotalNs", s.asleepTotalNs},
          {"sleepStartedNs", s.sleepStartedNs ? Json(*s.sleepStartedNs) : Json()}}},
        {"lid", toString(s.lid)},
        {"rootDomain",
         {{"lidSleepDisabled", s.lidSleepDisabled},
          {"setBy", s.lidSleepSetBy ? toJson(*s.lidSleepSetBy) : Json()},
          {"sleepDisabled", s.sleepDisabled},
          {"extraProperties", s.extraRootProperties}}},
        {"phase", toString(s.phase)},
        {"displaysAsleep", s.displaysAsleep},
        {"lastSleep", s.lastSleep ? toJson(*s.lastSleep) : Json()},
        {"lastWake", s.lastWakeWall ? Json(*s.lastWakeWall) : Json()},
        {"power",
         {{"adapter", toString(s.adapter)},
          {"batteryPercent", s.batteryPercent ? Json(*s.batteryPercent) : Json()},
          {"charging", s.charging}}},
        {"thermal", toString(s.thermal)},
        {"magSafe", {{"port", s.hasMagSafe3Port}, {"cableIn", s.magSafeCableIn}, {"services", s.magSafeServices}}},
        {"displays", displays},
        {"assertions", assertions},
        {"connections", connections},
        {"powerClients", clients},
        {"counters",
         {{"assertion", s.nextAssertionID},
          {"connection", s.nextConnectionID},
          {"powerClient", s.nextPowerClientID},
          {"notification", s.nextNotificationID},
          {"event", s.nextEventSeq},
          {"trace", s.nextTraceSeq}}},
        {"failures", failures},
        {"signalJournalOffset", s.signalJournalOffset},
        {"deferredEvents", s.deferredEvents},
        {"sections", sections},
    };
}

// Starts from factoryState and overwrites what the text holds, so a file that lacks a section
// keeps the factory values for it. May throw Json::exception or NumberDoesNotFit; parseMachine
// catches both.
MachineState deserialize(const Json& j) {
    MachineState s = factoryState();
    s.bootNumber = value<uint64_t>(j, "bootNumber", 1);
    s.osVersion = value<std::string>(j, "osVersion", s.osVersion);
    if (auto c = j.find("clock"); c != j.end() && c->is_object()) {
        s.bootMonotonicNs = value<int64_t>(*c, "bootMonotonicNs", 0);
        s.offsetNs = value<int64_t>(*c, "offsetNs", 0);
        s.asleepTotalNs = value<int64_t>(*c, "asleepTotalNs", 0);
        // Null means that no sleep is being timed, so the optional stays empty rather than
        // becoming 0, which wake() would take for a real start time.
        if (c->contains("sleepStartedNs") && (*c)["sleepStartedNs"].is_number())
            s.sleepStartedNs = fitted<int64_t>((*c)["sleepStartedNs"], "sleepStartedNs");
    }
    s.lid = parseEnum(j.value("lid", Json()), kLidStates, LidState::open);
    if (auto r = j.find("rootDomain"); r != j.end() && r->is_object()) {
        s.lidSleepDisabled = value<bool>(*r, "lidSleepDisabled", false);
        if (r->contains("setBy") && (*r)["setBy"].is_object()) s.lidSleepSetBy = ownerFromJson((*r)["setBy"]);
        s.sleepDisabled = value<bool>(*r, "sleepDisabled", false);
        if (r->contains("extraProperties") && (*r)["extraProperties"].is_object()) s.extraRootProperties = (*r)["extraProperties"];
    }
    s.phase = parseEnum(j.value("phase", Json()), kPhases, PowerPhase::awake);
    s.displaysAsleep = value<bool>(j, "displaysAsleep", false);
    if (j.contains("lastSleep") && j["lastSleep"].is_object()) s.lastSleep = sleepFromJson(j["lastSleep"]);
    if (j.contains("lastWake") && j["lastWake"].is_number()) s.lastWakeWall = j["lastWake"].get<double>();
    if (auto p = j.find("power"); p != j.end() && p->is_object()) {
        s.adapter = parseEnum(p->value("adapter", Json()), kAdapters, AdapterState::ac);
        // Within a "power" object, a missing or null percentage clears the value: a machine can be
        // without a battery reading, and that must survive a save and a load.
        s.batteryPercent = (*p).contains("batteryPercent") && (*p)["batteryPercent"].is_number()
                               ? std::optional<int>(fitted<int>((*p)["batteryPercent"], "batteryPercent"))
                               : std::nullopt;
        s.charging = value<bool>(*p, "charging", false);
    }
    s.thermal = parseEnum(j.value("thermal", Json()), kThermals, Thermal::nominal);
    if (auto m = j.find("magSafe"); m != j.end() && m->is_object()) {
        s.hasMagSafe3Port = value<bool>(*m, "port", false);
        s.magSafeCableIn = value<bool>(*m, "cableIn", true);
        // Holds the number of services between 1 and 4: a stored 0 becomes 1 and a stored 9
        // becomes 4.
        s.magSafeServices = std::clamp(value<int>(*m, "services", 1), 1, 4);
    }
    if (j.contains("displays") && j["displays"].is_array()) {
        // factoryState has already put in a built-in display, which would otherwise stand beside
        // the stored ones. An empty array therefore means no displays, while a missing key keeps
        // the built-in one.
        s.displays.clear();
        for (auto& d : j["displays"])
            s.displays.push_back({value<uint32_t>(d, "id", 0), value<bool>(d, "builtIn", false), value<uint32_t>(d, "vendor", 0),
                                  value<uint32_t>(d, "model", 0), value<uint32_t>(d, "mirrors", 0)});
    }
    // An element that is not an object makes a.value throw a type error, and parseMachine then
    // treats the whole file as unreadable. Connections and power clients below behave alike.
    if (j.contains("assertions") && j["assertions"].is_array())
        for (auto& a : j["assertions"])
            s.assertions.push_back({value<uint32_t>(a, "id", 0), ownerFromJson(a.value("owner", Json())),
                                    a.contains("properties") && a["properties"].is_object() ? a["properties"] : Json::object(),
                                    value<double>(a, "createdAt", 0)});
    if (j.contains("connections") && j["connections"].is_array())
        for (auto& c : j["connections"])
            s.connections.push_back({value<uint32_t>(c, "id", 0), value<std::string>(c, "service", ""), value<uint32_t>(c, "type", 0),
                                     ownerFromJson(c.value("owner", Json()))});
    if (j.contains("powerClients") && j["powerClients"].is_array())
        for (auto& c : j["powerClients"]) s.powerClients.push_back({value<uint32_t>(c, "id", 0), ownerFromJson(c.value("owner", Json()))});
    if (auto c = j.find("counters"); c != j.end() && c->is_object()) {
        // A missing ID counter keeps its factory start, so numbering does not begin at 0.
        s.nextAssertionID = value<uint32_t>(*c, "assertion", s.nextAssertionID);
        s.nextConnectionID = value<uint32_t>(*c, "connection", s.nextConnectionID);
        s.nextPowerClientID = value<uint32_t>(*c, "powerClient", s.nextPowerClientID);
        s.nextNotificationID = value<uint32_t>(*c, "notification", s.nextNotificationID);
        s.nextEventSeq = value<uint64_t>(*c, "event", 1);
        s.nextTraceSeq = value<uint64_t>(*c, "trace", 1);
    }
    // A missing count becomes -1, which takeFailure does not count down, so such a failure stays
    // armed.
    if (j.contains("failures") && j["failures"].is_object())
        for (auto& [point, f] : j["failures"].items()) s.failures[point] = {value<int32_t>(f, "code", 0), value<int>(f, "remaining", -1)};
    s.signalJournalOffset = value<uint64_t>(j, "signalJournalOffset", 0);
    if (j.contains("deferredEvents") && j["deferredEvents"].is_array())
        for (auto& e : j["deferredEvents"]) s.deferredEvents.push_back(e);
    // Sections are carried over as they are, without a look at their contents, so a process that
    // knows nothing of a section still saves it unchanged.
    if (j.contains("sections") && j["sections"].is_object())
        for (auto& [name, section] : j["sections"].items()) s.sections[name] = section;
    return s;
}

// The host's own clock, without the machine's offset; Transaction::monotonicNs adds that. Code
// that wants the simulated time must not call this directly.
int64_t hostMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double hostWallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Prints 128 generated bits in groups of 8-4-4-4-12 hexadecimal digits: the first three groups
// come from a, the last two from b. The 36 characters and the terminator fit in buf.
std::string newUUID() {
    std::random_device rd;
    std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd() ^ uint64_t(hostMonotonicNs()));
    uint64_t a = gen(), b = gen();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%012" PRIX64, uint64_t(a >> 32), uint64_t((a >> 16) & 0xFFFF),
                  uint64_t(a & 0xFFFF), uint64_t(b >> 48), uint64_t(b & 0xFFFFFFFFFFFFull));
    return buf;
}

// Writes the text beside the target and renames it into place; on failure the target keeps its old
// contents and the temporary file is removed. The temporary name is fixed, so two writers of one
// path must be kept apart, which the lock in transactAt does for machine.json.
bool writeWhole(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A signal that interrupts the write before it moved a byte is no failure, so the same
        // piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes also counts as failure; going on would loop without progress.
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += size_t(n);
    }
    close(fd);
    // The rename swaps the file in one step. A reader that already opened the old file goes on
    // reading the old text to its end.
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Joins the lines into one buffer, so they normally reach the file in a single write, at its end
// because of O_APPEND. A file that cannot be opened or written is given up without a result for
// the caller.
void appendLines(const fs::path& path, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (auto& l : lines) text += l + "\n";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}


// ---------------------------------------------------------------- machine rules

std::string assertionType(const Json& props) {
    // AssertionTrueType wins when both keys are there: with AssertType "A" and AssertionTrueType
    // "B" the answer is "B". The empty string returned for neither matches no type in
    // lidSleepPreventer.
    if (auto t = props.find("AssertionTrueType"); t != props.end() && t->is_string()) return *t;
    if (auto t = props.find("AssertType"); t != props.end() && t->is_string()) return *t;
    return "";
}

// Counts a JSON true and nothing else: a number 1 or a string "true" is not a set flag.
bool flagTrue(const Json& props, const char* key) {
    auto it = props.find(key);
    return it != props.end() && it->is_boolean() && it->get<bool>();
}

// An assertion without a numeric level is inactive, as is one whose level was set to 0; it stays
// listed but keeps nothing awake.
bool assertionActive(const AssertionRecord& a) {
    auto level = a.properties.find("AssertLevel");
    return level != a.properties.end() && level->is_number() && level->get<double>() >= 1;
}

// A closed lid stays awake for an assertion that applies on lid close, or for
// a system-sleep assertion where it applies (always on AC, on battery only
// when it asks to apply on limited power).
std::optional<uint32_t> lidSleepPreventer(const MachineState& s) {
    // Leaked: event threads may still run a transaction while the process exits.
    static const auto& lidTypes = *new std::set<std::string>{"PreventSystemSleep", "UserIsActive", "DisplayWake"};
    static const auto& systemTypes = *new std::set<std::string>{"PreventSystemSleep", "InternalPreventSleep"};
    // An unknown adapter is not battery, so system-sleep assertions apply there as they do on AC.
    bool onBattery = s.adapter == AdapterState::battery;
    for (auto& a : s.assertions) {
        if (!assertionActive(a)) continue;
        std::string type = assertionType(a.properties);
        bool onLid = flagTrue(a.properties, "AppliesOnLidClose") || flagTrue(a.properties, "ProcessingHotPlug") ||
                     flagTrue(a.properties, "SensorsActive");
        // PreventSystemSleep is in both sets: on battery it holds with AppliesOnLidClose here, or
        // with AppliesToLimitedPower on the next test. UserIsActive needs one of the three lid
        // flags whatever the power source. The first assertion in list order that qualifies is
        // returned.
        if (onLid && lidTypes.count(type)) return a.id;
        if (systemTypes.count(type) && (!onBattery || flagTrue(a.properties, "AppliesToLimitedPower"))) return a.id;
    }
    return std::nullopt;
}

// External display with power: the Mac runs closed, as a desktop.
bool closedLidDesktopMode(const MachineState& s) {
    // An unknown adapter counts as power here. The window server's placeholder display does not
    // count as external, see externalDisplayOnline.
    return s.externalDisplayOnline() && s.adapter != AdapterState::battery;
}

// Does not look at the lid itself: it answers what a closed lid would lead to, and callers test
// the lid where it matters.
bool closedLidWouldSleep(const MachineState& s) {
    return !s.lidSleepDisabled && !s.sleepDisabled && !closedLidDesktopMode(s) && !lidSleepPreventer(s);
}

// What decides lid sleep, reduced to values that can be compared before and after a change. A new
// condition in closedLidWouldSleep needs a field here too, or react would not notice when it
// changes.
struct SleepInputs {
    LidState lid;
    bool flag;
    bool sleepDisabled;
    bool desktop;
    bool prevented;
    bool operator==(const SleepInputs&) const = default;
};

// The preventing assertion is reduced to yes or no: when one assertion takes over from another
// within a transaction, that is no change of input.
SleepInputs sleepInputs(const MachineState& s) {
    return {s.lid, s.lidSleepDisabled, s.sleepDisabled, closedLidDesktopMode(s), lidSleepPreventer(s).has_value()};
}

// Used only to compare before and after. A field left out here can change without a "powerSource"
// message.
Json powerTuple(const MachineState& s) {
    return {toString(s.adapter), s.batteryPercent ? Json(*s.batteryPercent) : Json(), s.charging};
}

// Built from the online displays, not the configured ones, so a lid movement counts as a display
// change. With the built-in display alone, closing the lid turns the list from that display into
// the placeholder.
Json displayTuple(const MachineState& s) {
    Json list = Json::array();
    for (auto& d : s.onlineDisplays()) list.push_back({d.id, d.builtIn, d.vendor, d.model, d.mirrors});
    return list;
}

// Gives for example "editor[42]", or "pid[42]" for an owner without a name.
std::string ownerText(const Owner& o) { return (o.name.empty() ? std::string("pid") : o.name) + "[" + std::to_string(o.process.pid) + "]"; }

// Made on first use, so registerSection works even from another file's static initialisers, and
// not destroyed, so threads still running at exit can lock it.
std::mutex& sectionsMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::map<std::string, SectionHooks>& sectionTable() {
    static auto* table = new std::map<std::string, SectionHooks>();
    return *table;
}

// Connections the last transaction closed because their owner had died, kept
// with the kernel's other records: a clear that a crash handler wrote just
// before its process died may come into view only after that, and the kernel
// still performs it.
constexpr const char* closedByExitSection = "kernel.connectionsClosedByExit";

// A section that does not exist yet starts as null and becomes an array here. The next transaction
// that can read the journal takes the records out again.
void rememberClosedByExit(MachineState& s, const ConnectionRecord& c) {
    Json& list = s.sections[closedByExitSection];
    if (!list.is_array()) list = Json::array();
    list.push_back({{"id", c.id}, {"service", c.service}, {"type", c.type}, {"owner", toJson(c.owner)}});
}

// Erases the section as it reads it, so a closed connection can be matched in one journal reading
// and not later. Entries that are not objects are dropped with it.
std::vector<ConnectionRecord> takeClosedByExit(MachineState& s) {
    std::vector<ConnectionRecord> list;
    const auto it = s.sections.find(closedByExitSection);
    if (it == s.sections.end()) return list;
    if (it->second.is_array())
        for (const auto& c : it->second)
            if (c.is_object())
                list.push_back({value<uint32_t>(c, "id", 0), value<std::string>(c, "service", ""), value<uint32_t>(c, "type", 0),
                                ownerFromJson(c.value("owner", Json()))});
    s.sections.erase(it);
    return list;
}

// Removes what dead processes held. Liveness is asked once per process and remembered, which saves
// repeated lookups and gives one answer for the whole pass: a process that dies midway keeps all
// its claims until the next transaction.
void releaseDeadOwners(Transaction& tx) {
    MachineState& s = tx.state;
    std::map<std::pair<int32_t, uint64_t>, bool> cache;
    auto alive = [&](const ProcessIdentity& p) {
        auto key = std::make_pair(p.pid, p.startTime);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        bool a = isAlive(p);
        cache[key] = a;
        return a;
    };
    // Each removal leaves a trace. MachineReading::saved relies on that: a trace tells it that a
    // transaction has something to write, so a removal without one would be lost from the
    // readings' view.
    std::erase_if(s.assertions, [&](const AssertionRecord& a) {
        if (alive(a.owner.process)) return false;
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", a.id);
        tx.traceMachine("assertion released", std::string(id) + " \"" + a.properties.value("AssertName", "") + "\" of " + ownerText(a.owner) +
                                                  " (owner exited)");
        return true;
    });
    std::erase_if(s.connections, [&](const ConnectionRecord& c) {
        if (alive(c.owner.process)) return false;
        tx.traceMachine("user client closed", c.service + " connection " + std::to_string(c.id) + " of " + ownerText(c.owner) + " (owner exited)");
        rememberClosedByExit(s, c);
        return true;
    });
    std::erase_if(s.powerClients, [&](const PowerClientRecord& c) {
        if (alive(c.owner.process)) return false;
        tx.traceMachine("power client removed", ownerText(c.owner) + " (owner exited)");
        return true;
    });
    // The hooks are copied under the mutex and called after it is released, so a hook may register
    // a section without blocking on itself.
    std::map<std::string, SectionHooks> hooks;
    {
        std::lock_guard lock(sectionsMutex());
        hooks = sectionTable();
    }
    // The test for the section comes first because sections[name] would create an empty one and so
    // change the saved state.
    for (auto& [name, hook] : hooks)
        if (hook.releaseDeadOwners && s.sections.count(name)) hook.releaseDeadOwners(s.sections[name], alive, tx);
}

// Performs the clears crash handlers wrote, each traced as the call of the
// process that made it. One on a connection the last transaction closed for
// its owner's death was written before that death, however late it is read:
// the process made the call while it still ran.
void consumeSignalJournal(const fs::path& dir, Transaction& tx) {
    MachineState& s = tx.state;
    fs::path path = dir / "lid-sleep-requests";
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return;  // nothing read: what the owners of those connections wrote is still to come
    const std::vector<ConnectionRecord> closedByExit = takeClosedByExit(s);
    // A file shorter than the offset was started anew, so reading begins at its top.
    if (size < s.signalJournalOffset) s.signalJournalOffset = 0;
    // With nothing new, the closed connections taken above are still gone: this was the reading
    // they were kept for.
    if (size == s.signalJournalOffset) return;
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(s.signalJournalOffset));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t consumed = 0;
    // Takes complete lines and leaves a last line without its newline for the next reading, since
    // its writer may not be done. From offset 100, "clear boot=1 conn=12289" with its newline is
    // 24 bytes, so a following "clear bo" is read again from offset 124.
    while (true) {
        auto nl = chunk.find('\n', consumed);
        if (nl == std::string::npos) break;
        std::string line = chunk.substr(consumed, nl - consumed);
        consumed = nl + 1;
        unsigned long long boot = 0;
        unsigned connection = 0;
        // A line of another form is passed over but still counts as consumed, so it does not come
        // up again.
        if (std::sscanf(line.c_str(), "clear boot=%llu conn=%u", &boot, &connection) != 2) continue;
        // A connection number means something only within its boot: a line with boot=1 must not
        // clear the flag on boot 2, where that number may belong to another connection.
        if (boot != s.bootNumber) continue;
        const auto named = [&](const ConnectionRecord& r) { return r.id == connection; };
        // Open connections are searched before those closed by exit. A number found in neither has
        // no owner to trace the call to, and the clear is not performed.
        const ConnectionRecord* c = nullptr;
        if (auto open = std::find_if(s.connections.begin(), s.connections.end(), named); open != s.connections.end()) c = &*open;
        else if (auto closed = std::find_if(closedByExit.begin(), closedByExit.end(), named); closed != closedByExit.end()) c = &*closed;
        if (!c) continue;
        const std::string call = "IOConnectCallScalarMethod";
        const std::string detail = "connection " + std::to_string(connection) + ", selector 12, input 0 (from a signal handler)";
        // An armed failure makes this clear fail as a direct call would: the flag keeps its value,
        // and the trace shows the error's name.
        if (auto code = tx.takeFailure("lidSleep.clear")) {
            tx.traceAs(c->owner, "call", call, detail, IOKit::ioReturnName(*code));
            continue;
        }
        s.lidSleepDisabled = false;
        s.lidSleepSetBy.reset();
        tx.traceAs(c->owner, "call", call, detail, "kIOReturnSuccess");
    }
    // The offset is saved together with the effects of the lines, so a transaction that fails to
    // save leaves them to be performed by the next one.
    s.signalJournalOffset += consumed;
}

// Scheduled wakes whose time has come: a sleeping Mac wakes for them, and
// like the real schedule, events in the past drop out of the list.
void fireScheduledWakes(Transaction& tx) {
    MachineState& s = tx.state;
    auto tools = s.sections.find("tools");
    if (tools == s.sections.end() || !tools->second.is_object() || !tools->second.contains("events")) return;
    Json& events = tools->second["events"];
    if (!events.is_array()) return;
    const double now = tx.wallSeconds();
    // The first due wake in list order wakes the Mac and names the reason; further due ones are
    // traced as passed. With two due entries on a sleeping Mac there is one wake and one trace
    // line, and both entries leave the list.
    std::optional<std::string> wokeFor;
    for (auto it = events.begin(); it != events.end();) {
        // Entries of another shape stay where they are. The check also makes the unchecked reads
        // of "time" below valid.
        if (!isScheduledPowerEvent(*it)) {
            ++it;
            continue;
        }
        const std::string type = it->value("type", "");
        // Other types stay in the list even when their time has passed.
        const bool wakes = type == "wake" || type == "wakepoweron";
        if (!wakes || (*it)["time"].get<double>() > now) {
            ++it;
            continue;
        }
        const std::string by = it->value("by", "");
        if (s.phase == PowerPhase::asleep && !wokeFor) wokeFor = by;
        else tx.traceMachine("scheduled wake passed", type + " at " + std::to_string((*it)["time"].get<long long>()) + " by " + by);
        it = events.erase(it);
    }
    if (wokeFor) tx.wake(true, "Scheduled Wake (" + *wokeFor + ")");
}

// Draws the consequences of a change by comparing the machine before and after it. Wakes come
// first, so changes on a woken Mac are posted at once instead of deferred; the sleep for a closed
// lid comes last, so its messages follow the one about the lid. A Mac woken with its lid closed
// stays awake as long as no sleep input changed.
void react(const MachineState& before, Transaction& tx) {
    MachineState& s = tx.state;
    fireScheduledWakes(tx);
    // Opening the lid wakes a sleeping Mac.
    if (s.phase == PowerPhase::asleep && before.lid != LidState::open && s.lid == LidState::open) tx.wake(true, "Lid Open");
    // On an awake Mac it lights the built-in display put to sleep before.
    if (s.phase == PowerPhase::awake && before.lid != LidState::open && s.lid == LidState::open && s.displaysAsleep) {
        // A lid opening that woke the Mac has already cleared this flag in wake(true), so the
        // screens notification is not posted twice.
        s.displaysAsleep = false;
        tx.traceMachine("display wake", "Lid Open");
        tx.post("workspace", {{"name", "NSWorkspaceScreensDidWakeNotification"}});
    }

    std::vector<std::pair<std::string, Json>> changes;
    if (before.lid != s.lid) {
        // Closing the lid with nothing in the way sets both bits; with lidSleepDisabled it sets
        // the state bit alone. The sleep bit is computed for an opening lid as well.
        uintptr_t arg = 0;
        if (s.lid == LidState::closed) arg |= IOKit::kClamshellStateBit;
        if (closedLidWouldSleep(s)) arg |= IOKit::kClamshellSleepBit;
        changes.push_back({"interest", {{"service", IOKit::kIOPMRootDomainClass}, {"message", IOKit::kIOPMMessageClamshellStateChange}, {"argument", arg}}});
    }
    // These two messages carry no values: a subscriber has to read the machine to learn what
    // changed.
    if (displayTuple(before) != displayTuple(s)) changes.push_back({"displays", Json::object()});
    if (powerTuple(before) != powerTuple(s)) changes.push_back({"powerSource", Json::object()});
    if (before.thermal != s.thermal) changes.push_back({"thermal", {{"state", int(s.thermal)}}});
    for (auto& [kind, data] : changes) {
        // A sleeping Mac delivers nothing, so the message is kept in the saved state, with its
        // kind inside, until wake() posts it. That wake may come from another process.
        if (s.phase == PowerPhase::asleep) {
            Json e = data;
            e["kind"] = kind;
            s.deferredEvents.push_back(e);
        } else {
            tx.post(kind, data);
        }
    }

    // The kernel re-evaluates lid sleep when one of its inputs changes.
    if (s.phase != PowerPhase::asleep && s.lid == LidState::closed && sleepInputs(before) != sleepInputs(s) && closedLidWouldSleep(s))
        tx.sleep("Clamshell Sleep", std::nullopt);
}

}  // namespace

Json toJson(const MachineState& state) { return serialize(state); }

// ---------------------------------------------------------------- state helpers

Json& MachineState::section(const std::string& name) {
    // Creates a missing section as an empty object, and that alone changes the saved state. Code
    // that only looks should use findSection.
    auto it = sections.find(name);
    if (it == sections.end()) it = sections.emplace(name, Json::object()).first;
    return it->second;
}

Json& MachineState::objectSection(const std::string& name) {
    // A section holding something other than an object is replaced by an empty one, and its old
    // contents are lost.
    Json& s = section(name);
    if (!s.is_object()) s = Json::object();
    return s;
}

const Json* MachineState::findSection(const std::string& name) const {
    const auto it = sections.find(name);
    return it == sections.end() ? nullptr : &it->second;
}

// Null stands for a missing section, one that is not an object, a missing key and a value that is
// not an array, so the caller has one case to test.
const Json* MachineState::listIn(const std::string& name, const std::string& key) const {
    const Json* s = findSection(name);
    if (!s || !s->is_object()) return nullptr;
    const auto list = s->find(key);
    return list != s->end() && list->is_array() ? &*list : nullptr;
}

// Decides which entries may be read without further checks: fireScheduledWakes takes the fields of
// an accepted entry directly. A time of 1000.5 is refused because it is not a whole number of
// seconds.
bool isScheduledPowerEvent(const Json& entry) {
    if (!entry.is_object()) return false;
    const auto type = entry.find("type"), by = entry.find("by"), time = entry.find("time");
    if (type == entry.end() || !type->is_string() || by == entry.end() || !by->is_string() || time == entry.end() ||
        !time->is_number())
        return false;
    // Readers take the time as whole seconds (long long).
    try {
        (void)fitted<long long>(*time, "time");
        return true;
    } catch (const NumberDoesNotFit&) {
        return false;
    }
}

// A missing key or a value of another type becomes an empty array, so the caller can append at
// once. The parent must be an object, or null, which turns into one.
Json& arrayAt(Json& object, const std::string& key) {
    Json& list = object[key];
    if (!list.is_array()) list = Json::array();
    return list;
}

// A closed lid hides the built-in display; an open or unreadable one does not. A machine
// configured with no displays gives an empty list, without the placeholder.
std::vector<DisplayRecord> MachineState::onlineDisplays() const {
    std::vector<DisplayRecord> list;
    for (auto& d : displays)
        if (!(d.builtIn && lid == LidState::closed)) list.push_back(d);
    // With no display left the window server lists a placeholder ("unkn"/"virt").
    if (list.empty() && !displays.empty()) list.push_back({placeholderDisplayID, false, 0x756E6B6E, 0x76697274, 0});
    return list;
}

// The placeholder is not built in, so it has to be told apart by vendor and model. Otherwise a
// closed laptop on AC with no other screen would pass for desktop mode and not go to sleep.
bool MachineState::externalDisplayOnline() const {
    for (auto& d : onlineDisplays()) {
        bool placeholder = d.vendor == 0x756E6B6E && d.model == 0x76697274;
        if (!d.builtIn && !placeholder) return true;
    }
    return false;
}

std::optional<std::string> MachineState::providingPowerSourceType() const {
    switch (adapter) {
    case AdapterState::ac: return "AC Power";
    case AdapterState::battery: return "Battery Power";
    case AdapterState::unknown: return std::nullopt;
    }
    return std::nullopt;
}

// The machine of a first start, and the base deserialize fills in, so a change here also alters
// how files lacking a key are read. The counters start far apart: 0x1001 is the first assertion,
// 0x3001 the first connection.
MachineState factoryState() {
    MachineState s;
    s.displays = {{1, true, 0x610, 0xA050, 0}};
    s.nextAssertionID = 0x1001;
    s.nextConnectionID = 0x3001;
    s.nextPowerClientID = 1;
    s.nextNotificationID = 0x5001;
    return s;
}

// ---------------------------------------------------------------- transaction

void Transaction::traceAs(const Owner& owner, std::string kind, std::string call, std::string detail, std::string result) {
    // Adds the entry to the transaction's list without a sequence number; transactAt gives the
    // numbers when it saves, so a discarded reading uses none up. The time is the machine's wall
    // clock, not the host's.
    TraceEntry e;
    e.boot = state.bootNumber;
    e.wall = wallSeconds();
    e.pid = owner.process.pid;
    e.process = owner.name;
    e.kind = std::move(kind);
    e.call = std::move(call);
    e.detail = std::move(detail);
    e.result = std::move(result);
    trace_.push_back(std::move(e));
}

void Transaction::traceCall(std::string call, std::string detail, std::string result) {
    traceAs(caller_, "call", std::move(call), std::move(detail), std::move(result));
}

void Transaction::traceMachine(std::string what, std::string detail) {
    // The owner's process is left at its defaults, so these entries belong to no real process and
    // are told apart by the name.
    Owner kernel;
    kernel.name = "kernel";
    traceAs(kernel, "machine", std::move(what), std::move(detail), "");
}

void Transaction::traceSim(std::string command, std::string detail) {
    traceAs(caller_, "sim", std::move(command), std::move(detail), "");
}

// Messages wait in the transaction until it is saved; subscribers learn nothing of one that fails.
// A payload that is not an object is replaced by an empty one, and a "kind" in it is overwritten.
void Transaction::post(const std::string& kind, Json data) {
    if (!data.is_object()) data = Json::object();
    data["kind"] = kind;
    events_.push_back(std::move(data));
}

// Returns the armed code and uses up one of its turns. With remaining 2, two calls get the code,
// the second removes the entry, and a third call gets none. With 0 or -1 the count is left alone
// and the failure stays armed.
std::optional<int32_t> Transaction::takeFailure(const std::string& point) {
    auto it = state.failures.find(point);
    if (it == state.failures.end()) return std::nullopt;
    int32_t code = it->second.code;
    if (it->second.remaining > 0 && --it->second.remaining == 0) state.failures.erase(it);
    return code;
}

int64_t Transaction::monotonicNs() const { return hostMonotonicNs() + state.offsetNs; }

// offsetNs moves both clocks of the machine, the wall offset this one alone.
double Transaction::wallSeconds() const { return hostWallSeconds() + double(state.offsetNs) / 1e9 + wallOffsetSeconds(state); }

// Puts an awake or dark-woken machine to sleep; on a sleeping one it does nothing, so lastSleep
// keeps describing the sleep in progress.
void Transaction::sleep(const std::string& reason, std::optional<int32_t> requesterPID) {
    if (state.phase == PowerPhase::asleep) return;
    state.phase = PowerPhase::asleep;
    // wake() measures the time asleep from here.
    state.sleepStartedNs = monotonicNs();
    SleepRecord r;
    r.reason = reason;
    r.requesterPID = requesterPID;
    r.uuid = newUUID();
    // The same number goes into the record and into the message, which ties an acknowledgement to
    // this sleep.
    r.notificationID = state.nextNotificationID++;
    r.clientCount = state.powerClients.size();
    r.at = wallSeconds();
    state.lastSleep = r;
    traceMachine("system sleep", reason + (requesterPID ? " requested by pid " + std::to_string(*requesterPID) : std::string()));
    post("systemPower", {{"message", IOKit::kIOMessageSystemWillSleep}, {"notificationID", r.notificationID}});
    post("workspace", {{"name", "NSWorkspaceWillSleepNotification"}});
    // Tested before the flag is set below: displays that were already dark do not go to sleep a
    // second time.
    if (!state.displaysAsleep) post("workspace", {{"name", "NSWorkspaceScreensDidSleepNotification"}});
    state.displaysAsleep = true;
}

// Covers three steps: asleep to awake, asleep to dark wake, and dark wake to awake. The last one
// skips the power messages and the time account, because the system was already running.
void Transaction::wake(bool full, const std::string& reason) {
    if (state.phase == PowerPhase::awake) return;
    bool wasAsleep = state.phase == PowerPhase::asleep;
    if (wasAsleep) {
        int64_t now = monotonicNs();
        // A sleep begun at 5 s and ended at 8 s adds 3 s. If the clock now reads earlier than the
        // start, 0 is added, so the total does not shrink.
        if (state.sleepStartedNs) state.asleepTotalNs += std::max<int64_t>(0, now - *state.sleepStartedNs);
        state.sleepStartedNs.reset();
        state.lastWakeWall = wallSeconds();
    }
    state.phase = full ? PowerPhase::awake : PowerPhase::darkWake;
    woke_ = true;
    traceMachine(full ? "system wake" : "dark wake", reason);
    if (wasAsleep) {
        post("systemPower", {{"message", IOKit::kIOMessageSystemWillPowerOn}, {"notificationID", 0}});
        post("systemPower", {{"message", IOKit::kIOMessageSystemHasPoweredOn}, {"notificationID", 0}});
    }
    // A dark wake leaves the displays asleep and sends no workspace notifications, so a later full
    // wake still has them to send.
    if (full) {
        post("workspace", {{"name", "NSWorkspaceDidWakeNotification"}});
        post("workspace", {{"name", "NSWorkspaceScreensDidWakeNotification"}});
        state.displaysAsleep = false;
    }
    // Changes held back during the sleep follow the wake messages, in the order they happened. A
    // dark wake delivers them too.
    for (auto& e : state.deferredEvents) {
        std::string kind = e.value("kind", "");
        Json data = e;
        data.erase("kind");
        post(kind, data);
    }
    state.deferredEvents.clear();
}

bool transact(const std::function<void(Transaction&)>& change) { return transactAt(stateDirectory(), change); }

namespace {
// The transaction this thread has open, if any: one begun inside it (a clock
// read while a change is recorded) would wait on the machine's lock forever,
// so it joins the open one instead.
thread_local Transaction* openTransaction = nullptr;
// Tells which machine the open transaction belongs to: one for another directory must not join it.
// It points at the caller's path, which has to outlive the guard.
thread_local const fs::path* openDirectory = nullptr;

// Marks the transaction as open for the length of a scope and clears the marks even when the code
// inside throws. Declared after the Transaction, it is destroyed first, so the pointer does not
// outlive what it points to.
struct OpenTransaction {
    OpenTransaction(Transaction& tx, const fs::path& dir) {
        openTransaction = &tx;
        openDirectory = &dir;
    }
    ~OpenTransaction() {
        openTransaction = nullptr;
        openDirectory = nullptr;
    }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;
};
}  // namespace

namespace {
// How many SharedReadScope objects this thread has alive; scopes may nest.
thread_local int sharedReadDepth = 0;
struct SharedReading {
    fs::path directory;
    MachineState state;
};
// The reading shared by the reads inside a scope. What other processes save meanwhile stays unseen
// until the reading is dropped, by the end of the outermost scope, by endSharedReading or by a
// transaction of this thread.
thread_local std::optional<SharedReading> sharedReading;
}  // namespace

// Counts for the whole process. Readings taken without the lock are included, while calls that
// join an open transaction are not.
static std::atomic<uint64_t> transactionsBegun{0};
static std::atomic<uint64_t> transactionsSaved{0};
static std::atomic<uint64_t> clockJumpsRecorded{0};

namespace {

// The last machine text this thread parsed and what it said: most readings
// find the file as the last one left it, and copying the parsed machine
// costs a fraction of parsing it again.
struct ParsedMachine {
    fs::path directory;
    std::string text;
    MachineState state;
};
thread_local std::optional<ParsedMachine> lastParsed;

// The machine the text describes; none when it does not parse or an element
// has the wrong type (then the whole file is unreadable, as text that does
// not parse is).
std::optional<MachineState> parseMachine(const fs::path& dir, const std::string& text, std::string* damage = nullptr) {
    // The whole text is compared, so a change that leaves the file's size or time alike is still
    // noticed.
    if (lastParsed && lastParsed->text == text && lastParsed->directory == dir) return lastParsed->state;
    // Parsing runs with exceptions off, so broken text gives a value that is not an object and
    // ends in the same branch as valid JSON of another kind, such as "[]".
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) {
        if (damage) *damage = "not a JSON object";
        return std::nullopt;
    }
    // An element of the wrong type or a number that does not fit makes the
    // whole file unreadable, as text that does not parse does.
    try {
        MachineState state = deserialize(j);
        // Stored only once everything has been read, so damaged text leaves the previous entry in
        // place. It is a copy, as the caller goes on to change the state it gets.
        lastParsed = ParsedMachine{dir, text, state};
        return state;
    } catch (const Json::exception& e) {
        if (damage) *damage = e.what();
    } catch (const NumberDoesNotFit& e) {
        if (damage) *damage = e.what();
    }
    return std::nullopt;
}

}  // namespace

// Readings of the machine, which run the transaction's first steps and the
// caller's reads without taking the lock.
struct MachineReading {
    static std::optional<MachineState> saved(const fs::path& dir);
    static bool runReads(MachineState& state, const fs::path& dir, const std::function<void()>& reads);
};

// The machine as last saved, read without its lock: a transaction replaces
// the file whole (written aside, then renamed), so a reader never sees half
// of one, and a reading taken while one runs is the machine just before it.
// Brought to what a transaction would find first (clears sent from signal
// handlers, claims of processes that have died, scheduled wakes due): when
// any of that is owed, or there is no usable machine yet, none, and the
// caller reads under the lock, where what is owed is also written.
std::optional<MachineState> MachineReading::saved(const fs::path& dir) {
    // A missing or damaged file gives none. Setting a damaged one aside is left to transactAt,
    // which holds the lock.
    auto text = readStateFile(dir / "machine.json");
    if (!text) return std::nullopt;
    auto state = parseMachine(dir, *text);
    if (!state) return std::nullopt;
    // These steps work on this function's own copy; nothing they change reaches the file. They
    // serve to bring the copy up to date and to reveal owed work through what they record.
    Transaction tx(*state, currentOwner());
    consumeSignalJournal(dir, tx);
    releaseDeadOwners(tx);
    fireScheduledWakes(tx);
    if (!tx.events_.empty() || !tx.trace_.empty() || tx.woke_) return std::nullopt;
    // Counted at this point, a reading that is given up does not add to the count here; the
    // transaction that replaces it counts itself.
    transactionsBegun.fetch_add(1, std::memory_order_relaxed);
    return state;
}

// Runs `reads` joined to a transaction over `state`. False when they
// recorded something (a trace, a message, a wake), which a reading cannot
// keep: the caller runs them again in a transaction of its own.
bool MachineReading::runReads(MachineState& state, const fs::path& dir, const std::function<void()>& reads) {
    // Since the reads may run a second time, they should assign their results rather than add to
    // them.
    Transaction tx(state, currentOwner());
    {
        // While this guard lives, a transactAt for the same directory inside the reads works on
        // this state instead of taking the lock.
        const OpenTransaction joinable(tx, dir);
        reads();
    }
    return tx.events_.empty() && tx.trace_.empty() && !tx.woke_;
}

bool transactAt(const fs::path& dir, const std::function<void(Transaction&)>& change) {
    // A joined change is saved, or lost, together with the outer transaction. True means here that
    // it ran, not that it has been written.
    if (openTransaction && openDirectory && *openDirectory == dir) {
        change(*openTransaction);
        return true;
    }
    // What this transaction records is not in the thread's shared reading.
    sharedReading.reset();
    transactionsBegun.fetch_add(1, std::memory_order_relaxed);
    // The lock is a file of its own because machine.json is replaced by a rename: a lock held on
    // it would stay with the old file, and another process could lock the new one at the same
    // time.
    int lock = open((dir / "machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    while (flock(lock, LOCK_EX) != 0) {
        // A signal can interrupt the wait for the lock; that is tried again, and other errors end
        // the transaction before anything was read.
        if (errno != EINTR) {
            close(lock);
            return false;
        }
    }

    MachineState state = factoryState();
    std::string beforeText;
    // Stays true when there is no file yet or a damaged one was set aside: both start from the
    // factory machine, and the empty beforeText ensures that it is written.
    bool fresh = true;
    bool unreadable = false;
    std::string damage;  // why the file was set aside
    if (auto text = readStateFile(dir / "machine.json", &unreadable)) {
        if (auto parsed = parseMachine(dir, *text, &damage)) {
            state = std::move(*parsed);
            beforeText = std::move(*text);
            fresh = false;
        } else {
            unreadable = true;
        }
    } else if (unreadable) {
        damage = "not a readable file";
    }
    if (unreadable) {
        std::error_code ec;
        // The damaged file is moved out of the way under another name, so the new machine does not
        // overwrite it.
        fs::rename(dir / "machine.json", dir / "machine.json.unreadable", ec);
    }

    Transaction tx(state, currentOwner());
    const OpenTransaction joinable(tx, dir);
    if (unreadable) tx.traceMachine("machine.json set aside as machine.json.unreadable", damage);
    if (fresh) {
        state.bootMonotonicNs = hostMonotonicNs();
        tx.traceMachine("machine started", "boot " + std::to_string(state.bootNumber));
    }
    // Copied before the owed work below, so react sees its effects too. If a crash handler's clear
    // switches lidSleepDisabled off while the lid is closed, that alone can put the Mac to sleep.
    MachineState before = state;
    // The journal goes before the dead owners: the process that wrote a clear from its crash
    // handler has often exited by now, and its connection must still be listed for the clear to
    // find it.
    consumeSignalJournal(dir, tx);
    releaseDeadOwners(tx);
    change(tx);
    react(before, tx);
    // True when a value from which the clocks are calculated changed; time simply passing is none.
    // Going between awake and dark wake does not count, going into or out of sleep does. It is
    // worked out after react, which may itself cause a sleep or a wake.
    const bool clockJumped = fresh || state.bootNumber != before.bootNumber || state.bootMonotonicNs != before.bootMonotonicNs ||
                             state.offsetNs != before.offsetNs || state.asleepTotalNs != before.asleepTotalNs ||
                             state.sleepStartedNs != before.sleepStartedNs ||
                             (state.phase == PowerPhase::asleep) != (before.phase == PowerPhase::asleep) ||
                             wallOffsetSeconds(state) != wallOffsetSeconds(before);
    if (clockJumped) tx.post(clockEventKind, {{"clocks", toJson(clockBasis(state))}});

    std::vector<std::string> eventLines;
    // Numbers are given under the lock from a counter in the saved state, so processes share one
    // sequence: with the counter at 7, two messages get 7 and 8, and 9 is saved. This has to come
    // before serialize, or the advanced counter would be missing from the file.
    for (auto& e : tx.events_) {
        e["seq"] = state.nextEventSeq++;
        e["boot"] = state.bootNumber;
        // Without an indent the text has no line break, and breaks within strings are escaped, so
        // one message is one line of the log.
        eventLines.push_back(e.dump());
    }
    std::vector<std::string> traceLines;
    for (auto& t : tx.trace_) {
        t.seq = state.nextTraceSeq++;
        traceLines.push_back(Json{{"seq", t.seq},
                                  {"boot", t.boot},
                                  {"wall", t.wall},
                                  {"pid", t.pid},
                                  {"process", t.process},
                                  {"kind", t.kind},
                                  {"call", t.call},
                                  {"detail", t.detail},
                                  {"result", t.result}}
                                 .dump());
    }

    bool ok = true;
    std::string afterText = serialize(state).dump(1);
    // The machine as it was stays open until the lock is released: the last
    // close frees its blocks, which on a disk that discards freed blocks waits
    // on the disk, and under the lock every other program would wait too.
    int replaced = -1;
    // Equal texts mean that nothing changed, and the file is left alone; ok then stays true.
    if (afterText != beforeText) {
        replaced = open((dir / "machine.json").c_str(), O_RDONLY | O_CLOEXEC);
        ok = writeWhole(dir / "machine.json", afterText);
    }
    // The logs follow only a successful save. If lines were appended while the old counters stayed
    // in the file, the next transaction would give the same numbers again.
    if (ok) {
        if (afterText != beforeText || !traceLines.empty() || !eventLines.empty())
            transactionsSaved.fetch_add(1, std::memory_order_relaxed);
        appendLines(dir / "trace.log", traceLines);
        appendLines(dir / "events.log", eventLines);
        if (clockJumped) clockJumpsRecorded.fetch_add(1, std::memory_order_release);
        // The machine as just written is the freshest reading there is.
        if (sharedReadDepth > 0) sharedReading = SharedReading{dir, state};
    }
    // Closing the descriptor releases the lock. The logs have been appended by then, so their
    // lines stand in the order of their numbers.
    close(lock);
    if (replaced >= 0) close(replaced);
    return ok;
}

// Covers jumps recorded by this process; the counter is not shared with others. The acquire pairs
// with the release in transactAt.
uint64_t clockJumpsRecordedHere() { return clockJumpsRecorded.load(std::memory_order_acquire); }

SharedReadScope::SharedReadScope() { ++sharedReadDepth; }

// Drops the reading while the scope stays open, so the next read inside it takes a fresh one.
void endSharedReading() { sharedReading.reset(); }

SharedReadScope::~SharedReadScope() {
    // An inner scope that ends leaves the reading to the outer one.
    if (--sharedReadDepth == 0) sharedReading.reset();
}

// Runs `reads` joined to a transaction over the shared reading (taken first
// when there is none). False when they must run for real instead.
bool readSharedAt(const fs::path& dir, const std::function<void()>& reads) {
    // Inside an open transaction the shared reading would lack what that transaction has changed
    // so far, so the caller is sent on to join it.
    if (sharedReadDepth == 0 || openTransaction) return false;
    // A reading of another directory is replaced, as a thread keeps one at a time.
    if (!sharedReading || sharedReading->directory != dir) {
        if (auto saved = MachineReading::saved(dir)) sharedReading = SharedReading{dir, std::move(*saved)};
        // A transaction of this thread leaves the machine it wrote as the reading.
        else if (!transactAt(dir, [](Transaction&) {}) || !sharedReading) return false;
    }
    if (!sharedReading->state.failures.empty()) return false;
    if (MachineReading::runReads(sharedReading->state, sharedReading->directory, reads)) return true;
    // It recorded something: the reading is no longer the machine, and what
    // was recorded must be written.
    sharedReading.reset();
    return false;
}

// Runs `reads` on the machine as last saved, without its lock. False when
// they must run in a transaction: no usable reading, an armed failure point
// (taking one changes the machine), or reads that recorded something.
static bool readUnlockedAt(const fs::path& dir, const std::function<void()>& reads) {
    if (openTransaction) return false;
    auto saved = MachineReading::saved(dir);
    // The state read here is used for this one call and then dropped, unlike the shared reading.
    if (!saved || !saved->failures.empty()) return false;
    return MachineReading::runReads(*saved, dir, reads);
}

// Tries the cheap ways first: the scope's shared reading, then the saved file without the lock,
// then a real transaction. Inside an open transaction both shortcuts decline, and the last call
// joins it. `read` may run twice, with the later run being the one that counts.
bool readTransact(const std::function<void(Transaction&)>& read) {
    const fs::path dir = stateDirectory();
    bool ran = false;
    const auto joined = [&] { ran = transactAt(dir, read); };
    if (readSharedAt(dir, joined) && ran) return true;
    // Skipped inside a scope: there the transaction below is the better fallback, because it
    // leaves the machine it wrote as the shared reading.
    if (sharedReadDepth == 0 && readUnlockedAt(dir, joined) && ran) return true;
    return transactAt(dir, read);
}

// Passes over the shared reading even inside a scope, so it sees what other processes have saved
// since that was taken.
bool readLatest(const std::function<void(Transaction&)>& read) {
    const fs::path dir = stateDirectory();
    bool ran = false;
    if (readUnlockedAt(dir, [&] { ran = transactAt(dir, read); }) && ran) return true;
    return transactAt(dir, read);
}

// Runs several reads against one state of the machine, so their answers fit together and the file
// is read once for all of them. Transactions begun inside the reads join the one open here.
void readBatch(const std::function<void()>& reads) {
    const fs::path dir = stateDirectory();
    if (readSharedAt(dir, reads)) return;
    if (sharedReadDepth == 0 && readUnlockedAt(dir, reads)) return;
    // Without a usable machine the reads run anyway and fail one by one.
    bool ran = false;
    transact([&](Transaction&) {
        ran = true;
        reads();
    });
    if (!ran) reads();
}

uint64_t transactionCount() { return transactionsBegun.load(std::memory_order_relaxed); }

uint64_t savingTransactionCount() { return transactionsSaved.load(std::memory_order_relaxed); }

// Gives the caller a copy of its own, on which changes have no effect on the machine. None means
// that the state could not be read or the transaction failed.
std::optional<MachineState> snapshot() {
    std::optional<MachineState> copy;
    if (!readTransact([&](Transaction& tx) { copy = tx.state; })) return std::nullopt;
    return copy;
}

std::vector<TraceEntry> readTrace() {
    std::vector<TraceEntry> entries;
    std::ifstream in(stateDirectory() / "trace.log");
    std::string line;
    // Reads without the lock, so the last line may still be in the middle of being written; a line
    // that does not parse is left out. A missing file gives an empty list.
    while (std::getline(in, line)) {
        Json j = Json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        TraceEntry e;
        e.seq = value<uint64_t>(j, "seq", 0);
        e.boot = value<uint64_t>(j, "boot", 0);
        e.wall = value<double>(j, "wall", 0);
        e.pid = value<int32_t>(j, "pid", 0);
        e.process = value<std::string>(j, "process", "");
        e.kind = value<std::string>(j, "kind", "");
        e.call = value<std::string>(j, "call", "");
        e.detail = value<std::string>(j, "detail", "");
        e.result = value<std::string>(j, "result", "");
        entries.push_back(std::move(e));
    }
    return entries;
}

void clearTrace() {
    // Empties the file inside a transaction, so no other process appends at the same moment. The
    // trace counter goes on, so later entries do not reuse the numbers of the cleared ones.
    transact([](Transaction&) {
        std::error_code ec;
        fs::resize_file(stateDirectory() / "trace.log", 0, ec);
    });
}

// Registering a name again replaces its earlier hooks. Hooks run in the processes that registered
// them, from their next transaction or reading on.
void registerSection(const std::string& name, SectionHooks hooks) {
    std::lock_guard lock(sectionsMutex());
    sectionTable()[name] = std::move(hooks);
}

const std::map<std::string, SectionHooks>& registeredSections() { return sectionTable(); }

}  // namespace Sim
