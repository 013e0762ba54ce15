#pragma once

// The open-at-login switch.

#include <optional>

#include "Platform/ServiceManagement/ServiceManagement.h"

struct OpenAtLoginResult {
    std::optional<ServiceManagement::Status> status;  // read afresh after the change
    std::optional<ServiceManagement::Error> error;    // what service management reported
};

// Registers (true) or unregisters (false) the application's own login item.
// Nothing is caught, logged or retried here: the caller handles the error.
OpenAtLoginResult setOpenAtLogin(bool openAtLogin);
