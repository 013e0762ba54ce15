#pragma once
// The application's own settings, each declared once with its default, as
// the modules declare theirs beside their descriptors: read and written
// through these keys, never by a spelled-out name.

#include "Platform/Preferences/Preferences.h"

namespace AppSettings {

// An armed session ends at 20 per cent on battery, or when the charger does
// not keep up; on unless the user turned it off.
inline const Preferences::Key<bool> lowBatteryDisarmKey{"lowBatteryDisarm", true};

}  // namespace AppSettings
