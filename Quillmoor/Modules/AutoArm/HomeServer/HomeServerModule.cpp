/*
 * Builds the catalog entry for Home Server and bundles it with a runtime factory, self-arm rules
 * and a place in the order of modules. The entry takes its preference key from the runtime class,
 * so the card and the runtime follow one switch. Nothing runs yet: the runtime is made when
 * makeRuntime is called.
 */
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServerModule.h"

#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServer.h"
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServerIcon.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

ModuleDescriptor homeServerModule() {
    QuillModule m;
    // Has to match HomeServerRuntime::owner, the name the runtime looks up in the catalog and
    // signals under; with a different id the lookup would miss and the module would count as off.
    m.id = "homeServer";
    m.group = ModuleGroup::ID::power;
    m.name = "Home Server";
    m.enabledKey = HomeServerRuntime::enabledKey.name;
    m.taglineSource = "Always armed, lid closed, for a Mac that serves.";
    m.keywords = {"home server", "server", "always on", "always armed", "permanent", "headless", "SSH", "Remote Login", "Screen Sharing", "remote access", "open at login", "media server", "Plex", "NAS", "shelf", "24/7"};
    m.summarySource =
        "Quillmoor stays armed all the time, plugged in or on battery, lid open or closed, so your Mac keeps running with the lid closed. Open at Login stays on, so Quillmoor is back after a restart. Low battery and heat still turn it off, and it arms again once your Mac is safe. To reach your Mac from another computer, turn on Remote Login or Screen Sharing in System Settings › General › Sharing.";
    m.icon = homeServerIcon();
    m.didTurnOn = registerOpenAtLoginOnTurnOn;
    // The factory passes no environment, so make falls back to liveEnvironment.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return HomeServerRuntime::make(host); },
            // Arms lid open or closed, on battery too, and the arming control
            // cannot turn it off.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = false, .notifiesWhenArmed = false, .ownRequestOnly = false, .mayArmOnBattery = true},
                                      .rank = 70,
                                      .ending = SelfArmEnding::disarmed,
                                      .keepsArmedAgainstArmingControl = true},
            .order = {.after = {{userModulesRuntimeID,
                                 "the original registration order: Sleep When Idle, the user modules, Home Server, "
                                 "then the others in catalog order"}}}};
}
