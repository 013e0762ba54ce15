/*
 * Plays the Mac's command-line tools and scheduled power events on the simulated machine. Their
 * settings, faults and events sit in one JSON section, which toolsSection() creates and brings up
 * to date, and which setters and tool bodies change inside a Sim transaction. executable() gives
 * callers the symlink to start a tool by. The started process enters at toolMain(), which finds
 * its simulated Mac from that path, takes any fault and runs most tools in one transaction, and
 * prints or hangs only once that transaction has ended. The IOKit functions at the end work on the
 * same event list that pmset prints.
 */
#include "Platform/Tools/Tools.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Network/RemoteSessions.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/SimState.h"
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/auxv.h>
#include <unistd.h>

#ifndef QUILLMOOR_TOOLS_DIR
// Stands in when the build names no directory. The environment variable of the same name wins over
// either in builtToolsDirectory().
#define QUILLMOOR_TOOLS_DIR ""
#endif

namespace Tools {

namespace {

// The transparent comparator lets toolName() look up a string_view without building a string.
// toolPath() and adoptSimulatedMac() scan the map by tool name instead, so a tool listed under two
// paths would resolve to the first in path order in toolPath().
const std::map<std::string, std::string, std::less<>>& logicalPaths() {
    static const std::map<std::string, std::string, std::less<>> paths{
        {pmsetPath, "pmset"}, {nvramPath, "nvram"}, {bioutilPath, "bioutil"},
        {launchctlPath, "launchctl"}, {launchdPath, "launchd"}, {openPath, "open"}, {tmutilPath, "tmutil"}, {shortcutsPath, "shortcuts"},
        {netstatPath, "netstat"},
    };
    return paths;
}

using Json = Sim::Json;
// The key of the stored state, shared by the registration, the transactions and the read-only
// lookups. Renaming it would cut existing machines off from their settings.
constexpr const char* sectionName = "tools";

// Hands out the section by reference and fills in what is missing first, so that callers can index
// keys such as "nvram" directly. Because it may write, it needs the mutable state of a transaction
// even for a plain read; lowPowerModeIn() and toolMissing() look at the stored section as it is
// and cope with gaps themselves.
Json& toolsSection(Sim::MachineState& state) {
    Json& s = state.section(sectionName);
    if (!s.is_object()) s = Json::object();
    // "battery" stands for the whole set of defaults: they are written together, and only when it
    // is absent. A default added to this block would not reach a machine that already has a
    // "battery" profile; such a key needs a check of its own, as "shortcuts" has below.
    if (!s.contains("battery")) {
        // A profile is an array of [key, value] pairs whose order matters: pmset prints it in this
        // order, and lowPowerModeOfProfile() takes the first entry that counts.
        s["battery"] = Json::array({Json::array({"lidwake", 1}), Json::array({"lowpowermode", 0}),
                                    Json::array({"standby", 1}), Json::array({"powernap", 1}),
                                    Json::array({"sleep", 1}), Json::array({"womp", 1}),
                                    Json::array({"displaysleep", 2})});
        s["ac"] = Json::array({Json::array({"lidwake", 1}), Json::array({"lowpowermode", 0}),
                               Json::array({"standby", 1}), Json::array({"powernap", 1}),
                               Json::array({"sleep", 1}), Json::array({"womp", 1}),
                               Json::array({"displaysleep", 10})});
        s["nvram"] = Json::object();
        s["touchIDUnlock"] = true;
        s["faults"] = Json::object();
        s["events"] = Json::array();
    }
    if (!s.contains("shortcuts") || !s["shortcuts"].is_object())
        s["shortcuts"] = {{"library", Json::array()}, {"runs", Json::array()}};
    // Older machines kept a missing shortcuts tool as a flag of its own
    // beside the library: it becomes the tool's fault like any other.
    if (s["shortcuts"].contains("missing")) {
        // Read before the erase takes it away. Comparing with true makes a value of any other type
        // count as not missing.
        const bool missing = s["shortcuts"]["missing"] == true;
        s["shortcuts"].erase("missing");
        if (missing) {
            if (!s["faults"].is_object()) s["faults"] = Json::object();
            // A fault that is already there keeps its fields and only gains "missing". A new one
            // gets times -1, which toolMain() never counts down.
            Json& f = s["faults"]["shortcuts"];
            if (!f.is_object()) f = {{"hang", false}, {"ignoreTerminate", false}, {"stderr", ""}, {"skipChange", false}, {"times", -1}};
            f["missing"] = true;
        }
    }
    return s;
}

// Whether the tool is not installed: its fault says so, or for the shortcuts
// tool the flag older machines kept (until the next change rewrites it).
bool sectionSaysMissing(const Json& s, const std::string& tool) {
    // Checks the shape at each step, because the section may come straight from a snapshot that
    // toolsSection() has not filled in.
    if (!s.is_object()) return false;
    const auto faults = s.find("faults");
    if (faults != s.end() && faults->is_object()) {
        const auto f = faults->find(tool);
        // The default is a Json and not a bool, so value() hands back whatever is stored and a
        // wrong type merely compares unequal to true. With a plain false it would throw on such an
        // entry.
        if (f != faults->end() && f->is_object() && f->value("missing", Json(false)) == true) return true;
    }
    const auto sc = s.find("shortcuts");
    return tool == "shortcuts" && sc != s.end() && sc->is_object() && sc->value("missing", Json(false)) == true;
}

Json& shortcutsSection(Sim::MachineState& state) { return toolsSection(state)["shortcuts"]; }

// A name as the trace shows it: in quotes, with quotes and backslashes escaped.
std::string quoted(const std::string& name) { return Json(name).dump(-1, ' ', false, Json::error_handler_t::replace); }

// Runs a change in a transaction and passes its result on. When the transaction itself does not go
// through, the answer is failed, even if the change had already returned done.
Sim::Control::Result run(const std::function<Sim::Control::Result(Sim::Transaction&)>& change) {
    Sim::Control::Result result = Sim::Control::Result::failed;
    if (!Sim::transact([&](Sim::Transaction& t) { result = change(t); })) return Sim::Control::Result::failed;
    return result;
}

// Changes the first entry with the key in place, so that it keeps its position; appends an unknown
// key; removes the entry when there is no value, or does nothing if there is none. On the default
// battery profile, "sleep" with 0 turns the fifth pair into ["sleep", 0], while a new key becomes
// the eighth. The loop must end after the erase, which invalidates the iterator.
void setProfileValue(Json& profile, const std::string& key, std::optional<long long> value) {
    for (auto it = profile.begin(); it != profile.end(); ++it) {
        if ((*it)[0] == key) {
            if (value) (*it)[1] = *value;
            else profile.erase(it);
            return;
        }
    }
    if (value) profile.push_back(Json::array({key, *value}));
}

// Needs well-formed pairs: get() throws when a key is no string or a value no number.
std::vector<std::pair<std::string, long long>> profileValues(const Json& profile) {
    std::vector<std::pair<std::string, long long>> out;
    for (const auto& e : profile) out.emplace_back(e[0].get<std::string>(), e[1].get<long long>());
    return out;
}

// The default battery profile reads "lidwake 1, lowpowermode 0, standby 1" and so on. Anything
// that is not a pair is left out.
std::string profileLine(const Json& profile) {
    std::string text;
    if (!profile.is_array()) return text;
    for (const auto& e : profile) {
        if (!e.is_array() || e.size() != 2) continue;
        text += (text.empty() ? "" : ", ") + e[0].get<std::string>() + " " + std::to_string(e[1].get<long long>());
    }
    return text;
}

std::string faultLine(const std::string& tool, const Json& f) {
    // A tool that is not there does nothing else, and no run counts down.
    if (f.value("missing", Json(false)) == true) return "tool fault " + tool + ": not installed";
    // The parts are joined by commas and followed by the run count. A fault on pmset with hang,
    // ignoreTerminate and times 2 reads "tool fault pmset: hangs, ignoring termination, next 2
    // run(s)".
    std::vector<std::string> parts;
    if (f.value("hang", false)) parts.push_back(f.value("ignoreTerminate", false) ? "hangs, ignoring termination" : "hangs");
    if (f.contains("exit")) parts.push_back("exits " + std::to_string(f["exit"].get<int>()));
    if (f.contains("stdout")) parts.push_back("prints other text");
    if (!f.value("stderr", std::string()).empty()) parts.push_back("writes to standard error");
    if (f.value("skipChange", false)) parts.push_back("changes nothing");
    std::string text = "tool fault " + tool + ": ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    const int times = f.value("times", -1);
    text += times < 0 ? ", every run" : ", next " + std::to_string(times) + " run(s)";
    return text;
}

}  // namespace

// The profile's first low-power entry, under either key.
bool lowPowerModeOfProfile(const Json& profile) {
    // Under "lowpowermode" the values 0 and 1 count, under "powermode" 0 to 2, and in both only 1
    // means on. An entry that is malformed or out of range is passed over and the search goes on:
    // lowpowermode 5 followed by powermode 1 gives true, but lowpowermode 0 followed by powermode
    // 1 gives false, because the first entry that counts decides.
    if (!profile.is_array()) return false;
    for (const auto& e : profile) {
        if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_number_integer()) continue;
        const std::string key = e[0].get<std::string>();
        const long long value = e[1].get<long long>();
        if (key == "lowpowermode" && (value == 0 || value == 1)) return value == 1;
        if (key == "powermode" && value >= 0 && value <= 2) return value == 1;
    }
    return false;
}

namespace {

// Describes the section as stored, without filling in defaults, so each key is tested before it is
// read and a line is left out when its key is absent.
std::vector<std::string> describeSection(const Json& s) {
    std::vector<std::string> lines;
    if (!s.is_object()) return lines;
    if (s.contains("battery")) lines.push_back("pmset battery: " + profileLine(s["battery"]));
    if (s.contains("ac")) lines.push_back("pmset ac: " + profileLine(s["ac"]));
    const auto onOff = [&](const char* profile) { return s.contains(profile) && lowPowerModeOfProfile(s[profile]) ? "on" : "off"; };
    lines.push_back(std::string("Low Power Mode: ") + onOff("battery") + " on battery, " + onOff("ac") + " on AC");
    if (s.contains("nvram") && s["nvram"].is_object()) {
        std::string vars;
        for (const auto& [k, v] : s["nvram"].items()) vars += (vars.empty() ? "" : ", ") + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
        lines.push_back("nvram: " + (vars.empty() ? std::string("no variables") : vars));
    }
    lines.push_back(std::string("Time Machine: ") + (s.value("timeMachineRunning", false) ? "backing up" : "idle"));
    if (s.contains("touchIDUnlock")) lines.push_back(std::string("Touch ID unlock: ") + (s.value("touchIDUnlock", true) ? "on" : "off"));
    if (s.contains("events") && s["events"].is_array()) {
        for (const auto& e : s["events"])
            if (Sim::isScheduledPowerEvent(e))
                lines.push_back("scheduled " + e.value("type", "") + " at " + std::to_string(e.value("time", 0LL)) + " by '" + e.value("by", "") + "'");
    }
    if (s.contains("faults") && s["faults"].is_object()) {
        for (const auto& [tool, f] : s["faults"].items()) lines.push_back(faultLine(tool, f));
    }
    // The loop above has already told of a fault stored for the shortcuts tool. The older flag is
    // reported only when there is no such entry, so that the tool does not appear twice.
    const bool shortcutsFault = s.contains("faults") && s["faults"].is_object() && s["faults"].contains("shortcuts");
    if (!shortcutsFault && sectionSaysMissing(s, "shortcuts")) lines.push_back(faultLine("shortcuts", {{"missing", true}}));
    if (s.contains("shortcuts") && s["shortcuts"].is_object()) {
        const Json& sc = s["shortcuts"];
        std::string names;
        for (const auto& e : sc.value("library", Json::array())) {
            names += (names.empty() ? "" : ", ") + quoted(e.value("name", ""));
            // A shortcut that hangs never gets to its exit status, so the status is shown only for
            // one that ends.
            if (e.value("hangs", false)) names += " (hangs)";
            else if (e.value("exit", 0) != 0) names += " (exits " + std::to_string(e.value("exit", 0)) + ")";
        }
        lines.push_back("shortcuts: " + (names.empty() ? std::string("none") : names));
        std::string list = sc.value("listHangs", false) ? "list hangs"
                           : sc.contains("listExit") ? "list exits " + std::to_string(sc["listExit"].get<int>()) : "";
        if (!list.empty()) lines.push_back("shortcuts tool: " + list);
        const Json runs = sc.value("runs", Json::array());
        if (!runs.empty()) {
            std::string text;
            for (const auto& r : runs) text += (text.empty() ? "" : ", ") + quoted(r.value("name", ""));
            lines.push_back("shortcut runs: " + text);
        }
    }
    return lines;
}

// Registers the section in its constructor, so that one static object means one registration. Only
// the describing callback is given; the other two stay null.
struct Registration {
    Registration() { Sim::registerSection(sectionName, {nullptr, nullptr, describeSection}); }
};

// Read without a transaction: a lookup changes nothing on the machine.
bool toolMissing(const std::string& tool) {
    // When no state can be read, the tool counts as installed and executable() goes on to look at
    // the files.
    const auto state = Sim::snapshot();
    if (!state) return false;
    const auto section = state->sections.find(sectionName);
    if (section == state->sections.end() || !section->second.is_object()) return false;
    return sectionSaysMissing(section->second, tool);
}

}  // namespace

// The static local is built on the first call, once even when threads race, so this can be called
// any number of times.
void registerWithSimulatedMac() { static Registration registration; }

std::optional<std::string> toolName(std::string_view logicalPath) {
    auto it = logicalPaths().find(logicalPath);
    if (it == logicalPaths().end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> toolPath(std::string_view name) {
    for (const auto& [path, tool] : logicalPaths())
        if (tool == name) return path;
    return std::nullopt;
}

std::filesystem::path builtToolsDirectory() {
    // A variable that is set but empty counts as not set.
    if (const char* dir = std::getenv("QUILLMOOR_TOOLS_DIR"); dir && *dir) return dir;
    return QUILLMOOR_TOOLS_DIR;
}

// Gives the path a tool can be started at, installing it on first use as a symlink to the built
// binary. The link is returned and not its target, because the started process works out its
// simulated Mac from the path it was started by. The answer is nullopt for an unknown path, a tool
// marked missing, or one that was not built.
std::optional<std::filesystem::path> executable(std::string_view logicalPath) {
    auto name = toolName(logicalPath);
    if (!name) return std::nullopt;
    const auto physical = FileManager::systemPath(logicalPath);
    std::error_code ec;
    // Asked before looking for the file, since a link from an earlier call may still stand. Only a
    // symlink is removed; a real file at the path stays. Once the fault is cleared, the next call
    // makes the link again.
    if (toolMissing(*name)) {
        // Not installed: nothing stands at its path.
        if (std::filesystem::is_symlink(physical, ec)) std::filesystem::remove(physical, ec);
        return std::nullopt;
    }
    // exists() follows links, so is_symlink() is asked too, to count a link whatever its target.
    if (std::filesystem::is_symlink(physical, ec) || std::filesystem::exists(physical, ec)) return physical;
    const auto built = builtToolsDirectory() / *name;
    if (!std::filesystem::exists(built, ec)) return std::nullopt;
    std::filesystem::create_directories(physical.parent_path(), ec);
    std::filesystem::create_symlink(built, physical, ec);
    // Another process may make the link between the check and the creation. create_symlink() then
    // reports an error although the link stands, so the call fails only when there is no link
    // either.
    if (ec && !std::filesystem::is_symlink(physical)) return std::nullopt;
    return physical;
}

Sim::Control::Result setFault(const std::string& tool, const Fault& fault) {
    // A positive count is used up run by run in toolMain(), and a negative one lasts until the
    // fault is cleared or replaced. Zero would be a fault for no run at all.
    if (fault.times == 0) return Sim::Control::Result::invalid;
    return run([&](Sim::Transaction& t) {
        Json f = {{"hang", fault.hang}, {"ignoreTerminate", fault.ignoreTerminate}, {"stderr", fault.stderrText}, {"skipChange", fault.skipChange}, {"times", fault.times}};
        if (fault.missing) f["missing"] = true;
        // "exit" is stored only when given, because its mere presence is what toolMain() and
        // faultLine() test. An exit status of 0 is therefore still a forced exit, and the run
        // changes nothing.
        if (fault.exitStatus) f["exit"] = *fault.exitStatus;
        if (fault.stdoutText) {
            // The state is JSON text: bytes that are no UTF-8 are kept as numbers.
            const QByteArray raw(fault.stdoutText->data(), static_cast<qsizetype>(fault.stdoutText->size()));
            // Decoding replaces invalid bytes, so text that does not survive the round trip is not
            // UTF-8. A lone byte 0xFF comes back as the three bytes of U+FFFD and is stored as
            // [255]. The loop reads unsigned char, as a signed one could give -1 there.
            if (QString::fromUtf8(raw).toUtf8() == raw) {
                f["stdout"] = *fault.stdoutText;
            } else {
                Json bytes = Json::array();
                for (unsigned char c : *fault.stdoutText) bytes.push_back(static_cast<int>(c));
                // The key stays present so that faultLine() still reports other text; toolMain()
                // lets the bytes take its place.
                f["stdout"] = "";
                f["stdoutBytes"] = bytes;
            }
        }
        // Replaces any earlier fault of the tool as a whole, including what was left of its run
        // count.
        toolsSection(t.state)["faults"][tool] = f;
        t.traceSim("tool fault", tool);
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result clearFault(const std::string& tool) {
    return run([&](Sim::Transaction& t) {
        // erase() returns how many keys it removed, so a tool without a fault gives unchanged.
        return toolsSection(t.state)["faults"].erase(tool) ? Sim::Control::Result::done : Sim::Control::Result::unchanged;
    });
}

// Uses a transaction although it only reads, because toolsSection() may have to fill in defaults.
// When the transaction fails, the caller gets a Settings with its initial values and no sign of
// the failure.
Settings settings() {
    Settings out;
    Sim::transact([&](Sim::Transaction& t) {
        Json& s = toolsSection(t.state);
        out.battery = profileValues(s["battery"]);
        out.ac = profileValues(s["ac"]);
        for (auto& [k, v] : s["nvram"].items()) out.nvram.emplace_back(k, v.get<std::string>());
        out.touchIDUnlock = s["touchIDUnlock"].get<bool>();
    });
    return out;
}

bool lowPowerModeIn(const Sim::MachineState& state) {
    const Json* section = state.findSection(sectionName);
    if (!section || !section->is_object()) return false;
    // Only the profile in force counts: "battery" when the adapter state is battery, "ac" in every
    // other state.
    const auto profile = section->find(state.adapter == Sim::AdapterState::battery ? "battery" : "ac");
    return profile != section->end() && lowPowerModeOfProfile(*profile);
}

namespace {
// Runs a change of the power profiles and tells of a Low Power Mode it turned.
Sim::Control::Result changeProfiles(const std::function<Sim::Control::Result(Sim::Transaction&)>& change) {
    return run([&](Sim::Transaction& t) {
        // Compared within one transaction, so the event goes out only when the mode in force
        // really turned. On battery, a change to the "ac" profile alone posts nothing.
        const bool before = lowPowerModeIn(t.state);
        const auto result = change(t);
        if (lowPowerModeIn(t.state) != before) t.post(powerStateEventKind);
        return result;
    });
}
}  // namespace

Sim::Control::Result setPmset(bool battery, const std::string& key, std::optional<long long> value) {
    // Removing a key can turn the mode as well: dropping a lone lowpowermode 1 from the profile in
    // force turns it off and posts the event.
    return changeProfiles([&](Sim::Transaction& t) {
        setProfileValue(toolsSection(t.state)[battery ? "battery" : "ac"], key, value);
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result setLowPowerMode(bool on) {
    return changeProfiles([&](Sim::Transaction& t) {
        Json& s = toolsSection(t.state);
        // Both profiles are written, not just the one in force, but at most one event is posted,
        // since changeProfiles() compares once around the two.
        setProfileValue(s["battery"], "lowpowermode", on ? 1 : 0);
        setProfileValue(s["ac"], "lowpowermode", on ? 1 : 0);
        t.traceSim("low power mode", on ? "on" : "off");
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result setNvram(const std::string& name, std::optional<std::string> value) {
    return run([&](Sim::Transaction& t) {
        Json& vars = toolsSection(t.state)["nvram"];
        // No value removes the variable. The result is done even when there was none to remove.
        if (value) vars[name] = *value;
        else vars.erase(name);
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result setBackupRunning(bool running) {
    return run([&](Sim::Transaction& t) {
        Json& s = toolsSection(t.state);
        // The key is tested too, because value() also answers false when nothing was ever stored.
        // The first call with false on a new machine thus stores it and returns done; a second
        // returns unchanged.
        if (s.value("timeMachineRunning", false) == running && s.contains("timeMachineRunning")) return Sim::Control::Result::unchanged;
        s["timeMachineRunning"] = running;
        t.traceSim(running ? "backup start" : "backup stop");
        return Sim::Control::Result::done;
    });
}

bool backupRunning() {
    // Stays false when the transaction cannot run, so a failure reads as no backup.
    bool running = false;
    Sim::transact([&](Sim::Transaction& t) { running = toolsSection(t.state).value("timeMachineRunning", false); });
    return running;
}

Sim::Control::Result setTouchIDUnlock(bool enabled) {
    return run([&](Sim::Transaction& t) {
        toolsSection(t.state)["touchIDUnlock"] = enabled;
        return Sim::Control::Result::done;
    });
}

namespace {

// Compares the name exactly, including case. The pointer goes into the array and holds only until
// the array is next changed.
Json* findShortcut(Json& library, const std::string& name) {
    for (auto& e : library)
        if (e.value("name", "") == name) return &e;
    return nullptr;
}

}  // namespace

ShortcutLibrary shortcutLibrary() {
    ShortcutLibrary out;
    Sim::transact([&](Sim::Transaction& t) {
        const Json& sc = shortcutsSection(t.state);
        for (const auto& e : sc["library"]) out.shortcuts.push_back({e.value("name", ""), e.value("hangs", false), e.value("exit", 0)});
        out.listHangs = sc.value("listHangs", false);
        if (sc.contains("listExit")) out.listExitStatus = sc["listExit"].get<int>();
        // toolsSection() has already moved the older flag into the faults, so this second call
        // changes nothing and sc stays valid.
        out.toolMissing = sectionSaysMissing(toolsSection(t.state), "shortcuts");
        for (const auto& r : sc["runs"]) out.runs.push_back({r.value("name", ""), r.value("pid", 0)});
    });
    return out;
}

Sim::Control::Result addShortcut(const Shortcut& shortcut) {
    if (shortcut.name.empty()) return Sim::Control::Result::invalid;
    return run([&](Sim::Transaction& t) {
        Json& library = shortcutsSection(t.state)["library"];
        Json entry = {{"name", shortcut.name}, {"hangs", shortcut.hangs}, {"exit", shortcut.exitStatus}};
        // A known name is overwritten where it stands, which keeps names unique and the order of
        // "shortcuts list" unchanged.
        if (Json* e = findShortcut(library, shortcut.name)) *e = entry;
        else library.push_back(entry);
        t.traceSim("shortcuts add", quoted(shortcut.name));
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result removeShortcut(const std::string& name) {
    return run([&](Sim::Transaction& t) {
        Json& library = shortcutsSection(t.state)["library"];
        for (auto it = library.begin(); it != library.end(); ++it) {
            if (it->value("name", "") != name) continue;
            // Returns straight after the erase, as the iterator is no longer valid. A name that
            // matches nothing falls through to invalid.
            library.erase(it);
            t.traceSim("shortcuts remove", quoted(name));
            return Sim::Control::Result::done;
        }
        return Sim::Control::Result::invalid;
    });
}

Sim::Control::Result setShortcutBehaviour(const std::string& name, bool hangs, int exitStatus) {
    return run([&](Sim::Transaction& t) {
        Json* e = findShortcut(shortcutsSection(t.state)["library"], name);
        if (!e) return Sim::Control::Result::invalid;
        (*e)["hangs"] = hangs;
        (*e)["exit"] = exitStatus;
        // The exit status is stored even for a shortcut that hangs, but the trace leaves it out,
        // since such a run never returns it.
        t.traceSim("shortcuts behaviour", quoted(name) + (hangs ? " hangs" : " exits " + std::to_string(exitStatus)));
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result setShortcutsListBehaviour(bool hangs, std::optional<int> exitStatus) {
    return run([&](Sim::Transaction& t) {
        Json& sc = shortcutsSection(t.state);
        // If both are set, the hang wins, because shortcuts() tests it first. Without a status
        // "listExit" is removed, so the list command goes back to printing the names.
        sc["listHangs"] = hangs;
        if (exitStatus) sc["listExit"] = *exitStatus;
        else sc.erase("listExit");
        return Sim::Control::Result::done;
    });
}

Sim::Control::Result clearShortcutRuns() {
    return run([&](Sim::Transaction& t) {
        shortcutsSection(t.state)["runs"] = Json::array();
        return Sim::Control::Result::done;
    });
}

// ---------------------------------------------------------------- the tools

namespace {

// What a tool body leaves for toolMain(). Text is collected instead of written, so that a fault
// can still replace it and nothing is printed while the transaction is open.
struct Output {
    std::string out;
    std::string err;
    int status = 0;
    bool hang = false;  // after printing, until killed
};

// The whole text must be one decimal number: "10" passes, "10x" and an empty argument do not.
// strtoll() also takes leading blanks and a sign, and holds a number that is too large at the
// limit of long long, which still passes.
bool isInteger(const std::string& s, long long& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(s.c_str(), &end, 10);
    return end && *end == '\0';
}

// With change false the arguments are checked and the text is made as usual, but the settings stay
// as they are. nvram(), bioutil() and shortcuts() treat the flag the same way.
Output pmset(Sim::Transaction& t, const std::vector<std::string>& a, bool change) {
    Json& s = toolsSection(t.state);
    Output o;
    auto listProfile = [&](const char* header, const Json& profile) {
        o.out += header;
        o.out += "\n";
        for (const auto& e : profile) {
            char line[128];
            // Pads the key to 20 columns and keeps within the buffer by cutting a longer line.
            std::snprintf(line, sizeof line, " %-20s %lld\n", e[0].get<std::string>().c_str(), e[1].get<long long>());
            o.out += line;
        }
    };
    if (a.size() == 2 && a[0] == "-g" && a[1] == "custom") {
        listProfile("Battery Power:", s["battery"]);
        listProfile("AC Power:", s["ac"]);
        return o;
    }
    if (a.size() == 2 && a[0] == "-g" && a[1] == "sched") {
        // With no events the tool prints nothing, not even the heading, and still exits with 0.
        if (s["events"].empty()) return o;
        o.out = "Scheduled power events:\n";
        // Counts only the entries that are printed, so the numbers have no gaps.
        int i = 0;
        for (const auto& e : s["events"]) {
            if (!Sim::isScheduledPowerEvent(e)) continue;
            o.out += " [" + std::to_string(i++) + "]  " + e["type"].get<std::string>() + " at " +
                     std::to_string(e["time"].get<long long>()) + " by '" + e["by"].get<std::string>() + "'\n";
        }
        return o;
    }
    if (a.size() == 3 && (a[0] == "-b" || a[0] == "-c" || a[0] == "-a")) {
        long long value = 0;
        // Checked before the change flag, so a bad value fails even in a run that would change
        // nothing.
        if (!isInteger(a[2], value)) {
            o.err = "Error: bad value '" + a[2] + "'\n";
            o.status = 1;
            return o;
        }
        if (change) {
            // The same comparison as in changeProfiles(), made here because toolMain() has already
            // opened the transaction this runs in.
            const bool lowPowerBefore = lowPowerModeIn(t.state);
            // The two tests together cover the three options: -b passes only the first, -c only
            // the second, and -a both.
            if (a[0] != "-c") setProfileValue(s["battery"], a[1], value);
            if (a[0] != "-b") setProfileValue(s["ac"], a[1], value);
            t.traceCall("pmset", a[0] + " " + a[1] + " " + a[2], "0");
            if (lowPowerModeIn(t.state) != lowPowerBefore) t.post(powerStateEventKind);
        }
        return o;
    }
    if (a.size() == 1 && a[0] == "displaysleepnow") {
        if (change) {
            t.state.displaysAsleep = true;
            t.traceCall("pmset", "displaysleepnow", "0");
        }
        return o;
    }
    if (a.size() == 1 && a[0] == "sleepnow") {
        // The tool is a process of its own: the Mac records it as the requester.
        if (change) t.sleep("Software Sleep", t.caller().process.pid);
        o.out = "Sleeping now...\n";
        return o;
    }
    o.err = "Usage: pmset <options>\n";
    o.status = 1;
    return o;
}

Output nvram(Sim::Transaction& t, const std::vector<std::string>& a, bool change) {
    Json& vars = toolsSection(t.state)["nvram"];
    Output o;
    // Comes before the general one-argument form below, which would take "-p" for the name of a
    // variable.
    if (a.size() == 1 && a[0] == "-p") {
        for (auto& [k, v] : vars.items()) o.out += k + "\t" + v.get<std::string>() + "\n";
        return o;
    }
    if (a.size() == 2 && a[0] == "-d") {
        if (change) {
            vars.erase(a[1]);
            t.traceCall("nvram", "-d " + a[1], "0");
        }
        return o;
    }
    if (a.size() == 1) {
        // Split at the first '=', so the value may hold more of them: "x=a=b" stores "a=b" under
        // "x". With nothing after the '=', the variable is stored as an empty string and not
        // removed.
        const auto eq = a[0].find('=');
        if (eq == std::string::npos) {
            // Tested first because indexing a missing name would add a null entry to the stored
            // variables, and reading that as a string would throw.
            if (!vars.contains(a[0])) {
                o.err = "nvram: Error getting variable - '" + a[0] + "': (iokit/common) data was not found\n";
                o.status = 1;
                return o;
            }
            o.out = a[0] + "\t" + vars[a[0]].get<std::string>() + "\n";
            return o;
        }
        if (change) {
            vars[a[0].substr(0, eq)] = a[0].substr(eq + 1);
            t.traceCall("nvram", a[0], "0");
        }
        return o;
    }
    o.err = "usage: nvram [-x] [-p] [-f filename] [-d name] [-c] name[=value] ...\n";
    o.status = 1;
    return o;
}

// The backup session in the old-style property-list text the tool prints.
Output tmutil(Sim::Transaction& t, const std::vector<std::string>& a) {
    Json& s = toolsSection(t.state);
    Output o;
    if (a != std::vector<std::string>{"status"}) {
        o.err = "Usage: tmutil status\n";
        o.status = 64;
        return o;
    }
    // Asked only after the arguments have passed, so a wrong call gets the usage text even while a
    // failure is set up.
    if (auto code = t.takeFailure("tmutil.status")) {
        o.err = "tmutil: status could not be read\n";
        o.status = *code;
        return o;
    }
    if (s.value("timeMachineRunning", false)) {
        // Phase and percentage are fixed text; only the running flag is state, so a backup shows
        // no progress.
        o.out = "Backup session status:\n{\n    BackupPhase = Copying;\n    ClientID = \"com.apple.backupd\";\n"
                "    DestinationID = \"5A6B7C8D-0000-4000-8000-000000000001\";\n    Percent = \"0.25\";\n"
                "    Running = 1;\n    Stopping = 0;\n}\n";
    } else {
        o.out = "Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n    Running = 0;\n}\n";
    }
    return o;
}

Output bioutil(Sim::Transaction& t, const std::vector<std::string>& a, bool change) {
    Json& s = toolsSection(t.state);
    Output o;
    if (a == std::vector<std::string>{"-r", "-s"}) {
        // One stored setting answers both lines about unlocking. The ApplePay lines are constant.
        const char* v = s["touchIDUnlock"].get<bool>() ? "1" : "0";
        o.out = std::string("System biometric configuration:\n\tBiometrics for unlock: ") + v +
                "\n\tBiometrics for ApplePay: 1\n\tEffective biometrics for unlock: " + v +
                "\n\tEffective biometrics for ApplePay: 1\n";
        return o;
    }
    if (a.size() == 4 && a[0] == "-w" && a[1] == "-s" && a[2] == "-u" && (a[3] == "0" || a[3] == "1")) {
        if (change) {
            s["touchIDUnlock"] = a[3] == "1";
            t.traceCall("bioutil", "-w -s -u " + a[3], "0");
        }
        return o;
    }
    o.err = "Usage: bioutil [-r|-w] [-s] [-u 0|1]\n";
    o.status = 64;
    return o;
}

Output netstat(Sim::Transaction& t, const std::vector<std::string>& a) {
    Output o;
    // Only these arguments in this order are known; the same options written another way get the
    // usage text.
    if (a == std::vector<std::string>{"-an", "-p", "tcp"}) {
        o.out = RemoteSessionsSim::netstatText(t.state);
        return o;
    }
    o.err = "usage: netstat [-an] [-p protocol]\n";
    o.status = 64;
    return o;
}

Output shortcuts(Sim::Transaction& t, const std::vector<std::string>& a, bool change) {
    Json& sc = shortcutsSection(t.state);
    Output o;
    if (a.size() == 1 && a[0] == "list") {
        // Both list faults return before a name is printed. The hang goes first, so a stored
        // "listExit" has no effect beside it.
        if (sc.value("listHangs", false)) {
            o.hang = true;
            return o;
        }
        if (sc.contains("listExit")) {
            o.err = "Error: The shortcuts could not be listed.\n";
            o.status = sc["listExit"].get<int>();
            return o;
        }
        for (const auto& e : sc["library"]) o.out += e.value("name", "") + "\n";
        return o;
    }
    // The name is exactly one argument: a name split on its way here would arrive as several.
    if (a.size() == 2 && a[0] == "run") {
        const Json* e = findShortcut(sc["library"], a[1]);
        // An unknown name is traced but not added to the runs.
        if (!e) {
            o.err = "Error: Couldn\u2019t find a shortcut named " + quoted(a[1]) + ".\n";
            o.status = 1;
            t.traceCall("shortcuts run", quoted(a[1]), "no such shortcut");
            return o;
        }
        if (change) {
            Json& runs = sc["runs"];
            // The pid is that of this tool process, so a run that hangs can be found from the
            // recorded list. The list keeps the latest 20 runs: the 21st pushes out the first.
            runs.push_back({{"name", a[1]}, {"pid", static_cast<int>(::getpid())}});
            while (runs.size() > 20) runs.erase(runs.begin());
        }
        // e points into the library, which adding to the runs has not touched, so it can still be
        // read here.
        o.hang = e->value("hangs", false);
        o.status = e->value("exit", 0);
        // Traced whatever the change flag says, unlike the calls of the other tools.
        t.traceCall("shortcuts run", quoted(a[1]), o.hang ? "running until killed" : std::to_string(o.status));
        return o;
    }
    o.err = "Usage: shortcuts <subcommand>\n  list\n  run <shortcut-name>\n";
    o.status = 64;
    return o;
}

// write() may take only part of the text, so it goes on from where the last call stopped. On an
// error the rest is dropped.
void writeText(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// The simulated Mac a tool belongs to, from the path it was started at
// (<simulated Mac>/root/<logical path>).
void adoptSimulatedMac(std::string_view tool) {
    // This is the path given to execve(), with symlinks left unresolved, so it still names the
    // link inside the simulated Mac and not the built binary behind it.
    const char* execfn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (!execfn) return;
    for (const auto& [logical, name] : logicalPaths()) {
        if (name != tool) continue;
        const std::string suffix = "/root" + logical;
        const std::string path = execfn;
        // For a logical path /a/tool, a start from /tmp/mac/root/a/tool gives /tmp/mac. Something
        // must stand before the suffix; on any other path the environment stays as it was.
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            ::setenv("QUILLMOOR_SIM_DIR", path.substr(0, path.size() - suffix.size()).c_str(), 1);
    }
}

}  // namespace

int launchctlMain(const std::vector<std::string>& arguments);
int launchdMain();
int openMain(const std::vector<std::string>& arguments);
int openURLMain(const std::vector<std::string>& arguments);

int toolMain(std::string_view tool, int argc, char** argv) {
    // Done before the first transaction, so that it already works on the simulated Mac the path
    // names.
    adoptSimulatedMac(tool);
    // launchd is no tool a program runs: it runs the keep-alive jobs.
    if (tool == "launchd") return launchdMain();
    // Leaves out the program name; argc must be at least 1.
    std::vector<std::string> a(argv + 1, argv + argc);

    // A copy that outlives the transaction, since the stored entry may be erased there. It stays
    // null when the tool has no fault, hence the is_object() tests.
    Json fault;
    Output o;
    bool handled = false;
    const bool ok = Sim::transact([&](Sim::Transaction& t) {
        Json& faults = toolsSection(t.state)["faults"];
        if (faults.contains(tool)) {
            fault = faults[std::string(tool)];
            // Counted down after the copy was taken, so the last run still has its fault: times 2
            // becomes 1, and the next run removes the entry. A negative count is left alone. A run
            // with wrong arguments counts as well.
            const int times = fault.value("times", -1);
            if (times == 1) faults.erase(std::string(tool));
            else if (times > 1) faults[std::string(tool)]["times"] = times - 1;
        }
        // A run that hangs or is given an exit status changes nothing, just as with skipChange,
        // even if that status is 0. Replaced output or added error text alone lets the change
        // happen.
        const bool change = !(fault.is_object() && (fault.value("skipChange", false) || fault.value("hang", false) ||
                                                    fault.contains("exit")));
        if (tool == "pmset") o = pmset(t, a, change), handled = true;
        else if (tool == "nvram") o = nvram(t, a, change), handled = true;
        else if (tool == "bioutil") o = bioutil(t, a, change), handled = true;
        else if (tool == "netstat") o = netstat(t, a), handled = true;
        else if (tool == "tmutil") o = tmutil(t, a), handled = true;
        else if (tool == "shortcuts") o = shortcuts(t, a, change), handled = true;
    });
    if (!ok) {
        writeText(2, std::string(tool) + ": the simulated Mac cannot be reached\n");
        return 71;
    }
    // Laid over what the tool really produced: standard output is replaced, error text is added
    // after the tool's own, and the status is overridden.
    if (fault.is_object()) {
        if (fault.contains("stdout")) o.out = fault["stdout"].get<std::string>();
        if (fault.contains("stdoutBytes")) {
            o.out.clear();
            for (const auto& b : fault["stdoutBytes"]) o.out.push_back(static_cast<char>(b.get<int>()));
        }
        o.err += fault.value("stderr", std::string());
        if (fault.contains("exit")) o.status = fault["exit"].get<int>();
    }
    if (!handled) {
        // launchctl and open act on the machine themselves.
        if (fault.is_object() && fault.value("hang", false)) {
            // pause() returns after a signal that was handled, so it is called again and again.
            // These two tools hang without printing; the others print first.
            for (;;) ::pause();
        }
        // A given exit status takes the place of the real run, so neither launchctlMain() nor
        // openMain() is entered.
        if (fault.is_object() && fault.contains("exit")) {
            writeText(1, o.out);
            writeText(2, o.err);
            return o.status;
        }
        if (tool == "launchctl") return launchctlMain(a);
        // A single argument with a URL scheme is opened as a URL; anything else, including several
        // arguments, goes to openMain().
        if (tool == "open") return a.size() == 1 && LaunchServices::urlScheme(a[0]) ? openURLMain(a) : openMain(a);
        return 64;
    }
    // Written before any hang, so a reader has the text while the process is still alive.
    writeText(1, o.out);
    writeText(2, o.err);
    if (o.hang || (fault.is_object() && fault.value("hang", false))) {
        // From here SIGTERM no longer ends the process, while SIGKILL still does. A shortcut that
        // hangs without a fault of the tool keeps the default and ends on SIGTERM.
        if (fault.is_object() && fault.value("ignoreTerminate", false)) ::signal(SIGTERM, SIG_IGN);
        for (;;) ::pause();
    }
    return o.status;
}

}  // namespace Tools

namespace IOKit {

int IOPMSchedulePowerEvent(double unixSeconds, const std::string& scheduledBy, const std::string& type) {
    // Starts as the error, so this is what the caller gets when the transaction never runs.
    int result = static_cast<int>(0xe00002bcu);  // kIOReturnError
    Sim::transact([&](Sim::Transaction& t) {
        if (auto code = t.takeFailure("pm.schedule")) {
            result = *code;
            return;
        }
        auto& events = Tools::toolsSection(t.state)["events"];
        // The time is cut to whole seconds: 1700000000.9 is kept as 1700000000. Cancelling cuts it
        // the same way, so the value used to schedule also finds the event. Equal events are not
        // merged; each call adds one.
        events.push_back({{"time", static_cast<long long>(unixSeconds)}, {"by", scheduledBy}, {"type", type}});
        t.traceCall("IOPMSchedulePowerEvent", type + " at " + std::to_string(static_cast<long long>(unixSeconds)) + " by " + scheduledBy, "0");
        result = 0;
    });
    return result;
}

int IOPMCancelScheduledPowerEvent(double unixSeconds, const std::string& scheduledBy, const std::string& type) {
    int result = static_cast<int>(0xe00002bcu);
    Sim::transact([&](Sim::Transaction& t) {
        auto& events = Tools::toolsSection(t.state)["events"];
        for (auto it = events.begin(); it != events.end(); ++it) {
            // The first test vouches for the fields read after it. Time, owner and type must all
            // match, and only the first match is removed, so an event scheduled twice has to be
            // cancelled twice.
            if (Sim::isScheduledPowerEvent(*it) && (*it)["time"] == static_cast<long long>(unixSeconds) && (*it)["by"] == scheduledBy && (*it)["type"] == type) {
                events.erase(it);
                t.traceCall("IOPMCancelScheduledPowerEvent", type + " by " + scheduledBy, "0");
                result = 0;
                return;
            }
        }
        // Reached only when no event matched, which tells that case from the general error kept
        // when the transaction fails.
        result = static_cast<int>(0xe00002f0u);  // kIOReturnNotFound
    });
    return result;
}

std::optional<std::vector<ScheduledPowerEvent>> IOPMCopyScheduledPowerEvents() {
    std::optional<std::vector<ScheduledPowerEvent>> out;
    Sim::transact([&](Sim::Transaction& t) {
        // Set as soon as the state is at hand, so an empty list means no events, while nullopt
        // means the transaction did not run.
        out.emplace();
        for (const auto& e : Tools::toolsSection(t.state)["events"])
            if (Sim::isScheduledPowerEvent(e))
                out->push_back({static_cast<double>(e["time"].get<long long>()), e["by"].get<std::string>(), e["type"].get<std::string>()});
    });
    return out;
}

}  // namespace IOKit
