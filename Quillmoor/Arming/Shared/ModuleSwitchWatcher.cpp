#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"

#include "Platform/Dispatch/Dispatch.h"

struct ModuleSwitchWatcher::State {
    std::weak_ptr<Preferences::Defaults> defaults;
    std::string key;
    Handler onChange;
    bool last = false;
};

ModuleSwitchWatcher::ModuleSwitchWatcher(std::shared_ptr<Preferences::Defaults> defaults, std::string key, Handler onChange)
    : state_(std::make_shared<State>()) {
    state_->defaults = defaults;
    state_->last = defaults->boolForKey(key);
    state_->key = key;
    state_->onChange = std::move(onChange);
    observation_ = defaults->observe({std::move(key)}, Dispatch::Queue::main(), [weak = std::weak_ptr<State>(state_)] {
        const auto state = weak.lock();
        if (!state) return;
        const auto store = state->defaults.lock();
        if (!store) return;
        // The stored value changed; a change that reads the same ("YES" for true) is no switch.
        const bool on = store->boolForKey(state->key);
        if (on == state->last) return;
        state->last = on;
        if (state->onChange) state->onChange(on);
    });
}

bool ModuleSwitchWatcher::isOn() const { return state_->last; }
