#pragma once

// The application's wrapper of the software-update framework: starts the
// updater once, checks in the background at most once an hour (the date of
// the last background check is a preference, so the hour holds across
// launches), and gives the General and About panes the framework's settings
// and its user-initiated check.

#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Platform/SoftwareUpdate/SoftwareUpdate.h"

class UpdaterController {
public:
    static constexpr const char* lastBackgroundCheckKey = "lastBackgroundUpdateCheck";
    static constexpr double backgroundInterval = 3600;

    UpdaterController();

    // The framework's standard controller, made unstarted on first use.
    SoftwareUpdate::StandardUpdaterController& controller();
    bool started() const { return started_; }

    void start();
    void checkInBackgroundIfDue();
    void checkForUpdates();

    // The running version (the bundle's short version string, "0" without one).
    static std::string currentVersion();

private:
    std::unique_ptr<SoftwareUpdate::StandardUpdaterController> controller_;
    bool started_ = false;
};
