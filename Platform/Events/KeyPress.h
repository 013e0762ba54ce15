#pragma once

// Key presses of the simulated keyboard (`quillmoor-sim press KEY`): the
// window that is key in the frontmost application receives them, the way a
// person types into it. Only the keys a dialog answers to are offered.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Sim/Events.h"

namespace Events {

enum class Key { returnKey, escape, tab, space };

std::optional<Key> keyNamed(std::string_view name);
const char* keyName(Key key);

// Presses and releases the key. False when the keyboard swallowed it
// (failure "events.keyPress").
bool postKeyPress(Key key);

// Calls `handler` on `queue` for every press, until destroyed.
class KeyPressObserver {
public:
    KeyPressObserver(Sim::Executor queue, std::function<void(Key)> handler);
    ~KeyPressObserver();
    KeyPressObserver(const KeyPressObserver&) = delete;
    KeyPressObserver& operator=(const KeyPressObserver&) = delete;

private:
    std::unique_ptr<Sim::KindObserver> observer_;
};

// Makes the keyboard part of `quillmoor-sim status`.
void registerKeyboardWithSimulatedMac();

}  // namespace Events
