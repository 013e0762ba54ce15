#pragma once

// An application delegate on a fresh simulated Mac, with a virtual clock,
// a temporary home and a notification centre that records what is posted.

#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {

class RecordingCenter final : public NotificationCentering {
public:
    void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) override {
        completion(Notifications::AuthorizationStatus::authorized);
    }
    void requestAuthorization(bool provisional, const std::function<void(bool)>& completion) override {
        asks.push_back(provisional);
        completion(grants);
    }
    void add(const Notifications::Request& request) override { posted.push_back(request); }
    void removeDelivered(const std::vector<std::string>& identifiers) override {
        removed.insert(removed.end(), identifiers.begin(), identifiers.end());
    }
    size_t count(const std::string& identifier) const {
        size_t n = 0;
        for (const auto& r : posted) n += r.identifier == identifier;
        return n;
    }
    std::vector<Notifications::Request> posted;
    std::vector<std::string> removed;
    std::vector<bool> asks;  // each ask: provisional or not
    bool grants = true;
};

class ArmingFixture : public ::testing::Test {
public:
    void SetUp() override {
        home_ = std::make_unique<TempHome>();
        AppSupport::resetForTesting();
        loop = std::make_unique<Dispatch::TestLoop>();
        center = std::make_shared<RecordingCenter>();
        setNotificationCenter(center);
        prefs()->registerDefaults({{"lowBatteryDisarm", true}});
    }

    void TearDown() override {
        delegate.reset();
        pump();
        loop.reset();
        setNotificationCenter(nullptr);
        home_.reset();
    }

    // Starts the arming core as the launch does.
    void start() {
        delegate = AppDelegate::make();
        ASSERT_TRUE(delegate->startArmingCore());
        pump();
    }

    // A delegate as the launch makes it, its session events on the virtual clock.
    void makeDelegate() {
        delegate = AppDelegate::make();
        testProbe(delegate).sessionEvents() = SessionEvents::make([] { return Time::now().sinceReferenceDate; });
    }

    // A hub of a test's own runtimes that logs as the launch's does.
    static std::shared_ptr<ModuleRuntimeHub> loggingHub(std::vector<std::shared_ptr<ModuleRuntime>> runtimes,
                                                        std::function<bool()> screenLocked = [] { return false; }) {
        return std::make_shared<ModuleRuntimeHub>(std::move(runtimes), std::move(screenLocked),
                                                  [](const std::string& line) { DiagnosticLog::log(line); });
    }

    // The hub given to the delegate and started, then the arming core.
    void startArmingCoreWith(const std::shared_ptr<ModuleRuntimeHub>& hub) {
        testProbe(delegate).moduleHub() = hub;
        hub->start(false);
        ASSERT_TRUE(delegate->startArmingCore());
    }

    // The launch's module hub with the real runtimes, then the arming core.
    void startWithModuleHub() {
        delegate = AppDelegate::make();
        delegate->installModuleHub();
        delegate->moduleHostRole().moduleHub()->start(false);
        ASSERT_TRUE(delegate->startArmingCore());
        pump();
    }

    // The launch's module hub, installed and started beside a running core.
    void startModuleHub() {
        delegate->installModuleHub();
        delegate->moduleHostRole().moduleHub()->start(false);
        pump();
    }

    // The hub's first runtime of type T, if it has one.
    template <class T>
    std::shared_ptr<T> runtime() {
        for (const auto& each : delegate->moduleHostRole().moduleHub()->runtimes())
            if (auto typed = std::dynamic_pointer_cast<T>(each)) return typed;
        return nullptr;
    }

    // The model the runtimes give the status menu's row at `kind`, as the
    // menu reads it; an empty one when no runtime fills the row.
    template <class Model>
    Model menuRow(ModuleMenuRowKind kind) {
        const auto board = delegate->statusBoard();
        const auto* row = board.row(kind);
        if (!row || !row->model) return {};
        const std::any model = row->model();
        const auto* typed = std::any_cast<Model>(&model);
        return typed ? *typed : Model{};
    }

    static std::shared_ptr<Preferences::Defaults> prefs() { return Preferences::Defaults::standard(); }

    // Lets the simulated Mac's messages reach the delegate.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            Sim::deliverPendingEvents();
            if (loop) loop->runUntilIdle();
        }
    }

    StateChangeOutcome arm(ArmSessionMode mode = ArmSessionMode::oneClose,
                           DisplayCheckPresentation presentation = DisplayCheckPresentation::popup) {
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        delegate->withCoreTransition([&] {
            outcome = delegate->setArmed(ArmRequest::arm(mode, presentation));
        });
        pump();
        return outcome;
    }

    StateChangeOutcome disarm() {
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        delegate->withCoreTransition([&] {
            outcome = delegate->setArmed(ArmRequest::disarm(ArmEndReason::of(ArmEndReason::Case::disarmed)));
        });
        pump();
        return outcome;
    }

    Sim::MachineState machine() {
        auto s = Sim::snapshot();
        EXPECT_TRUE(s.has_value());
        return s ? *s : Sim::MachineState{};
    }
    bool flagSet() { return machine().lidSleepDisabled; }
    size_t myAssertions() {
        size_t n = 0;
        for (const auto& a : machine().assertions) n += a.owner.process.pid == ::getpid();
        return n;
    }

    void inject(const std::string& point, int times = -1) {
        ASSERT_EQ(Sim::Control::injectFailure(point, std::nullopt, times), Sim::Control::Result::done) << point;
    }

    std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool logged(const std::string& line) { return logText().find("] " + line + "\n") != std::string::npos; }
    // How many times `line` was logged, as a whole line.
    size_t timesLogged(const std::string& line) {
        const std::string text = logText(), whole = "] " + line + "\n";
        size_t n = 0;
        for (size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::shared_ptr<RecordingCenter> center;
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace ArmingTest
