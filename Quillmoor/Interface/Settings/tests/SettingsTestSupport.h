/*
 * Gives each test a fresh home, a test loop and recording actions, so that the Settings panes can
 * be driven without the rest of the application. SetUp makes the three in that order and TearDown
 * drops them in reverse. The actions are shared: the window calls them while the test reads their
 * counter and consent flag.
 */
#pragma once

// A temporary home and simulated Mac, a test loop for the main queue and one
// QApplication for the Settings window's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "QuillmoorCore/AppSupport.h"

namespace SettingsTest {

class FakeActions : public SettingsActions {
public:
    void showWelcomeGuide() override { ++guides; }
    UpdaterController* updater() override { return &updaterController; }
    bool hasAnalytics() const override { return true; }
    bool analyticsConsentGranted() const override { return consent; }
    void grantAnalyticsConsent() override { consent = true; }
    void withdrawAnalyticsConsent() override { consent = false; }
    int guides = 0;
    bool consent = false;
    // A real controller, so tests can read the settings and the last result that a pane's calls
    // leave in it.
    UpdaterController updaterController;
};

class Fixture : public ::testing::Test {
public:
    Fixture() { StatusMenuTest::ensureQtApp(); }
    void SetUp() override {
        home = std::make_unique<TempHome>();
        AppSupport::resetForTesting();
        loop = std::make_unique<Dispatch::TestLoop>();
        actions = std::make_shared<FakeActions>();
    }
    void TearDown() override {
        actions.reset();
        loop.reset();
        home.reset();
    }
    static std::shared_ptr<Preferences::Defaults> prefs() { return Preferences::Defaults::standard(); }
    static std::filesystem::path screenshots() { return ScreenshotSupport::outputDirectory(); }
    static QImage render(QWidget& widget) {
        // Two pixels to a point: a window of 852 by 612 gives a picture of 1704 by 1224, while
        // painting still works in points.
        QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        QPainter p(&image);
        widget.render(&p);
        return image;
    }
    // Lays a window out as the window server would on showing it.
    static void settle() {
        // Handling an event can post others, such as a layout request after a resize, so the queue
        // is worked through more than once.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::shared_ptr<FakeActions> actions;
};

}  // namespace SettingsTest
