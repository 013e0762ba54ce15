/*
 * Reads and sets Caps Lock through a user client that answers two scalar selectors. The IOHID
 * functions pack their arguments into 64-bit scalars and send them over an open connection; the
 * client unpacks them and works on the keyboard section inside a transaction.
 * hidSystemServiceClass describes the service and creates that client when a connection is opened.
 */
#include "Platform/HID/HIDSystem.h"

#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Machine.h"

namespace IOKit {
namespace {

// The two IOHID functions below and callScalarMethod must agree on these numbers.
constexpr uint32_t getSelector = 0;
constexpr uint32_t setSelector = 1;

// Holds no state of its own: connections share the keyboard section, so a change made over one is
// seen over the others.
class HIDSystemUserClient final : public UserClient {
public:
    kern_return_t callScalarMethod(uint32_t selector, const uint64_t* input, uint32_t inputCount, uint64_t* output,
                                   uint32_t* outputCount) override {
        // The first scalar names the lock, and Caps Lock is the one accepted, for reading and
        // setting alike.
        if (!input || inputCount < 1 || input[0] != uint64_t(kIOHIDCapsLockState)) return kIOReturnBadArgument;
        kern_return_t rc = kIOReturnSuccess;
        if (selector == getSelector) {
            if (!output || !outputCount || *outputCount < 1) return kIOReturnBadArgument;
            Sim::transact([&](Sim::Transaction& tx) {
                // A planned failure leaves the output and its count untouched.
                if (auto code = tx.takeFailure("hidSystem.get")) {
                    rc = *code;
                    return;
                }
                output[0] = Sim::Keyboard::capsLock(Sim::Keyboard::section(tx)) ? 1 : 0;
                *outputCount = 1;
            });
            return rc;
        }
        // Unknown selectors end here too, as does a set without its second scalar.
        if (selector != setSelector || inputCount < 2) return kIOReturnBadArgument;
        const bool on = input[1] != 0;
        Sim::transact([&](Sim::Transaction& tx) {
            if (auto code = tx.takeFailure("hidSystem.set")) {
                rc = *code;
                tx.traceCall("IOHIDSetModifierLockState", std::string("caps lock ") + (on ? "on" : "off"), ioReturnName(rc));
                return;
            }
            auto& s = Sim::Keyboard::section(tx);
            // Setting the state it already has succeeds and leaves no trace.
            if (Sim::Keyboard::capsLock(s) == on) return;
            s["capsLock"] = on;
            tx.traceCall("IOHIDSetModifierLockState", std::string("caps lock ") + (on ? "on" : "off") + " (light follows)",
                         "kIOReturnSuccess");
        });
        return rc;
    }
};

}  // namespace

ServiceClass hidSystemServiceClass() {
    ServiceClass cls;
    cls.name = kIOHIDSystemClass;
    cls.present = [] { return true; };
    cls.open = [](uint32_t type, std::unique_ptr<UserClient>& client) -> kern_return_t {
        std::optional<int32_t> code;
        // The planned failure is asked for before the type is checked, so it takes precedence over
        // a wrong connection type.
        Sim::transact([&](Sim::Transaction& tx) { code = tx.takeFailure("hidSystem.open"); });
        if (code) return *code;
        if (type != kIOHIDParamConnectType) return kIOReturnBadArgument;
        client = std::make_unique<HIDSystemUserClient>();
        return kIOReturnSuccess;
    };
    return cls;
}

kern_return_t IOHIDGetModifierLockState(io_connect_t connection, int selector, bool* state) {
    if (!state) return kIOReturnBadArgument;
    const uint64_t input[1] = {uint64_t(selector)};
    uint64_t output[1] = {0};
    uint32_t count = 1;
    const kern_return_t rc = IOConnectCallScalarMethod(connection, getSelector, input, 1, output, &count);
    // On failure the caller's variable keeps its earlier value.
    if (rc == kIOReturnSuccess) *state = output[0] != 0;
    return rc;
}

kern_return_t IOHIDSetModifierLockState(io_connect_t connection, int selector, bool state) {
    const uint64_t input[2] = {uint64_t(selector), state ? 1u : 0u};
    uint32_t count = 0;
    // A set returns no scalars, hence the null output with a count of 0; the set branch looks at
    // neither.
    return IOConnectCallScalarMethod(connection, setSelector, input, 2, nullptr, &count);
}

}  // namespace IOKit
