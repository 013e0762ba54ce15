#pragma once

// Key presses of the simulated keyboard (`quillmoor-sim press KEY`): the
// window that is key in the frontmost application receives them, the way a
// person types into it. The keys a dialog answers to, the letters and the
// comma, each alone or with Command held ("command-f").

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Sim/Events.h"

namespace Events {

struct Key {
    enum class Code { returnKey, escape, tab, space, letter, comma };
    Code code = Code::returnKey;
    char letter = 0;  // 'a' to 'z' for a letter
    bool command = false;

    static const Key returnKey, escape, tab, space;
    static Key letterKey(char letter, bool command = false) { return {Code::letter, letter, command}; }
    bool operator==(const Key&) const = default;
};
inline const Key Key::returnKey{Key::Code::returnKey};
inline const Key Key::escape{Key::Code::escape};
inline const Key Key::tab{Key::Code::tab};
inline const Key Key::space{Key::Code::space};

// "return", "escape", "tab", "space", "a" to "z", "comma", each also after
// "command-"; none for any other name.
std::optional<Key> keyNamed(std::string_view name);
std::string keyName(const Key& key);

// Presses and releases the key. False when the keyboard swallowed it
// (failure "events.keyPress").
[[nodiscard]] bool postKeyPress(const Key& key);

// Calls `handler` on `queue` for every press, until destroyed.
class KeyPressObserver {
public:
    KeyPressObserver(Sim::Executor queue, std::function<void(const Key&)> handler);
    ~KeyPressObserver();
    KeyPressObserver(const KeyPressObserver&) = delete;
    KeyPressObserver& operator=(const KeyPressObserver&) = delete;

private:
    std::unique_ptr<Sim::KindObserver> observer_;
};

// Makes the keyboard part of `quillmoor-sim status`.
void registerKeyboardWithSimulatedMac();

}  // namespace Events
