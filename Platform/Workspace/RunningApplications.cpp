/*
 * Keeps the running and installed applications as two JSON arrays in one section of the simulated
 * machine's state, next to the pid of the active application and the next pid to hand out. Changes
 * go through run, which opens a transaction, edits the arrays, traces the change and posts
 * notifications from inside it. Queries copy the section out with readSection and convert the
 * entries to plain structs, so callers hold no reference into the state. Entries for real
 * processes carry a start time and are dropped by releaseDead once that process is gone; simulated
 * ones stay until they are quit or the machine restarts. Opening an application ends in launch,
 * either with the pid of a spawned process or without one.
 */
#include "Platform/Workspace/RunningApplications.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/FileManager/PropertyListText.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Process.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace Workspace {

namespace {

using Json = Sim::Json;
using Sim::Control::Result;
constexpr const char* sectionName = "applications";
// Simulated applications get pids from here up, clear of the host's usual range.
constexpr int32_t firstSimulatedPid = 4'000'000;

// An absent identifier or path is stored as null, which fromJson reads back as none. The startTime
// and simulated keys are not written here; launch adds one or the other, and releaseDead depends
// on them.
Json toJson(const RunningApplication& a) {
    Json j = Json::object();
    j["bundleIdentifier"] = a.bundleIdentifier ? Json(*a.bundleIdentifier) : Json(nullptr);
    j["pid"] = a.processIdentifier;
    j["name"] = a.localizedName;
    j["path"] = a.bundleURL ? Json(*a.bundleURL) : Json(nullptr);
    j["policy"] = static_cast<int>(a.activationPolicy);
    return j;
}

// Whether an application is active is not stored in its entry: it is worked out by comparing the
// entry's pid with the section's single active pid, so at most one pid can be frontmost.
RunningApplication fromJson(const Json& j, int32_t activePid) {
    RunningApplication a;
    if (j.contains("bundleIdentifier") && j["bundleIdentifier"].is_string()) a.bundleIdentifier = j["bundleIdentifier"].get<std::string>();
    a.processIdentifier = j.value("pid", 0);
    a.localizedName = j.value("name", "");
    if (j.contains("path") && j["path"].is_string()) a.bundleURL = j["path"].get<std::string>();
    a.isActive = a.processIdentifier == activePid;
    const int policy = j.value("policy", 0);
    // A stored number outside 0 to 2 is ignored, which leaves the struct's default of regular
    // rather than casting to a value the enum does not name.
    if (policy >= 0 && policy <= 2) a.activationPolicy = static_cast<ActivationPolicy>(policy);
    return a;
}

// Callers index both arrays straight after this call, so both are requested here, before any entry
// is read or added.
Json& section(Sim::MachineState& state) {
    Json& s = state.objectSection(sectionName);
    Sim::arrayAt(s, "running");
    Sim::arrayAt(s, "installed");
    return s;
}

void postApplication(Sim::Transaction& t, const char* name, const Json& app) {
    Json data = {{"name", name}};
    // The failure is asked for once per notification. A launch that also activates posts two, so
    // each of them asks separately.
    if (!t.takeFailure("workspace.appUserInfo")) data["application"] = app;
    t.post("workspace", data);
}

// Removes the running entry at `index` and tells observers it quit.
void removeRunning(Sim::Transaction& t, Json& s, size_t index) {
    // A copy, because the erase below destroys the entry, while the trace and the notification
    // still need its name and pid.
    Json app = s["running"][index];
    s["running"].erase(s["running"].begin() + static_cast<std::ptrdiff_t>(index));
    app["terminated"] = true;
    // Active 0 means that no application is frontmost; no other running application is promoted in
    // its place.
    if (s.value("active", 0) == app.value("pid", 0)) s["active"] = 0;
    t.traceMachine("application quit", app.value("name", "") + " pid " + std::to_string(app.value("pid", 0)));
    postApplication(t, NSWorkspaceDidTerminateApplicationNotification, app);
}

void releaseDead(Json& s, const std::function<bool(const Sim::ProcessIdentity&)>& alive, Sim::Transaction& t) {
    if (!s.is_object() || !s.contains("running") || !s["running"].is_array()) return;
    // Walks from the back, since removeRunning erases by index: removing entry 2 shifts only
    // entries already visited.
    for (size_t i = s["running"].size(); i-- > 0;) {
        const Json& app = s["running"][i];
        if (app.value("simulated", false)) continue;
        // The start time is checked along with the pid, so a new process that was given a dead
        // application's pid is not taken for it. The reference app must not be used after the
        // removal.
        if (!alive({app.value("pid", 0), app.value("startTime", uint64_t{0})})) removeRunning(t, s, i);
    }
}

std::vector<std::string> describe(const Json& s) {
    std::vector<std::string> lines;
    if (!s.is_object()) return lines;
    const int32_t active = s.value("active", 0);
    if (s.contains("running") && s["running"].is_array()) {
        for (const auto& j : s["running"]) {
            const auto a = fromJson(j, active);
            lines.push_back("app running: " + a.localizedName + " (" + a.bundleIdentifier.value_or("no bundle identifier") +
                            ") pid " + std::to_string(a.processIdentifier) + (a.bundleURL ? " " + *a.bundleURL : "") +
                            (j.value("simulated", false) ? ", simulated" : "") +
                            (a.activationPolicy == ActivationPolicy::accessory    ? ", accessory"
                             : a.activationPolicy == ActivationPolicy::prohibited ? ", no user interface"
                                                                                  : "") +
                            (a.isActive ? ", frontmost" : ""));
        }
    }
    if (s.contains("installed") && s["installed"].is_array())
        for (const auto& j : s["installed"])
            lines.push_back("app installed: " + j.value("name", "") + " (" + j.value("bundleIdentifier", "") + ") " + j.value("path", ""));
    return lines;
}

// Registers the section before the change, so the hooks for dead processes, restart and status are
// in place for the transaction that follows.
Result run(const std::function<Result(Sim::Transaction&)>& change) {
    registerApplicationsWithSimulatedMac();
    return Sim::Control::run(change);
}

// Returns a copy of the section taken inside the transaction, or none when the callback did not
// run. Because it comes from section, callers can index running and installed without checking for
// them.
std::optional<Json> readSection() {
    registerApplicationsWithSimulatedMac();
    std::optional<Json> out;
    // A transaction, so that applications that died are reported first.
    Sim::readTransact([&](Sim::Transaction& t) { out = section(t.state); });
    return out;
}

bool targetMatches(const Json& app, const std::string& target) {
    // The pid is compared as decimal text, so the target needs no parsing and a word that is not a
    // number simply fails to match. Identifier and name are compared exactly, including case.
    if (std::to_string(app.value("pid", 0)) == target) return true;
    if (app.contains("bundleIdentifier") && app["bundleIdentifier"].is_string() && app["bundleIdentifier"] == target) return true;
    return app.value("name", "") == target;
}

std::string lower(std::string s) {
    // Taking each byte as unsigned char matters: std::tolower is undefined for negative values,
    // which bytes of non-ASCII names would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

void registerApplicationsWithSimulatedMac() {
    static const Sim::SectionRegistration registration(sectionName, {
        releaseDead,
        // A restart ends every application; the installed ones stay.
        [](Json& s, Sim::Transaction&) {
            // The nextPid counter is left alone, so pids are not handed out again after a restart:
            // if 4000000 was the last one used, the next launch still gets 4000001.
            if (s.is_object()) {
                s["running"] = Json::array();
                s["active"] = 0;
            }
        },
        describe,
    });
}

std::vector<RunningApplication> runningApplications() {
    std::vector<RunningApplication> out;
    auto s = readSection();
    if (!s) return out;
    const int32_t active = s->value("active", 0);
    for (const auto& j : (*s)["running"]) out.push_back(fromJson(j, active));
    return out;
}

std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) {
    auto all = runningApplications();
    // An application without an identifier is dropped as well, since an empty optional differs
    // from every string.
    std::erase_if(all, [&](const RunningApplication& a) { return a.bundleIdentifier != bundleIdentifier; });
    return all;
}

std::optional<RunningApplication> frontmostApplication() {
    for (const auto& a : runningApplications())
        if (a.isActive) return a;
    return std::nullopt;
}

std::optional<RunningApplication> runningApplication(int32_t processIdentifier) {
    for (const auto& a : runningApplications())
        if (a.processIdentifier == processIdentifier) return a;
    return std::nullopt;
}

std::optional<ActivationPolicy> activationPolicyNamed(const std::string& word) {
    if (word == "regular") return ActivationPolicy::regular;
    if (word == "accessory") return ActivationPolicy::accessory;
    if (word == "prohibited") return ActivationPolicy::prohibited;
    return std::nullopt;
}

std::vector<InstalledApplication> installedApplications() {
    std::vector<InstalledApplication> out;
    auto s = readSection();
    if (!s) return out;
    for (const auto& j : (*s)["installed"])
        out.push_back({j.value("bundleIdentifier", ""), j.value("name", ""), j.value("path", "")});
    return out;
}

// Derives a folder's contents from the installed paths alone, without looking at the disk. For
// "/Applications", a path "/Applications/Utilities/Meter.app" leaves the rest
// "Utilities/Meter.app", whose first part becomes a folder item named Utilities.
std::vector<FolderItem> folderItems(const std::string& folder) {
    // Normalizing keeps a trailing slash, so the loop below strips it; the size test leaves the
    // root "/" whole.
    std::string base = std::filesystem::path(folder).lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The closing slash keeps "/Applications" from matching "/Applications2/Meter.app", and the
    // root is not doubled to "//".
    const std::string prefix = base == "/" ? base : base + "/";
    std::map<std::string, FolderItem> byName;
    for (const auto& app : installedApplications()) {
        const std::string path = std::filesystem::path(app.path).lexically_normal().string();
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        const std::string rest = path.substr(prefix.size());
        const auto slash = rest.find('/');
        FolderItem item;
        // Without a slash the position is npos, and substr then returns the whole rest.
        item.name = rest.substr(0, slash);
        item.path = prefix + item.name;
        item.kind = slash == std::string::npos ? FolderItem::Kind::application : FolderItem::Kind::folder;
        // An application's bundle is one item, whatever lies inside it.
        if (item.name.ends_with(".app")) item.kind = FolderItem::Kind::application;
        if (item.name.empty() || item.name.starts_with('.')) continue;
        // The lowercase part of the key sorts names without regard to case, and the original name
        // after the tab keeps "Tools" and "tools" apart. try_emplace keeps the first item, so
        // several applications in one subfolder yield a single folder.
        byName.try_emplace(lower(item.name) + '\t' + item.name, std::move(item));
    }
    std::vector<FolderItem> out;
    for (auto& [key, item] : byName) out.push_back(std::move(item));
    return out;
}

std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty()) return std::nullopt;
    auto installed = installedApplications();
    // Searched from the back, so of several paths with the same identifier the one latest in the
    // list is returned.
    for (auto it = installed.rbegin(); it != installed.rend(); ++it)
        if (it->bundleIdentifier == bundleIdentifier) return it->path;
    // Bundles launch services knows (registered when they ran).
    auto state = Sim::snapshot();
    if (!state) return std::nullopt;
    const Json* list = state->listIn("launchservices", "applications");
    if (!list) return std::nullopt;
    for (auto j = list->rbegin(); j != list->rend(); ++j)
        if (j->value("bundleIdentifier", "") == bundleIdentifier) return j->value("bundlePath", "");
    return std::nullopt;
}

// Listens to all workspace events and keeps those whose data carries the wanted name. The name is
// captured by value because the filter outlives the constructor's arguments.
ApplicationObserver::ApplicationObserver(std::string name, Sim::Executor queue,
                                         std::function<void(const std::optional<RunningApplication>&)> handler)
    : observer_(
          "workspace", [name](const Sim::Event& e) { return e.data.value("name", "") == name; }, std::move(queue),
          [handler = std::move(handler)](const Sim::Event& e) {
              std::optional<RunningApplication> app;
              if (e.data.contains("application") && e.data["application"].is_object()) {
                  // The event does not say which pid is active, so 0 is passed and isActive is
                  // false for an application with a nonzero pid. The terminated mark is the one
                  // removeRunning set before posting.
                  app = fromJson(e.data["application"], 0);
                  app->isTerminated = e.data["application"].value("terminated", false);
              }
              handler(app);
          }) {}

std::unique_ptr<ApplicationObserver> addApplicationObserver(
    const std::string& name, Sim::Executor queue, std::function<void(const std::optional<RunningApplication>&)> handler) {
    return std::make_unique<ApplicationObserver>(name, std::move(queue), std::move(handler));
}

// Adds one entry per call without looking for an existing one, so launching the same bundle twice
// gives two entries. The returned pid is set inside the transaction and stays none if the change
// never runs.
std::optional<int32_t> launch(const LaunchRequest& request) {
    std::optional<int32_t> pid;
    run([&](Sim::Transaction& t) {
        Json& s = section(t.state);
        RunningApplication a;
        a.bundleIdentifier = request.bundleIdentifier;
        a.localizedName = request.name;
        a.bundleURL = request.path;
        a.activationPolicy = request.activationPolicy;
        Json j;
        if (request.pid) {
            a.processIdentifier = *request.pid;
            j = toJson(a);
            // releaseDead later compares this start time with the live process, so it is recorded
            // together with the pid. It is 0 when it could not be read.
            j["startTime"] = Sim::processStartTime(*request.pid).value_or(0);
        } else {
            // Starts at 4000000 when no counter is stored, and then stores 4000001 for the next
            // launch. The max also lifts a stored counter that is below the floor.
            int32_t next = std::max(s.value("nextPid", firstSimulatedPid), firstSimulatedPid);
            a.processIdentifier = next;
            s["nextPid"] = next + 1;
            j = toJson(a);
            j["simulated"] = true;
        }
        s["running"].push_back(j);
        if (request.activate) s["active"] = a.processIdentifier;
        t.traceMachine("application launched", a.localizedName + " (" + a.bundleIdentifier.value_or("no bundle identifier") +
                                                   ") pid " + std::to_string(a.processIdentifier));
        // Posted after the entry is in the array and the active pid is set, with the launch ahead
        // of the activation.
        postApplication(t, NSWorkspaceDidLaunchApplicationNotification, j);
        if (request.activate) postApplication(t, NSWorkspaceDidActivateApplicationNotification, j);
        pid = a.processIdentifier;
        return Result::done;
    });
    return pid;
}

// Simulated entries are removed at once, but a real process is only noted here and signalled after
// the transaction has finished. Its entry stays in the running list until releaseDead finds the
// process gone, so done means that quitting was requested, not that it has completed.
Result quit(const std::string& target) {
    std::vector<int32_t> real;
    Result r = run([&](Sim::Transaction& t) {
        Json& s = section(t.state);
        bool found = false;
        for (size_t i = s["running"].size(); i-- > 0;) {
            const Json& app = s["running"][i];
            if (!targetMatches(app, target)) continue;
            found = true;
            if (app.value("simulated", false)) {
                removeRunning(t, s, i);
            } else {
                // A real process quits when it ends; the next look at the machine reports it.
                real.push_back(app.value("pid", 0));
                t.traceSim("app quit", app.value("name", "") + " pid " + std::to_string(app.value("pid", 0)));
            }
        }
        return found ? Result::done : Result::notFound;
    });
    for (int32_t pid : real)
        if (pid > 0) ::kill(pid, SIGTERM);
    return r;
}

// Only the first match in launch order counts, in the early reading as well as in the transaction.
Result activate(const std::string& target) {
    // The active application asked to become active changes nothing and is
    // told nothing: a reading answers, without waiting on the machine's lock.
    if (const auto s = readSection(); s && s->contains("running") && (*s)["running"].is_array()) {
        for (const auto& app : (*s)["running"]) {
            if (!targetMatches(app, target)) continue;
            if (s->value("active", 0) == app.value("pid", 0)) return Result::unchanged;
            break;
        }
    }
    // The match and the active check are repeated because the state may have changed since the
    // reading above.
    return run([&](Sim::Transaction& t) {
        Json& s = section(t.state);
        for (const auto& app : s["running"]) {
            if (!targetMatches(app, target)) continue;
            if (s.value("active", 0) == app.value("pid", 0)) return Result::unchanged;
            s["active"] = app.value("pid", 0);
            t.traceSim("app activate", app.value("name", ""));
            postApplication(t, NSWorkspaceDidActivateApplicationNotification, app);
            return Result::done;
        }
        return Result::notFound;
    });
}

// The path identifies an installation: installing again at the same path replaces the entry in its
// place in the list, while the same identifier at another path adds a second entry.
Result install(const InstalledApplication& app) {
    if (app.bundleIdentifier.empty() || app.path.empty()) return Result::invalid;
    return run([&](Sim::Transaction& t) {
        Json& list = section(t.state)["installed"];
        for (auto& j : list) {
            if (j.value("path", "") != app.path) continue;
            j = {{"bundleIdentifier", app.bundleIdentifier}, {"name", app.name}, {"path", app.path}};
            t.traceSim("app install", app.path);
            return Result::done;
        }
        list.push_back({{"bundleIdentifier", app.bundleIdentifier}, {"name", app.name}, {"path", app.path}});
        t.traceSim("app install", app.path);
        return Result::done;
    });
}

// Removes every installation with the identifier, at whatever path. Running applications are left
// as they are.
Result uninstall(const std::string& bundleIdentifier) {
    return run([&](Sim::Transaction& t) {
        Json& list = section(t.state)["installed"];
        const auto before = list.size();
        Json kept = Json::array();
        for (const auto& j : list)
            if (j.value("bundleIdentifier", "") != bundleIdentifier) kept.push_back(j);
        // Copied rather than moved, because the size of kept is still compared on the next line.
        list = kept;
        if (kept.size() == before) return Result::notFound;
        t.traceSim("app uninstall", bundleIdentifier);
        return Result::done;
    });
}

std::optional<int32_t> openApplication(const std::string& nameOrPath) {
    registerApplicationsWithSimulatedMac();
    bool refused = false;
    // Taken in a transaction of its own, before anything is started, so one armed failure is used
    // up by one attempt to open.
    Sim::transact([&](Sim::Transaction& t) { refused = t.takeFailure("workspace.open").has_value(); });
    if (refused || Launchd::isShutDown()) return std::nullopt;
    // A real bundle starts its executable.
    std::error_code ec;
    // Tested against the disk. A logical path such as "/Applications/Render.app" that is no
    // directory there falls through to the installed list below.
    if (std::filesystem::path(nameOrPath).extension() == ".app" && std::filesystem::is_directory(nameOrPath, ec)) {
        auto bundle = LaunchServices::readApplication(nameOrPath);
        if (!bundle) return std::nullopt;
        auto pid = Launchd::spawnDetached({bundle->executable.string()}, Launchd::userEnvironment());
        if (!pid || !Launchd::adoptApplication(*pid, bundle->executable.string())) return std::nullopt;
        // Passing the pid makes this a real entry. The remaining fields keep their defaults, so
        // the application is activated and has the regular policy.
        return launch({bundle->bundleIdentifier, bundle->bundlePath.stem().string(), bundle->bundlePath.string(), *pid});
    }
    // Names and file stems match without regard to case, so "render" finds
    // "/Applications/Render.app"; identifiers and paths must match exactly. The first match in
    // list order wins.
    const std::string wanted = lower(nameOrPath);
    for (const auto& app : installedApplications()) {
        const std::string stem = std::filesystem::path(app.path).stem().string();
        if (lower(app.name) == wanted || lower(stem) == wanted || app.bundleIdentifier == nameOrPath || app.path == nameOrPath)
            return launch({app.bundleIdentifier, app.name, app.path, std::nullopt});
    }
    return std::nullopt;
}

std::optional<std::string> bundleIdentifier(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path bundle(path);
    const auto plist = bundle / "Contents/Info.plist";
    // Once an Info.plist exists it decides the answer: if it is too large, cannot be parsed or has
    // no identifier, the result is none, and the installed list is not consulted.
    if (std::filesystem::is_regular_file(plist, ec)) {
        auto text = FileManager::readFile(plist);
        // The limit is 1 << 20, or 1048576 bytes, and is applied before the text is parsed.
        if (!text || text->size() > (1u << 20)) return std::nullopt;
        const auto root = FileManager::plistDictionary(*text);
        if (!root) return std::nullopt;
        auto identifier = FileManager::plistString(root.get(), "CFBundleIdentifier");
        if (identifier && identifier->empty()) identifier.reset();
        return identifier;
    }
    // Applied to both sides of the comparison, so "/Applications/Render.app/" and
    // "/Applications/./Render.app" both match the installed "/Applications/Render.app".
    auto normal = [](const std::string& p) {
        std::string out = std::filesystem::path(p).lexically_normal().string();
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    };
    const std::string wanted = normal(path);
    for (const auto& app : installedApplications())
        if (normal(app.path) == wanted && !app.bundleIdentifier.empty())
            return app.bundleIdentifier;
    return std::nullopt;
}

void beep() {
    Sim::transact([](Sim::Transaction& t) { t.traceCall("NSBeep", "", ""); });
}

void revealInFinder(const std::string& path) {
    Sim::transact([&](Sim::Transaction& t) { t.traceCall("NSWorkspace.selectFile", path, "shown in Finder"); });
}

// The default model is used both when the hardware section is not an object and when it holds no
// model; the string stays empty only if the callback does not run.
std::string hardwareModel() {
    std::string model;
    Sim::transact([&](Sim::Transaction& t) {
        const auto& s = t.state.section("hardware");
        if (s.is_object()) model = s.value("model", std::string("Mac15,3"));
        else model = "Mac15,3";
    });
    return model;
}

}  // namespace Workspace
