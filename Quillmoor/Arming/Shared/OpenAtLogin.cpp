/*
 * Makes the login-item change and returns just one result: the error if it failed, otherwise the
 * new status.
 */
#include "Quillmoor/Arming/Shared/OpenAtLogin.h"

#include "Platform/ServiceManagement/LoginItems.h"

OpenAtLoginResult setOpenAtLogin(bool openAtLogin) {
    const auto service = ServiceManagement::MainAppService::mainApp();
    if (auto error = openAtLogin ? service.registerService() : service.unregister()) return {std::nullopt, error};
    return {service.status(), std::nullopt};
}
