/*
 * Turns changes in agent activity into user notifications. While active, each update from the
 * service goes through receive() to the policy, and apply() carries out the actions it returns by
 * delivering or withdrawing through the environment's closures. The latest threads are kept beside
 * the policy: they give alerts their names and let handle() find the agent when a notification is
 * clicked. The closures may be left empty, and each is checked before it is called.
 */
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsController.h"

#include <algorithm>

#include "Platform/Notifications/NotificationCenter.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/Modules/AgentAware/AgentStatusPresentation.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorTokens/Graphemes.h"

namespace {

using Policy = AgentNotificationsPolicy;

void log(const std::string& line) { DiagnosticLog::log("agent notifications: " + line); }

// Names of 49 characters or more show as 47 and an ellipsis.
std::string shortName(const std::string& name) {
    // Counted in graphemes, so the cut cannot split a composed character. A name of 48 is returned
    // whole.
    const auto characters = Quill::graphemes(name);
    if (characters.size() < 49) return name;
    std::string kept;
    for (std::size_t i = 0; i < 47; ++i) kept += characters[i];
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0, last = kept.size();
    while (first < last && blank(kept[first])) ++first;
    while (last > first && blank(kept[last - 1])) --last;
    // Blanks at either end of the kept part are dropped, so no space stands before the ellipsis
    // and the result may be shorter than 48.
    return kept.substr(first, last - first) + "\u2026";
}

// One waiting member is enough for the waiting sound; the finished one needs every member to have
// finished.
std::string soundResource(const Policy::Alert& alert) {
    const bool allFinished =
        std::all_of(alert.members.begin(), alert.members.end(), [](const Policy::Member& m) { return m.kind.isFinished(); });
    return std::string("agent-notification-") + (allFinished ? "finished" : "waiting") + ".caf";
}

}  // namespace

AgentNotificationsController::Environment AgentNotificationsController::liveEnvironment() {
    Environment env;
    env.deliver = [](const Content& content) {
        // Outside an application bundle there is no centre: dropped quietly.
        auto center = notificationCenter();
        if (!center) return;
        // The status arrives in a callback, so the request is built now and captured by value
        // together with the centre; the content reference may be gone by then.
        center->getAuthorizationStatus([center, r = request(content)](Notifications::AuthorizationStatus status) {
            deliverNotification(status, center, r);
        });
    };
    env.withdraw = [](const std::string& identifier) {
        auto center = notificationCenter();
        if (!center) return;
        // The notification may already be on show or still be queued, so it is removed from both.
        center->removeDelivered({identifier});
        center->removePending({identifier});
    };
    env.agentAppIsInFront = liveAgentAppIsInFront;
    env.revealAgentApp = [](const AgentThread& thread, const std::string& label) { ::revealAgentApp(thread, label); };
    return env;
}

// The thread ids travel in userInfo under the key that threadIds() reads back when the
// notification is clicked.
Notifications::Request AgentNotificationsController::request(const Content& content) {
    Notifications::Request r{content.identifier, content.title, content.body, content.categoryIdentifier};
    r.threadIdentifier = content.threadIdentifier;
    r.userInfo = {{"threadIds", content.threadIds}};
    r.sound = content.sound;
    return r;
}

// Compares process ids. With no frontmost application, or no application found for the thread, the
// answer is false.
bool AgentNotificationsController::liveAgentAppIsInFront(const AgentThread& thread) {
    const auto front = Workspace::frontmostApplication();
    if (!front) return false;
    const auto app = agentApp(thread);
    return app && app->processIdentifier == front->processIdentifier;
}

// Accepts the list whole or not at all: a missing key, another type or a single entry that is not
// a string gives an empty result. The key is checked first because reading a missing one from a
// const object is undefined.
std::vector<std::string> AgentNotificationsController::threadIds(const nlohmann::json& userInfo) {
    if (!userInfo.is_object() || !userInfo.contains("threadIds")) return {};
    const auto& list = userInfo["threadIds"];
    if (!list.is_array()) return {};
    std::vector<std::string> ids;
    for (const auto& id : list) {
        if (!id.is_string()) return {};
        ids.push_back(id.get<std::string>());
    }
    return ids;
}

std::shared_ptr<AgentNotificationsController> AgentNotificationsController::make(std::shared_ptr<AgentActivityService> service,
                                                                                  std::shared_ptr<Preferences::Defaults> defaults,
                                                                                  Environment environment) {
    // The object has to be owned by a shared_ptr, since setActive() takes a weak reference to
    // itself.
    return std::shared_ptr<AgentNotificationsController>(
        new AgentNotificationsController(std::move(service), std::move(defaults), std::move(environment)));
}

AgentNotificationsController::AgentNotificationsController(std::shared_ptr<AgentActivityService> service,
                                                           std::shared_ptr<Preferences::Defaults> defaults, Environment environment)
    : environment(std::move(environment)), service_(std::move(service)), defaults_(std::move(defaults)) {}

// A null service, like null defaults below, means the shared one, looked up at each call.
AgentActivityService& AgentNotificationsController::service() const {
    return service_ ? *service_ : *AgentActivityService::shared();
}

Preferences::Defaults& AgentNotificationsController::defaults() const {
    return defaults_ ? *defaults_ : *Preferences::Defaults::standard();
}

// Calling it again with the same value changes nothing, so there is at most one subscription at a
// time.
void AgentNotificationsController::setActive(bool on) {
    if (on) {
        if (subscription) return;
        // A fresh, unprimed policy: what already waits or works is not announced.
        policy = AgentNotificationsPolicy(idPrefix);
        // Held weakly, so an update that arrives after the controller is gone does nothing and the
        // handler does not keep it alive.
        std::weak_ptr<AgentNotificationsController> weak = weak_from_this();
        subscription = service().subscribe([weak](const AgentActivityUpdate& update) {
            if (auto s = weak.lock()) s->receive(update);
        });
        return;
    }
    if (!subscription) return;
    subscription->cancel();
    subscription.reset();
    // The subscription is cancelled first, so no update should follow the reset. The threads are
    // cleared last, because an action that delivers would look up its names in them.
    apply(policy.reset());
    latest.clear();
}

void AgentNotificationsController::receive(const AgentActivityUpdate& update) {
    // Stored before the policy runs, since the alerts it returns take their names from here.
    latest = update.threads;
    // A monitor that has not published yet hands over the empty placeholder;
    // priming on it would announce every agent of its first real scan.
    if (!policy.primed && update == AgentActivityUpdate::empty()) return;
    // With no closure set, no agent counts as being in front.
    const auto inFront = [this](const AgentThread& t) { return environment.agentAppIsInFront && environment.agentAppIsInFront(t); };
    apply(policy.step(update.threads, update.at, inFront));
}

// A new alert may play a sound; an update to a burst is delivered again silently, so a growing
// burst does not sound for each agent.
void AgentNotificationsController::apply(const std::vector<Policy::Action>& actions) {
    for (const auto& action : actions) {
        switch (action.kind) {
            case Policy::Action::Case::post:
                log("notify " + std::to_string(action.alert.members.size()) + " (" + memberSummary(action.alert.members) + ")");
                deliver(action.alert, true);
                break;
            case Policy::Action::Case::update:
                log("burst now " + std::to_string(action.alert.members.size()) + " (" + memberSummary(action.alert.members) + ")");
                deliver(action.alert, false);
                break;
            case Policy::Action::Case::remove:
                log("retracted a notification");
                if (environment.withdraw) environment.withdraw(action.id);
                break;
        }
    }
}

bool AgentNotificationsController::soundWanted() const {
    return AgentNotificationsKeys::soundOn(defaults());
}

void AgentNotificationsController::deliver(const Policy::Alert& alert, bool playingSound) {
    auto [title, body] = content(alert);
    Content c{alert.id, std::move(title), std::move(body), categoryIdentifier, threadIdentifier, {}, std::nullopt};
    for (const auto& member : alert.members) c.threadIds.push_back(member.threadId);
    // The sound stays unset for a silent update or when the setting is off. The preference is read
    // at each delivery, so a change takes effect with the next alert.
    if (playingSound && soundWanted()) c.sound = soundResource(alert);
    if (environment.deliver) environment.deliver(c);
}

// A single member gives its name as the title and its kind as the body. For several, the title
// counts them all and one waiting member decides the wording: two finished and one waiting read "3
// agents need you", with the names in the body.
std::pair<std::string, std::string> AgentNotificationsController::content(const Policy::Alert& alert) const {
    if (alert.members.size() == 1) return {agentName(alert.members.front().threadId), kindText(alert.members.front().kind)};
    const bool anyWaiting =
        std::any_of(alert.members.begin(), alert.members.end(), [](const Policy::Member& m) { return !m.kind.isFinished(); });
    const int count = static_cast<int>(alert.members.size());
    std::string title = localizedFormat(anyWaiting ? "%d agents need you" : "%d agents finished", {count});
    std::string body;
    for (const auto& member : alert.members) {
        if (!body.empty()) body += ", ";
        body += agentName(member.threadId);
    }
    return {std::move(title), std::move(body)};
}

// A thread that is no longer in the latest update gets a general name. A missing or empty title
// falls back to the project name.
std::string AgentNotificationsController::agentName(const std::string& threadId) const {
    const auto it = std::find_if(latest.begin(), latest.end(), [&](const AgentThread& t) { return t.id == threadId; });
    if (it == latest.end()) return localized("An agent");
    const bool titled = it->title && !it->title->empty();
    return shortName(titled ? *it->title : AgentStatusPresentation::projectName(*it));
}

// No wait reason means the agent finished. Dialogs and other reasons share the general text after
// the switch.
std::string AgentNotificationsController::kindText(Policy::Kind kind) {
    const auto reason = kind.waitReason();
    if (!reason) return localized("Finished");
    switch (*reason) {
        case WaitReason::approval: return localized("Needs approval");
        case WaitReason::input: return localized("Asked you a question");
        case WaitReason::dialog:
        case WaitReason::other: break;
    }
    return localized("Waiting on you");
}

// Builds the log text from kinds and counts alone, so no agent's name or title gets into the log.
// Two finished members give "finished 2", and finished sorts before the waiting labels.
std::string AgentNotificationsController::memberSummary(const std::vector<Policy::Member>& members) {
    std::map<std::string, int> counts;  // ordered by label
    for (const auto& m : members) {
        const auto reason = m.kind.waitReason();
        ++counts[reason ? "waiting " + std::string(rawValue(*reason)) : std::string("finished")];
    }
    std::string out;
    for (const auto& [label, n] : counts) {
        if (!out.empty()) out += ", ";
        out += label + " " + std::to_string(n);
    }
    return out;
}

// The result says whether the response belonged here: false leaves it to others. Any action but
// the default click, such as a dismissal, is taken without doing anything.
bool AgentNotificationsController::handle(const UserNotificationResponse& response) {
    if (response.categoryIdentifier != categoryIdentifier) return false;
    if (response.actionIdentifier != Notifications::defaultActionIdentifier) return true;
    const auto ids = threadIds(response.userInfo);
    std::map<std::string, const AgentThread*> index;
    // The map points into latest, so it is good only within this call.
    for (const auto& t : latest) index.emplace(t.id, &t);  // the first of a repeated id wins
    // Opens one application at most: that of the first listed thread still present. After
    // setActive(false) the list is empty, so a click on an older notification ends in the log line
    // below.
    for (const auto& id : ids) {
        if (const auto it = index.find(id); it != index.end()) {
            if (environment.revealAgentApp) environment.revealAgentApp(*it->second, "agent notifications");
            return true;
        }
    }
    log("clicked a notification whose threads are gone");
    return true;
}
