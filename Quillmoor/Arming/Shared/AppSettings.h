#pragma once
// The application's own settings, each declared once with its default, as
// the modules declare theirs beside their descriptors: read and written
// through these keys, never by a spelled-out name.

#include <string>

#include "Platform/Preferences/Preferences.h"

namespace AppSettings {

// An armed session ends at 20 per cent on battery, or when the charger does
// not keep up; on unless the user turned it off.
inline const Preferences::Key<bool> lowBatteryDisarmKey{"lowBatteryDisarm", true};

// Armed or not, as the last arm or disarm left it; written for others, the
// application never reads it back.
inline const Preferences::Key<bool> quillmoorEnabledKey{"quillmoorEnabled", false};
// A closed-lid session was ended by a termination signal; the next launch
// reads it once.
inline const Preferences::Key<bool> closedLidSessionEndedBySignalKey{"closedLidSessionEndedBySignal", false};

// The onboarding ran to its end (or the user skipped it).
inline const Preferences::Key<bool> onboardingCompletedKey{"onboardingCompleted", false};
// The user asked not to be told again that an external display paused a session.
inline const Preferences::Key<bool> suppressDisplayPausePopupKey{"suppressDisplayPausePopup", false};
// Notification alerts were asked for once; never asked again.
inline const Preferences::Key<bool> notificationAlertsRequestedKey{"notificationAlertsRequested", false};

// The Settings pane shown last (its raw name); none opens the first pane.
inline const Preferences::Key<std::string> settingsSelectedTabKey{"settingsSelectedTab", ""};
// The Modules pane's introduction was shown.
inline const Preferences::Key<bool> modulesIntroSeenKey{"modulesIntroSeen", false};
// A module's walkthrough was seen to its end, one key per module id.
inline Preferences::Key<bool> moduleWalkthroughSeenKey(const std::string& moduleId) {
    return {"moduleWalkthroughSeen." + moduleId, false};
}

}  // namespace AppSettings
