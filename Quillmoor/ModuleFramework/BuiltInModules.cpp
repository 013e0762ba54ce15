#include "Quillmoor/ModuleFramework/BuiltInModules.h"

#include "Quillmoor/AgentAware/AgentLight/AgentLightIcon.h"
#include "Quillmoor/AgentAware/AgentLight/AgentLightScenes.h"
#include "Quillmoor/AgentAware/AgentLight/AgentLightSentence.h"
#include "Quillmoor/AgentAware/AgentNotifications/AgentNotificationsIcon.h"
#include "Quillmoor/AgentAware/AgentNotifications/AgentNotificationsSentence.h"
#include "Quillmoor/AgentAware/AgentScreen/AgentScreenIcon.h"
#include "Quillmoor/AgentAware/AgentScreen/AgentScreenSentence.h"
#include "Quillmoor/AgentAware/AgentStatus/AgentStatusIcon.h"
#include "Quillmoor/AgentAware/AgentStatus/AgentStatusSentence.h"
#include "Quillmoor/AgentAware/FinishWork/FinishWorkSentence.h"
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsSentence.h"
#include "Quillmoor/AgentAware/KeepAwake/KeepAwakeSentence.h"
#include "Quillmoor/AutoArm/AppRuns/ArmWhileAppRunsIcon.h"
#include "Quillmoor/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"
#include "Quillmoor/AutoArm/AwakeWhileConnected/AwakeWhileConnectedIcon.h"
#include "Quillmoor/AutoArm/AwakeWhileConnected/AwakeWhileConnectedScenes.h"
#include "Quillmoor/AutoArm/AwakeWhileConnected/AwakeWhileConnectedSentence.h"
#include "Quillmoor/AutoArm/HomeServer/HomeServerIcon.h"
#include "Quillmoor/AutoArm/DriveConnects/ArmWhenDriveConnectsIcon.h"
#include "Quillmoor/AutoArm/DriveConnects/ArmWhenDriveConnectsSentence.h"
#include "Quillmoor/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/AutoArm/Schedule/ArmOnScheduleIcon.h"
#include "Quillmoor/AutoArm/Schedule/ArmOnScheduleSentence.h"
#include "Quillmoor/AutoArm/WiFi/ArmOnWiFiIcon.h"
#include "Quillmoor/AutoArm/WiFi/ArmOnWiFiSentence.h"
#include "Quillmoor/ClosedLid/BluetoothOff/BluetoothOffArt.h"
#include "Quillmoor/ClosedLid/BluetoothOff/BluetoothOffIcon.h"
#include "Quillmoor/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/ClosedLid/FanBoost/FanBoostIcon.h"
#include "Quillmoor/ClosedLid/LidCloseSound/LidCloseSoundArt.h"
#include "Quillmoor/ClosedLid/LidCloseSound/LidCloseSoundSentence.h"
#include "Quillmoor/ClosedLid/LidShortcuts/LidShortcutsArt.h"
#include "Quillmoor/ClosedLid/LidShortcuts/LidShortcutsIcon.h"
#include "Quillmoor/ClosedLid/LidShortcuts/LidShortcutsSentence.h"
#include "Quillmoor/ClosedLid/FanBoost/FanBoostScenes.h"
#include "Quillmoor/ClosedLid/FanBoost/FanBoostSentence.h"
#include "Quillmoor/ClosedLid/PasswordAfterClose/PasswordAfterCloseArt.h"
#include "Quillmoor/ClosedLid/PasswordAfterClose/PasswordAfterCloseIcon.h"
#include "Quillmoor/ClosedLid/PasswordAfterClose/PasswordAfterCloseSentence.h"
#include "Quillmoor/Gallery/Art/ModuleArt.h"
#include "Quillmoor/AgentAware/AgentScreen/AgentScreenScenes.h"
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsIcon.h"
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsScenes.h"
#include "Quillmoor/AgentAware/FinishWork/FinishWorkScenes.h"
#include "Quillmoor/AgentAware/KeepAwake/KeepAwakeScenes.h"
#include "Quillmoor/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"
#include "Quillmoor/AutoArm/AppRuns/ArmWhileAppRunsScenes.h"
#include "Quillmoor/AutoArm/DriveConnects/ArmWhenDriveConnectsScenes.h"
#include "Quillmoor/AutoArm/Schedule/ArmOnScheduleScenes.h"
#include "Quillmoor/AutoArm/WiFi/ArmOnWiFiScenes.h"
#include "Quillmoor/ClosedLid/BagCheck/BagCheckIcon.h"
#include "Quillmoor/ClosedLid/BagCheck/BagCheckScenes.h"
#include "Quillmoor/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"
#include "Quillmoor/ModuleFramework/BuiltInModuleData.h"
#include "Quillmoor/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/SleepPower/SleepMeansSleep/SleepMeansSleepIcon.h"
#include "Quillmoor/SleepPower/SleepMeansSleep/SleepMeansSleepScenes.h"
#include "Quillmoor/SleepPower/StayOffWhenOpened/StayOffWhenOpenedIcon.h"
#include "Quillmoor/SleepPower/StayOffWhenOpened/StayOffWhenOpenedScenes.h"
#include "Quillmoor/SleepPower/SleepUntilReset/SleepUntilResetIcon.h"
#include "Quillmoor/SleepPower/SleepUntilReset/SleepUntilResetScenes.h"
#include "Quillmoor/SleepPower/SleepUntilReset/SleepUntilResetSentence.h"
#include "Quillmoor/SleepPower/BatteryBudget/BatteryBudget.h"
#include "Quillmoor/SleepPower/BatteryBudget/BatteryBudgetArt.h"
#include "Quillmoor/SleepPower/EjectOnSleep/EjectOnSleep.h"
#include "Quillmoor/SleepPower/EjectOnSleep/EjectOnSleepArt.h"
#include "Quillmoor/SleepPower/QuietClose/QuietClose.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerArt.h"
#include "Quillmoor/SleepPower/SleepTimer/SleepTimerRuntime.h"
#include "Quillmoor/SleepPower/SleepWhenIdle/SleepWhenIdleArt.h"
#include "Quillmoor/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"

#include <map>

BuiltInModuleEnvironment& builtInModuleEnvironment() {
    static BuiltInModuleEnvironment environment;
    return environment;
}

std::vector<std::uint32_t> blankWalkthroughFrame(std::optional<double>) {
    return std::vector<std::uint32_t>(108 * 72, 0);
}

namespace {

using Preferences::Array;
using Preferences::Value;

const std::map<std::string, std::vector<ModuleValue>>& builtInValues() {
    static const std::map<std::string, std::vector<ModuleValue>> values = {
        {"agentScreen", {{"agentScreenOffMinutes", Value(2)}}},
        {"agentStatus", {{"agentStatusProviders", Value("both")}}},
        {"finishWork", {{"finishWorkWaitMinutes", Value(15)}, {"finishWorkMaxHoldMinutes", Value(240)}}},
        {"agentNotifications", {{"agentNotificationsSound", Value(true)}}},
        {"capsLock", {{"capsLockOneClose", Value(false)}}},
        {"lidCloseSound", {{"lidCloseSoundName", std::nullopt}, {"lidCloseSoundLevel", Value(70)}}},
        {"quietClose", {{"quietCloseSpeakersOnly", Value(false)}}},
        {"lowPowerWhileClosed", {{"lowPowerWhileClosedAlways", Value(false)}}},
        {"alwaysOnAtHome", {{"alwaysOnArmsOnBattery", Value(true)}}},
        {"timeLimit", {{"sleepWhenIdleMinutes", Value(15)}}},
        {"keepAwake", {{"keepAwakeLengths", Value(Array{Value(60), Value(120), Value(240)})},
                       {"keepAwakeScreen", Value("staysOn")}}},
        {"agentLight", {{"agentLightGreenMinutes", Value(60)}}},
        {"sleepUntilReset", {{"sleepUntilResetResumeMinutes", Value(5)}}},
        {"finishJobs", {{"finishJobsGraceMinutes", Value(2)}, {"finishJobsMaxHoldMinutes", Value(480)}}},
        {"awakeWhileConnected", {{"awakeWhileConnectedKinds", Value("sshOrScreenSharing")},
                                 {"awakeWhileConnectedPollSeconds", Value(15)},
                                 {"awakeWhileConnectedLingerMinutes", Value(10)}}},
        {"batteryBudget", {{"batteryBudgetPercent", Value(15)}}},
        {"stayOffWhenOpened", {{"stayOffWhenOpenedLidOnly", Value(false)}}},
        {"fanBoost", {{"fanBoostSpeed", Value(100)}}},
        {"lidShortcuts", {{"lidShortcutsClosedName", std::nullopt}, {"lidShortcutsOpenedName", std::nullopt}}},
        {"ejectOnSleep", {{"ejectOnSleepRemounts", Value(true)}}},
        {"cleaningLock", {{"cleaningLockSeconds", Value(60)}, {"cleaningLockEscHoldSeconds", Value(3)}}},
        {"sleepTimer", {{"sleepTimerMinutes", Value(30)}}},
        {"passwordAfterClose", {{"passwordAfterCloseWithExternalDisplay", Value(false)},
                                {"passwordAfterCloseUsualDelay", Value(false)}}},
        {"armWhileAppRuns", {{"armWhileAppRunsApps", Value(Array{})}}},
        {"armOnWifi", {{"armOnWifiNetwork", std::nullopt}}},
        {"armOnSchedule", {{"armOnScheduleDays", std::nullopt}, {"armOnScheduleWindows", std::nullopt}}},
        {"armWhenDriveConnects", {{"armWhenDriveConnectsDrives", Value(Array{})}}},
    };
    return values;
}

struct Need {
    std::string line;
    PermissionGuidePane pane;
    std::string reason;
};

const Need accessibilityNeed(const std::string& reason) {
    return {"Needs Accessibility access", PermissionGuidePane::accessibility, reason};
}

const Need helperNeed(const std::string& reason) {
    return {"Needs approval in Login Items", PermissionGuidePane::helperApproval, reason};
}

// Whether the need's condition holds now.
bool stillMissing(PermissionGuidePane pane) {
    auto& env = builtInModuleEnvironment();
    switch (pane) {
    case PermissionGuidePane::accessibility: return !env.isAccessibilityTrusted();
    case PermissionGuidePane::bluetooth: return !env.bluetoothAllowedAlways();
    case PermissionGuidePane::locationServices: return !env.locationAuthorizedAlways();
    case PermissionGuidePane::helperApproval:
        return env.helperRegistrationStatus() == HelperRegistrationStatus::requiresApproval;
    case PermissionGuidePane::loginItems: return false;
    }
    return false;
}

// Opens the guide for the need while it is still missing.
void guideWhileMissing(const Need& need) {
    if (stillMissing(need.pane)) builtInModuleEnvironment().openPermissionGuide(need.pane, need.reason);
}

const std::map<std::string, Need>& builtInNeeds() {
    static const std::map<std::string, Need> needs = {
        {"capsLock", accessibilityNeed("So Caps Lock arms Quillmoor without typing capital letters.")},
        {"cleaningLock", accessibilityNeed("So the cleaning cover also blocks the media, volume and brightness keys and Caps Lock.")},
        {"bluetoothOffWhileClosed", {"Needs Bluetooth access", PermissionGuidePane::bluetooth,
                                     "So Quillmoor can turn Bluetooth off while your closed Mac sleeps."}},
        {"armOnWifi", {"Needs Location Services access", PermissionGuidePane::locationServices,
                       "So Quillmoor can tell when your Mac is on the network you chose."}},
        {"lowPowerWhileClosed", helperNeed("Quillmoor needs this once to turn on Low Power Mode.")},
        {"agentLight", helperNeed("Quillmoor needs this once to change the MagSafe light.")},
        {"sleepUntilReset", helperNeed("Quillmoor needs this once to wake your Mac when a usage limit resets.")},
        {"sleepMeansSleep", helperNeed("Quillmoor needs this once to change Power Nap and network wake.")},
        {"stayOffWhenOpened", helperNeed("Quillmoor needs this once to change how your Mac starts up.")},
        {"fanBoost", helperNeed("Quillmoor needs this once to change the fan speed.")},
    };
    return needs;
}

void registerOpenAtLogin() {
    auto& env = builtInModuleEnvironment();
    if (env.openAtLoginStatus() != 1) {
        if (auto error = env.registerOpenAtLogin()) {
            env.log("always on: open at login registration failed: " + *error);
        } else {
            env.log("always on: open at login registered (status " + std::to_string(env.openAtLoginStatus()) + ")");
        }
    }
    if (env.openAtLoginStatus() == 2) {
        env.openPermissionGuide(PermissionGuidePane::loginItems,
                                "So Quillmoor opens at login and your Mac is ready again after a restart.");
    }
}

bool hasMagSafe3Port() {
    auto& env = builtInModuleEnvironment();
    if (!env.magSafe3Port) env.magSafe3Port = env.hasMagSafe3Port();
    return *env.magSafe3Port;
}

std::function<void()> turnOnAction(const std::string& id) {
    if (id == "agentNotifications") {
        return [] {
            auto& env = builtInModuleEnvironment();
            if (env.runsFromAppBundle()) env.requestNotificationAuthorization();
        };
    }
    // Turning the sound on plays it once.
    if (id == "lidCloseSound") return [] { previewLidCloseSound(*Preferences::Defaults::standard()); };
    if (id == "alwaysOnAtHome" || id == "homeServer") return registerOpenAtLogin;
    if (id == "passwordAfterClose") {
        return [] {
            builtInModuleEnvironment().addHelperUser("passwordAfterClose");
            guideWhileMissing(helperNeed("Quillmoor needs this once to turn Touch ID off when you close the lid."));
        };
    }
    if (id == "fanBoost") {
        return [] {
            builtInModuleEnvironment().addHelperUser("fanBoost");
            guideWhileMissing(helperNeed("Quillmoor needs this once to change the fan speed."));
        };
    }
    if (id == "agentLight") {
        return [] {
            // Without the port there is no light to change and no helper to ask.
            if (!hasMagSafe3Port()) return;
            builtInModuleEnvironment().addHelperUser("agentLight");
            guideWhileMissing(helperNeed("Quillmoor needs this once to change the MagSafe light."));
        };
    }
    if (id == "sleepUntilReset") {
        return [] {
            builtInModuleEnvironment().addHelperUser("sleepUntilReset");
            guideWhileMissing(helperNeed("Quillmoor needs this once to wake your Mac when a usage limit resets."));
        };
    }
    if (id == "sleepMeansSleep" || id == "stayOffWhenOpened") {
        // Registered as a helper user first, so that the approval the guide asks for has a purpose.
        return [id] {
            builtInModuleEnvironment().addHelperUser(id);
            guideWhileMissing(builtInNeeds().at(id));
        };
    }
    if (id == "capsLock") return {};
    auto need = builtInNeeds().find(id);
    if (need == builtInNeeds().end()) return {};
    return [need = need->second] { guideWhileMissing(need); };
}

std::function<std::optional<ModuleAccessNeed>()> accessHook(const std::string& id) {
    auto found = builtInNeeds().find(id);
    if (found == builtInNeeds().end()) return {};
    // These modules' allow action is their turn-on action: it also asks for the helper.
    std::function<void()> allow = id == "fanBoost" || id == "agentLight" || id == "sleepUntilReset" ||
                                          id == "sleepMeansSleep" || id == "stayOffWhenOpened"
                                      ? turnOnAction(id)
                                      : std::function<void()>();
    return [need = found->second, allow]() -> std::optional<ModuleAccessNeed> {
        if (!stillMissing(need.pane)) return std::nullopt;
        if (allow) return ModuleAccessNeed{need.line, allow};
        return ModuleAccessNeed{need.line, [need] { guideWhileMissing(need); }};
    };
}

std::function<bool()> availability(const std::string& id) {
    if (id == "agentLight") return hasMagSafe3Port;
    if (id == "stayOffWhenOpened") return [] { return builtInModuleEnvironment().isMacOS15OrLater(); };
    return {};
}

// The illustrations of the modules that paint their own pages, page by page;
// the others keep the empty frame until their art is drawn.
std::vector<std::function<std::vector<std::uint32_t>(std::optional<double>)>> pageScenes(const std::string& id) {
    if (id == "keepAwake") return {keepAwakeMenuScene, keepAwakeScreenScene, keepAwakeLidScene};
    if (id == "finishWork") return {finishWorkHandOffScene, finishWorkSleepScene};
    if (id == "finishJobs") return {finishWorkHandOffScene, finishJobsScene};
    if (id == "timeLimit") return {SleepWhenIdleArt::paintWorkingScene, SleepWhenIdleArt::paintSleepingScene};
    if (id == "bagCheck") return {bagCheckBagPage, bagCheckLidOpenPage};
    if (id == "lowPowerWhileClosed") return {lowPowerClosedScene, lowPowerOpenScene};
    if (id == "sleepMeansSleep") return {sleepMeansSleepAsleepScene, sleepMeansSleepBackScene};
    if (id == "stayOffWhenOpened") return {stayOffLidOpensScene, stayOffPluggedInScene};
    if (id == "sleepUntilReset") return {sleepUntilResetLimitScene, sleepUntilResetWakeScene};
    if (id == "alwaysOnAtHome") return {alwaysOnPluggedInScene, alwaysOnUnplugScene};
    if (id == "armOnSchedule") return {ArmOnScheduleIllustration::startPage, ArmOnScheduleIllustration::endPage};
    if (id == "armOnWifi") return {armOnWiFiJoinScene};
    if (id == "armWhenDriveConnects") return {driveConnectScene, driveEjectScene};
    if (id == "armWhileAppRuns") return {ArmWhileAppRunsIllustration::openPage, ArmWhileAppRunsIllustration::quitPage};
    if (id == "agentLight") return {agentLightScene};
    if (id == "fanBoost") return {fanBoostClosedScene, fanBoostOpenScene};
    if (id == "agentScreen") return {agentScreenDarkScene, agentScreenLockScene, agentScreenDoneScene};
    if (id == "passwordAfterClose") return {PasswordAfterCloseArt::closeScene, PasswordAfterCloseArt::unlockScene};
    if (id == "bluetoothOffWhileClosed") return {BluetoothOffArt::sleepScene, BluetoothOffArt::lidOpenScene};
    if (id == "capsLock") return {capsLockSwitchPage, capsLockStaysOnPage};
    if (id == "cleaningLock") return {cleaningLockPage};
    if (id == "awakeWhileConnected")
        return {AwakeWhileConnectedIllustration::connectPage, AwakeWhileConnectedIllustration::sleepPage};
    if (id == "batteryBudget") return {batteryBudgetIllustration};
    if (id == "ejectOnSleep") return {EjectOnSleepArt::paintAsleepScene, EjectOnSleepArt::paintWakeScene};
    if (id == "lidCloseSound") return {paintLidCloseSoundScene};
    if (id == "lidShortcuts") return {paintLidShortcutsScene};
    return {};
}

}  // namespace

std::vector<QuillModule> makeBuiltInModules() {
    std::vector<QuillModule> modules;
    for (const auto& data : builtInModuleData()) {
        QuillModule m;
        m.id = data.id;
        m.group = data.group;
        m.name = data.name;
        m.taglineSource = data.tagline;
        m.summarySource = data.summary;
        m.keywords = data.keywords;
        m.enabledKey = data.enabledKey;
        const auto scenes = pageScenes(data.id);
        for (const auto& [title, lede] : data.pages) {
            const size_t page = m.walkthrough.size();
            m.walkthrough.push_back({title, lede, {108, 72}, page < scenes.size() ? scenes[page] : blankWalkthroughFrame});
        }
        m.walkthroughOnEnable = data.id != "lidCloseSound";
        if (const PixelGlyph* art = ModuleArt::glyph(data.id)) m.icon = *art;
        if (data.id == "finishJobs") m.icon = finishJobsIcon();
        if (auto values = builtInValues().find(data.id); values != builtInValues().end()) m.values = values->second;
        if (data.id == "lowPowerWhileClosed") m.sentence = lowPowerWhileClosedSentence;
        m.didTurnOn = turnOnAction(data.id);
        m.access = accessHook(data.id);
        m.isAvailable = availability(data.id);
        if (data.id == "keepAwake") m.sentence = keepAwakeSentence;
        if (data.id == "alwaysOnAtHome") m.sentence = AlwaysOnAtHome::sentence;
        if (data.id == "armWhenDriveConnects") {
            m.sentence = armWhenDriveConnectsLiveSentence;
            m.icon = armWhenDriveConnectsIcon();
        }
        if (data.id == "armWhileAppRuns") {
            m.sentence = ArmWhileAppRunsSentence::live;
            m.icon = armWhileAppRunsIcon();
        }
        if (data.id == "finishWork") m.sentence = finishWorkSentence;
        if (data.id == "finishJobs") m.sentence = finishJobsSentence;
        if (data.id == "agentLight") {
            m.sentence = agentLightSentence;
            m.icon = agentLightIcon();
        }
        if (data.id == "sleepUntilReset") {
            m.sentence = sleepUntilResetSentence;
            m.icon = sleepUntilResetIcon();
        }
        if (data.id == "sleepMeansSleep") m.icon = sleepMeansSleepIcon();
        if (data.id == "stayOffWhenOpened") m.icon = stayOffWhenOpenedIcon();
        if (data.id == "quietClose") m.sentence = quietCloseSentence;
        if (data.id == "sleepTimer") {
            m.sentence = sleepTimerSentence;
            if (m.walkthrough.size() == 2) {
                m.walkthrough[0].paint = SleepTimerArt::paintMenuScene;
                m.walkthrough[1].paint = SleepTimerArt::paintFadeScene;
            }
        }
        if (data.id == "timeLimit") m.sentence = sleepWhenIdleSentence;
        if (data.id == "fanBoost") {
            m.sentence = fanBoostSentence;
            m.icon = fanBoostIcon();
        }
        if (data.id == "bluetoothOffWhileClosed") {
            m.icon = bluetoothOffIcon();
        }
        if (data.id == "passwordAfterClose") {
            m.sentence = passwordAfterCloseSentence;
            m.icon = passwordAfterCloseIcon();
        }
        if (data.id == "agentStatus") {
            m.sentence = agentStatusSentence;
            m.icon = agentStatusIcon();
        }
        if (data.id == "agentNotifications") {
            m.sentence = agentNotificationsSentence;
            m.icon = agentNotificationsIcon();
        }
        if (data.id == "armOnSchedule") {
            m.sentence = armOnScheduleSentence;
            m.icon = armOnScheduleIcon();
        }
        if (data.id == "armOnWifi") {
            m.sentence = armOnWiFiSentence;
            m.icon = armOnWiFiIcon();
        }
        if (data.id == "capsLock") m.sentence = capsLockSentence;
        if (data.id == "lidCloseSound") m.sentence = lidCloseSoundEntrySentence;
        if (data.id == "bagCheck") m.icon = bagCheckIcon();
        if (data.id == "lidShortcuts") {
            m.sentence = lidShortcutsEntrySentence;
            m.icon = lidShortcutsIcon();
        }
        if (data.id == "cleaningLock") {
            m.sentence = cleaningLockSentence;
            m.icon = cleaningLockIcon();
        }
        if (data.id == "agentScreen") {
            m.sentence = agentScreenSentence;
            m.icon = agentScreenIcon();
        }
        if (data.id == "awakeWhileConnected") {
            m.sentence = [](Preferences::Defaults& defaults) { return AwakeWhileConnectedSentence::sentence(defaults); };
            m.icon = awakeWhileConnectedIcon();
        }
        if (data.id == "homeServer") m.icon = homeServerIcon();
        if (data.id == "batteryBudget") {
            m.sentence = batteryBudgetSentence;
            m.icon = batteryBudgetIcon();
        }
        if (data.id == "ejectOnSleep") {
            m.sentence = ejectOnSleepSentence;
            m.icon = ejectOnSleepIcon();
        }
        modules.push_back(std::move(m));
    }
    return modules;
}
