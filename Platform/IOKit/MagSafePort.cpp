/*
 * Builds the port's service class from callbacks that read the machine's state when called, so a
 * later change shows without building it again.
 */
#include "Platform/IOKit/MagSafePort.h"

#include "Platform/Sim/Machine.h"

namespace IOKit {

ServiceClass magSafePortServiceClass() {
    ServiceClass cls;
    cls.name = kMagSafePortClass;
    // The failure point comes first, so it is consulted even without a port.
    cls.present = [] {
        bool present = false;
        Sim::transact([&](Sim::Transaction& tx) { present = !tx.takeFailure("magSafe.match") && tx.state.hasMagSafe3Port; });
        return present;
    };
    cls.count = [] {
        auto state = Sim::snapshot();
        return state ? state->magSafeServices : 1;
    };
    cls.instanceProperty = [](int instance, const std::string& key) -> std::optional<CFValue> {
        if (key == "PortTypeDescription") return CFValue("MagSafe 3");
        if (key == "ConnectionActive") {
            // The port's other controllers never report the connection.
            auto state = Sim::snapshot();
            // With three services, instance 2 can report true; without a snapshot the answer is
            // false.
            return CFValue(state && state->magSafeConnected() && instance == state->magSafeServices - 1);
        }
        return std::nullopt;
    };
    return cls;
}

}  // namespace IOKit
