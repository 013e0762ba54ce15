#pragma once
// What one built-in module hands the application, from its own folder: its
// whole catalog entry and, for a module with live behaviour, the factory of
// its runtime. The built-in list names each module's descriptor once.
//
// The needs and turn-on helpers below are the shapes the entries share: a
// permission or approval the module can lack, the guide that asks for it, and
// the helper and login registrations some modules make when turned on.

#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/CoreSteps.h"
#include "Quillmoor/ModuleFramework/HubOrder.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/SelfArmTrigger.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ModuleHost;
class ModuleRuntime;
namespace Preferences {
class Defaults;
}

// Builds the module's runtime with the delegate as its host (never owned).
using ModuleRuntimeFactory = std::function<std::shared_ptr<ModuleRuntime>(std::weak_ptr<ModuleHost>)>;

struct ModuleDescriptor {
    QuillModule entry;
    // Every built-in module has one (a user module's is the custom modules' runtime).
    ModuleRuntimeFactory makeRuntime;
    // The picture the gallery lights and animates on the module's card; none
    // draws the entry's icon as it is.
    std::optional<PixelGlyph> galleryArt;
    // For a module that arms the Mac by itself: how the self-arm arbiter
    // treats it. Every self-arming module declares one; the arbiter never
    // guesses a built-in module's traits.
    std::optional<SelfArmTrigger> selfArm;
    // How the gallery lights `galleryArt`; none shows it without a light field.
    std::optional<ModuleLightDesign> galleryLight;
    // Carries over what an older version stored under the module's retired
    // keys: run at every launch, before the hub exists, so it must change
    // nothing the second time. None for a module with nothing retired.
    void (*migrateStoredKeys)(Preferences::Defaults&) = nullptr;
    // The kinds of the core's own steps the runtime hears (CoreSteps.h); a
    // runtime hears no step of a kind it does not join.
    std::set<CoreStepKind> joins;
    // The runtime's place in the hub, which creates the runtimes, delivers
    // every event, asks its questions and quits them in that order: an anchor
    // and rules against other modules, each with its reason. Left empty, the
    // runtime keeps its catalog order, moved only by rules that name it.
    HubOrder order;
};

// The triggers the descriptors declare, by module identifier.
SelfArmTriggers selfArmTriggers(const std::vector<ModuleDescriptor>& descriptors);

// A permission or approval a module can lack, and the guide pane that asks for it.
struct ModuleNeed {
    std::string line;
    PermissionGuidePane pane;
    std::string reason;
};

ModuleNeed accessibilityNeed(std::string reason);
ModuleNeed helperApprovalNeed(std::string reason);
ModuleNeed bluetoothNeed(std::string reason);
ModuleNeed locationServicesNeed(std::string reason);

// Whether the need's condition holds now.
bool isStillMissing(const ModuleNeed& need);
// Opens the guide for the need while it is still missing.
void guideWhileMissing(const ModuleNeed& need);
// The entry's access hook: the need while it is missing, else none. Its allow
// action is `allow` when given, else the guide.
std::function<std::optional<ModuleAccessNeed>()> accessWhileMissing(ModuleNeed need, std::function<void()> allow = {});
// Records the module as a user of the helper daemon first, so that the
// approval the guide asks for has a purpose, then guides while it is missing.
std::function<void()> helperUserTurnOn(std::string moduleID, ModuleNeed need);
// Registers the application to open at login unless it already does, and
// guides to Login Items when the registration needs the user's approval.
void registerOpenAtLoginOnTurnOn();
// Whether the Mac has a MagSafe 3 port: asked once, then kept.
bool hasMagSafe3PortKept();
