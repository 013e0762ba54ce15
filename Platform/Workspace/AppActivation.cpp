/*
 * Manages this process's presentation options and its place as the active application. Options and
 * activation policy live in function statics; the options are also written to the shared
 * presentation section with their owner, so that they can be cleared once that process is gone.
 * Activation goes through the Workspace running list, and the two observers filter workspace
 * events by comparing pids with this process's own.
 */
#include "Platform/Workspace/AppActivation.h"

#include "Platform/Sim/Machine.h"
#include "Platform/Workspace/RunningApplications.h"

#include <unistd.h>

#include <string>

namespace AppKit {
namespace {

constexpr const char* sectionName = "presentation";

std::string optionsText(uint64_t options) {
    if (options == 0) return "normal";
    std::string text;
    // Bits without a name here show only in the number: 10, which is 2 + 8, gives "Dock hidden,
    // menu bar hidden (10)".
    auto add = [&](uint64_t bit, const char* what) {
        if (!(options & bit)) return;
        if (!text.empty()) text += ", ";
        text += what;
    };
    add(NSApplicationPresentationHideDock, "Dock hidden");
    add(NSApplicationPresentationHideMenuBar, "menu bar hidden");
    add(NSApplicationPresentationDisableAppleMenu, "Apple menu off");
    add(NSApplicationPresentationDisableProcessSwitching, "no app switching");
    add(NSApplicationPresentationDisableForceQuit, "no Force Quit");
    add(NSApplicationPresentationDisableSessionTermination, "no log out");
    add(NSApplicationPresentationDisableHideApplication, "no hiding");
    return text + " (" + std::to_string(options) + ")";
}

void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        [](Sim::Json& s, const std::function<bool(const Sim::ProcessIdentity&)>& alive, Sim::Transaction&) {
            // Keeps the options of a process that ended without resetting them from staying in
            // force.
            if (s.is_object() && s.contains("owner") && !alive(Sim::ownerFromJson(s["owner"]).process)) s = Sim::Json::object();
        },
        [](Sim::Json& s, Sim::Transaction&) { s = Sim::Json::object(); },
        [](const Sim::Json& s) {
            if (!s.is_object() || !s.contains("owner")) return std::vector<std::string>{"presentation: normal"};
            return std::vector<std::string>{"presentation: " + optionsText(s.value("options", uint64_t{0})) + " by pid " +
                                            std::to_string(Sim::ownerFromJson(s["owner"]).process.pid)};
        },
    });
}

// presentationOptions answers from this copy, not from the shared section, so it gives what this
// process last set even if another has written there since.
uint64_t& current() {
    static uint64_t options = 0;
    return options;
}

}  // namespace

uint64_t presentationOptions() { return current(); }

void setPresentationOptions(uint64_t options) {
    ensureRegistered();
    current() = options;
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& s = tx.state.section(sectionName);
        // Zero is stored as an empty section, which the status line shows as normal. The section
        // holds one owner, so a later caller with options set replaces an earlier one.
        if (options == 0) s = Sim::Json::object();
        else s = {{"owner", Sim::toJson(tx.caller())}, {"options", options}};
        tx.traceCall("NSApplication.presentationOptions", optionsText(options), "set");
    });
}

namespace {

Workspace::ActivationPolicy& policy() {
    // A menu-bar application, no Dock icon, unless set otherwise.
    static Workspace::ActivationPolicy current = Workspace::ActivationPolicy::accessory;
    return current;
}

}  // namespace

// Touches only this process: a change made after the application joined the running list does not
// alter its entry.
void setActivationPolicy(Workspace::ActivationPolicy p) { policy() = p; }
Workspace::ActivationPolicy activationPolicy() { return policy(); }

void activateIgnoringOtherApps() {
    const int32_t pid = ::getpid();
    // Only notFound leads to the launch; another result, a failure included, ends here. The entry
    // is added under the real pid, which isActive and both observers compare with.
    if (Workspace::activate(std::to_string(pid)) != Sim::Control::Result::notFound) return;
    Workspace::launch({std::string("com.orvane.quillmoor"), "Quillmoor", std::nullopt, pid, true, policy()});
}

bool isActive() {
    auto front = Workspace::frontmostApplication();
    return front && front->processIdentifier == ::getpid();
}

ResignActiveObserver::ResignActiveObserver(Sim::Executor queue, std::function<void()> handler) {
    const int32_t own = ::getpid();
    // Decided on the event thread: the other workspace messages never reach the queue.
    auto accepts = [own](const Sim::Event& e) {
        if (e.data.value("name", "") != Workspace::NSWorkspaceDidActivateApplicationNotification) return false;
        // With own pid 500, an activation naming pid 612 passes and one naming 500 does not. A
        // message without an application passes too.
        return !(e.data.contains("application") && e.data["application"].value("pid", 0) == own);
    };
    observer_ = std::make_unique<Sim::KindObserver>("workspace", std::move(accepts), std::move(queue),
                                                    [handler = std::move(handler)](const Sim::Event&) { handler(); });
}

ResignActiveObserver::~ResignActiveObserver() = default;

BecomeActiveObserver::BecomeActiveObserver(Sim::Executor queue, std::function<void()> handler) {
    const int32_t own = ::getpid();
    // Decided on the event thread: the other workspace messages never reach the queue.
    auto accepts = [own](const Sim::Event& e) {
        if (e.data.value("name", "") != Workspace::NSWorkspaceDidActivateApplicationNotification) return false;
        // The exact opposite of ResignActiveObserver's test, so each activation message suits one
        // of the two observers and not the other. Here a message without an application is turned
        // away.
        return e.data.contains("application") && e.data["application"].value("pid", 0) == own;
    };
    observer_ = std::make_unique<Sim::KindObserver>("workspace", std::move(accepts), std::move(queue),
                                                    [handler = std::move(handler)](const Sim::Event&) { handler(); });
}

BecomeActiveObserver::~BecomeActiveObserver() = default;

void registerPresentationWithSimulatedMac() { ensureRegistered(); }

}  // namespace AppKit
