// URL requests and Shortcuts actions against the arming core on a
// simulated Mac.

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/App/LaunchRecovery.h"
#include "Quillmoor/App/Automation/Shortcuts.h"
#include "QuillmoorCore/PidFile.h"
#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace {

using ArmingTest::ArmingFixture;

class AutomationRequests : public ArmingFixture {};

TEST_F(AutomationRequests, URLsBeforeTheControllerWaitAndRunInArrivalOrder) {
    delegate = AppDelegate::make();
    delegate->openAutomationURLs({"quillmoor:arm", "https://arm", "quillmoor://other", "quillmoor:disarm", "quillmoor:toggle"});
    ASSERT_EQ(delegate->pendingAutomationRequests.size(), 3u);
    EXPECT_FALSE(flagSet());

    ASSERT_TRUE(delegate->startArmingCore());
    delegate->drainPendingAutomationRequests();
    pump();
    EXPECT_TRUE(delegate->pendingAutomationRequests.empty());
    // arm, disarm, then toggle arms again
    EXPECT_TRUE(delegate->isEnabled);
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(delegate->armSessionMode, ArmSessionMode::persistent);

    delegate->openAutomationURLs({"quillmoor:///toggle/"});
    pump();
    EXPECT_FALSE(delegate->isEnabled);
    EXPECT_FALSE(flagSet());
}

TEST_F(AutomationRequests, ConfigureStoresTheSafetyAndBadRequestsShowTheAlert) {
    start();
    std::vector<std::string> alerts;
    delegate->presentConfigureFailureAlert = [&](const std::string& m) { alerts.push_back(m); };

    delegate->openAutomationURLs({"quillmoor://configure?lowBatteryDisarm=false"});
    EXPECT_FALSE(prefs()->boolForKey("lowBatteryDisarm"));
    EXPECT_TRUE(alerts.empty());

    delegate->openAutomationURLs({"quillmoor://configure?lowBatteryDisarm=TRUE", "quillmoor://configure"});
    EXPECT_FALSE(prefs()->boolForKey("lowBatteryDisarm"));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], "The Quillmoor setting \u201ClowBatteryDisarm\u201D must be true or false.");
    EXPECT_EQ(alerts[1], "Choose at least one Quillmoor setting to change.");
}

// The alert itself: its message and the request's fault apart, dark, on the
// Settings window while that is open, else modal with the application in front.
TEST_F(AutomationRequests, ABadConfigureLinkShowsItsAlertOnTheSettingsWindowOrInFront) {
    ensureQtApplication();
    start();
    auto shownAlert = []() -> QMessageBox* {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "QuillmoorConfigureAlert" && box->isVisible())
                return box;
        return nullptr;
    };
    EXPECT_FALSE(AppKit::isActive());
    delegate->openAutomationURLs({"quillmoor://configure"});
    QMessageBox* box = shownAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), "Quillmoor settings were not changed.");
    EXPECT_EQ(box->informativeText(), "Choose at least one Quillmoor setting to change.");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    EXPECT_TRUE(QuillWindowChrome::chrome(box).darkAppearance);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(AppKit::isActive());
    box->buttons()[0]->click();
    QApplication::processEvents();
    EXPECT_FALSE(shownAlert());

    delegate->showSettingsWindow();
    ASSERT_TRUE(delegate->settingsWC && delegate->settingsWC->window()->isVisible());
    delegate->openAutomationURLs({"quillmoor://configure?lowBatteryDisarm=TRUE"});
    box = shownAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), "The Quillmoor setting \u201ClowBatteryDisarm\u201D must be true or false.");
    EXPECT_EQ(box->parentWidget(), delegate->settingsWC->window());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->buttons()[0]->click();
    delegate->settingsWC->window()->close();
}

TEST_F(AutomationRequests, ToggleWhileARestoreIsPendingDisarms) {
    start();
    arm();
    inject("lidSleep.clear");
    disarm();
    ASSERT_TRUE(delegate->kernelRestorePending);
    EXPECT_FALSE(delegate->toggleArms());
    Sim::Control::clearFailures();
    delegate->openAutomationURLs({"quillmoor:toggle"});
    pump();
    EXPECT_FALSE(delegate->kernelRestorePending);
    EXPECT_FALSE(delegate->isEnabled);
    EXPECT_FALSE(flagSet());
}

TEST_F(AutomationRequests, ShortcutActionsAnswerWithTheirDialogs) {
    EXPECT_EQ(performShortcutIntent(ShortcutIntent::arm, nullptr).error, AutomationIntentError::appNotReady);
    delegate = AppDelegate::make();
    EXPECT_EQ(performShortcutIntent(ShortcutIntent::toggle, delegate.get()).dialog,
              "Quillmoor is not ready yet. Try again in a moment.");
    ASSERT_TRUE(delegate->startArmingCore());
    pump();

    struct Step {
        ShortcutIntent intent;
        std::string dialog;
        bool armedAfter;
    };
    const std::vector<Step> steps = {
        {ShortcutIntent::status, "Quillmoor is disarmed.", false},
        {ShortcutIntent::disarm, "Quillmoor is not armed.", false},
        {ShortcutIntent::toggle, "Quillmoor armed.", true},
        {ShortcutIntent::arm, "Quillmoor is already in that state.", true},
        {ShortcutIntent::status, "Quillmoor is armed.", true},
        {ShortcutIntent::disarm, "Quillmoor disarmed.", false},
        {ShortcutIntent::arm, "Quillmoor armed.", true},
        {ShortcutIntent::toggle, "Quillmoor disarmed.", false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto result = performShortcutIntent(steps[i].intent, delegate.get());
        pump();
        EXPECT_EQ(result.error, std::nullopt) << i;
        EXPECT_EQ(result.dialog, steps[i].dialog) << i;
        EXPECT_EQ(delegate->isEnabled, steps[i].armedAfter) << i;
        EXPECT_EQ(flagSet(), steps[i].armedAfter) << i;
    }
    EXPECT_EQ(performShortcutIntent(ShortcutIntent::status, delegate.get()).value, "disarmed");

    Sim::Control::setThermal(Sim::Thermal::serious);
    pump();
    const auto hot = performShortcutIntent(ShortcutIntent::arm, delegate.get());
    EXPECT_EQ(hot.error, AutomationIntentError::thermalSafety);
    EXPECT_FALSE(flagSet());
    Sim::Control::setThermal(Sim::Thermal::nominal);
    pump();

    arm();
    inject("lidSleep.clear");
    const auto failed = performShortcutIntent(ShortcutIntent::toggle, delegate.get());
    pump();
    EXPECT_EQ(failed.error, AutomationIntentError::kernelFailed);
    EXPECT_EQ(failed.dialog, "Quillmoor could not change the Mac's sleep setting. Try again.");
    const auto status = performShortcutIntent(ShortcutIntent::status, delegate.get());
    EXPECT_EQ(status.dialog, "Quillmoor is restore pending.");
    EXPECT_EQ(status.value, "restore pending");
    Sim::Control::clearFailures();
}

class PreviousRun : public ArmingFixture {};

TEST_F(PreviousRun, PidFileDecidesTheVerdict) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        bool failClear;
        LaunchRecoveryOutcome outcome;
        bool fileKept;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, false, LaunchRecoveryOutcome::clean, false, {}},
        {"malformed", std::string("not a pid"), false, LaunchRecoveryOutcome::clean, false, {}},
        {"pid of another program", std::to_string(::getpid()) + "\n/usr/bin/other", false,
         LaunchRecoveryOutcome::recoveredUncleanExit, false,
         {"launch: recovering from unclean exit of pid " + std::to_string(::getpid()) + "; clearing quillmoor kernel flag"}},
        {"fresh clear fails", std::to_string(::getpid()) + "\n/usr/bin/other", true, LaunchRecoveryOutcome::recoveredUncleanExit, true,
         {"launch recovery: one-shot kernel flag clear FAILED"}},
        {"live instance", std::to_string(::getpid()) + "\n" + self, false, LaunchRecoveryOutcome::anotherInstanceRunning, true,
         {"launch: pid file present, pid " + std::to_string(::getpid()) + " is a live Quillmoor instance"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(DiagnosticLog::logFile(), ec);
        PidFile::remove();
        if (c.text) {
            std::filesystem::create_directories(PidFile::url().parent_path());
            std::ofstream(PidFile::url()) << *c.text;
        }
        if (c.failClear) inject("lidSleep.clear");
        EXPECT_EQ(checkPreviousRun(), c.outcome) << c.name;
        Sim::Control::clearFailures();
        EXPECT_EQ(std::filesystem::exists(PidFile::url()), c.fileKept) << c.name;
        for (const auto& line : c.lines) EXPECT_TRUE(logged(line)) << c.name << ": " << line;
        if (c.lines.empty()) {
            EXPECT_EQ(logText(), "") << c.name;
        }
    }
}

TEST_F(PreviousRun, WhatIsNoReadablePidFileCountsAsACleanRunWithoutWaiting) {
    std::filesystem::create_directories(PidFile::url().parent_path());
    struct Case {
        const char* name;
        std::function<void()> put;
    };
    const std::vector<Case> cases = {
        {"a FIFO nobody writes to", [] { ASSERT_EQ(::mkfifo(PidFile::url().c_str(), 0600), 0); }},
        {"a file far larger than a pid file", [] { std::ofstream(PidFile::url()) << std::string(100'000, '7'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PidFile::remove();
        c.put();
        std::promise<LaunchRecoveryOutcome> verdict;
        auto answered = verdict.get_future();
        std::thread launch([&] { verdict.set_value(checkPreviousRun()); });
        const bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!inTime) {
            // Let a reader blocked on the FIFO go, so that the test can end.
            const int fd = ::open(PidFile::url().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        launch.join();
        EXPECT_TRUE(inTime) << "the launch waited on the pid file";
        EXPECT_EQ(answered.get(), LaunchRecoveryOutcome::clean);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(PidFile::url())));
    }
    PidFile::remove();
}

TEST_F(PreviousRun, SignalEndedSessionMarkerTurnsAgentScreenAccessOffOnce) {
    auto defaults = prefs();
    EXPECT_FALSE(consumeSignalEndedSessionMarker(*defaults));
    defaults->set("closedLidSessionEndedBySignal", true);
    defaults->set("allowAgentScreenAccess", false);
    EXPECT_FALSE(consumeSignalEndedSessionMarker(*defaults));
    EXPECT_FALSE(defaults->objectForKey("closedLidSessionEndedBySignal").has_value());
    defaults->set("closedLidSessionEndedBySignal", true);
    defaults->set("allowAgentScreenAccess", true);
    EXPECT_TRUE(consumeSignalEndedSessionMarker(*defaults));
    EXPECT_FALSE(defaults->boolForKey("allowAgentScreenAccess"));
    EXPECT_FALSE(consumeSignalEndedSessionMarker(*defaults));
}

}  // namespace

namespace {

class SettingsAsk : public ArmingTest::ArmingFixture {};

TEST_F(SettingsAsk, SettingsURLAsksForBannersOnceByStatus) {
    struct Asking final : public NotificationCentering {
        Notifications::AuthorizationStatus status;
        int asks = 0;
        void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& c) override { c(status); }
        void requestAuthorization(bool provisional, const std::function<void(bool)>& c) override {
            EXPECT_FALSE(provisional);
            ++asks;
            c(true);
        }
        void add(const Notifications::Request&) override {}
        void removeDelivered(const std::vector<std::string>&) override {}
    };
    for (auto [status, asks, line] : std::vector<std::tuple<Notifications::AuthorizationStatus, int, std::string>>{
             {Notifications::AuthorizationStatus::notDetermined, 1, "notifications: banners allowed"},
             {Notifications::AuthorizationStatus::provisional, 1, "notifications: banners allowed"},
             {Notifications::AuthorizationStatus::authorized, 0, "notifications: already decided (status 2), no ask"},
         }) {
        auto asking = std::make_shared<Asking>();
        asking->status = status;
        setNotificationCenter(asking);
        prefs()->removeObject("notificationAlertsRequested");
        std::error_code ec;
        std::filesystem::remove(DiagnosticLog::logFile(), ec);
        if (!delegate) start();
        delegate->openAutomationURLs({"quillmoor://settings", "quillmoor:///settings"});
        EXPECT_EQ(asking->asks, asks) << line;
        EXPECT_TRUE(logged(line)) << line;
        EXPECT_TRUE(prefs()->boolForKey("notificationAlertsRequested"));
    }
    setNotificationCenter(center);
}

}  // namespace
