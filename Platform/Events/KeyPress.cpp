#include "Platform/Events/KeyPress.h"

#include <array>
#include <utility>

#include "Platform/Sim/Machine.h"

namespace Events {
namespace {

constexpr std::array<std::pair<Key, const char*>, 4> names{{
    {Key::returnKey, "return"},
    {Key::escape, "escape"},
    {Key::tab, "tab"},
    {Key::space, "space"},
}};

void ensureRegistered() {
    static const Sim::SectionRegistration registration("keyPresses", {
        nullptr,
        nullptr,
        [](const Sim::Json& section) {
            std::vector<std::string> lines;
            if (!section.is_object()) return lines;
            lines.push_back(std::to_string(section.value("presses", 0)) + " key press(es), last " +
                            section.value("last", std::string("none")));
            return lines;
        },
    });
}

}  // namespace

std::optional<Key> keyNamed(std::string_view name) {
    for (const auto& [key, text] : names)
        if (name == text) return key;
    return std::nullopt;
}

const char* keyName(Key key) {
    for (const auto& [k, text] : names)
        if (k == key) return text;
    return "?";
}

bool postKeyPress(Key key) {
    ensureRegistered();
    bool delivered = false;
    Sim::transact([&](Sim::Transaction& tx) {
        if (tx.takeFailure("events.keyPress")) {
            tx.traceSim("key-press", std::string(keyName(key)) + " (swallowed)");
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

KeyPressObserver::KeyPressObserver(Sim::Executor queue, std::function<void(Key)> handler)
    : observer_(std::make_unique<Sim::KindObserver>("keyPress", std::move(queue),
                                                    [handler = std::move(handler)](const Sim::Event& e) {
                                                        if (auto key = keyNamed(e.data.value("key", std::string())))
                                                            handler(*key);
                                                    })) {}

KeyPressObserver::~KeyPressObserver() = default;

void registerKeyboardWithSimulatedMac() { ensureRegistered(); }

}  // namespace Events
