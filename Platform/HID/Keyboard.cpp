/*
 * Simulates the keyboard: key events are made, passed along the event taps and recorded for the
 * front app. `post` completes an event's flags and hands it to `forward`, which notifies the first
 * tap that wants it and stops there; calling `forward` again with that tap's id takes the event
 * further. When no tap is left, `deliver` records it. State lives in the "keyboard" section of the
 * machine and is changed inside transactions, while held modifiers come from the HID block.
 */
#include "Platform/HID/Keyboard.h"

#include "Platform/HID/HIDBlock.h"

#include <algorithm>
#include <map>

namespace Sim::Keyboard {
namespace {

using Control::run;

constexpr const char* sectionName = "keyboard";
// Both limits drop the oldest entries first, so the saved section does not grow with the number of
// keys pressed.
constexpr size_t keptEvents = 32;
constexpr size_t keptText = 64;

// Serves both directions: keyCodeNamed looks up a name, and characterOf searches for a code. The
// length of a name matters there, as one-character names are the ones that type themselves.
const std::map<std::string, uint16_t>& keyCodes() {
    static const std::map<std::string, uint16_t> codes = {
        {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},  {"c", 8},
        {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18},
        {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
        {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
        {"return", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"esc", 53},
    };
    return codes;
}

// The character a key types, with Shift or Caps Lock for capitals.
std::optional<char> characterOf(const KeyEvent& e) {
    for (const auto& [name, code] : keyCodes()) {
        if (code != e.keyCode) continue;
        if (name == "space") return ' ';
        // Return, Tab, Delete and Esc have longer names and add nothing to the text.
        if (name.size() != 1) return std::nullopt;
        char c = name[0];
        // Shift affects letters alone, so "2" with Shift still types 2. Shift and Caps Lock
        // together give a capital too, not a small letter.
        if (c >= 'a' && c <= 'z' && (e.flags & (shiftFlag | alphaShiftFlag))) c = char(c - 'a' + 'A');
        return c;
    }
    return std::nullopt;
}

// The Caps Lock bit is taken out because the keyboard section decides it, and `post` adds it from
// there. Without a block no modifier counts as held.
uint64_t heldFlags() {
    auto block = HIDBlock::current();
    return block ? block->read().sessionFlags & ~alphaShiftFlag : 0;
}

const char* focusText(const std::string& focus) {
    if (focus == "secure") return "a secure text field";
    if (focus == "none") return "nothing";
    if (focus == "not-element") return "something that is not an element";
    if (focus == "unreadable") return "unreadable";
    // Covers "text" and any value not named above.
    return "a text field";
}

std::vector<std::string> describe(const Json& s) {
    std::vector<std::string> lines;
    const bool caps = capsLock(s);
    lines.push_back(std::string("keyboard: caps lock ") + (caps ? "on (light on)" : "off (light off)"));
    lines.push_back(std::string("accessibility: programs ") + (trusted(s) ? "trusted" : "not trusted") + "; secure input " +
                    (s.value("secureInput", false) ? "on" : "off") + "; focused: " + focusText(s.value("focus", "text")));
    const auto list = taps(s);
    if (list.empty()) {
        lines.push_back("event taps: none");
    } else {
        std::string line = "event taps: " + std::to_string(list.size());
        for (const auto& t : list) {
            line += std::string(" (") + (t.level == 0 ? "HID" : "session") + " level, " + (t.enabled ? "enabled" : "disabled") +
                    ", pid " + std::to_string(t.owner.process.pid) + " " + t.owner.name + ")";
        }
        lines.push_back(line);
    }
    // The running total, which can be larger than the number of events kept.
    const size_t received = s.contains("frontApp") ? s["frontApp"].value("count", size_t{0}) : 0;
    lines.push_back("front app: received " + std::to_string(received) + " key event(s)" +
                    (s.contains("frontApp") && !s["frontApp"].value("text", std::string()).empty()
                         ? "; typed \"" + s["frontApp"].value("text", std::string()) + "\""
                         : ""));
    return lines;
}

void ensureRegistered() {
    // A function-local static is constructed once, even when several threads arrive together, so
    // repeated calls register nothing twice.
    static const Sim::SectionRegistration registration(sectionName, {
        [](Json& s, const std::function<bool(const ProcessIdentity&)>& alive, Transaction&) {
            if (!s.is_object() || !s.contains("taps")) return;
            auto& list = s["taps"];
            // erase returns the entry after the removed one, so the iterator moves on just when an
            // entry is kept.
            for (auto it = list.begin(); it != list.end();) {
                if (!alive(ownerFromJson((*it)["owner"]).process)) it = list.erase(it);
                else ++it;
            }
        },
        [](Json& s, Transaction&) {
            if (!s.is_object()) return;
            // Caps Lock, secure input and the taps are reset, while the trust setting, the focus
            // and what the front app received stay.
            s["capsLock"] = false;
            s["secureInput"] = false;
            s.erase("taps");
        },
        [](const Json& s) { return describe(s.is_object() ? s : Json::object()); },
    });
}

// Ends an event's route. After 40 events `count` is 40 but `events` holds the last 32. Key-down
// events alone add to the text, so a press and its release type one character.
void deliver(Transaction& tx, const KeyEvent& e) {
    Json& s = section(tx);
    Json& app = s["frontApp"];
    if (!app.is_object()) app = Json::object();
    Json& events = arrayAt(app, "events");
    events.push_back(toJson(e));
    while (events.size() > keptEvents) events.erase(events.begin());
    app["count"] = app.value("count", size_t{0}) + 1;
    if (e.type == keyDown) {
        if (auto c = characterOf(e)) {
            std::string text = app.value("text", std::string()) + *c;
            // Cuts from the front, leaving the last 64 characters.
            if (text.size() > keptText) text.erase(0, text.size() - keptText);
            app["text"] = text;
        }
    }
    if (e.type == flagsChanged) tx.post("flagsChanged", {{"flags", e.flags}});
}

}  // namespace

// Leaves out `repeat` when false, and the subtype and data of events that are not systemDefined.
// keyEventFromJson fills in defaults for them, so the two must be changed together.
Json toJson(const KeyEvent& e) {
    Json j = {{"type", e.type}, {"key", e.keyCode}, {"flags", e.flags}};
    if (e.autorepeat) j["repeat"] = true;
    if (e.type == systemDefined) {
        j["subtype"] = e.subtype;
        j["data1"] = e.data1;
    }
    return j;
}

KeyEvent keyEventFromJson(const Json& j) {
    KeyEvent e;
    e.type = j.value("type", keyDown);
    e.keyCode = j.value("key", uint16_t{0});
    e.flags = j.value("flags", uint64_t{0});
    e.autorepeat = j.value("repeat", false);
    e.subtype = j.value("subtype", int16_t{0});
    e.data1 = j.value("data1", int64_t{0});
    return e;
}

// Registers the section before its first use, so callers need not think of it. The reference
// points into the transaction's state and is meant for use within that transaction.
Json& section(Transaction& tx) {
    ensureRegistered();
    return tx.state.objectSection(sectionName);
}

bool capsLock(const Json& s) { return s.is_object() && s.value("capsLock", false); }
bool trusted(const Json& s) { return s.is_object() && s.value("trusted", false); }

// Anything but an array of taps gives an empty list. The records are copies: changing one does not
// change the section.
std::vector<TapRecord> taps(const Json& s) {
    std::vector<TapRecord> list;
    if (!s.is_object() || !s.contains("taps") || !s["taps"].is_array()) return list;
    for (const auto& j : s["taps"]) {
        TapRecord t;
        t.id = j.value("id", uint64_t{0});
        t.owner = ownerFromJson(j["owner"]);
        t.level = j.value("level", 1);
        t.mask = j.value("mask", uint64_t{0});
        t.enabled = j.value("enabled", false);
        t.scheduled = j.value("scheduled", false);
        t.order = j.value("order", uint64_t{0});
        list.push_back(t);
    }
    // The route: HID level first, each level's newest tap first.
    std::sort(list.begin(), list.end(), [](const TapRecord& a, const TapRecord& b) {
        // Levels 0, 1 and 0 with orders 3, 9 and 5 come out as level 0 order 5, level 0 order 3,
        // then level 1 order 9.
        return a.level != b.level ? a.level < b.level : a.order > b.order;
    });
    return list;
}

std::optional<uint16_t> keyCodeNamed(const std::string& name) {
    auto it = keyCodes().find(name);
    if (it == keyCodes().end()) return std::nullopt;
    return it->second;
}

// These numbers are what pressAuxiliaryKey places in data1, separate from the key codes above.
std::optional<int> auxiliaryKeyNamed(const std::string& name) {
    static const std::map<std::string, int> keys = {
        {"volume-up", 0}, {"volume-down", 1}, {"brightness-up", 2}, {"brightness-down", 3}, {"caps-lock", 4},
        {"power", 6},     {"mute", 7},        {"eject", 14},        {"play", 16},           {"next", 17},
        {"previous", 18},
    };
    auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void forward(Transaction& tx, const KeyEvent& event, uint64_t afterTap) {
    const auto list = taps(section(tx));
    size_t start = 0;
    // 0 means the event has not been with a tap yet and starts at the head of the route, so no tap
    // may have the id 0.
    if (afterTap != 0) {
        auto it = std::find_if(list.begin(), list.end(), [&](const TapRecord& t) { return t.id == afterTap; });
        // A tap removed while the event was with it: the event goes on from
        // the first tap that was created after it at the same level or below.
        start = it == list.end() ? list.size() : size_t(it - list.begin()) + 1;
    }
    for (size_t i = start; i < list.size(); ++i) {
        const auto& t = list[i];
        // A tap is passed over unless it is enabled, scheduled and has the bit for this event type
        // set in its mask.
        if (!t.enabled || !t.scheduled || !(t.mask & (uint64_t{1} << event.type))) continue;
        tx.post("keyEvent", {{"tap", t.id}, {"pid", t.owner.process.pid}, {"event", toJson(event)}});
        // The event now waits with that tap and is not delivered here; the front app gets it once
        // a later call finds no further tap.
        return;
    }
    deliver(tx, event);
}

void post(KeyEvent event) {
    // Read ahead of the transaction, as it comes from the HID block and not from the machine's
    // state.
    const uint64_t held = heldFlags();
    transact([&](Transaction& tx) {
        Json& s = section(tx);
        // The state flips before the flags are added below, so the event that turns Caps Lock on
        // already carries its flag.
        if (event.type == flagsChanged && event.keyCode == capsLockKeyCode) {
            s["capsLock"] = !capsLock(s);
            tx.traceSim("caps-lock-key", capsLock(s) ? "caps lock on" : "caps lock off");
        }
        if (event.type != systemDefined) {
            // Held modifiers are added to the flags given by the caller; none are taken away.
            // systemDefined events keep their flags as given.
            event.flags |= held;
            if (capsLock(s)) event.flags |= alphaShiftFlag;
        }
        forward(tx, event, 0);
    });
}

// Down and up are posted in separate transactions, so a tap may hold the first while the second is
// already on its way.
void pressKey(uint16_t keyCode, uint64_t flags) {
    keyDownEvent(keyCode, false, flags);
    keyUpEvent(keyCode, flags);
}

void keyDownEvent(uint16_t keyCode, bool autorepeat, uint64_t flags) {
    post({keyDown, keyCode, autorepeat, flags, 0, 0});
}

void keyUpEvent(uint16_t keyCode, uint64_t flags) { post({keyUp, keyCode, false, flags, 0, 0}); }

// One press is a single flagsChanged event with no release, and each call flips the lock.
void pressCapsLockKey() { post({flagsChanged, capsLockKeyCode, false, 0, 0, 0}); }

// Posts a down and an up event. For "mute", number 7, data1 is 0x70A00 and then 0x70B00.
void pressAuxiliaryKey(int auxKey) {
    // data1: the key in bits 16-31, the key state in bits 8-15 (0xA down, 0xB up).
    post({systemDefined, 0, false, 0, 8, (int64_t(auxKey) << 16) | 0xA00});
    post({systemDefined, 0, false, 0, 8, (int64_t(auxKey) << 16) | 0xB00});
}

std::vector<KeyEvent> frontAppEvents() {
    std::vector<KeyEvent> events;
    transact([&](Transaction& tx) {
        const Json& s = section(tx);
        if (!s.contains("frontApp") || !s["frontApp"].contains("events")) return;
        // Oldest first, and no more than the last keptEvents.
        for (const auto& j : s["frontApp"]["events"]) events.push_back(keyEventFromJson(j));
    });
    return events;
}

std::string frontAppText() {
    std::string text;
    transact([&](Transaction& tx) {
        const Json& s = section(tx);
        if (s.contains("frontApp")) text = s["frontApp"].value("text", std::string());
    });
    return text;
}

void clearFrontApp() {
    // Events, count and text go together; the next delivery starts them afresh.
    transact([&](Transaction& tx) { section(tx).erase("frontApp"); });
}

namespace {

// A flag of the keyboard set by hand, traced when it changes.
Result setFlag(const char* key, bool on, const char* command, const char* detail) {
    return run([&](Transaction& tx) {
        Json& s = section(tx);
        // A missing key counts as off, so switching off a flag that was never set is `unchanged`
        // and leaves no trace.
        if (s.value(key, false) == on) return Result::unchanged;
        s[key] = on;
        tx.traceSim(command, detail);
        return Result::done;
    });
}

}  // namespace

// Sets the state without a key event, so no tap and no front app hears of it, unlike
// pressCapsLockKey.
Result setCapsLock(bool on) { return setFlag("capsLock", on, "caps-lock", on ? "on" : "off"); }

// Does not use setFlag because a change must also post a notice, in the same transaction as the
// new value.
Result setTrusted(bool on) {
    return run([&](Transaction& tx) {
        Json& s = section(tx);
        if (s.value("trusted", false) == on) return Result::unchanged;
        s["trusted"] = on;
        tx.traceSim("accessibility", on ? "trusted" : "not trusted");
        // The same notice a change in System Settings' Accessibility list sends.
        tx.post("accessibility", {{"allPrograms", true}, {"enabled", on}});
        return Result::done;
    });
}

Result setSecureInput(bool on) { return setFlag("secureInput", on, "secure-input", on ? "on" : "off"); }

Result setFocus(const std::string& focus) {
    static const std::vector<std::string> known = {"text", "secure", "none", "not-element", "unreadable"};
    if (std::find(known.begin(), known.end(), focus) == known.end()) return Result::invalid;
    return run([&](Transaction& tx) {
        Json& s = section(tx);
        // A missing focus counts as "text", matching what describe shows.
        if (s.value("focus", std::string("text")) == focus) return Result::unchanged;
        s["focus"] = focus;
        tx.traceSim("focus", focus);
        return Result::done;
    });
}

Result disableTaps(bool byTimeout) {
    return run([&](Transaction& tx) {
        Json& s = section(tx);
        if (!s.contains("taps") || s["taps"].empty()) return Result::unchanged;
        bool any = false;
        for (auto& t : s["taps"]) {
            // Taps that are already off are skipped, so each notice stands for a real change. The
            // entries stay in the list, and `forward` passes over them while they are disabled.
            if (!t.value("enabled", false)) continue;
            t["enabled"] = false;
            any = true;
            tx.post("eventTapDisabled", {{"tap", t.value("id", uint64_t{0})},
                                         {"pid", ownerFromJson(t["owner"]).process.pid},
                                         {"byTimeout", byTimeout}});
        }
        // Taps exist but none was enabled, so nothing changed and nothing is traced.
        if (!any) return Result::unchanged;
        tx.traceSim("tap-disable", byTimeout ? "time-out" : "user input");
        return Result::done;
    });
}

// Lets a program register the section at its start, before any call has used the keyboard. Calling
// it again has no effect.
void registerWithSimulatedMac() { ensureRegistered(); }

}  // namespace Sim::Keyboard
