#pragma once

// TEMPORARY: the wire enumerations of the helper contract, until the core
// library's own contract header lands; then this file goes and the includes
// point there.

#include <cstdint>

enum class HelperSettingRequest : int64_t { engage = 1, restore = 2 };

enum class HelperSettingResult : int64_t {
    engaged = 1, alreadyAtTarget = 2, restored = 3, nothingToRestore = 4, keptUserChange = 5,
    unsupported = 6, failed = 7, invalidRequest = 8, refused = 9,
};

enum class BootPreferenceRequest : int64_t {
    preventLidAndPower = 1, preventLidOnly = 2, restore = 3, restoreAppliedLidAndPower = 4, restoreAppliedLidOnly = 5,
};

enum class SMCWriteRequest : int64_t { magsafeLED = 1, fanFullSpeed = 2, fanAutomatic = 3, fanSpeed = 4 };

enum class SMCReadRequest : int64_t { fanCount = 1, fanTarget = 2, fanMaximum = 3, fanActual = 4, fanMode = 5 };

enum class SystemTouchIDUnlockRequest : int64_t { turnOff = 1, restore = 2, restoreApplied = 3 };

enum class BatteryLowPowerRequest : int64_t { engage = 1, restore = 2, engageWithAdapter = 3 };

enum class BatteryLowPowerResult : int64_t {
    engaged = 1, alreadyOn = 2, restored = 3, nothingToRestore = 4, keptUserChange = 5,
    unsupported = 6, failed = 7, invalidRequest = 8,
};

enum class HelperWakeResult : int64_t {
    scheduled = 1, cancelled = 2, nothingToCancel = 3, invalidTime = 4, failed = 5, unsupported = 6,
};
