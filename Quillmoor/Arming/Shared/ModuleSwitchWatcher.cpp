#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"

#include "Platform/Dispatch/Dispatch.h"

struct ModuleSwitchWatcher::State {
    std::weak_ptr<Preferences::Defaults> defaults;
    std::string key;
    Handler onChange;
    bool last = false;

    // Runs the handler when the stored value is no longer the one last told;
    // a change that reads the same ("YES" for true) is no switch.
    static void check(const std::weak_ptr<State>& weak) {
        const auto state = weak.lock();
        if (!state) return;
        const auto store = state->defaults.lock();
        if (!store) return;
        const bool on = store->boolForKey(state->key);
        if (on == state->last) return;
        state->last = on;
        if (state->onChange) state->onChange(on);
    }
};

ModuleSwitchWatcher::ModuleSwitchWatcher(std::shared_ptr<Preferences::Defaults> defaults, std::string key, bool seen, Handler onChange)
    : state_(std::make_shared<State>()) {
    state_->defaults = defaults;
    state_->last = seen;
    state_->key = key;
    state_->onChange = std::move(onChange);
    const std::weak_ptr<State> weak = state_;
    observation_ = defaults->observe({std::move(key)}, Dispatch::Queue::main(), [weak] { State::check(weak); });
    // Watched from here on; a change since the part's read is caught up once,
    // queued as a later change would be.
    if (defaults->boolForKey(state_->key) != seen) Dispatch::Queue::main().async([weak] { State::check(weak); });
}

bool ModuleSwitchWatcher::isOn() const { return state_->last; }
