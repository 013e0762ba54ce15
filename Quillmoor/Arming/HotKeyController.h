#pragma once

// The Option + Option chord: both Option keys held together, no other
// modifier, fires once per hold.

#include <cstdint>
#include <functional>

#include "Platform/Events/EventMonitor.h"

struct OptionChordDetector {
    bool fired = false;
    // True when the chord fires with these flags.
    bool observe(uint64_t flags);
};

class HotKeyController {
public:
    explicit HotKeyController(std::function<void()> onPressed) : onPressed(std::move(onPressed)) {}
    ~HotKeyController() { stop(); }
    HotKeyController(const HotKeyController&) = delete;
    HotKeyController& operator=(const HotKeyController&) = delete;

    void start();
    void stop();
    void handle(const Events::Event& event);

    Events::MonitorToken globalMonitor;
    Events::MonitorToken localMonitor;
    OptionChordDetector chord;
    std::function<void()> onPressed;

private:
    std::shared_ptr<HotKeyController*> self_ = std::make_shared<HotKeyController*>(this);
};
