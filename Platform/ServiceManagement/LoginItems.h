#pragma once

// The application as a login item of the user (SMAppService.mainApp): the
// simulated Mac keeps the user's login items.

#include "Platform/ServiceManagement/ServiceManagement.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace ServiceManagement {

class MainAppService {
public:
    // The main bundle of the running program.
    static MainAppService mainApp();

    // Nothing on success. Registering again is no error; unregistering an
    // item that is not registered is.
    [[nodiscard]] std::optional<Error> registerService() const;
    [[nodiscard]] std::optional<Error> unregister() const;
    Status status() const;

private:
    MainAppService() = default;
};

// Makes the login items part of `quillmoor-sim status`.
void registerLoginItemsWithSimulatedMac();

// The bundles the user's login opens.
std::vector<std::filesystem::path> loginItems();

}  // namespace ServiceManagement
