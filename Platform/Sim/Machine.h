#pragma once

// The simulated Mac's machine state and the transactions that change it.
//
// The state lives in one directory shared by every process (Sim::stateDirectory):
//   machine.json   the machine, rewritten atomically by each transaction
//   machine.lock   the exclusive lock every transaction holds
//   events.log     messages to observers in any process (one JSON per line)
//   trace.log      every call that changed the machine (one JSON per line)
//   lid-sleep-requests  lid-sleep clears written from signal handlers
//
// A transaction locks the directory, loads the machine, applies clears sent
// from signal handlers, releases the claims of processes that have died,
// runs the caller's change, lets the machine react (lid sleep, wake, change
// messages) and saves. Two processes changing the machine at once therefore
// serialise and lose nothing. A read that changes nothing takes no lock: the
// file is replaced whole, so it reads the machine as last saved.

#include "Platform/Sim/Process.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

using Json = nlohmann::json;

enum class LidState { open, closed, unreadable };
enum class AdapterState { ac, battery, unknown };
enum class PowerPhase { awake, darkWake, asleep };

// Thermal states as the process reports them (0 nominal ... 3 critical).
enum class Thermal : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// A process that holds a claim on the machine.
struct Owner {
    ProcessIdentity process;
    std::string name;
    bool operator==(const Owner&) const = default;
};

struct AssertionRecord {
    uint32_t id = 0;
    Owner owner;
    // What the creator gave: at least "AssertType", "AssertName", "AssertLevel".
    Json properties = Json::object();
    double createdAt = 0;  // simulated wall time, Unix seconds
};

// An open user client of a kernel service (a per-process claim).
struct ConnectionRecord {
    uint32_t id = 0;
    std::string service;
    uint32_t type = 0;
    Owner owner;
};

// A process registered for the system power messages.
struct PowerClientRecord {
    uint32_t id = 0;
    Owner owner;
};

// The message the machine posts whenever its clocks jump or stop or start
// again, so that waits on them in every process are re-timed.
constexpr const char* clockEventKind = "clock";

// The stand-in display listed when no real display is online.
constexpr uint32_t placeholderDisplayID = 0x00FFFFFF;

struct DisplayRecord {
    uint32_t id = 0;
    bool builtIn = false;
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t mirrors = 0;  // the display this one mirrors, 0 for none
    bool operator==(const DisplayRecord&) const = default;
};

struct FailureRecord {
    int32_t code = 0;
    int remaining = -1;  // -1: every call until cleared
};

struct SleepRecord {
    std::string reason;
    std::optional<int32_t> requesterPID;
    std::string uuid;
    uint32_t notificationID = 0;
    size_t clientCount = 0;               // power clients told of the sleep
    std::vector<uint32_t> acknowledgedBy;  // power clients that allowed it
    double at = 0;                         // simulated wall time
};

struct MachineState {
    uint64_t bootNumber = 1;
    std::string osVersion = "26.0.0";

    // Clocks, in nanoseconds of the simulated monotonic clock (host
    // CLOCK_MONOTONIC plus offsetNs).
    int64_t bootMonotonicNs = 0;
    int64_t offsetNs = 0;
    int64_t asleepTotalNs = 0;
    std::optional<int64_t> sleepStartedNs;

    LidState lid = LidState::open;
    bool lidSleepDisabled = false;  // the root domain's lid-sleep flag
    std::optional<Owner> lidSleepSetBy;
    bool sleepDisabled = false;
    Json extraRootProperties = Json::object();  // test overrides; null removes a property

    PowerPhase phase = PowerPhase::awake;
    bool displaysAsleep = false;  // display sleep, alone or with the system
    std::optional<SleepRecord> lastSleep;
    // The wall time of the last wake from sleep ("kern.waketime"); none since boot.
    std::optional<double> lastWakeWall;

    AdapterState adapter = AdapterState::ac;
    std::optional<int> batteryPercent = 80;  // none: telemetry missing
    bool charging = true;
    Thermal thermal = Thermal::nominal;

    // The MagSafe 3 connector: whether the Mac has the port at all, and
    // whether the charger's cable sits in it (rather than in a USB-C port).
    // The connector is active while that cable is in and the charger is on.
    bool hasMagSafe3Port = false;
    bool magSafeCableIn = true;
    // How many registry services describe the port (its controllers); the
    // cable's connection shows on the last one only.
    int magSafeServices = 1;
    bool magSafeConnected() const { return hasMagSafe3Port && magSafeCableIn && adapter == AdapterState::ac; }

    std::vector<DisplayRecord> displays;

    std::vector<AssertionRecord> assertions;
    std::vector<ConnectionRecord> connections;
    std::vector<PowerClientRecord> powerClients;
    uint32_t nextAssertionID = 0;
    uint32_t nextConnectionID = 0;
    uint32_t nextPowerClientID = 0;
    uint32_t nextNotificationID = 0;

    std::map<std::string, FailureRecord> failures;

    uint64_t nextEventSeq = 1;
    uint64_t nextTraceSeq = 1;
    uint64_t signalJournalOffset = 0;
    std::vector<Json> deferredEvents;  // change messages held while asleep

    // Sections other stand-ins keep (SMC, settings, Wi-Fi, volumes, ...).
    std::map<std::string, Json> sections;

    // Section `name`, created empty on first use.
    Json& section(const std::string& name);
    // The same as an object: anything else kept there is replaced by an empty one.
    Json& objectSection(const std::string& name);
    // Section `name` as kept; nothing when the machine has none.
    const Json* findSection(const std::string& name) const;
    // The list at `key` of section `name`; nothing when there is no such list.
    const Json* listIn(const std::string& name, const std::string& key) const;

    // Displays in the online list: the built-in panel drops out while the lid is closed.
    std::vector<DisplayRecord> onlineDisplays() const;
    bool externalDisplayOnline() const;
    std::optional<std::string> providingPowerSourceType() const;
};

// The array at `key` of an object: anything else kept there is replaced by
// an empty array.
Json& arrayAt(Json& object, const std::string& key);

// A scheduled power event as the schedule keeps it (an object with a string
// "type" and "by" and a whole-second "time"); a hand-edited machine.json
// can hold anything else in that list, which readers pass over.
bool isScheduledPowerEvent(const Json& entry);

// Fresh machine as it comes out of the box: lid open, on AC at 80 %, one built-in panel.
MachineState factoryState();

struct TraceEntry {
    uint64_t seq = 0;
    uint64_t boot = 0;
    double wall = 0;
    int32_t pid = 0;
    std::string process;
    std::string kind;  // "call" (a platform call), "machine" (what the machine did), "sim" (quillmoor-sim)
    std::string call;
    std::string detail;
    std::string result;
};

class Transaction {
public:
    MachineState& state;

    // The process running the transaction.
    const Owner& caller() const { return caller_; }

    void traceCall(std::string call, std::string detail, std::string result);
    void traceMachine(std::string what, std::string detail = "");
    void traceSim(std::string command, std::string detail = "");
    void traceAs(const Owner& owner, std::string kind, std::string call, std::string detail, std::string result);

    // A message to observers in every process.
    void post(const std::string& kind, Json data = Json::object());

    // Consumes one injected failure of `point`; its code when the call must fail.
    std::optional<int32_t> takeFailure(const std::string& point);

    // Simulated clocks now.
    int64_t monotonicNs() const;
    double wallSeconds() const;

    // Machine actions, usable from any stand-in.
    void sleep(const std::string& reason, std::optional<int32_t> requesterPID);
    void wake(bool full, const std::string& reason);

private:
    friend bool transactAt(const std::filesystem::path&, const std::function<void(Transaction&)>&);
    friend bool readSharedAt(const std::filesystem::path&, const std::function<void()>&);
    friend struct MachineReading;
    Transaction(MachineState& s, Owner caller) : state(s), caller_(std::move(caller)) {}
    Owner caller_;
    std::vector<Json> events_;
    std::vector<TraceEntry> trace_;
    bool woke_ = false;
};

// Runs `change` as one transaction. False when the state directory cannot be
// used (then `change` did not run).
bool transact(const std::function<void(Transaction&)>& change);
// The same on the machine in `directory`.
bool transactAt(const std::filesystem::path& directory, const std::function<void(Transaction&)>& change);

// A copy of the machine as it is now (dead owners already released).
std::optional<MachineState> snapshot();

// Runs `reads` with the machine loaded once: every transaction begun inside
// on this thread joins one. For reads only: the machine stays locked
// throughout, so nothing inside may wait on another process.
void readBatch(const std::function<void()>& reads);

// Host::SharedReadScope (Platform/Host/SharedReading.h) on the simulated
// Mac: the shared reading serves the thread's readBatch() and readTransact().
// Besides a transaction of the thread (the next read sees what it wrote), a
// read that leaves a trace or posts ends it and runs again in a transaction
// of its own, as does every read while a failure point is armed.
class SharedReadScope {
public:
    SharedReadScope();
    ~SharedReadScope();
    SharedReadScope(const SharedReadScope&) = delete;
    SharedReadScope& operator=(const SharedReadScope&) = delete;
};

// Ends this thread's shared reading, after waiting on another process that
// may have changed the machine.
void endSharedReading();

// transact() for a read that changes nothing: inside a SharedReadScope it
// runs on the scope's reading, outside one on the machine as last saved,
// without waiting on a change in progress. A read that records something,
// or finds something owed first (a dead owner's claims), runs as a
// transaction.
bool readTransact(const std::function<void(Transaction&)>& read);

// readTransact() on the machine as last saved even inside a SharedReadScope,
// whose reading may predate a change another process has just announced.
bool readLatest(const std::function<void(Transaction&)>& read);

// Readings of the machine this process has taken: transactions begun
// (joined ones not counted) and readings taken without the lock.
uint64_t transactionCount();
// Of those, the transactions that saved something: a changed machine, a
// trace or a message. The rest only read it.
uint64_t savingTransactionCount();

std::vector<TraceEntry> readTrace();
void clearTrace();

// Hooks for sections kept by other stand-ins.
struct SectionHooks {
    // Drop the claims of processes that are gone (`alive` tells).
    std::function<void(Json& section, const std::function<bool(const ProcessIdentity&)>& alive, Transaction&)> releaseDeadOwners;
    // What a reboot resets.
    std::function<void(Json& section, Transaction&)> reboot;
    // Lines for `quillmoor-sim status`.
    std::function<std::vector<std::string>(const Json& section)> describe;
};
void registerSection(const std::string& name, SectionHooks hooks);
// Registers a section once per process: a stand-in keeps one as a static
// inside the function its entry points call first.
struct SectionRegistration {
    SectionRegistration(const std::string& name, SectionHooks hooks) { registerSection(name, std::move(hooks)); }
};
const std::map<std::string, SectionHooks>& registeredSections();

// The machine as stored, for `quillmoor-sim status --json`.
Json toJson(const MachineState& state);

// Owner records in JSON, for sections that keep claims.
Json toJson(const Owner& owner);
Owner ownerFromJson(const Json& json);

const char* toString(LidState);
const char* toString(AdapterState);
const char* toString(PowerPhase);
const char* toString(Thermal);

}  // namespace Sim
