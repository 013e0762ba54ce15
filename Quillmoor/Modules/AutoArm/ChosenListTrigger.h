#pragma once
// What the runtimes of the chosen-list triggers (apps, drives) share around
// their own tracking: they start once, bring the list's older keys forward,
// look again at every change of their switch and list, rescan when the lid opens or
// the Mac wakes, log the module turning on or off, and let a changed list
// end what the old one held.
//
// `Self` has `env.defaults`, `env.log`, `moduleOn()` and
// `evaluate(bool rescan)`, private with this base as a friend; `Choice` has
// `migrateLegacyKeys` and `observedKeys`.

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>

template <class Self, class Choice>
class ChosenListTrigger : public ModuleRuntime, public std::enable_shared_from_this<Self> {
public:
    void start(bool) override {
        if (started) return;
        started = true;
        Choice::migrateLegacyKeys(*self().env.defaults);
        wasModuleOn = self().moduleOn();
        std::weak_ptr<Self> weak = this->weak_from_this();
        defaultsObserver = self().env.defaults->observe(Choice::observedKeys(), Dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) s->evaluate(false);
        });
        self().evaluate(true);
    }
    void lidChanged(bool closed, bool, bool) override { self().evaluate(!closed); }
    void didWake(bool) override { self().evaluate(true); }

protected:
    // `prefix` starts every line the runtime logs.
    ChosenListTrigger(std::weak_ptr<ModuleHost> h, const char* owner, std::string prefix)
        : prefix(std::move(prefix)), host(h), link(SelfArmOwner{owner}, h) {}

    bool hasStarted() const { return started; }
    // Tells the self-arm controller, which hears only changes.
    void report(bool holds, const std::optional<std::string>& item = std::nullopt) { link.update(holds, item, std::nullopt); }
    void stopObservingSettings() { defaultsObserver.reset(); }

    void say(const std::string& line) const { self().env.log(prefix + line); }

    // Whether the module is on, logged when that changed.
    bool noteModuleOn() {
        const bool on = self().moduleOn();
        if (on != wasModuleOn) {
            wasModuleOn = on;
            say(std::string("module ") + (on ? "on" : "off"));
        }
        return on;
    }

    // The list changed. When nothing that held is still chosen, the
    // condition ended and started again, so a pause waiting for its end is
    // lifted; a member of the running session keeps its place.
    void endUnlessKept(const std::set<std::string>& heldBefore, const std::set<std::string>& chosen) {
        if (!link.holds()) return;
        const bool member = link.isSessionMember();
        const bool kept = std::any_of(heldBefore.begin(), heldBefore.end(), [&](const std::string& id) { return chosen.count(id); });
        if (!member && !kept) link.update(false);
    }

    const std::string prefix;

private:
    std::weak_ptr<ModuleHost> host;
    SelfArmLink link;
    bool started = false;
    bool wasModuleOn = false;
    std::optional<Preferences::Observation> defaultsObserver;

    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }
};
