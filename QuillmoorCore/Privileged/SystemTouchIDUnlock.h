#pragma once

// The system-wide setting that lets Touch ID unlock the Mac, changed through
// bioutil, which may refuse when it wants an authentication.

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <string>
#include <string_view>
#include <vector>

struct SystemTouchIDUnlock {
    bool enabled = true;

    static const SystemTouchIDUnlock on;
    static const SystemTouchIDUnlock off;

    bool operator==(const SystemTouchIDUnlock&) const = default;
    bool isValid() const { return true; }
    bool isSameSetting(const SystemTouchIDUnlock&) const { return true; }

    PropertyList::Node toPlist() const;
    static std::optional<SystemTouchIDUnlock> fromPlist(plist_t node);
};

enum class SystemBioutilWrite { done, refused, failed };

namespace SystemBioutil {

inline constexpr const char* path = "/usr/bin/bioutil";
inline constexpr double timeout = 5.0;
inline constexpr double turnOffWindow = 15.0;
const std::vector<std::string>& readArguments();
std::vector<std::string> writeArguments(const SystemTouchIDUnlock& value);
std::optional<SystemTouchIDUnlock> systemUnlock(std::string_view readOutput);
bool isRefusal(std::string_view output);
SystemBioutilWrite writeOutcome(std::optional<int> status, std::string_view output);
bool turnOffIsCurrent(int64_t sentAt, Time::Date now);

}  // namespace SystemBioutil

class SystemTouchIDUnlockIO {
public:
    virtual ~SystemTouchIDUnlockIO() = default;
    virtual std::optional<SystemTouchIDUnlock> read() = 0;
    virtual SystemBioutilWrite write(const SystemTouchIDUnlock& value) = 0;
};

namespace SystemTouchIDUnlockMachine {

// `sentAt`: the client's send time in whole seconds since 1970.
HelperSettingResult handle(int64_t request, int64_t sentAt, Time::Date now, SystemTouchIDUnlockIO& io,
                           HelperBackupStore<SystemTouchIDUnlock>& store);

}  // namespace SystemTouchIDUnlockMachine
