/*
 * Builds the environment the onboarding view tests run in and takes it down again. The fixture
 * makes sure a process-wide application exists, then creates the home, the main-queue loop and the
 * frame timers, and last the analytics client, whose transport drops what it is given. Tests then
 * move time through the loop and the timers and send input as synthetic mouse events.
 */
#pragma once

// A Qt application, a temporary home, a manually driven main queue and
// virtual frame timers for the onboarding's views.

#include <gtest/gtest.h>

#include <QApplication>

#include "QuillmoorDesign/tests/BundleFonts.h"
#include <QMouseEvent>

#include <filesystem>
#include <memory>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace OnboardingTest {

inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals of this call.
    static int argc = 1;
    static char name[] = "OnboardingTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    BundleFonts::use();
}

// A press and release in the middle of a control, as a person clicks.
inline void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The button that changed is the left one, but none is held any more, so the state passed is
    // NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Neither call runs its completion, so a send started in a test stays unanswered.
class SilentTransport final : public AnalyticsTransporting {
public:
    void postEvents(const AnalyticsBatch&, Completion) override {}
    void postWithdrawal(const AnalyticsWithdrawal&, Completion) override {}
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        home_ = std::make_unique<TempHome>();
        loop = std::make_unique<Dispatch::TestLoop>();
        timers = std::make_unique<VirtualTimers>();
        // Default options replace the machine's own accessibility settings, so results don't
        // depend on them.
        QuillAccessibility::shared().setOverride(QuillAccessibility::Options{});
        analytics = AnalyticsClient::make(Preferences::Defaults::standard(), std::make_shared<SilentTransport>(),
                                          [] { return Time::now(); }, [] { return std::string("1.0"); }, true);
        loop->runUntilIdle();
    }
    void TearDown() override {
        // The client goes first and the queue is drained while the loop and timers still exist, so
        // work left over from the test has something to run on.
        analytics.reset();
        QuillAccessibility::shared().setOverride(std::nullopt);
        loop->runUntilIdle();
        QApplication::processEvents();
        timers.reset();
        loop.reset();
        home_.reset();
    }
    void setReduceMotion(bool on) {
        // Starts from fresh options, so any other option a test had set returns to its default.
        QuillAccessibility::Options o;
        o.reduceMotion = on;
        QuillAccessibility::shared().setOverride(o);
    }
    static std::shared_ptr<Preferences::Defaults> prefs() { return Preferences::Defaults::standard(); }
    static std::filesystem::path screenshots() {
        const auto dir = ScreenshotSupport::outputDirectory();
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::unique_ptr<VirtualTimers> timers;
    std::shared_ptr<AnalyticsClient> analytics;
};

}  // namespace OnboardingTest
