#include "Platform/SMC/AppleSMC.h"

#include "Platform/SMC/SimulatedSMC.h"

namespace AppleSMC {

std::unique_ptr<UserClient> UserClient::open(const std::string& service, uint32_t type, IOReturn* result) {
    auto answer = [&](IOReturn code) {
        if (result) *result = code;
    };
    const auto faults = Sim::SimulatedSMC::snapshot().faults;
    if (service != serviceName || faults.serviceMissing) {
        answer(kIOReturnNotFound);
        return nullptr;
    }
    if (type != 0) {
        answer(kIOReturnUnsupported);
        return nullptr;
    }
    if (faults.openFails) {
        answer(kIOReturnNotOpen);
        return nullptr;
    }
    answer(kIOReturnSuccess);
    return std::unique_ptr<UserClient>(new UserClient());
}

UserClient::~UserClient() = default;

IOReturn UserClient::callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output,
                                      size_t* outputSize) {
    if (selector != structureSelector || !input || !output || !outputSize) return kIOReturnBadArgument;
    if (inputSize != blockSize || *outputSize < blockSize) return kIOReturnBadArgument;
    if (!Sim::SimulatedSMC::exchange(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output))) {
        return kIOReturnError;
    }
    *outputSize = blockSize;
    return kIOReturnSuccess;
}

}  // namespace AppleSMC
