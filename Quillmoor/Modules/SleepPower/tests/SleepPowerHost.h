#pragma once

// A module host for the sleep and power runtimes: armed or not, paused or
// not, with a session-ending path that records what it was asked.

#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SleepPowerHost : RecordingModuleHost {
    bool armed = true;
    bool restorePending = false;
    std::optional<ArmSessionMode> paused;
    bool inTransition = false;
    std::vector<std::string> endings;
    std::vector<std::function<void()>> later;

    bool isEnabled() const override { return armed; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return paused; }
    bool kernelRestorePending() const override { return restorePending; }
    SessionEndingPath sessionEndingPath(bool) override {
        SessionEndingPath p;
        p.isArmed = [this] { return armed; };
        p.isPaused = [this] { return paused.has_value(); };
        p.isEnding = [] { return false; };
        p.disarm = [this](const ArmEndReason& r) {
            endings.push_back(r.logName());
            armed = false;
            return true;
        };
        p.endPaused = [this](const ArmEndReason& r) {
            endings.push_back(r.logName());
            paused.reset();
            return true;
        };
        p.isInCoreTransition = [this] { return inTransition; };
        p.later = [this](std::function<void()> job) { later.push_back(std::move(job)); };
        p.log = [](const std::string&) {};
        return p;
    }
};
