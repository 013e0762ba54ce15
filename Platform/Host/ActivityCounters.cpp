/*
 * Simulates the counters a system monitor reads (network bytes, block storage bytes and processor
 * ticks) and answers the Host calls that fetch them. The state is kept as JSON in one section of
 * the simulated machine, with toJson and fromJson as its two ends. No clock moves the counters:
 * each successful Host reading loads the state, advances it by a busy or quiet step and stores it,
 * all in one transaction. The ActivitySim setters choose between those steps or replace interfaces
 * and drivers. A program thus finds the load in the difference between two readings, however much
 * time lies between them.
 */
#include "Platform/Host/ActivityCounters.h"

#include "Platform/Sim/Machine.h"
#include "Platform/Sim/TypedSection.h"

namespace ActivitySim {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "activity";

// What one reading moves the counters by.
constexpr uint32_t busyNetworkStep = 40'000'000, quietNetworkStep = 2'000;
// 64-bit like the drivers' byte counts, while the network steps are 32-bit like the interface
// counters they are added to.
constexpr uint64_t busyDiskStep = 200'000'000, quietDiskStep = 4'096;

Json toJson(const State& s) {
    Json interfaces = Json::array();
    for (const auto& i : s.interfaces)
        interfaces.push_back({{"name", i.name}, {"up", i.up}, {"loopback", i.loopback}, {"in", i.in}, {"out", i.out}});
    // A missing count is stored as null, not 0, so that optionalCount gives it back as missing.
    Json drivers = Json::array();
    for (const auto& d : s.drivers)
        drivers.push_back({{"read", d.read ? Json(*d.read) : Json()}, {"write", d.write ? Json(*d.write) : Json()}, {"statistics", d.statistics}});
    // The four tick counts are stored by position, so this order must match the indexes in
    // fromJson.
    return {{"busyNetwork", s.busyNetwork}, {"busyDisk", s.busyDisk}, {"busyCPU", s.busyCPU}, {"interfaces", interfaces},
            {"drivers", drivers}, {"cpu", {s.user, s.system, s.idle, s.nice}}};
}

// Absent, null, negative and non-numeric values all come back as missing; a stored 0 stays a real
// count of 0. The JSON number has to be of the unsigned kind, which it is when written from a
// uint64_t.
std::optional<uint64_t> optionalCount(const Json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_number_unsigned()) return std::nullopt;
    return j[key].get<uint64_t>();
}

State fromJson(const Json& j) {
    // A section without "interfaces" counts as never written and gives the factory state. An empty
    // array is different: it is kept, so removing the last interface doesn't bring the factory
    // ones back.
    if (!j.is_object() || !j.contains("interfaces")) return factoryState();
    State s;
    s.busyNetwork = j.value("busyNetwork", false);
    s.busyDisk = j.value("busyDisk", false);
    s.busyCPU = j.value("busyCPU", false);
    for (const auto& i : j["interfaces"])
        s.interfaces.push_back({i.value("name", ""), i.value("up", true), i.value("loopback", false), i.value("in", 0u), i.value("out", 0u)});
    for (const auto& d : j.value("drivers", Json::array())) s.drivers.push_back({optionalCount(d, "read"), optionalCount(d, "write"), d.value("statistics", true)});
    // Taken only as a complete set of four; otherwise the ticks keep the defaults of State.
    if (j.contains("cpu") && j["cpu"].is_array() && j["cpu"].size() == 4) {
        s.user = j["cpu"][0];
        s.system = j["cpu"][1];
        s.idle = j["cpu"][2];
        s.nice = j["cpu"][3];
    }
    return s;
}

// Gives the factory state when the section doesn't exist yet, without creating it.
State stateIn(const Sim::MachineState& m) {
    const Json* section = m.findSection(sectionName);
    return section ? fromJson(*section) : factoryState();
}

std::vector<std::string> describe(const Json& section) {
    const State s = fromJson(section);
    auto load = [](bool busy) { return busy ? "busy" : "quiet"; };
    std::vector<std::string> lines{std::string("network ") + load(s.busyNetwork) + ", disk " + load(s.busyDisk) + ", processor " +
                                   load(s.busyCPU)};
    for (const auto& i : s.interfaces)
        lines.push_back("interface " + i.name + (i.up ? " up" : " down") + (i.loopback ? " loopback" : "") + ": in " + std::to_string(i.in) +
                        ", out " + std::to_string(i.out) + " bytes");
    // Drivers have no name, so their position in the list identifies them. A driver without
    // statistics is shown differently from one whose statistics lack a count.
    for (size_t k = 0; k < s.drivers.size(); ++k) {
        const auto& d = s.drivers[k];
        lines.push_back("block storage driver " + std::to_string(k) + ": " +
                        (d.statistics ? "read " + (d.read ? std::to_string(*d.read) : std::string("missing")) + ", written " +
                                            (d.write ? std::to_string(*d.write) : std::string("missing")) + " bytes"
                                      : std::string("no statistics")));
    }
    lines.push_back("processor ticks: user " + std::to_string(s.user) + ", system " + std::to_string(s.system) + ", idle " +
                    std::to_string(s.idle) + ", nice " + std::to_string(s.nice));
    return lines;
}

// One reading: `body` reads and advances the state; false when the reading fails.
bool reading(const char* point, const std::function<void(State&)>& body) {
    registerWithSimulatedMac();
    bool ok = false;
    Sim::transact([&](Sim::Transaction& t) {
        // Checked before the state is touched, so a reading that is made to fail moves no counter.
        if (t.takeFailure(point)) return;
        State s = stateIn(t.state);
        body(s);
        // Replaces the whole section, so a new field of State must be added to toJson and fromJson
        // or it is lost at the next reading.
        t.state.section(sectionName) = toJson(s);
        ok = true;
    });
    return ok;
}

const Sim::TypedSection<State> typed{sectionName, stateIn, toJson, factoryState};

Result change(const std::function<Result(State&, Sim::Transaction&)>& body) {
    registerWithSimulatedMac();
    return typed.change(body);
}

}  // namespace

State factoryState() {
    State s;
    s.interfaces = {{"lo0", true, true, 1'000'000, 1'000'000}, {"en0", true, false, 50'000'000, 9'000'000}};
    s.drivers = {{8'000'000'000ull, 3'000'000'000ull, true}};
    s.user = 40'000;
    s.system = 20'000;
    s.idle = 900'000;
    s.nice = 100;
    return s;
}

void registerWithSimulatedMac() {
    // A function-local static registers once, on the first call; later calls cost almost nothing,
    // so every entry point can begin with one.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

State snapshot() {
    registerWithSimulatedMac();
    return typed.snapshot();
}

Result setBusy(const std::string& what, bool busy) {
    if (what != "network" && what != "disk" && what != "cpu" && what != "all") return Result::invalid;
    return change([&](State& s, Sim::Transaction& t) {
        // Compared after the switches are set, so a call that alters nothing leaves no trace. With
        // the network already busy, "all" still counts as a change if the disk or processor was
        // quiet.
        const State before = s;
        if (what == "network" || what == "all") s.busyNetwork = busy;
        if (what == "disk" || what == "all") s.busyDisk = busy;
        if (what == "cpu" || what == "all") s.busyCPU = busy;
        if (s == before) return Result::unchanged;
        t.traceSim(busy ? "activity busy" : "activity quiet", what);
        return Result::done;
    });
}

// The name is the key: an existing interface is replaced whole, counters included, and an unknown
// name is appended.
Result setInterface(Interface interface) {
    if (interface.name.empty()) return Result::invalid;
    return change([&](State& s, Sim::Transaction& t) {
        bool replaced = false;
        for (auto& i : s.interfaces)
            if (i.name == interface.name) {
                i = interface;
                replaced = true;
            }
        if (!replaced) s.interfaces.push_back(interface);
        t.traceSim("activity interface", interface.name + " in " + std::to_string(interface.in) + " out " + std::to_string(interface.out));
        return Result::done;
    });
}

Result removeInterface(const std::string& name) {
    return change([&](State& s, Sim::Transaction& t) {
        if (std::erase_if(s.interfaces, [&](const Interface& i) { return i.name == name; }) == 0) return Result::notFound;
        t.traceSim("activity interface removed", name);
        return Result::done;
    });
}

Result setDrivers(std::vector<Driver> drivers) {
    return change([&](State& s, Sim::Transaction& t) {
        s.drivers = std::move(drivers);
        // Counts s.drivers, since the argument has just been moved from.
        t.traceSim("activity drivers", std::to_string(s.drivers.size()));
        return Result::done;
    });
}

}  // namespace ActivitySim

namespace Host {

// The value has no effect here, as host_statistics ignores its port argument.
mach_port_t mach_host_self() { return 0x103; }

kern_return_t host_statistics(mach_port_t, int flavor, uint32_t* info, uint32_t* count) {
    // Refused before the reading starts, so a bad call doesn't advance the ticks.
    if (flavor != HOST_CPU_LOAD_INFO || !info || !count || *count < HOST_CPU_LOAD_INFO_COUNT) return KERN_FAILURE;
    // Filled inside the transaction and copied out only on success, so a failed reading leaves the
    // caller's buffer alone. The values are those after the step: the first quiet reading of the
    // factory state gives user 40,001 and idle 900,098.
    uint32_t ticks[4] = {0, 0, 0, 0};
    const bool ok = ActivitySim::reading("activity.cpu", [&](ActivitySim::State& s) {
        // 100 ticks pass per reading: busy spends 80 of them, quiet 2.
        s.user += s.busyCPU ? 70 : 1;
        s.system += s.busyCPU ? 10 : 1;
        s.idle += s.busyCPU ? 20 : 98;
        ticks[CPU_STATE_USER] = s.user;
        ticks[CPU_STATE_SYSTEM] = s.system;
        ticks[CPU_STATE_IDLE] = s.idle;
        ticks[CPU_STATE_NICE] = s.nice;
    });
    if (!ok) return KERN_FAILURE;
    for (int i = 0; i < 4; ++i) info[i] = ticks[i];
    *count = HOST_CPU_LOAD_INFO_COUNT;
    return KERN_SUCCESS;
}

int getifaddrs(std::vector<ifaddrs>* list) {
    std::vector<ifaddrs> out;
    const bool ok = ActivitySim::reading("activity.interfaces", [&](ActivitySim::State& s) {
        for (auto& i : s.interfaces) {
            // Only incoming bytes of interfaces that are up and not loopback move. The counter is
            // 32-bit: busy from 50,000,000, the 107th reading passes 4,294,967,296 and leaves
            // 35,032,704, so a caller must take differences modulo 2^32.
            if (!i.loopback && i.up) i.in += s.busyNetwork ? ActivitySim::busyNetworkStep : ActivitySim::quietNetworkStep;  // wraps
            const uint32_t flags = (i.up ? IFF_UP : 0u) | (i.loopback ? IFF_LOOPBACK : 0u);
            out.push_back({i.name, flags, AF_LINK, if_data{i.in, i.out}});
            // Each interface is listed twice, and only the AF_LINK entry carries counters; this
            // one has none.
            out.push_back({i.name, flags, AF_INET, std::nullopt});
        }
    });
    if (!ok) return -1;
    // A null list still counts as a reading: the counters have moved and the result is 0.
    if (list) *list = std::move(out);
    return 0;
}

// Three kinds of absence: an empty outer optional means the reading failed, an empty element is a
// driver without statistics, and a missing key is a count that driver doesn't report.
std::optional<std::vector<std::optional<IOKit::CFValue>>> blockStorageDriverStatistics() {
    std::vector<std::optional<IOKit::CFValue>> out;
    const bool ok = ActivitySim::reading("activity.drivers", [&](ActivitySim::State& s) {
        for (auto& d : s.drivers) {
            // Advanced before the statistics check, so a driver that shows none goes on counting.
            // Written bytes don't move.
            if (d.read) *d.read += s.busyDisk ? ActivitySim::busyDiskStep : ActivitySim::quietDiskStep;
            if (!d.statistics) {
                out.push_back(std::nullopt);
                continue;
            }
            IOKit::CFValue stats = IOKit::CFValue::object();
            if (d.read) stats["Bytes (Read)"] = *d.read;
            if (d.write) stats["Bytes (Write)"] = *d.write;
            out.push_back(stats);
        }
    });
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace Host
