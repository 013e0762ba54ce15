#pragma once

// The Wi-Fi of the simulated Mac as the Wi-Fi client framework shows it:
// an interface that may be absent, its power, the joined network's SSID,
// the ordered known-network profiles, and event monitoring.
//
// The SSID reads as absent while the interface is off or not joined, and
// also while Location Services are not authorised for the process, as on
// the Mac. Event callbacks come on a thread of the client's own, never the
// main thread. Starting to monitor an event can fail with an error code
// (failure points "coreWLAN.monitorSSID" and "coreWLAN.monitorLink").

#include "Platform/Sim/Events.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CoreWLAN {

// CWEventType raw values.
enum class CWEventType : int { none = 0, powerDidChange = 1, ssidDidChange = 2, bssidDidChange = 3, countryCodeDidChange = 4, linkDidChange = 5 };

// The client's default interface name.
constexpr const char* interfaceName = "en0";

// The operation is not permitted (the framework's own error code).
constexpr int kCWOperationNotPermittedErr = -3930;

struct CWNetworkProfile {
    std::optional<std::string> ssid;
};

struct CWConfiguration {
    std::vector<CWNetworkProfile> networkProfiles;
};

class CWInterface {
public:
    std::string interfaceName;
    bool powerOn() const { return power_; }
    std::optional<std::string> ssid() const { return ssid_; }
    std::optional<CWConfiguration> configuration() const { return configuration_; }

private:
    friend class CWWiFiClient;
    bool power_ = false;
    std::optional<std::string> ssid_;
    std::optional<CWConfiguration> configuration_;
};

// The delegate's callbacks; they run on the client's event thread.
class CWEventDelegate {
public:
    virtual ~CWEventDelegate() = default;
    virtual void ssidDidChangeForWiFiInterfaceWithName(const std::string& /*name*/) {}
    virtual void linkDidChangeForWiFiInterfaceWithName(const std::string& /*name*/) {}
};

class CWWiFiClient {
public:
    // The process's shared client.
    static CWWiFiClient& shared();
    CWWiFiClient();
    ~CWWiFiClient();
    CWWiFiClient(const CWWiFiClient&) = delete;
    CWWiFiClient& operator=(const CWWiFiClient&) = delete;

    // The default interface, none when the Mac has no Wi-Fi interface.
    std::optional<CWInterface> interface() const;

    // Held weakly, as the framework holds its delegate.
    void setDelegate(std::weak_ptr<CWEventDelegate> delegate);
    // None on success, else the error code.
    std::optional<int> startMonitoringEvent(CWEventType type);
    std::optional<int> stopMonitoringAllEvents();

private:
    void deliver(const Sim::Event& event);
    mutable std::mutex mutex_;
    std::weak_ptr<CWEventDelegate> delegate_;
    std::set<CWEventType> monitored_;
    std::unique_ptr<Sim::KindObserver> observer_;
};

// What the person at the Mac does. Each change posts the framework's events.
bool setInterfacePresent(bool present);
bool setPower(bool on);
// Joins `ssid` (power on); none leaves the network.
bool join(const std::optional<std::string>& ssid);
// The known networks in order; a none entry is a profile without an SSID.
bool setKnownNetworks(const std::vector<std::optional<std::string>>& profiles);

void registerWiFiWithSimulatedMac();

}  // namespace CoreWLAN
