/*
 * Keeps the simulated System Settings application as one JSON section of the machine state,
 * holding the pane and anchor, the window with its owner's pid, the Accessibility list, the last
 * drop and the viewer. Queries read a snapshot, while changes run inside a transaction. Opening a
 * pane takes two transactions with the launch or activation between them, and may then start the
 * viewer process. The section outlives a run of the application, so its pane and window count only
 * while the stored pid equals the running one.
 */
#include "Platform/SystemSettings/SystemSettings.h"

#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Sim/Process.h"
#include "Platform/Workspace/RunningApplications.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace SystemSettings {
namespace {

using Json = Sim::Json;
using Sim::Control::Result;
using Sim::Control::run;
constexpr const char* sectionName = "systemSettings";

// Access for writers. They index "accessibility" straight afterwards and loop over it or append to
// it, relying on arrayAt for the array.
Json& section(Sim::MachineState& state) {
    Json& s = state.objectSection(sectionName);
    Sim::arrayAt(s, "accessibility");
    return s;
}

// Access for readers, which must not create anything: null when the section is absent or is not an
// object.
const Json* sectionIn(const Sim::MachineState& state) {
    const Json* s = state.findSection(sectionName);
    return s && s->is_object() ? s : nullptr;
}

// Reads the list of running applications kept in the "applications" section. An entry without a
// pid gives 0, which still counts as running; only a missing entry gives none.
std::optional<int32_t> runningPid(const Sim::MachineState& state) {
    const Json* running = state.listIn("applications", "running");
    if (!running) return std::nullopt;
    for (const auto& a : *running)
        if (a.contains("bundleIdentifier") && a["bundleIdentifier"] == bundleIdentifier) return a.value("pid", 0);
    return std::nullopt;
}

// 0 stands for no active application, so the comparison in shown() needs no separate case for it.
int32_t activePid(const Sim::MachineState& state) {
    const Json* apps = state.findSection("applications");
    return apps && apps->is_object() ? apps->value("active", 0) : 0;
}

// Absent keys become empty text or a switch that is off, so an incomplete entry grants nothing.
ListedApplication listed(const Json& j) {
    return {j.value("bundleIdentifier", ""), j.value("name", ""), j.value("path", ""), j.value("enabled", false)};
}

// The keys must stay the same as those read by listed(), matches() and the section's text report.
Json toJson(const ListedApplication& a) {
    return {{"bundleIdentifier", a.bundleIdentifier}, {"name", a.name}, {"path", a.path}, {"enabled", a.enabled}};
}

// The anchor matters only on the security pane, where an unknown one falls back to the pane's
// general title. Any other unknown pane is titled with its own identifier.
std::string paneTitle(const std::string& pane, const std::string& anchor) {
    if (pane == securityPane) {
        if (anchor == "Privacy_Accessibility") return "Accessibility";
        if (anchor == "Privacy_LocationServices") return "Location Services";
        if (anchor == "Privacy_Bluetooth") return "Bluetooth";
        return "Privacy & Security";
    }
    if (pane == loginItemsPane) return "Login Items";
    return pane.empty() ? "General" : pane;
}

// The viewer outlives the caller and is nobody's child: two forks, the
// middle one gone at once.
void startViewer(const std::string& program) {
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        ::setsid();
        // The second fork comes after setsid, so the viewer is in a session of its own without
        // leading it. Once the middle process exits, the viewer is no longer a descendant of the
        // caller.
        const pid_t viewer = ::fork();
        if (viewer == 0) {
            // The program runs by its path, with no shell, no PATH search and no arguments. If
            // execv returns, it has failed, and _exit ends the child without running the exit
            // handlers it inherited from the caller.
            const char* argv[] = {program.c_str(), nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Collects the middle process so that it does not stay behind as a zombie. It exits right
    // after its own fork, so this does not wait for the viewer.
    int status = 0;
    ::waitpid(middle, &status, 0);
}

OpenResult open(const Location& where) {
    bool refused = false;
    std::optional<int32_t> pid;
    // The first transaction only settles whether the open is refused and whether the application
    // runs. A refusal therefore returns before anything is launched, and the stored pane stays as
    // it was.
    Sim::transact([&](Sim::Transaction& tx) {
        refused = tx.takeFailure("systemSettings.open").has_value();
        tx.traceCall("open System Settings", where.pane + (where.anchor.empty() ? "" : "?" + where.anchor),
                     refused ? "nothing shown" : "shown");
        if (!refused) pid = runningPid(tx.state);
    });
    if (refused) return OpenResult::failed;
    if (!pid) {
        pid = Workspace::launch({bundleIdentifier, applicationName, applicationPath, std::nullopt, true});
        if (!pid) return OpenResult::failed;
    } else {
        Workspace::activate(bundleIdentifier);
    }
    std::optional<std::string> viewer;
    const bool ok = Sim::transact([&](Sim::Transaction& tx) {
        Json& s = section(tx.state);
        s["pane"] = where.pane;
        s["anchor"] = where.anchor;
        uint32_t window = s.value("window", 0u);
        // The old window is reused only if it has a number, belongs to the current pid and is
        // still in the window server's list. If the section holds pid 501 and the relaunched
        // application has 640, a new window is added.
        const bool hasWindow = window != 0 && s.value("pid", 0) == *pid && WindowServer::hasWindow(tx, window);
        if (hasWindow) {
            WindowServer::orderFront(tx, window);
        } else {
            WindowServer::Window w;
            w.ownerPID = *pid;
            w.ownerName = applicationName;
            w.name = paneTitle(where.pane, where.anchor);
            w.bounds = defaultBounds;
            // Window and pid are stored together because shown() and the next open() accept the
            // window only with the matching pid.
            s["window"] = WindowServer::addWindow(tx, w);
            s["pid"] = *pid;
        }
        tx.post("systemSettings", {{"pane", where.pane}, {"anchor", where.anchor}});
        if (s.contains("viewer") && s["viewer"].is_string()) {
            const int32_t running = s.value("viewerPid", 0);
            // A viewer whose recorded pid still belongs to a live process is not started twice.
            // Only the path is copied out here; the fork waits until the transaction has ended and
            // succeeded.
            if (running <= 0 || !Sim::processStartTime(running)) viewer = s["viewer"].get<std::string>();
        }
    });
    if (!ok) return OpenResult::failed;
    if (viewer) startViewer(*viewer);
    return OpenResult::opened;
}

// An exact, case-sensitive comparison with either field. Callers stop at the first entry that
// matches, so list order decides when two share a name.
bool matches(const Json& entry, const std::string& application) {
    return entry.value("bundleIdentifier", "") == application || entry.value("name", "") == application;
}

}  // namespace

std::optional<Shown> shown() {
    const auto state = Sim::snapshot();
    if (!state) return std::nullopt;
    const auto pid = runningPid(*state);
    const Json* s = sectionIn(*state);
    // A pid that differs from the running one means the section describes an earlier run, so its
    // pane is not reported.
    if (!pid || !s || s->value("pid", 0) != *pid) return std::nullopt;
    Shown out;
    out.pid = *pid;
    out.window = s->value("window", 0u);
    out.pane = s->value("pane", "");
    out.anchor = s->value("anchor", "");
    out.frontmost = activePid(*state) == *pid;
    bool found = false;
    if (const Json* windows = state->listIn("windowServer", "windows")) {
        for (const auto& w : *windows) {
            if (w.value("number", 0u) != out.window) continue;
            const Json b = w.value("bounds", Json::object());
            out.bounds = {b.value("X", 0.0), b.value("Y", 0.0), b.value("Width", 0.0), b.value("Height", 0.0)};
            found = true;
        }
    }
    // The section may still name a window that the window server no longer lists. That counts as
    // not shown, since there are no bounds to report.
    if (!found) return std::nullopt;
    return out;
}

std::optional<Location> parseURL(const std::string& url) {
    const auto scheme = LaunchServices::urlScheme(url);
    if (!scheme || *scheme != urlScheme) return std::nullopt;
    // The scheme check above has already established that there is a colon to find.
    std::string rest = url.substr(url.find(':') + 1);
    Location where;
    // Only the first question mark splits: "a?b?c" gives pane "a" and anchor "b?c". Without one, q
    // is npos, so the pane takes the whole rest and the anchor stays empty.
    const auto q = rest.find('?');
    where.pane = rest.substr(0, q);
    if (q != std::string::npos) where.anchor = rest.substr(q + 1);
    return where;
}

OpenResult openURL(const std::string& url) {
    const auto where = parseURL(url);
    if (!where) return OpenResult::notASettingsURL;
    return open(*where);
}

OpenResult openLoginItems() { return open({loginItemsPane, ""}); }

Result move(double x, double y, std::optional<double> width, std::optional<double> height) {
    const auto now = shown();
    if (!now) return Result::notFound;
    // An omitted width or height keeps its present value, so giving only x and y moves the window
    // without resizing it. Checking the size is left to setBounds.
    return WindowServer::setBounds(now->window, {x, y, width.value_or(now->bounds.width), height.value_or(now->bounds.height)});
}

Result close() {
    std::optional<uint32_t> window;
    // The window goes and its number and pid are erased in one transaction, before the application
    // is told to quit. Pane and anchor stay in the section, but without the pid shown() ignores
    // them.
    const Result r = run([&](Sim::Transaction& tx) {
        Json& s = section(tx.state);
        if (!runningPid(tx.state)) return Result::notFound;
        window = s.value("window", 0u);
        WindowServer::removeWindow(tx, *window);
        s.erase("window");
        s.erase("pid");
        return Result::done;
    });
    if (r != Result::done) return r;
    return Workspace::quit(bundleIdentifier);
}

Result bringToFront() { return Workspace::activate(bundleIdentifier); }

std::vector<ListedApplication> accessibilityList() {
    std::vector<ListedApplication> out;
    const auto state = Sim::snapshot();
    if (!state) return out;
    if (const Json* list = state->listIn(sectionName, "accessibility"))
        for (const auto& j : *list) out.push_back(listed(j));
    return out;
}

// Works on the state it is given, so code already inside a transaction can ask without taking a
// snapshot. Unlike matches(), it compares identifiers only, so a display name never grants
// anything.
bool accessibilityAllowed(const Sim::MachineState& state, const std::string& id) {
    const Json* list = state.listIn(sectionName, "accessibility");
    if (!list) return false;
    for (const auto& j : *list)
        if (j.value("bundleIdentifier", "") == id) return j.value("enabled", false);
    return false;
}

Result drop(const std::string& bundlePath) {
    // Tidies the text of the path without touching the disk: "/Applications/./Notes.app/" becomes
    // "/Applications/Notes.app/", and the loop below drops the last slash. With that slash left
    // on, stem() would give an empty name. A lone "/" is kept.
    const std::filesystem::path path = std::filesystem::path(bundlePath).lexically_normal();
    std::string clean = path.string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    const auto id = Workspace::bundleIdentifier(clean);
    const std::string name = std::filesystem::path(clean).stem().string();
    return run([&](Sim::Transaction& tx) {
        Json& s = section(tx.state);
        // Each outcome below passes through here, so refused drops are numbered too and a reader
        // can tell a new drop from the one before. The first gets 0 + 1 = 1. An application that
        // was already allowed counts as taken, since only `invalid` does not.
        const auto record = [&](Result r) {
            const uint64_t serial = s.contains("lastDrop") && s["lastDrop"].is_object() ? s["lastDrop"].value("serial", uint64_t(0)) : 0;
            s["lastDrop"] = {{"serial", serial + 1}, {"path", clean}, {"taken", r != Result::invalid}};
            return r;
        };
        // The pid is compared as well, because the pane stored by an earlier run would otherwise
        // still accept drops.
        const bool onPane = runningPid(tx.state) && s.value("pid", 0) == *runningPid(tx.state) &&
                            s.value("pane", "") == securityPane && s.value("anchor", "") == "Privacy_Accessibility";
        if (tx.takeFailure("systemSettings.drop")) {
            tx.traceCall("drop onto Accessibility", clean, "refused");
            return record(Result::invalid);
        }
        if (!onPane || !id) {
            tx.traceCall("drop onto Accessibility", clean, !onPane ? "not on the Accessibility pane" : "not an application");
            return record(Result::invalid);
        }
        Json& list = s["accessibility"];
        for (auto& j : list) {
            // Entries are found by identifier, so dropping a copy from another folder updates the
            // path of the existing row instead of adding a second one.
            if (j.value("bundleIdentifier", "") != *id) continue;
            const bool was = j.value("enabled", false);
            j["enabled"] = true;
            j["path"] = clean;
            tx.traceCall("drop onto Accessibility", clean, was ? "already allowed" : "switched on");
            // Posted only when the switch really changes; a repeated drop changes no grant.
            if (!was) tx.post("accessibility", {{"bundleIdentifier", *id}, {"enabled", true}});
            return record(was ? Result::unchanged : Result::done);
        }
        list.push_back(toJson({*id, name, clean, true}));
        tx.traceCall("drop onto Accessibility", clean, "added " + *id);
        tx.post("accessibility", {{"bundleIdentifier", *id}, {"enabled", true}});
        return record(Result::done);
    });
}

std::optional<DropRecord> lastDrop() {
    const auto state = Sim::snapshot();
    if (!state) return std::nullopt;
    const Json* s = sectionIn(*state);
    // Before the first drop the key is absent, which gives none rather than a record with serial
    // 0.
    if (!s || !s->contains("lastDrop") || !(*s)["lastDrop"].is_object()) return std::nullopt;
    const Json& d = (*s)["lastDrop"];
    return DropRecord{d.value("serial", uint64_t(0)), d.value("path", ""), d.value("taken", false)};
}

Result setAccessibility(const std::string& application, bool enabled) {
    if (application.empty()) return Result::invalid;
    const std::string path = Workspace::urlForApplication(application).value_or("");
    return run([&](Sim::Transaction& tx) {
        Json& list = section(tx.state)["accessibility"];
        for (auto& j : list) {
            if (!matches(j, application)) continue;
            if (j.value("enabled", false) == enabled) return Result::unchanged;
            j["enabled"] = enabled;
            tx.traceSim("accessibility", j.value("name", "") + (enabled ? " on" : " off"));
            tx.post("accessibility", {{"bundleIdentifier", j.value("bundleIdentifier", "")}, {"enabled", enabled}});
            return Result::done;
        }
        // Switching off needs an existing entry, whereas switching on creates one with the given
        // text as its identifier. The name comes from the bundle's file name, or is that same text
        // when no path was found.
        if (!enabled) return Result::notFound;
        const std::string name = path.empty() ? application : std::filesystem::path(path).stem().string();
        list.push_back(toJson({application, name, path, true}));
        tx.traceSim("accessibility", application + " added, on");
        tx.post("accessibility", {{"bundleIdentifier", application}, {"enabled", true}});
        return Result::done;
    });
}

Result removeFromAccessibility(const std::string& application) {
    return run([&](Sim::Transaction& tx) {
        Json& list = section(tx.state)["accessibility"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!matches(*it, application)) continue;
            // The trace and the notification read the entry, so both come before erase, which
            // invalidates the iterator. Returning at once keeps the loop from advancing it.
            // Listeners see a removal as the grant being switched off.
            tx.traceSim("accessibility", it->value("name", "") + " removed");
            tx.post("accessibility", {{"bundleIdentifier", it->value("bundleIdentifier", "")}, {"enabled", false}});
            list.erase(it);
            return Result::done;
        }
        return Result::notFound;
    });
}

Result viewerStarted(int32_t pid) {
    return run([&](Sim::Transaction& tx) {
        // A viewer need not clear this when it exits, because open() checks that the process is
        // still alive.
        section(tx.state)["viewerPid"] = pid;
        return Result::done;
    });
}

Result setViewer(std::optional<std::string> program) {
    return run([&](Sim::Transaction& tx) {
        // Affects later opens only: a viewer that is already running is not stopped, and its
        // recorded pid stays.
        Json& s = section(tx.state);
        if (program) s["viewer"] = *program;
        else s.erase("viewer");
        tx.traceSim("settings viewer", program.value_or("off"));
        return Result::done;
    });
}

void registerWithSimulatedMac() {
    WindowServer::registerWithSimulatedMac();
    // A function-local static is built once, so repeated calls register the section a single time.
    // Its function turns the section into lines of text and checks types itself, because it only
    // reads and cannot create the list through section().
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Json& s) {
        std::vector<std::string> lines;
        if (!s.is_object()) return lines;
        if (s.contains("window"))
            lines.push_back("System Settings: " + paneTitle(s.value("pane", ""), s.value("anchor", "")) +
                            " (window " + std::to_string(s.value("window", 0u)) + ", pid " +
                            std::to_string(s.value("pid", 0)) + ")");
        else
            lines.push_back("System Settings: not open");
        // Entries are joined as "Notes (com.example.notes) on, Mail (com.example.mail) off".
        std::string list;
        if (s.contains("accessibility") && s["accessibility"].is_array())
            for (const auto& j : s["accessibility"])
                list += (list.empty() ? "" : ", ") + j.value("name", "") + " (" +
                        j.value("bundleIdentifier", "") + ") " + (j.value("enabled", false) ? "on" : "off");
        lines.push_back("accessibility list: " + (list.empty() ? std::string("empty") : list));
        if (s.contains("viewer")) lines.push_back("settings viewer: " + s.value("viewer", ""));
        return lines;
    }});
}

}  // namespace SystemSettings
