/*
 * Posts simulated key presses and hands them to observers. A key crosses the event stream as its
 * name: `postKeyPress` writes it with `keyName` and `KeyPressObserver` reads it back with
 * `keyNamed`, so the two must stay exact inverses. The "keyPresses" section keeps the count and
 * the last key for the status.
 */
#include "Platform/Events/KeyPress.h"

#include <array>
#include <utility>

#include "Platform/Sim/Machine.h"

namespace Events {
namespace {

// Read in both directions. A new code other than a letter needs a row here, or `keyName` answers
// "?" and observers drop the press.
constexpr std::array<std::pair<Key::Code, const char*>, 5> names{{
    {Key::Code::returnKey, "return"},
    {Key::Code::escape, "escape"},
    {Key::Code::tab, "tab"},
    {Key::Code::space, "space"},
    {Key::Code::comma, "comma"},
}};

constexpr std::string_view commandPrefix = "command-";

void ensureRegistered() {
    // The function-local static registers the section once, on the first call, however many
    // follow.
    static const Sim::SectionRegistration registration("keyPresses", {
        nullptr,
        nullptr,
        [](const Sim::Json& section) {
            std::vector<std::string> lines;
            // With no press recorded there may be no object yet, and the status then shows no
            // line.
            if (!section.is_object()) return lines;
            lines.push_back(std::to_string(section.value("presses", 0)) + " key press(es), last " +
                            section.value("last", std::string("none")));
            return lines;
        },
    });
}

}  // namespace

std::optional<Key> keyNamed(std::string_view name) {
    Key key;
    // The prefix is removed once only: "command-f" leaves "f", while "command-command-q" leaves
    // "command-q", which matches nothing, and "command-" leaves an empty name.
    if (name.starts_with(commandPrefix)) {
        key.command = true;
        name.remove_prefix(commandPrefix.size());
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        key.code = Key::Code::letter;
        key.letter = name[0];
        return key;
    }
    for (const auto& [code, text] : names)
        if (name == text) {
            key.code = code;
            return key;
        }
    return std::nullopt;
}

std::string keyName(const Key& key) {
    std::string name = key.command ? std::string(commandPrefix) : std::string();
    if (key.code == Key::Code::letter) return name + key.letter;
    for (const auto& [code, text] : names)
        if (code == key.code) return name + text;
    return "?";
}

bool postKeyPress(const Key& key) {
    ensureRegistered();
    bool delivered = false;
    Sim::transact([&](Sim::Transaction& tx) {
        // A swallowed press returns before the section is touched, so it is neither counted nor
        // posted, only traced.
        if (tx.takeFailure("events.keyPress")) {
            tx.traceSim("key-press", keyName(key) + " (swallowed)");
            return;
        }
        auto& section = tx.state.section("keyPresses");
        section["presses"] = section.value("presses", 0) + 1;
        section["last"] = keyName(key);
        tx.post("keyPress", {{"key", keyName(key)}});
        tx.traceSim("key-press", keyName(key));
        delivered = true;
    });
    return delivered;
}

KeyPressObserver::KeyPressObserver(Sim::Executor queue, std::function<void(const Key&)> handler)
    : observer_(std::make_unique<Sim::KindObserver>("keyPress", std::move(queue),
                                                    [handler = std::move(handler)](const Sim::Event& e) {
                                                        // A name that does not parse is ignored, and the
                                                        // handler is not called.
                                                        if (auto key = keyNamed(e.data.value("key", std::string())))
                                                            handler(*key);
                                                    })) {}

KeyPressObserver::~KeyPressObserver() = default;

void registerKeyboardWithSimulatedMac() { ensureRegistered(); }

}  // namespace Events
