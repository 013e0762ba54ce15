#pragma once

// A Qt application, a temporary home and simulated Mac, the manually driven
// main queue and virtual frame timers for the permission guide's tests.

#include <gtest/gtest.h>

#include <QApplication>

#include "QuillmoorDesign/tests/BundleFonts.h"

#include <memory>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace PermissionTest {

inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "PermissionTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    BundleFonts::use();
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        home = std::make_unique<TempHome>();
        loop = std::make_unique<Dispatch::TestLoop>();
        timers = std::make_unique<VirtualTimers>();
        QuillAccessibility::shared().setOverride(QuillAccessibility::Options{});
    }
    void TearDown() override {
        QuillAccessibility::shared().setOverride(std::nullopt);
        loop->runUntilIdle();
        QApplication::processEvents();
        timers.reset();
        loop.reset();
        home.reset();
    }
    void setReduceMotion(bool on) {
        QuillAccessibility::Options o;
        o.reduceMotion = on;
        QuillAccessibility::shared().setOverride(o);
    }
    // Time passes on the main queue's clock and the frame timers alike.
    void advance(double seconds) {
        loop->advance(seconds);
        timers->advance(seconds);
        loop->runUntilIdle();
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::unique_ptr<VirtualTimers> timers;
};

}  // namespace PermissionTest
