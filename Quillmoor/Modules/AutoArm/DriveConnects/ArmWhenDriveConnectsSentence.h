#pragma once
// Arm When a Drive Connects' settings sentence: the chosen drives as an
// editable list (add a connected drive, swap one, remove one). Every edit
// goes through the stored choices; the runtime sees it through its
// preferences observer.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InlineSentence;

using DriveVolumesProvider = std::function<std::vector<DriveVolume>()>;

std::shared_ptr<InlineSentence> armWhenDriveConnectsSentence(Preferences::Defaults& defaults, DriveVolumesProvider volumes,
                                                             TriggerMenuPresenter present);
// The catalog's builder: the watcher's volumes and the live menus.
std::shared_ptr<InlineSentence> armWhenDriveConnectsLiveSentence(Preferences::Defaults& defaults);

// The drive menu: connected drives not chosen yet (and the one replaced,
// checked), or a disabled line saying there are none; "Remove" when
// replacing. `changed` runs after an edit.
std::shared_ptr<InlinePickerMenu> armWhenDriveConnectsDriveMenu(Preferences::Defaults& defaults,
                                                                const std::vector<DriveVolume>& volumes,
                                                                const std::optional<std::string>& replacing,
                                                                std::function<void()> changed);

inline constexpr const char* armWhenDriveConnectsOneDriveTemplate =
    "While %1$@ is connected and your Mac is plugged in, Quillmoor arms by itself, so you can close the lid and let a "
    "backup or copy keep running. It arms only with the lid open and posts one notification each time it arms. When "
    "you eject or unplug the drive, your Mac sleeps normally. Unplug the charger and your Mac sleeps normally too. If "
    "you turn Quillmoor off while the drive is connected, it waits until the drive is connected again. Eject on Sleep "
    "never ejects this drive.";
inline constexpr const char* armWhenDriveConnectsSeveralDrivesTemplate =
    "While %1$@ is connected and your Mac is plugged in, Quillmoor arms by itself, so you can close the lid and let a "
    "backup or copy keep running. It arms only with the lid open and posts one notification each time it arms. When "
    "none of these drives is connected, your Mac sleeps normally. Unplug the charger and your Mac sleeps normally too. "
    "If you turn Quillmoor off while one is connected, it waits until they are all ejected and one is connected again. "
    "Eject on Sleep never ejects these drives.";
