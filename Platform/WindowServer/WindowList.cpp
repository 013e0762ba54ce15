/*
 * Keeps the simulated Mac's windows as a JSON array in the shared machine state, front window
 * first, and converts entries to Window values and back. Reads work on a snapshot; writes run in a
 * transaction, which also carries their trace lines and events. Functions that take a Transaction
 * join the caller's, while the setters, openWindow and closeWindow open their own. Array position
 * is the stacking order, so opening and raising a window both insert at the beginning.
 */
#include "Platform/WindowServer/WindowList.h"

#include "Platform/Sim/Events.h"
#include "Platform/Sim/Process.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace WindowServer {
namespace {

using Json = Sim::Json;
using Sim::Control::Result;
constexpr const char* sectionName = "windowServer";

// Callers index the windows array at once, so arrayAt runs here first. The reference points into
// `state` and must not outlive it.
Json& section(Sim::MachineState& state) {
    Json& s = state.objectSection(sectionName);
    Sim::arrayAt(s, "windows");
    return s;
}

// The keys must match those in fromJson: change() rebuilds the whole entry from a Window, so a
// field known to only one of the two is lost at the next edit.
Json toJson(const Window& w) {
    return {{"number", w.number},       {"ownerPID", w.ownerPID}, {"ownerName", w.ownerName},
            {"name", w.name},           {"layer", w.layer},       {"alpha", w.alpha},
            {"onScreen", w.onScreen},   {"bounds", {{"X", w.bounds.x}, {"Y", w.bounds.y}, {"Width", w.bounds.width}, {"Height", w.bounds.height}}}};
}

// Absent keys take these defaults, so a sparse entry is an opaque, on-screen window at layer 0.
Window fromJson(const Json& j) {
    Window w;
    w.number = j.value("number", 0u);
    w.ownerPID = j.value("ownerPID", 0);
    w.ownerName = j.value("ownerName", "");
    w.name = j.value("name", "");
    w.layer = j.value("layer", 0);
    w.alpha = j.value("alpha", 1.0);
    w.onScreen = j.value("onScreen", true);
    if (j.contains("bounds") && j["bounds"].is_object()) {
        const Json& b = j["bounds"];
        w.bounds = {b.value("X", 0.0), b.value("Y", 0.0), b.value("Width", 0.0), b.value("Height", 0.0)};
    }
    return w;
}

// An owner runs while the workspace lists it (applications without a
// process of their own) or while its process lives.
bool ownerRuns(const Sim::MachineState& state, int32_t pid) {
    // The running list comes first because its pids need not belong to a real process. A pid such
    // as 4,000,001 can match only there, being outside the range looked up below.
    if (const Json* running = state.listIn("applications", "running"))
        for (const auto& a : *running)
            if (a.value("pid", 0) == pid) return true;
    return pid > 0 && pid < 4'000'000 && Sim::processStartTime(pid).has_value();
}

Json describe(const Window& w) {
    return {{kCGWindowNumber, w.number},
            {kCGWindowOwnerPID, w.ownerPID},
            {kCGWindowOwnerName, w.ownerName},
            {kCGWindowName, w.name},
            {kCGWindowLayer, w.layer},
            {kCGWindowAlpha, w.alpha},
            {kCGWindowIsOnscreen, w.onScreen},
            {kCGWindowBounds, {{"X", w.bounds.x}, {"Y", w.bounds.y}, {"Width", w.bounds.width}, {"Height", w.bounds.height}}}};
}

// For trace and status text only: %g keeps six significant digits, so 300.0 prints as 300 and
// 1234.5678 as 1234.57.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Shared path of the setters: `edit` alters a copy of window `n`, which is then written back.
// `edit` must return done only for a real change, since that result posts the event.
Result change(uint32_t n, const std::function<Result(Window&, Sim::Transaction&)>& edit) {
    // Remains failed if the transaction never runs its body, which tells that case from notFound.
    Result result = Result::failed;
    Sim::transact([&](Sim::Transaction& tx) {
        Json& list = section(tx.state)["windows"];
        for (auto& j : list) {
            if (j.value("number", 0u) != n) continue;
            Window w = fromJson(j);
            result = edit(w, tx);
            j = toJson(w);
            if (result == Result::done) tx.post("windowServer", {{"number", n}});
            return;
        }
        result = Result::notFound;
    });
    return result;
}

}  // namespace

std::optional<Json> CGWindowListCopyWindowInfo(uint32_t option, uint32_t relativeToWindow) {
    // Read many times a second: a plain look at the machine, unless a
    // failure waits to be taken.
    auto state = Sim::snapshot();
    if (!state) return std::nullopt;
    // The snapshot only shows that a failure waits; taking it needs a transaction. If another
    // reader takes it in between, `failed` stays false and the read goes on with this snapshot.
    if (state->failures.count("windowServer.list")) {
        bool failed = false;
        Sim::transact([&](Sim::Transaction& tx) { failed = tx.takeFailure("windowServer.list").has_value(); });
        if (failed) return std::nullopt;
    }
    Json list = Json::array();
    const Json* windows = state->listIn(sectionName, "windows");
    if (!windows) return list;
    for (const auto& j : *windows) {
        const Window w = fromJson(j);
        if (!ownerRuns(*state, w.ownerPID)) continue;
        // The two bits combine: option 9 with relativeToWindow 101 gives window 101 only if it is
        // on screen, option 8 gives it either way, and option 0 passes both tests.
        if ((option & kCGWindowListOptionIncludingWindow) && w.number != relativeToWindow) continue;
        if ((option & kCGWindowListOptionOnScreenOnly) && !w.onScreen) continue;
        list.push_back(describe(w));
    }
    return list;
}

std::optional<Bounds> boundsOf(const Json& description) {
    if (!description.is_object() || !description.contains(kCGWindowBounds)) return std::nullopt;
    const Json& b = description[kCGWindowBounds];
    if (!b.is_object()) return std::nullopt;
    for (const char* key : {"X", "Y", "Width", "Height"})
        if (!b.contains(key) || !b[key].is_number()) return std::nullopt;
    return Bounds{b["X"].get<double>(), b["Y"].get<double>(), b["Width"].get<double>(), b["Height"].get<double>()};
}

std::vector<Window> windows() {
    std::vector<Window> out;
    const auto state = Sim::snapshot();
    if (!state) return out;
    if (const Json* list = state->listIn(sectionName, "windows"))
        for (const auto& j : *list) out.push_back(fromJson(j));
    return out;
}

uint32_t addWindow(Sim::Transaction& tx, Window window) {
    Json& s = section(tx.state);
    // Numbering starts at 100, so the first window gets 100 and leaves nextNumber at 101. The max
    // keeps out 0, which is kCGNullWindowID. Closing a window does not hand its number back.
    const uint32_t n = std::max<uint32_t>(s.value("nextNumber", 100u), 1u);
    s["nextNumber"] = n + 1;
    window.number = n;
    s["windows"].insert(s["windows"].begin(), toJson(window));
    tx.traceMachine("window opened", window.ownerName + " window " + std::to_string(n));
    tx.post("windowServer", {{"number", n}});
    return n;
}

bool removeWindow(Sim::Transaction& tx, uint32_t n) {
    Json& list = section(tx.state)["windows"];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->value("number", 0u) != n) continue;
        // Traced before the erase, while the entry still holds its owner's name. The erase
        // invalidates `it`, hence the return inside the loop.
        tx.traceMachine("window closed", it->value("ownerName", "") + " window " + std::to_string(n));
        list.erase(it);
        tx.post("windowServer", {{"number", n}});
        return true;
    }
    return false;
}

bool hasWindow(Sim::Transaction& tx, uint32_t n) {
    for (const auto& j : section(tx.state)["windows"])
        if (j.value("number", 0u) == n) return true;
    return false;
}

void orderFront(Sim::Transaction& tx, uint32_t n) {
    Json& list = section(tx.state)["windows"];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->value("number", 0u) != n) continue;
        // Copied first, because the erase destroys the entry. No event is posted here;
        // announceOrderedFront does that separately.
        Json w = *it;
        list.erase(it);
        list.insert(list.begin(), w);
        return;
    }
}

std::optional<uint32_t> openWindow(Window window) {
    std::optional<uint32_t> n;
    Sim::transact([&](Sim::Transaction& tx) { n = addWindow(tx, window); });
    return n;
}

void announceOrderedFront(uint32_t n) {
    // Leaves the list untouched. The orderedFront key sets this event apart from window changes of
    // the same kind, and the pid lets the sender's own observers skip it.
    Sim::transact([&](Sim::Transaction& tx) { tx.post("windowServer", {{"orderedFront", n}, {"pid", ::getpid()}}); });
}

std::shared_ptr<void> observeOrderedFrontElsewhere(Dispatch::Executor executor, std::function<void()> callback) {
    // The token owns the observer through shared_ptr<void>, so dropping the last copy destroys it.
    // An event without a pid reads as 0 and counts as coming from another process.
    return std::make_shared<Sim::KindObserver>(
        sectionName,
        [pid = ::getpid()](const Sim::Event& e) {
            return e.data.is_object() && e.data.contains("orderedFront") && e.data.value("pid", 0) != pid;
        },
        std::move(executor), [callback = std::move(callback)](const Sim::Event&) { callback(); });
}

Result closeWindow(uint32_t n) {
    Result r = Result::failed;
    Sim::transact([&](Sim::Transaction& tx) { r = removeWindow(tx, n) ? Result::done : Result::notFound; });
    return r;
}

Result setBounds(uint32_t n, Bounds bounds) {
    // The negated tests refuse NaN along with zero and negative sizes; x and y are not restricted.
    if (!(bounds.width > 0) || !(bounds.height > 0)) return Result::invalid;
    return change(n, [&](Window& w, Sim::Transaction& tx) {
        if (w.bounds == bounds) return Result::unchanged;
        w.bounds = bounds;
        tx.traceSim("window move", std::to_string(n) + " to (" + number(bounds.x) + ", " + number(bounds.y) + ") " +
                                       number(bounds.width) + "x" + number(bounds.height));
        return Result::done;
    });
}

Result setAlpha(uint32_t n, double alpha) {
    if (!(alpha >= 0 && alpha <= 1)) return Result::invalid;
    return change(n, [&](Window& w, Sim::Transaction& tx) {
        if (w.alpha == alpha) return Result::unchanged;
        w.alpha = alpha;
        tx.traceSim("window alpha", std::to_string(n) + " " + number(alpha));
        return Result::done;
    });
}

Result setLayer(uint32_t n, int layer) {
    // Only the stored layer changes; the window keeps its place in the list.
    return change(n, [&](Window& w, Sim::Transaction& tx) {
        if (w.layer == layer) return Result::unchanged;
        w.layer = layer;
        tx.traceSim("window layer", std::to_string(n) + " " + std::to_string(layer));
        return Result::done;
    });
}

void registerWithSimulatedMac() {
    // The static registers once, however often this is called. With the first two hooks empty, no
    // cleanup of stored windows is registered here: ownerRuns hides those of ended owners from the
    // public list, while these status lines still show them.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Json& s) {
        std::vector<std::string> lines;
        if (!s.is_object() || !s.contains("windows") || !s["windows"].is_array()) return lines;
        for (const auto& j : s["windows"]) {
            const Window w = fromJson(j);
            lines.push_back("window " + std::to_string(w.number) + ": " + w.ownerName + "[" +
                            std::to_string(w.ownerPID) + "] layer " + std::to_string(w.layer) +
                            " alpha " + number(w.alpha) + " at (" + number(w.bounds.x) + ", " +
                            number(w.bounds.y) + ") " + number(w.bounds.width) + "x" +
                            number(w.bounds.height) + (w.onScreen ? "" : ", off screen"));
        }
        return lines;
    }});
}

}  // namespace WindowServer
