/*
 * Keeps the notifications of every simulated application in one JSON section of the machine's
 * state: a per-application entry (status, answer, categories, listeners), the delivered list and
 * the responses list. Posting adds to the delivered list; a click moves the entry to the responses
 * list and posts an event. The observer that setDelegate installs reacts to that event by draining
 * the application's responses to its delegate in this process. Delegates and the frontmost flag
 * live only in process memory, while the rest passes through Sim transactions.
 */
#include "Platform/Notifications/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Process.h"

namespace Notifications {
namespace {

constexpr const char* sectionName = "notifications";
// Posted by click and observed by setDelegate. The event names only the application; the click
// itself waits in the section, so it is still there when nobody hears the event.
constexpr const char* responseEvent = "notificationResponse";

Sim::Json& section(Sim::Transaction& tx) { return tx.state.objectSection(sectionName); }

// Creates whatever is missing on the way, so callers can index the entry at once. The reference
// points into the transaction's state and must not be kept after the transaction ends.
Sim::Json& appEntry(Sim::Transaction& tx, const std::string& application) {
    Sim::Json& apps = section(tx)["applications"];
    if (!apps.is_object()) apps = Sim::Json::object();
    Sim::Json& app = apps[application];
    // A new application starts as not determined (0) with the answer "allow", so its first
    // ordinary request is granted.
    if (!app.is_object()) app = {{"status", 0}, {"answer", "allow"}};
    return app;
}

// Writes one flat object whose keys must match those fromJson reads. A waiting response has the
// same shape plus an "action" member, which fromJson ignores.
Sim::Json toJson(const Delivered& d) {
    Sim::Json j = {{"identifier", d.request.identifier}, {"title", d.request.title}, {"body", d.request.body},
                   {"category", d.request.categoryIdentifier}, {"thread", d.request.threadIdentifier},
                   {"userInfo", d.request.userInfo.is_object() ? d.request.userInfo : Sim::Json::object()},
                   {"interruptionLevel", static_cast<int>(d.request.interruptionLevel)}, {"application", d.application},
                   {"at", d.deliveredAt}, {"presentation", d.presentation}};
    // Null stands for a silent notification: fromJson takes only a string as a sound, so null
    // reads back as none.
    j["sound"] = d.request.sound ? Sim::Json(*d.request.sound) : Sim::Json(nullptr);
    return j;
}

Delivered fromJson(const Sim::Json& j) {
    Delivered d;
    d.request.identifier = j.value("identifier", "");
    d.request.title = j.value("title", "");
    d.request.body = j.value("body", "");
    d.request.categoryIdentifier = j.value("category", "");
    d.request.threadIdentifier = j.value("thread", "");
    if (j.contains("userInfo") && j["userInfo"].is_object()) d.request.userInfo = j["userInfo"];
    if (j.contains("sound") && j["sound"].is_string()) d.request.sound = j["sound"].get<std::string>();
    const int level = j.value("interruptionLevel", static_cast<int>(InterruptionLevel::active));
    // A number outside 0 to 3 is not cast; the level then stays at the request's own default,
    // active.
    if (level >= 0 && level <= 3) d.request.interruptionLevel = static_cast<InterruptionLevel>(level);
    d.application = j.value("application", "");
    d.deliveredAt = j.value("at", 0.0);
    // Without a stored value the notification counts as shown with banner and list, 16 | 8 = 24.
    d.presentation = j.value("presentation", unsigned(presentBanner | presentList));
    return d;
}

Sim::Json toJson(const Category& c) {
    Sim::Json actions = Sim::Json::array();
    for (const auto& a : c.actions) actions.push_back({{"identifier", a.identifier}, {"title", a.title}, {"foreground", a.foreground}});
    return {{"identifier", c.identifier}, {"actions", actions}};
}

Category categoryFromJson(const Sim::Json& j) {
    Category c;
    c.identifier = j.value("identifier", "");
    if (j.contains("actions") && j["actions"].is_array()) {
        for (const auto& a : j["actions"]) c.actions.push_back({a.value("identifier", ""), a.value("title", ""), a.value("foreground", false)});
    }
    return c;
}

std::string presentationText(unsigned options) {
    std::string out;
    // The words come out in the order of this table, not of the bits: 3 (badge 1, sound 2) gives
    // "sound, badge". Bits not listed here are ignored, so 4 alone gives "not shown".
    for (auto [bit, word] : {std::pair{unsigned(presentBanner), "banner"}, {unsigned(presentList), "list"},
                             {unsigned(presentSound), "sound"}, {unsigned(presentBadge), "badge"}}) {
        if (options & bit) out += (out.empty() ? "" : ", ") + std::string(word);
    }
    return out.empty() ? "not shown" : out;
}

}  // namespace

std::string describeInterruptionLevel(InterruptionLevel level) {
    switch (level) {
        case InterruptionLevel::passive: return "passive";
        case InterruptionLevel::active: return "active";
        case InterruptionLevel::timeSensitive: return "time sensitive";
        case InterruptionLevel::critical: return "critical";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "active";
}

// The sound is always named; the other parts appear only when they differ from the defaults. A
// silent request in thread "t1" at level 2 gives "sound none, thread t1, time sensitive".
std::string describeExtras(const Request& request) {
    std::string out = "sound " + request.sound.value_or("none");
    if (!request.threadIdentifier.empty()) out += ", thread " + request.threadIdentifier;
    if (request.interruptionLevel != InterruptionLevel::active) out += ", " + describeInterruptionLevel(request.interruptionLevel);
    if (request.userInfo.is_object() && !request.userInfo.empty()) out += ", user info " + request.userInfo.dump();
    return out;
}

namespace {

// The static local makes the first call register the section and later calls do nothing, so every
// entry point may call it freely, from any thread.
void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        // Listeners that are gone hear nothing more.
        [](Sim::Json& s, const std::function<bool(const Sim::ProcessIdentity&)>& alive, Sim::Transaction&) {
            if (!s.is_object() || !s.contains("applications") || !s["applications"].is_object()) return;
            for (auto& app : s["applications"]) {
                if (!app.is_object() || !app.contains("listeners")) continue;
                // The survivors are collected in a new array because erasing from the list while
                // looping over it would invalidate the loop.
                Sim::Json kept = Sim::Json::array();
                for (const auto& l : app["listeners"]) {
                    if (alive(Sim::ownerFromJson(l).process)) kept.push_back(l);
                }
                app["listeners"] = kept;
            }
        },
        // A restart clears what is on screen and the clicks not yet
        // taken; answers and categories stay.
        [](Sim::Json& s, Sim::Transaction&) {
            if (!s.is_object()) return;
            s["delivered"] = Sim::Json::array();
            s["responses"] = Sim::Json::array();
        },
        [](const Sim::Json& s) {
            std::vector<std::string> lines;
            if (!s.is_object() || !s.contains("delivered")) return lines;
            for (const auto& j : s["delivered"]) {
                const Delivered d = fromJson(j);
                lines.push_back("notification " + d.request.identifier + ": " + d.request.title + " — " + d.request.body +
                                " (" + describeExtras(d.request) + ")");
            }
            return lines;
        },
    });
}

// Atomic because add may read it on a different thread from the one that sets it; no lock goes
// with it.
std::atomic<bool> applicationActive{false};

// This process's delegates, one per application.
struct Slot {
    // Once the delegate is destroyed this locks to null, and the application's clicks stay in the
    // section.
    std::weak_ptr<CenterDelegate> delegate;
    std::unique_ptr<Sim::KindObserver> observer;
};
// Guards the slots map only. It is released before a delegate is called or an observer is
// destroyed, since either may lead back to delegateFor.
std::mutex slotsLock;
std::map<std::string, Slot>& slots() {
    static auto* all = new std::map<std::string, Slot>();  // lives to the very end of the process
    return *all;
}

// Returns null both when no delegate was set and when it has since been destroyed. The shared
// pointer keeps a live one in existence while the caller uses it, after the lock is released.
std::shared_ptr<CenterDelegate> delegateFor(const std::string& application) {
    std::lock_guard guard(slotsLock);
    auto it = slots().find(application);
    return it == slots().end() ? nullptr : it->second.delegate.lock();
}

// Hands the clicks waiting for `application` to its delegate; they keep
// waiting while there is none.
void deliverWaitingResponses(const std::string& application) {
    // Looked up before the transaction: without a delegate, no response may be taken out of the
    // list, or the click would be lost.
    auto delegate = delegateFor(application);
    if (!delegate) return;
    std::vector<Response> taken;
    // Copying the responses out and removing them share one transaction, so a click taken by one
    // call is no longer in the list for the next. Other applications' responses are written back
    // in their order.
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& responses = Sim::arrayAt(section(tx), "responses");
        Sim::Json kept = Sim::Json::array();
        for (const auto& r : responses) {
            if (r.value("application", "") != application) {
                kept.push_back(r);
                continue;
            }
            taken.push_back({fromJson(r), r.value("action", std::string(defaultActionIdentifier))});
        }
        responses = kept;
    });
    // The delegate is called after the transaction has ended, so its own calls into the centre do
    // not nest in this one. The completion does nothing because nothing here waits for it.
    for (const auto& response : taken) delegate->didReceive(response, [] {});
}

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

void setApplicationActive(bool active) { applicationActive = active; }

// Registers the section once for all member functions; the free functions that use the section
// call ensureRegistered themselves, as they may run before any Center exists.
Center::Center(std::string application) : application_(std::move(application)) { ensureRegistered(); }

AuthorizationStatus Center::authorizationStatus() const {
    int status = 0;
    // A pure read: an application not yet in the list reads as not determined either way.
    Sim::readTransact([&](Sim::Transaction& tx) { status = appEntry(tx, application_).value("status", 0); });
    // A stored number outside 0 to 4 reads as not determined instead of being cast to a value the
    // enum does not have.
    if (status < 0 || status > 4) return AuthorizationStatus::notDetermined;
    return static_cast<AuthorizationStatus>(status);
}

// Authorized and denied are final here. From any other status, a provisional request is granted
// quietly, and an ordinary one takes the stored answer and makes it the status: provisional (3)
// with the answer "deny" becomes denied (1).
void Center::requestAuthorization(bool provisional, const std::function<void(bool)>& completion) {
    bool granted = false;
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& app = appEntry(tx, application_);
        const int status = app.value("status", 0);
        // The stored answer is not looked at once the status is settled, so changing only the
        // answer later does not alter the outcome.
        if (status == static_cast<int>(AuthorizationStatus::authorized)) {
            granted = true;
        } else if (status == static_cast<int>(AuthorizationStatus::denied)) {
            granted = false;
        } else if (provisional) {
            // Only an undecided application becomes provisional; an ephemeral one (4) keeps its
            // status and is granted all the same.
            if (status == 0) app["status"] = static_cast<int>(AuthorizationStatus::provisional);
            granted = true;
        } else {
            granted = app.value("answer", "allow") == "allow";
            app["status"] = static_cast<int>(granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
        }
        tx.traceCall("UNUserNotificationCenter.requestAuthorization", provisional ? "provisional" : "alert, sound",
                     granted ? "granted" : "denied");
    });
    // Called outside the transaction. If the transaction never ran, `granted` is still false.
    if (completion) completion(granted);
}

void Center::add(const Request& request, const std::function<void(std::optional<Error>)>& completion) {
    const std::string application = application_;
    // Everything is captured by value because the delegate may call this later, when the caller's
    // request, and even this Center, are gone.
    auto store = [application, request, completion](unsigned presentation) {
        std::optional<Error> error;
        const bool reached = Sim::transact([&](Sim::Transaction& tx) {
            // A failure set up for this call ends the transaction before the list is touched, and
            // its code goes to the caller.
            if (auto code = tx.takeFailure("notifications.add")) {
                error = Error{*code, "The notification could not be added."};
                tx.traceCall("UNUserNotificationCenter.add", request.identifier, "refused");
                return;
            }
            Sim::Json& list = Sim::arrayAt(section(tx), "delivered");
            Sim::Json kept = Sim::Json::array();
            for (const auto& d : list) {
                // Both application and identifier must match for a replacement, so two programs
                // can use the same identifier. The new entry goes to the end, even when it
                // replaces an earlier one.
                if (!(d.value("application", "") == application && d.value("identifier", "") == request.identifier)) kept.push_back(d);
            }
            kept.push_back(toJson(Delivered{request, application, tx.wallSeconds(), presentation}));
            list = kept;
            tx.traceCall("UNUserNotificationCenter.add", request.identifier, request.title);
        });
        if (!reached) error = Error{-1, "The notification centre cannot be reached."};
        if (completion) completion(error);
    };
    // Frontmost, the delegate decides; without one nothing is shown.
    if (applicationActive) {
        if (auto delegate = delegateFor(application)) {
            // `store` is the delegate's completion: nothing is recorded, and the caller's
            // completion does not run, until the delegate calls it.
            delegate->willPresent(request, store);
            return;
        }
        // With presentation 0 the notification is still added to the delivered list, and can be
        // clicked or removed there; it is merely described as "not shown".
        store(0);
        return;
    }
    store(presentBanner | presentList);
}

// Identifiers that match nothing are ignored, and another program's notification with the same
// identifier stays. The call is traced even when nothing was removed.
void Center::removeDelivered(const std::vector<std::string>& identifiers) {
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& list = Sim::arrayAt(section(tx), "delivered");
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

void Center::removePending(const std::vector<std::string>& identifiers) {
    Sim::transact([&](Sim::Transaction& tx) {
        std::string joined;
        for (const auto& id : identifiers) joined += (joined.empty() ? "" : ", ") + id;
        tx.traceCall("UNUserNotificationCenter.removePendingNotificationRequests", joined, "");
    });
}

std::vector<Delivered> Center::delivered() const {
    std::vector<Delivered> out;
    // The temporary vector lives until the loop ends, so its elements can be moved out instead of
    // copied.
    for (auto& d : allDelivered()) {
        if (d.application == application_) out.push_back(std::move(d));
    }
    return out;
}

void Center::setNotificationCategories(const std::vector<Category>& categories) {
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json list = Sim::Json::array();
        std::string names;
        for (const auto& c : categories) {
            list.push_back(toJson(c));
            names += (names.empty() ? "" : ", ") + c.identifier;
        }
        // The whole list is replaced, so an empty vector clears it. Click looks actions up here at
        // the time of the click, so the change also affects notifications already delivered.
        appEntry(tx, application_)["categories"] = list;
        tx.traceCall("UNUserNotificationCenter.setNotificationCategories", names, "");
    });
}

std::vector<Category> Center::notificationCategories() const {
    std::vector<Category> out;
    Sim::transact([&](Sim::Transaction& tx) {
        const Sim::Json& app = appEntry(tx, application_);
        if (!app.contains("categories")) return;
        for (const auto& c : app["categories"]) out.push_back(categoryFromJson(c));
    });
    return out;
}

void Center::setDelegate(std::weak_ptr<CenterDelegate> delegate) {
    const std::string application = application_;
    // Captures the identifier, not `this`: the observer lives in the slots map and can outlast the
    // Center that made it.
    auto observer = std::make_unique<Sim::KindObserver>(responseEvent, Sim::Executor{}, [application](const Sim::Event& e) {
        if (e.data.value("application", "") == application) deliverWaitingResponses(application);
    });
    {
        std::lock_guard guard(slotsLock);
        // There is one slot per application in a process, so a second Center for the same
        // application replaces the first one's delegate.
        Slot& slot = slots()[application];
        slot.delegate = std::move(delegate);
        // The old observer ends outside the lock: a delivery it may be in takes the lock.
        std::swap(slot.observer, observer);
    }
    // After the swap this holds the previous observer, or null the first time, when the reset does
    // nothing.
    observer.reset();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& listeners = Sim::arrayAt(appEntry(tx, application), "listeners");
        const Sim::Json me = Sim::toJson(tx.caller());
        // Lists this process as a listener, which click uses to decide whether the application
        // must be opened. The search keeps repeated calls from adding the same process twice.
        if (std::find(listeners.begin(), listeners.end(), me) == listeners.end()) listeners.push_back(me);
    });
    // Clicks that launched the application arrive once its launch is done.
    Dispatch::Queue::main().async([application] { deliverWaitingResponses(application); });
}

std::vector<Delivered> allDelivered() {
    ensureRegistered();
    std::vector<Delivered> out;
    auto state = Sim::snapshot();
    // An empty result therefore also covers a state that could not be read, not only an empty
    // screen.
    if (!state) return out;
    if (const Sim::Json* delivered = state->listIn(sectionName, "delivered"))
        for (const auto& d : *delivered) out.push_back(fromJson(d));
    return out;
}

void setUserAnswer(const std::string& application, UserAnswer answer, std::optional<AuthorizationStatus> status) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& app = appEntry(tx, application);
        app["answer"] = answer == UserAnswer::allow ? "allow" : "deny";
        // Without a status only the answer changes, which has no effect on an application already
        // authorized or denied. Passing notDetermined makes the next request ask again.
        if (status) app["status"] = static_cast<int>(*status);
    });
}

std::string describePresentation(unsigned options) { return presentationText(options); }

// Validates the click, moves the notification to the responses and notes whether a listener is
// alive, all in one transaction. Only afterwards, and only when nobody listens, does it open the
// application.
ClickResult click(const std::string& application, const std::string& identifier, const std::string& actionIdentifier) {
    ensureRegistered();
    ClickResult result = ClickResult::failed;
    bool listening = false;
    const bool reached = Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& list = Sim::arrayAt(section(tx), "delivered");
        auto it = std::find_if(list.begin(), list.end(), [&](const Sim::Json& d) {
            return d.value("application", "") == application && d.value("identifier", "") == identifier;
        });
        if (it == list.end()) {
            result = ClickResult::noSuchNotification;
            return;
        }
        // A copy, because the list entry is erased below and the response is built from this.
        const Delivered shown = fromJson(*it);
        Sim::Json& app = appEntry(tx, application);
        // A click on the notification itself needs no category. Any other action must belong to
        // the category the notification names, as the application has it registered now.
        if (actionIdentifier != defaultActionIdentifier) {
            bool known = false;
            if (app.contains("categories")) {
                for (const auto& c : app["categories"]) {
                    const Category category = categoryFromJson(c);
                    if (category.identifier != shown.request.categoryIdentifier) continue;
                    known = std::any_of(category.actions.begin(), category.actions.end(),
                                        [&](const Action& a) { return a.identifier == actionIdentifier; });
                }
            }
            if (!known) {
                result = ClickResult::noSuchAction;
                return;
            }
        }
        // Erased only after the checks, so a click refused for an unknown action leaves the
        // notification in place.
        list.erase(it);
        Sim::Json response = toJson(shown);
        response["action"] = actionIdentifier;
        Sim::arrayAt(section(tx), "responses").push_back(response);
        if (app.contains("listeners")) {
            // An entry in the list is not enough, since its process may have ended without being
            // removed; one live process suffices.
            for (const auto& l : app["listeners"]) listening = listening || Sim::isAlive(Sim::ownerFromJson(l).process);
        }
        tx.traceSim("notification click", identifier + " (" + actionIdentifier + ")");
        // Comes after the response has been stored in the same transaction, since whoever hears
        // the event looks for it in the list.
        tx.post(responseEvent, {{"application", application}});
        result = ClickResult::delivered;
    });
    if (!reached) return ClickResult::failed;
    // Refusals return here too, so the application is opened only for a click that was accepted.
    if (result != ClickResult::delivered || listening) return result;
    // Nobody listens: the Mac opens the application, which takes the click.
    const auto opened = LaunchServices::openApplication(application);
    // In both cases the response stays in the section until a delegate of the application takes
    // it; `waiting` means the application could not be opened.
    return opened.result == LaunchServices::OpenOutcome::Result::opened ? ClickResult::openedApplication : ClickResult::waiting;
}

}  // namespace Notifications
