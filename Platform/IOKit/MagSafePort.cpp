#include "Platform/IOKit/MagSafePort.h"

#include "Platform/Sim/Machine.h"

namespace IOKit {

ServiceClass magSafePortServiceClass() {
    ServiceClass cls;
    cls.name = kMagSafePortClass;
    cls.present = [] {
        bool present = false;
        Sim::transact([&](Sim::Transaction& tx) { present = !tx.takeFailure("magSafe.match") && tx.state.hasMagSafe3Port; });
        return present;
    };
    cls.property = [](const std::string& key) -> std::optional<CFValue> {
        if (key == "PortTypeDescription") return CFValue("MagSafe 3");
        if (key == "ConnectionActive") {
            auto state = Sim::snapshot();
            return CFValue(state && state->magSafeConnected());
        }
        return std::nullopt;
    };
    return cls;
}

}  // namespace IOKit
