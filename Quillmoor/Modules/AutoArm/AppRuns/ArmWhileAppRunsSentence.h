#pragma once
// Arm While an App Runs' settings sentence: the chosen apps as an editable
// list (add an app from the chooser, choose another, remove one), and the
// application chooser that user-defined modules share.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"
#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class InlineSentence;
class QWidget;

// Shows the chooser at the anchor; the completion runs once, with the chosen
// application's path or none.
using ApplicationChooser = std::function<void(QWidget* anchor, std::function<void(std::optional<std::string>)> completion)>;

namespace ArmWhileAppRunsSentence {

std::shared_ptr<InlineSentence> make(Preferences::Defaults& defaults, std::function<bool(const std::string&)> isInstalled,
                                     std::function<bool(const std::string&)> isRunning, ApplicationChooser chooseApp,
                                     TriggerMenuPresenter presentMenu, std::optional<std::string> ownBundleID);
// The catalog's builder: the workspace, the live chooser and menus, this application's identifier.
std::shared_ptr<InlineSentence> live(Preferences::Defaults& defaults);

std::string summaryTemplate(std::size_t count);

inline constexpr const char* oneAppTemplate =
    "While %1$@ runs and your Mac is plugged in, Quillmoor arms by itself, so you can close the lid and let the app "
    "keep working. It arms only with the lid open and posts one notification each time it arms. When the app quits, "
    "your Mac sleeps normally. Unplug it and your Mac sleeps normally too. If you turn Quillmoor off while the app "
    "runs, it waits until the app quits and opens again.";
inline constexpr const char* severalAppsTemplate =
    "While %1$@ runs and your Mac is plugged in, Quillmoor arms by itself, so you can close the lid and let your apps "
    "keep working. It arms only with the lid open and posts one notification each time it arms. When none of these "
    "apps is running, your Mac sleeps normally. Unplug it and your Mac sleeps normally too. If you turn Quillmoor off "
    "while one of them runs, it waits until they have all quit and one opens again.";

}  // namespace ArmWhileAppRunsSentence

// A choice from the application bundle at `path`; none without a bundle
// identifier or for the excluded (this application's own) identifier.
std::optional<ArmWhileAppRunsChoice> armWhileAppRunsChoiceFromApplication(const std::string& path,
                                                                          const std::optional<std::string>& excluding);

bool isApplicationInstalled(const std::string& bundleID);
bool isApplicationRunning(const std::string& bundleID);

// An open panel for one application of the simulated Mac, starting in its
// /Applications: a sheet on the anchor's window when it has one, else
// free-standing. The completion gets the application's logical path, or none.
void presentApplicationChooser(QWidget* anchor, std::function<void(std::optional<std::string>)> completion);
