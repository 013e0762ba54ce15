#pragma once

// The AppleSMC kernel service and its user client, as the helper daemon sees
// them: find the service, open a user client of type 0, make structure calls
// with selector 2 (80 bytes in, 80 bytes out), close.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace AppleSMC {

using IOReturn = int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD);
inline constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0);

inline constexpr const char* serviceName = "AppleSMC";
inline constexpr uint32_t structureSelector = 2;
inline constexpr size_t blockSize = 80;

class UserClient {
public:
    // The matching service by class name, opened for the calling task.
    // Nothing, with the reason in `result`, when there is no such service or
    // it cannot be opened.
    static std::unique_ptr<UserClient> open(const std::string& service, uint32_t type, IOReturn* result = nullptr);
    ~UserClient();

    UserClient(const UserClient&) = delete;
    UserClient& operator=(const UserClient&) = delete;

    // `*outputSize` holds the buffer's size on entry and the bytes returned
    // on exit.
    IOReturn callStructMethod(uint32_t selector, const void* input, size_t inputSize, void* output,
                              size_t* outputSize);

private:
    UserClient() = default;
};

}  // namespace AppleSMC
