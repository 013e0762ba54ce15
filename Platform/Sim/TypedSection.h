#pragma once

// A stand-in that keeps its part of the machine as one value: read from the
// machine (`read` gives the factory value where the section is missing) and
// stored back whole.

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"

#include <functional>

namespace Sim {

template <class State>
struct TypedSection {
    const char* name;
    State (*read)(const MachineState&);
    Json (*write)(const State&);
    // The value when the machine cannot be read at all.
    State (*unreadable)();

    State snapshot() const {
        const auto machine = Sim::snapshot();
        return machine ? read(*machine) : unreadable();
    }

    // Runs `body` on the value as one transaction; the value is stored again
    // when `body` answers done.
    Control::Result change(const std::function<Control::Result(State&, Transaction&)>& body) const {
        return Control::run([&](Transaction& t) {
            State value = read(t.state);
            const Control::Result result = body(value, t);
            if (result == Control::Result::done) t.state.section(name) = write(value);
            return result;
        });
    }
};

}  // namespace Sim
