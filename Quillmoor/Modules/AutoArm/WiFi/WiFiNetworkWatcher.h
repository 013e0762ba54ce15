#pragma once

// Tells Arm on a Wi-Fi Network that the network name or the Wi-Fi link
// changed. The Wi-Fi client calls it on a thread of its own; the callback
// always runs on the main thread, once for a burst of changes (it reads the
// network afresh).

#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"

#include <functional>
#include <memory>
#include <string>

class WiFiNetworkWatcher final : public CoreWLAN::CWEventDelegate, public std::enable_shared_from_this<WiFiNetworkWatcher> {
public:
    static std::shared_ptr<WiFiNetworkWatcher> make();

    // A failed event registration is logged and the other is kept.
    void start(std::function<void()> onChange);
    void stop();

    void ssidDidChangeForWiFiInterfaceWithName(const std::string& name) override;
    void linkDidChangeForWiFiInterfaceWithName(const std::string& name) override;

    std::function<void(const std::string&)> log;

private:
    WiFiNetworkWatcher();
    void changed();
    // The watcher's own client, not the shared one.
    std::unique_ptr<CoreWLAN::CWWiFiClient> client;
    std::function<void()> onChange;
    std::shared_ptr<NotificationCoalescer> coalescer;
    Dispatch::Executor toMain;
};
