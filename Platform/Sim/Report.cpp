/*
 * Renders the simulated Mac and its trace as plain text. The machine view walks the state passed
 * in, from power and clocks through displays, assertions and clients to failures and extra
 * sections, and adds what the hinge and the SMC snapshot report at the time of the call. Small
 * formatters turn times, owners and codes into text, and one row helper aligns it under labels. In
 * a group of rows the first carries the label and the others an empty one. Trace entries are
 * formatted separately and share only the UTC formatter.
 */
#include "Platform/HID/Hinge.h"
#include "Platform/Sim/Report.h"

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/SimState.h"
#include "Platform/SMC/SimulatedSMC.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace Sim {

namespace {

// Negative spans count as zero. Hours are not carried into days, so 3725 s gives "1:02:05" and
// 90000 s gives "25:00:00".
std::string duration(int64_t ns) {
    int64_t s = std::max<int64_t>(0, ns / 1000000000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return buf;
}

std::string utc(double wall) {
    time_t secs = time_t(std::floor(wall));
    int ms = int((wall - std::floor(wall)) * 1000);
    tm t{};
    gmtime_r(&secs, &t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec, ms);
    return buf;
}

// An owner without a name prints as "pid[412]".
std::string who(const Owner& o) { return (o.name.empty() ? std::string("pid") : o.name) + "[" + std::to_string(o.process.pid) + "]"; }

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Pads the label to 16 characters, an empty one too, so continuation rows line up. A longer label
// is kept whole and pushes its text to the right.
void row(std::ostringstream& out, const char* label, const std::string& text) {
    std::string padded = label;
    if (padded.size() < 16) padded.resize(16, ' ');
    out << "  " << padded << " " << text << "\n";
}

}  // namespace

// The key must exist and hold exactly one byte. A value outside the list is printed without a
// colour, so 2 gives "ACLC 2".
std::string magSafeLightText(const SMCState& smc) {
    auto key = smc.keys.find("ACLC");
    if (key == smc.keys.end() || key->second.bytes.size() != 1) return "ACLC unreadable";
    const int value = key->second.bytes[0];
    const char* colour = nullptr;
    switch (value) {
    case 0: colour = "macOS's own (charging display)"; break;
    case 1: colour = "off"; break;
    case 3: colour = "green"; break;
    case 4: colour = "amber"; break;
    case 5: colour = "a few amber blinks"; break;
    case 7: colour = "blinking amber"; break;
    default: break;
    }
    std::string text = "ACLC " + std::to_string(value);
    if (colour) text += std::string(": ") + colour;
    // With 4 stored and 3 pending, the text is "ACLC 4: amber (reads still show 3)".
    auto pending = smc.pending.find("ACLC");
    if (pending != smc.pending.end() && pending->second.bytes.size() == 1)
        text += " (reads still show " + std::to_string(pending->second.bytes[0]) + ")";
    return text;
}

// Reads the code as four characters, high byte first, when all are printable ASCII: 0x41424344
// gives "ABCD". Otherwise it prints hex of at least four digits, so 0x610, whose top byte is zero,
// gives "0610".
std::string displayCode(uint32_t code) {
    bool printable = true;
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7E) printable = false;
        text += c;
    }
    if (printable) return text;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x", code);
    return buf;
}

std::string describeMachine(const MachineState& s) {
    std::ostringstream out;
    out << "Simulated Mac (boot " << s.bootNumber << ", macOS " << s.osVersion << ")\n";
    row(out, "state directory", stateDirectory().string());
    std::string phase = s.phase == PowerPhase::awake ? "awake" : s.phase == PowerPhase::darkWake ? "awake (dark wake)" : "asleep";
    // The last sleep can be on record in any phase, as its own row further down shows, so the
    // phase is tested before its reason is added here.
    if (s.phase == PowerPhase::asleep && s.lastSleep) phase += " (" + s.lastSleep->reason + ")";
    if (s.phase != PowerPhase::asleep && s.displaysAsleep) phase += ", displays asleep";
    row(out, "power state", phase);
    ClockReading c = readClocks(s);
    // Time asleep is derived: 100 s continuous less 70 s awake prints as "asleep 0:00:30".
    row(out, "clocks", "up " + duration(c.continuousNs) + ", awake " + duration(c.awakeNs) + ", asleep " + duration(c.continuousNs - c.awakeNs));
    row(out, "lid", toString(s.lid));
    {
        const auto hinge = Hinge::describe();
        for (size_t k = 0; k < hinge.size(); ++k) row(out, k == 0 ? "hinge" : "", hinge[k]);
    }
    row(out, "lid sleep", s.lidSleepDisabled ? "off: flag set" + (s.lidSleepSetBy ? " by " + who(*s.lidSleepSetBy) : std::string())
                                             : "on (flag clear)");
    if (s.sleepDisabled) row(out, "sleep", "disabled on this Mac");

    std::string power = s.adapter == AdapterState::ac ? "AC Power" : s.adapter == AdapterState::battery ? "Battery Power" : "unknown";
    power += "; battery " + (s.batteryPercent ? std::to_string(*s.batteryPercent) + "%" : std::string("telemetry missing"));
    power += s.charging ? ", charging" : ", not charging";
    row(out, "power source", power);
    row(out, "thermal", toString(s.thermal));
    {
        std::string magSafe = "no MagSafe 3 port";
        if (s.hasMagSafe3Port) {
            magSafe = "MagSafe 3 port";
            if (s.magSafeServices > 1) magSafe += " (" + std::to_string(s.magSafeServices) + " services, the last one connects)";
            magSafe += ", ";
            // The cable is tested first, so "charger unplugged" needs a cable that is in and an
            // adapter state other than ac.
            magSafe += !s.magSafeCableIn ? "cable out (charger on USB-C)"
                       : s.adapter == AdapterState::ac ? "connected" : "cable in, charger unplugged";
        }
        row(out, "magsafe", magSafe);
        row(out, "magsafe light", magSafeLightText(SimulatedSMC::snapshot()));
    }

    if (s.displays.empty()) row(out, "displays", "none");
    auto online = s.onlineDisplays();
    for (size_t i = 0; i < s.displays.size(); ++i) {
        auto& d = s.displays[i];
        // Both codes must match, and a built-in display never counts as a placeholder.
        bool placeholder = !d.builtIn && d.vendor == 0x756E6B6E && d.model == 0x76697274;
        std::string text = std::to_string(d.id) + " " + (d.builtIn ? "built-in" : placeholder ? "placeholder" : "external");
        if (d.mirrors) text += " mirrors " + std::to_string(d.mirrors);
        text += " [" + displayCode(d.vendor) + "/" + displayCode(d.model) + "]";
        // Matched by id against the online list taken once before the loop. A display missing from
        // that list keeps its row and is only marked.
        bool isOnline = std::any_of(online.begin(), online.end(), [&](auto& o) { return o.id == d.id; });
        if (!isOnline) text += " (offline: lid closed)";
        row(out, i == 0 ? "displays" : "", text);
    }
    // This failure adds a note and hides nothing: the rows above come from the state itself, not
    // from a display list call.
    auto failing = s.failures.find("displays.list");
    if (failing != s.failures.end()) row(out, "", "(the display list cannot be read)");

    if (s.assertions.empty()) row(out, "assertions", "none");
    for (size_t i = 0; i < s.assertions.size(); ++i) {
        auto& a = s.assertions[i];
        std::string text = hex(a.id) + " " + a.properties.value("AssertType", "?") + " \"" + a.properties.value("AssertName", "") + "\"";
        text += " level " + std::to_string(a.properties.value("AssertLevel", 0));
        text += " by " + who(a.owner);
        row(out, i == 0 ? "assertions" : "", text);
    }

    std::string clients;
    for (auto& c : s.connections) clients += (clients.empty() ? "" : ", ") + who(c.owner) + " #" + std::to_string(c.id);
    row(out, "root domain", clients.empty() ? "no open user clients" : "user clients " + clients);
    std::string power_clients;
    for (auto& c : s.powerClients) power_clients += (power_clients.empty() ? "" : ", ") + who(c.owner);
    row(out, "power clients", power_clients.empty() ? "none" : power_clients);

    if (s.lastSleep) {
        auto& l = *s.lastSleep;
        std::string text = l.reason + " at " + utc(l.at);
        if (l.requesterPID) text += ", requested by pid " + std::to_string(*l.requesterPID);
        text += ", allowed by " + std::to_string(l.acknowledgedBy.size()) + " of " + std::to_string(l.clientCount) + " power clients";
        row(out, "last sleep", text);
    }
    row(out, "last wake", s.lastWakeWall ? utc(*s.lastWakeWall) + " (kern.waketime)" : "none since boot (kern.waketime 0)");

    if (s.failures.empty()) row(out, "failures", "none");
    // The range loop over the failures gives no index, so this counter tells which row gets the
    // label.
    size_t i = 0;
    for (auto& [point, f] : s.failures) {
        // A negative count stands for a failure without an end, while 2 prints as ", next 2
        // call(s)".
        std::string text = point + " -> " + IOKit::ioReturnName(f.code) +
                           (f.remaining < 0 ? ", every call" : ", next " + std::to_string(f.remaining) + " call(s)");
        row(out, i++ == 0 ? "failures" : "", text);
    }

    // A section goes through its registered describe hook if it has one, else it is dumped as
    // JSON. A hook that returns no lines leaves its section out of the report. Only JSON errors
    // fall back to the dump; another exception from a hook leaves this function.
    for (auto& [name, section] : s.sections) {
        auto hooks = registeredSections().find(name);
        std::vector<std::string> lines;
        try {
            if (hooks != registeredSections().end() && hooks->second.describe) lines = hooks->second.describe(section);
            else lines = {section.dump()};
        } catch (const Json::exception&) {
            // A section some other version wrote: show it as it stands.
            lines = {section.dump()};
        }
        for (size_t k = 0; k < lines.size(); ++k) row(out, k == 0 ? name.c_str() : "", lines[k]);
    }
    return out.str();
}

// The kind decides the shape. "machine" entries name no process, "sim" entries give call and
// detail as plain words, and the rest read like a call, as in "tool[412]  open(x) -> ok". An empty
// result drops the arrow.
std::string formatTraceEntry(const TraceEntry& e) {
    std::ostringstream out;
    out << "#" << e.seq << "  " << utc(e.wall) << "  ";
    if (e.kind == "machine") {
        out << "kernel  " << e.call;
        if (!e.detail.empty()) out << ": " << e.detail;
        return out.str();
    }
    out << (e.process.empty() ? "pid" : e.process) << "[" << e.pid << "]  ";
    if (e.kind == "sim") {
        out << "sim " << e.call;
        if (!e.detail.empty()) out << " " << e.detail;
        return out.str();
    }
    out << e.call << "(" << e.detail << ")";
    if (!e.result.empty()) out << " -> " << e.result;
    return out.str();
}

}  // namespace Sim
