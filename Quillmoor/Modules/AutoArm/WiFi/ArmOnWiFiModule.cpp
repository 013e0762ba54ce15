/*
 * Builds the description of the Wi-Fi trigger: its texts, icon, walkthrough, sentence, stored
 * values and the factory for its runtime. No decision to arm is made here; the descriptor supplies
 * the callbacks and traits. Key names are taken from ArmOnWiFiRuntime, so the descriptor and the
 * runtime refer to the same settings.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiModule.h"

#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiIcon.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiRuntime.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiScenes.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// %1$@ is a literal part of this text, as nothing here fills it in. The 1 minute it mentions
// matches the grace of 60 in ArmOnWiFiPolicy.cpp, so the two must change together.
const char* const armOnWiFiSummary =
    "While your Mac is on %1$@ and plugged in, Quillmoor arms by itself and posts one notification. It arms only with the lid open. It stays armed until your Mac joins another network, has had no Wi-Fi network for 1 minute, or you unplug it, then your Mac sleeps normally; plug it back in on that network and Quillmoor arms again. If you turn Quillmoor off, it waits until your Mac leaves the network and joins it again. A Wi-Fi drop of under 1 minute does not count as leaving. Reading the network's name needs Location Services.";

ModuleDescriptor armOnWiFiModule() {
    const ModuleNeed need = locationServicesNeed("So Quillmoor can tell when your Mac is on the network you chose.");
    QuillModule m;
    m.id = "armOnWifi";
    m.group = ModuleGroup::ID::triggers;
    m.name = "Arm on a Wi-Fi Network";
    m.enabledKey = ArmOnWiFiRuntime::enabledKey.name;
    m.taglineSource = "Arms by itself when your Mac is plugged in and on your Wi-Fi.";
    m.keywords = {"wi-fi", "wifi", "wireless", "ssid", "network", "home", "router", "trigger", "location", "plugged in"};
    m.summarySource = armOnWiFiSummary;
    m.icon = armOnWiFiIcon();
    m.walkthrough = {
        {"Join your network and it arms",
         "When your Mac is on the network you choose, plugged in, with the lid open, Quillmoor arms by itself and posts one notification. The menu bar icon shows it's armed, so you can close the lid.",
         {108, 72},
         armOnWiFiJoinScene},
    };
    m.sentence = armOnWiFiSentence;
    // No default: any chosen network differs from the untouched module.
    m.values = {{ArmOnWiFiRuntime::networkKey.name, std::nullopt}};
    // The closure runs after this function has returned, so it holds its own copy of need.
    m.didTurnOn = [need] { guideWhileMissing(need); };
    m.access = accessWhileMissing(need);
    // m is moved from here, so its fields have to be set above this point.
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) { return ArmOnWiFiRuntime::make(host); },
            // Arms with the lid open, on external power only, and says so.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = true, .notifiesWhenArmed = true, .ownRequestOnly = false, .mayArmOnBattery = false},
                                      .rank = 20,
                                      .ending = SelfArmEnding::byItem}};
}
