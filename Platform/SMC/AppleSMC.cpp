/*
 * Carries AppleSMC user client calls to the simulated SMC. The service class gates lookup and
 * opening with named failure points, and an opened client checks the shape of a struct call before
 * passing its blocks to the exchange. The client holds no state of its own; a call that changed a
 * key is also written to the trace.
 */
#include "Platform/SMC/AppleSMC.h"

#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/Machine.h"

namespace IOKit {
namespace {

std::optional<int32_t> injected(const char* point) {
    std::optional<int32_t> code;
    Sim::transact([&](Sim::Transaction& tx) { code = tx.takeFailure(point); });
    return code;
}

class AppleSMCUserClient final : public UserClient {
public:
    kern_return_t callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output,
                                   size_t* outputSize) override {
        if (selector != kAppleSMCStructSelector || !input || !output || !outputSize) return kIOReturnBadArgument;
        if (inputSize != kAppleSMCBlockSize || *outputSize < kAppleSMCBlockSize) return kIOReturnBadArgument;
        // Taken after the shape checks, so a malformed call doesn't use up an injected failure.
        if (auto code = injected("smc.call")) return *code;
        auto change = Sim::SimulatedSMC::exchange(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output));
        // No text at all means the kernel call failed; an empty text is a success with nothing to
        // trace.
        if (!change) return kIOReturnError;
        *outputSize = kAppleSMCBlockSize;
        if (!change->empty()) {
            Sim::transact([&](Sim::Transaction& tx) { tx.traceCall("IOConnectCallStructMethod", "AppleSMC " + *change, "kIOReturnSuccess"); });
        }
        return kIOReturnSuccess;
    }
};

}  // namespace

ServiceClass appleSMCServiceClass() {
    ServiceClass cls;
    cls.name = kAppleSMCClass;
    cls.present = [] { return !injected("smc.lookup"); };
    cls.open = [](uint32_t type, std::unique_ptr<UserClient>& client) -> kern_return_t {
        if (auto code = injected("smc.open")) return *code;
        if (type != 0) return kIOReturnBadArgument;
        client = std::make_unique<AppleSMCUserClient>();
        return kIOReturnSuccess;
    };
    return cls;
}

}  // namespace IOKit
