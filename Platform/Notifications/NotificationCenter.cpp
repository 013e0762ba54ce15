#include "Platform/Notifications/NotificationCenter.h"

#include <algorithm>

#include "Platform/Sim/Machine.h"

namespace Notifications {
namespace {

constexpr const char* sectionName = "notifications";

Sim::Json& appEntry(Sim::Transaction& tx, const std::string& application) {
    Sim::Json& section = tx.state.section(sectionName);
    if (!section.is_object()) section = Sim::Json::object();
    Sim::Json& apps = section["applications"];
    if (!apps.is_object()) apps = Sim::Json::object();
    Sim::Json& app = apps[application];
    if (!app.is_object()) app = {{"status", 0}, {"answer", "allow"}};
    return app;
}

Sim::Json& deliveredList(Sim::Transaction& tx) {
    Sim::Json& section = tx.state.section(sectionName);
    if (!section.is_object()) section = Sim::Json::object();
    Sim::Json& list = section["delivered"];
    if (!list.is_array()) list = Sim::Json::array();
    return list;
}

Delivered fromJson(const Sim::Json& j) {
    Delivered d;
    d.request.identifier = j.value("identifier", "");
    d.request.title = j.value("title", "");
    d.request.body = j.value("body", "");
    d.request.categoryIdentifier = j.value("category", "");
    d.application = j.value("application", "");
    d.deliveredAt = j.value("at", 0.0);
    return d;
}

struct Registration {
    Registration() {
        Sim::registerSection(sectionName, {
            nullptr,
            // A restart clears what is on screen; answers stay.
            [](Sim::Json& section, Sim::Transaction&) {
                if (section.is_object()) section["delivered"] = Sim::Json::array();
            },
            [](const Sim::Json& section) {
                std::vector<std::string> lines;
                if (!section.is_object() || !section.contains("delivered")) return lines;
                for (const auto& d : section["delivered"]) {
                    lines.push_back("notification " + d.value("identifier", "") + ": " + d.value("title", "") +
                                    " — " + d.value("body", ""));
                }
                return lines;
            },
        });
    }
};

void ensureRegistered() { static Registration registration; }

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

Center::Center(std::string application) : application_(std::move(application)) { ensureRegistered(); }

AuthorizationStatus Center::authorizationStatus() const {
    int status = 0;
    Sim::transact([&](Sim::Transaction& tx) { status = appEntry(tx, application_).value("status", 0); });
    if (status < 0 || status > 4) return AuthorizationStatus::notDetermined;
    return static_cast<AuthorizationStatus>(status);
}

void Center::requestAuthorization(bool provisional, const std::function<void(bool)>& completion) {
    bool granted = false;
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& app = appEntry(tx, application_);
        const int status = app.value("status", 0);
        if (status == static_cast<int>(AuthorizationStatus::authorized)) {
            granted = true;
        } else if (status == static_cast<int>(AuthorizationStatus::denied)) {
            granted = false;
        } else if (provisional) {
            if (status == 0) app["status"] = static_cast<int>(AuthorizationStatus::provisional);
            granted = true;
        } else {
            granted = app.value("answer", "allow") == "allow";
            app["status"] = static_cast<int>(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
        }
        tx.traceCall("UNUserNotificationCenter.requestAuthorization", provisional ? "provisional" : "alert, sound",
                     granted ? "granted" : "denied");
    });
    if (completion) completion(granted);
}

bool Center::add(const Request& request) {
    bool added = false;
    Sim::transact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("notifications.add")) {
            tx.traceCall("UNUserNotificationCenter.add", request.identifier, "refused");
            return;
        }
        Sim::Json& list = deliveredList(tx);
        Sim::Json kept = Sim::Json::array();
        for (const auto& d : list) {
            if (!(d.value("application", "") == application_ && d.value("identifier", "") == request.identifier)) kept.push_back(d);
        }
        kept.push_back({{"identifier", request.identifier}, {"title", request.title}, {"body", request.body},
                        {"category", request.categoryIdentifier}, {"application", application_}, {"at", tx.wallSeconds()}});
        list = kept;
        tx.traceCall("UNUserNotificationCenter.add", request.identifier, request.title);
        added = true;
    });
    return added;
}

void Center::removeDelivered(const std::vector<std::string>& identifiers) {
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& list = deliveredList(tx);
        Sim::Json kept = Sim::Json::array();
        for (const auto& d : list) {
            const bool mine = d.value("application", "") == application_;
            const bool named = std::find(identifiers.begin(), identifiers.end(), d.value("identifier", "")) != identifiers.end();
            if (!(mine && named)) kept.push_back(d);
        }
        list = kept;
        std::string joined;
        for (const auto& id : identifiers) joined += (joined.empty() ? "" : ", ") + id;
        tx.traceCall("UNUserNotificationCenter.removeDeliveredNotifications", joined, "");
    });
}

std::vector<Delivered> Center::delivered() const {
    std::vector<Delivered> out;
    for (auto& d : allDelivered()) {
        if (d.application == application_) out.push_back(std::move(d));
    }
    return out;
}

std::vector<Delivered> allDelivered() {
    ensureRegistered();
    std::vector<Delivered> out;
    auto state = Sim::snapshot();
    if (!state) return out;
    auto it = state->sections.find(sectionName);
    if (it == state->sections.end() || !it->second.is_object() || !it->second.contains("delivered")) return out;
    for (const auto& d : it->second["delivered"]) out.push_back(fromJson(d));
    return out;
}

void setUserAnswer(const std::string& application, UserAnswer answer, std::optional<AuthorizationStatus> status) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& app = appEntry(tx, application);
        app["answer"] = answer == UserAnswer::allow ? "allow" : "deny";
        if (status) app["status"] = static_cast<int>(*status);
    });
}

}  // namespace Notifications
