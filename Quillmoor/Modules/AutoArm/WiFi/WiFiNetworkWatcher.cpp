/*
 * Listens for name and link changes on its own Wi-Fi client and hands both to one callback through
 * a coalescing channel to the main queue. The names passed in are ignored, since the callback
 * reads the network itself.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/WiFiNetworkWatcher.h"

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorCore/DiagnosticLog.h"

std::shared_ptr<WiFiNetworkWatcher> WiFiNetworkWatcher::make() { return std::shared_ptr<WiFiNetworkWatcher>(new WiFiNetworkWatcher()); }

// toMain is made from coalescer, which works because the class declares coalescer first.
WiFiNetworkWatcher::WiFiNetworkWatcher()
    : log([](const std::string& line) { DiagnosticLog::log(line); }),
      coalescer(NotificationCoalescer::make(Dispatch::onQueue(Dispatch::Queue::main()))),
      toMain(coalescer->channel("wifi")) {}

void WiFiNetworkWatcher::start(std::function<void()> callback) {
    onChange = std::move(callback);
    // Kept after stop(), so a later start() uses the same client again.
    if (!client) client = std::make_unique<CoreWLAN::CWWiFiClient>();
    client->setDelegate(weak_from_this());
    for (auto type : {CoreWLAN::CWEventType::ssidDidChange, CoreWLAN::CWEventType::linkDidChange}) {
        if (auto code = client->startMonitoringEvent(type))
            log("arm on wifi: Wi-Fi events unavailable (" + std::to_string(*code) + "); the 30 s re-read covers it");
    }
}

void WiFiNetworkWatcher::stop() {
    // Emptied first: a change already queued for the main thread then finds no callback.
    onChange = nullptr;
    if (!client) return;
    (void)client->stopMonitoringAllEvents();
    client->setDelegate({});
}

void WiFiNetworkWatcher::ssidDidChangeForWiFiInterfaceWithName(const std::string&) { changed(); }

void WiFiNetworkWatcher::linkDidChangeForWiFiInterfaceWithName(const std::string&) { changed(); }

void WiFiNetworkWatcher::changed() {
    // Off the main thread: touch nothing but the weak reference.
    std::weak_ptr<WiFiNetworkWatcher> weak = weak_from_this();
    toMain([weak] {
        auto self = weak.lock();
        if (self && self->onChange) self->onChange();
    });
}
