/*
 * Feeds agent updates, app jobs and the clock to one policy object and carries out what it
 * decides. Agent updates, the recheck timer and a new hand-off all lead to evaluate, which
 * observes both cohorts, asks for a decision and then either sets the next timer or reports the
 * ending. cancel is the other way out: it clears the policy and never calls the end handler. The
 * menu methods count agents from the last update received, while the hand-off itself asks the
 * service for its current threads.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkController.h"

#include <algorithm>
#include <cassert>

#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Seconds. A deadline that is already past or nearly due still waits this long, so evaluate cannot
// re-arm itself in a tight loop.
constexpr double shortestRecheck = 1;
// Caps the timer's slack, which is otherwise a hundredth of the interval: a 300 s wait may slip by
// 3 s, while a 3600 s wait gets 10 s instead of 36.
constexpr double longestTolerance = 10;

void log(const std::string& line) { DiagnosticLog::log("finish work: " + line); }

}  // namespace

std::shared_ptr<FinishWorkController> FinishWorkController::make(std::shared_ptr<AgentActivityService> service,
                                                                 std::shared_ptr<FinishJobsSource> jobs,
                                                                 std::shared_ptr<Preferences::Defaults> defaults) {
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    std::shared_ptr<FinishWorkController> controller(
        new FinishWorkController(std::move(service), std::move(jobs), std::move(defaults)));
    // The controller owns the source through jobs_, so a strong capture in the source's handler
    // would form a cycle and neither would be freed. The handler is installed here because no weak
    // pointer to the controller exists until the shared_ptr does.
    std::weak_ptr<FinishWorkController> weak = controller;
    controller->jobs_->onSwitchesChanged = [weak] {
        if (auto s = weak.lock()) s->switchesChanged();
    };
    return controller;
}

// The job source is settled once here, so jobs_ is used without null checks elsewhere. A missing
// service or defaults stays null and is looked up at each use.
FinishWorkController::FinishWorkController(std::shared_ptr<AgentActivityService> service,
                                           std::shared_ptr<FinishJobsSource> source,
                                           std::shared_ptr<Preferences::Defaults> defaults)
    : jobs_(source ? std::move(source) : FinishJobsSource::shared()),
      service_(std::move(service)),
      defaults_(std::move(defaults)) {}

AgentActivityService& FinishWorkController::service() const {
    return service_ ? *service_ : *AgentActivityService::shared();
}

Preferences::Defaults& FinishWorkController::defaults() const {
    return defaults_ ? *defaults_ : *Preferences::Defaults::standard();
}

std::vector<AgentThread> FinishWorkController::currentThreads() const { return service().currentThreads(); }

void FinishWorkController::changed() {
    if (onChange_) onChange_();
}

// ---- activation and updates

void FinishWorkController::setActive(bool on) {
    if (on) {
        // Repeated calls keep the one subscription, so updates are not delivered twice.
        if (subscription_) return;
        std::weak_ptr<FinishWorkController> weak = weak_from_this();
        // Delivers the latest update at once while the monitor runs, else starts it.
        subscription_ = service().subscribe([weak](const AgentActivityUpdate& update) {
            if (auto s = weak.lock()) s->receive(update);
        });
        return;
    }
    // With no subscription nothing is cancelled: a hand-off of app jobs alone, made while this
    // module is off, carries on.
    if (!subscription_) return;
    cancel("module off");
    subscription_->cancel();
    subscription_.reset();
    // The menu counts read latest_, so agents from the ended subscription must not linger there.
    latest_ = AgentActivityUpdate::empty();
    changed();
}

// Runs for each update, handed off or not, because the menu row shows the counts even when idle.
// The cohort sees this update's own threads first; evaluate then observes the service's current
// ones at the same time stamp.
void FinishWorkController::receive(const AgentActivityUpdate& update) {
    latest_ = update;
    if (policy_.isHandedOff()) {
        if (policy_.cohort) policy_.cohort->observe(update.threads, update.at);
        evaluate(update.at);
    }
    changed();
}

void FinishWorkController::switchesChanged() {
    const bool on = defaults().value(FinishWorkKeys::enabled);
    // Compares the stored switch with the subscription, so a notice about something else, or one
    // already handled, changes nothing and logs nothing.
    if (on != isSubscribed()) {
        setActive(on);
        log(std::string("module ") + (on ? "on" : "off"));
    }
    // Ends the whole hand-off, its agent threads included, when app jobs are part of it.
    if (!jobs_->isModuleOn() && policy_.jobs) cancel("finish jobs off");
    changed();
}

// ---- the hand-off

bool FinishWorkController::hasAppJobs() {
    if (!jobs_->isModuleOn()) return false;
    // A running hand-off with app jobs answers yes without a lookup, even if those jobs have since
    // finished.
    if (policy_.jobs) return true;
    return !jobs_->apps(agentPids(), false).empty();
}

// The pids kept out of the app list, so an agent is not also counted as an app. The set is part of
// the cache's match too: when it changes, a list younger than 3 s is not reused.
std::set<std::int32_t> FinishWorkController::agentPids() const {
    std::set<std::int32_t> pids;
    for (const auto& t : currentThreads())
        if (t.pid) pids.insert(*t.pid);
    return pids;
}

bool FinishWorkController::handOff(bool lidClosed, double now) {
    if (!subscription_ && !hasAppJobs()) return false;
    // A second request leaves the running cohort and its start time untouched.
    if (policy_.isHandedOff()) return false;
    std::optional<AgentCohort> cohort;
    if (subscription_) cohort = AgentCohort(currentThreads(), now, false);
    std::optional<FinishJobsCohort> appJobs;
    if (jobs_->isModuleOn()) {
        // Refreshes past the cache, since the members are fixed here and a job begun in the last 3
        // s would otherwise be left out.
        const auto apps = jobs_->apps(agentPids(), true);
        if (!apps.empty()) {
            appJobs = FinishJobsCohort::handOff(apps, now, FinishJobsCohort::graceSeconds(defaults()),
                                                FinishJobsCohort::maxHoldSeconds(defaults()));
        }
    }
    const std::optional<double> lidTime = lidClosed ? std::optional<double>(now) : std::nullopt;
    if (!policy_.start(cohort, appJobs, lidTime, FinishWorkLimits::fromDefaults(defaults()))) {
        log("nothing to hand off");
        return false;
    }
    const size_t threads = policy_.cohort ? policy_.cohort->members.size() : 0;
    const size_t apps = policy_.jobs ? policy_.jobs->members.size() : 0;
    log("handed off " + std::to_string(threads) + " thread(s) and " + std::to_string(apps) + " app job(s)");
    // Sets the first recheck timer. It may also find the work already done, in which case the end
    // handler has run before this returns true.
    evaluate(now);
    changed();
    return true;
}

void FinishWorkController::setAppsRunning(bool running) {
    // Listeners hear of changes only, though evaluate calls this on each pass. The flag is set
    // before the call, so a handler that reads it sees the new value.
    if (jobs_->appsRunning == running) return;
    jobs_->appsRunning = running;
    if (jobs_->onAppsRunningChanged) jobs_->onAppsRunningChanged(running);
}

void FinishWorkController::evaluate(double now) {
    // Cancelled first, so at most one recheck is pending whichever path led here.
    timer_.cancel();
    if (!policy_.isHandedOff()) return;
    if (policy_.cohort) policy_.cohort->observe(currentThreads(), now);
    // The cached list will do here: a burst of agent updates then reads the assertions about once
    // in 3 s while the agents' pids stay the same.
    if (policy_.jobs) policy_.jobs->observe(jobs_->apps(agentPids(), false), now);
    const auto decision = policy_.decide(now);
    setAppsRunning(policy_.jobs && policy_.jobs->hasPendingMembers());
    switch (decision.kind) {
        case FinishWorkPolicy::Decision::Case::hold: {
            if (!decision.nextCheck) break;  // the next agent update looks again
            // With now at 1000, a check due at 1300 gives 300 s, and one due at 1000.2 is raised
            // to 1 s.
            const double interval = std::max(*decision.nextCheck - now, shortestRecheck);
            std::weak_ptr<FinishWorkController> weak = weak_from_this();
            timer_ = Dispatch::Timer::once(
                Dispatch::Queue::main(), interval,
                [weak] {
                    if (auto s = weak.lock()) s->evaluate(Time::now().sinceReferenceDate);
                },
                std::min(interval / 100, longestTolerance));
            break;
        }
        case FinishWorkPolicy::Decision::Case::end: {
            // Refers into the local decision, not the policy, so it stays valid if the end handler
            // calls cancel and clears the policy.
            const FinishWorkEnding& ending = *decision.ending;
            log("done (" + ending.outcome.headline().key() + "; " + ending.outcome.logDescription() + ")");
            if (onEnd_) onEnd_(ending);
            changed();
            break;
        }
        case FinishWorkPolicy::Decision::Case::idle: break;
    }
}

// May be called at any time; with nothing handed off it only stops the timer, without a log line
// or a menu update.
void FinishWorkController::cancel(const std::string& reason) {
    timer_.cancel();
    if (!policy_.isHandedOff()) return;
    policy_.clear();
    setAppsRunning(false);
    log("cancelled (" + reason + ")");
    changed();
}

// ---- the menu row

FinishWorkController::MenuCounts FinishWorkController::agentCounts(const std::vector<AgentThread>& threads) {
    // Subagents are left out altogether. A thread with only background work does not count as
    // working but can still count as waiting.
    MenuCounts counts;
    for (const auto& t : threads) {
        if (t.isSubagent) continue;
        if (t.activity.isRunning() && !t.isBackgroundOnly) ++counts.working;
        if (t.activity.isWaiting()) ++counts.waiting;
    }
    return counts;
}

std::string FinishWorkController::menuStatus(const MenuCounts& counts) {
    const long working = static_cast<long>(counts.working);
    const long waiting = static_cast<long>(counts.waiting);
    if (const auto names = finishJobsAppNames(counts.apps)) {
        // Once apps are named, working and waiting agents are merged: 2 working and 1 waiting read
        // as "3 agents," and the app names.
        const long agents = working + waiting;
        if (agents == 0) return *names;
        if (agents == 1) return localizedFormat("1 agent, %@", {*names});
        return localizedFormat("%d agents, %@", {agents, *names});
    }
    if (working == 0 && waiting == 0) return localized("No agents working");
    if (waiting == 0) return working == 1 ? localized("1 agent working") : localizedFormat("%d agents working", {working});
    if (working == 0)
        return waiting == 1 ? localized("1 agent waiting on you") : localizedFormat("%d agents waiting on you", {waiting});
    return localizedFormat("%d working, %d waiting on you", {working, waiting});
}

bool FinishWorkController::hasWorkToHandOff() {
    // Counts from latest_, which is empty while unsubscribed, so only app jobs can then make this
    // true. handOff gathers its members afresh and may still find nothing.
    const auto counts = agentCounts(latest_.threads);
    std::int64_t work = counts.working + counts.waiting;
    if (jobs_->isModuleOn()) work += static_cast<std::int64_t>(jobs_->apps(agentPids(), false).size());
    return work > 0;
}

std::string FinishWorkController::currentMenuStatus() {
    MenuCounts counts = agentCounts(latest_.threads);
    if (jobs_->isModuleOn()) counts.apps = jobs_->apps(agentPids(), false);
    return menuStatus(counts);
}

// ---- the summary

void FinishWorkController::postSummary(const FinishWorkEnding& ending) {
    const auto summary = ending.summary();
    if (!summary) return;
    Notifications::Request request;
    request.identifier = notificationIdentifier;
    request.title = summary->first;
    request.body = summary->second;
    auto center = notificationCenter();
    if (!center) return;
    // The status arrives through a callback, so the center and the request are captured by value
    // to outlive this call.
    center->getAuthorizationStatus([center, request](Notifications::AuthorizationStatus status) {
        deliverNotification(status, center, request);
    });
}
