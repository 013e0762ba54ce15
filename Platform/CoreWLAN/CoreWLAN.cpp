/*
 * Models Wi-Fi as one "wifi" section of the simulated machine's state, with a client that reads it
 * and a set of functions that act for the user. Those functions go through one helper, which edits
 * the section in a transaction, compares it with its earlier value and posts events for the
 * differences. The client listens for these events once monitoring has started and passes SSID and
 * link changes to its delegate. Its mutex guards the delegate, the monitored types and the
 * observer, and is released before a delegate is called or an observer is ended.
 */
#include "Platform/CoreWLAN/CoreWLAN.h"

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/Sim/Machine.h"

namespace CoreWLAN {
namespace {

constexpr const char* sectionName = "wifi";

// Fills in what is missing, so the code below can index the four keys without testing for them. An
// empty section becomes an interface that is present and powered, not joined, with no known
// networks.
Sim::Json normalised(Sim::Json section) {
    if (!section.is_object()) section = Sim::Json::object();
    if (!section.contains("interface")) section["interface"] = true;
    if (!section.contains("power")) section["power"] = true;
    if (!section.contains("ssid")) section["ssid"] = nullptr;
    if (!section.contains("profiles") || !section["profiles"].is_array()) section["profiles"] = Sim::Json::array();
    return section;
}

// With no snapshot or no section yet, callers see the defaults rather than an error.
Sim::Json currentSection() {
    const auto state = Sim::snapshot();
    if (!state) return normalised(Sim::Json::object());
    const Sim::Json* section = state->findSection(sectionName);
    return normalised(section ? *section : Sim::Json::object());
}

std::string describe(const Sim::Json& raw) {
    const Sim::Json s = normalised(raw);
    if (!s["interface"].get<bool>()) return "no interface";
    std::string line = std::string(interfaceName) + " " + (s["power"].get<bool>() ? "on" : "off");
    if (s["ssid"].is_string()) line += ", joined \"" + s["ssid"].get<std::string>() + "\"";
    else line += ", not joined";
    line += ", known [";
    bool first = true;
    for (const auto& p : s["profiles"]) {
        line += first ? "" : ", ";
        first = false;
        line += p.is_string() ? "\"" + p.get<std::string>() + "\"" : "(no ssid)";
    }
    return line + "]";
}

void ensureRegistered() {
    // Settings and known networks survive a restart; the joined network does not.
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        [](Sim::Json& section, Sim::Transaction&) {
            if (section.is_object()) section["ssid"] = nullptr;
        },
        [](const Sim::Json& section) { return std::vector<std::string>{describe(section)}; },
    });
}

// Applies `edit`; posts the events for what changed.
bool change(const std::string& trace, const std::function<void(Sim::Json&)>& edit) {
    ensureRegistered();
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.section(sectionName);
        section = normalised(section);
        // This must be a copy taken after the defaults are filled in: otherwise the first edit of
        // an empty section would report the defaults themselves as changes.
        const Sim::Json before = section;
        edit(section);
        tx.traceSim(trace);
        // The network counts as joined only while the interface is present and powered. Removing
        // the interface therefore posts the SSID and link events although the stored SSID stays,
        // and bringing it back posts them again.
        const auto joined = [](const Sim::Json& s) {
            return s["interface"].get<bool>() && s["power"].get<bool>() && s["ssid"].is_string() ? s["ssid"] : Sim::Json();
        };
        if (before["power"] != section["power"] || before["interface"] != section["interface"])
            tx.post("wifi", {{"event", int(CWEventType::powerDidChange)}});
        // Moving from one network to another posts both events, and joining the same network again
        // posts neither. Turning Wi-Fi off while joined posts three: power, SSID, link.
        if (joined(before) != joined(section)) {
            tx.post("wifi", {{"event", int(CWEventType::ssidDidChange)}});
            tx.post("wifi", {{"event", int(CWEventType::linkDidChange)}});
        }
    });
}

}  // namespace

CWWiFiClient& CWWiFiClient::shared() {
    // Allocated once and never deleted, so the shared client's destructor does not run at exit
    // while events may still arrive.
    static CWWiFiClient* client = new CWWiFiClient();
    return *client;
}

CWWiFiClient::CWWiFiClient() = default;

CWWiFiClient::~CWWiFiClient() {
    std::unique_ptr<Sim::KindObserver> observer;
    {
        std::lock_guard lock(mutex_);
        // The observer is moved out under the lock but ended after it. Ending it waits for a
        // running delivery, which itself needs the mutex, so doing both under the lock could
        // deadlock.
        observer = std::move(observer_);
    }
    observer.reset();
}

// Returns a picture of the present moment; an interface obtained earlier does not follow later
// changes.
std::optional<CWInterface> CWWiFiClient::interface() const {
    const Sim::Json s = currentSection();
    if (!s["interface"].get<bool>()) return std::nullopt;
    CWInterface i;
    i.interfaceName = interfaceName;
    i.power_ = s["power"].get<bool>();
    // Only the full authorisation reveals the SSID: status 3 does, while 4, authorised when in
    // use, leaves it absent just as a denial does.
    if (i.power_ && s["ssid"].is_string() &&
        CoreLocation::authorizationStatus() == CoreLocation::CLAuthorizationStatus::authorized)
        i.ssid_ = s["ssid"].get<std::string>();
    CWConfiguration configuration;
    for (const auto& p : s["profiles"]) {
        CWNetworkProfile profile;
        // An entry that is not a string still becomes a profile, without an SSID, so the order and
        // number of the known networks are kept.
        if (p.is_string()) profile.ssid = p.get<std::string>();
        configuration.networkProfiles.push_back(profile);
    }
    i.configuration_ = configuration;
    return i;
}

void CWWiFiClient::setDelegate(std::weak_ptr<CWEventDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<int> CWWiFiClient::startMonitoringEvent(CWEventType type) {
    std::optional<int> error;
    // Only these two types have a failure point; for other types the pointer stays null and no
    // failure is taken.
    const char* point = type == CWEventType::ssidDidChange ? "coreWLAN.monitorSSID"
                        : type == CWEventType::linkDidChange ? "coreWLAN.monitorLink"
                                                             : nullptr;
    Sim::transact([&](Sim::Transaction& tx) {
        if (point) error = tx.takeFailure(point);
        tx.traceCall("CWWiFiClient.startMonitoringEvent", std::to_string(int(type)),
                     error ? "error " + std::to_string(*error) : "ok");
    });
    // A failure leaves the monitored types and the observer untouched, so monitoring that had
    // already started goes on.
    if (error) return error;
    std::lock_guard lock(mutex_);
    monitored_.insert(type);
    // One observer serves all types, and deliver filters by the set, so starting the same type
    // twice does not double the callbacks.
    if (!observer_) {
        // No executor: the callbacks run on the event thread, as the framework's do.
        observer_ = std::make_unique<Sim::KindObserver>("wifi", Sim::Executor(), [this](const Sim::Event& e) { deliver(e); });
    }
    return std::nullopt;
}

std::optional<int> CWWiFiClient::stopMonitoringAllEvents() {
    std::unique_ptr<Sim::KindObserver> observer;
    {
        std::lock_guard lock(mutex_);
        monitored_.clear();
        observer = std::move(observer_);
    }
    // Outside the lock: ending the observer waits for a delivery in progress.
    observer.reset();
    return std::nullopt;
}

void CWWiFiClient::deliver(const Sim::Event& event) {
    const auto type = static_cast<CWEventType>(event.data.value("event", 0));
    std::shared_ptr<CWEventDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (!monitored_.count(type)) return;
        // The strong reference keeps the delegate alive through the callback, even if its owner
        // lets go meanwhile. The lock ends first, so a callback may call setDelegate without
        // deadlock.
        delegate = delegate_.lock();
    }
    if (!delegate) return;
    // A monitored power change passes the filter but has no callback to reach.
    if (type == CWEventType::ssidDidChange) delegate->ssidDidChangeForWiFiInterfaceWithName(interfaceName);
    if (type == CWEventType::linkDidChange) delegate->linkDidChangeForWiFiInterfaceWithName(interfaceName);
}

bool setInterfacePresent(bool present) {
    return change(present ? "wifi interface present" : "wifi interface absent", [&](Sim::Json& s) { s["interface"] = present; });
}

bool setPower(bool on) {
    return change(on ? "wifi on" : "wifi off", [&](Sim::Json& s) {
        s["power"] = on;
        // Turning Wi-Fi off leaves the network.
        if (!on) s["ssid"] = nullptr;
    });
}

bool join(const std::optional<std::string>& ssid) {
    return change(ssid ? "wifi join " + *ssid : "wifi leave", [&](Sim::Json& s) {
        if (ssid) s["power"] = true;
        // Leaving a network clears the SSID and keeps the power as it was; joining also turns the
        // power on, so joining from off posts the power event too.
        s["ssid"] = ssid ? Sim::Json(*ssid) : Sim::Json();
    });
}

bool setKnownNetworks(const std::vector<std::optional<std::string>>& profiles) {
    // The comparison in change does not look at profiles, so this edit is traced but posts no
    // event.
    return change("wifi profiles", [&](Sim::Json& s) {
        Sim::Json list = Sim::Json::array();
        for (const auto& p : profiles) list.push_back(p ? Sim::Json(*p) : Sim::Json());
        s["profiles"] = list;
    });
}

void registerWiFiWithSimulatedMac() { ensureRegistered(); }

}  // namespace CoreWLAN
