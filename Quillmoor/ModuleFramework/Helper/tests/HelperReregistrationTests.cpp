/*
 * Drives the helper's re-registration state machine with a fake service and a hand-moved clock, so
 * runs of many minutes take no real time. Each test sets the fixture's switches, calls
 * ensureRegistered and advances time; the machine reads the switches through its environment's
 * callbacks and leaves its trail in lines, outcomes, starts and the stored plist revision.
 * Callbacks and timers run inside the test's own calls, so a switch changed between two advances
 * is seen by the next check.
 */
#include "Quillmoor/ModuleFramework/Helper/HelperReregistration.h"
#include "Platform/tests/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;
using Outcome = HelperReregistration::Outcome;
using Phase = HelperReregistration::Phase;

// The environment's lambdas capture this, so a Fixture has to stay where it was built while the
// machine lives.
struct Fixture {
    TempHome home;
    double t = 0;
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    bool quiet = false;
    bool users = true;
    bool unregisterWorks = true;
    int registerFailures = 0;
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<std::string> lines;
    std::vector<Outcome> outcomes;
    int starts = 0;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.rereg");
    std::shared_ptr<HelperReregistration> machine;

    Fixture() {
        // Revision 1 is older than the 2 a successful run stores, so an enabled service starts out
        // in need of registering again.
        defaults->set(HelperReregistration::revisionKey, 1);
        HelperReregistration::Environment env;
        env.status = [this] { return status; };
        env.registerService = [this]() -> std::optional<std::string> {
            // Counts down the refusals: with registerFailures at 3, calls one to three say busy
            // and the fourth enables the service.
            if (registerFailures > 0) {
                --registerFailures;
                return std::string("busy");
            }
            status = HelperRegistrationStatus::enabled;
            return std::nullopt;
        };
        env.unregister = [this](std::function<void(std::optional<std::string>)> done) {
            // The completion reports no error even when the status stays enabled, so a failed
            // unregistration shows only in the status read afterwards.
            if (unregisterWorks) status = HelperRegistrationStatus::notRegistered;
            done(std::nullopt);
        };
        env.unregisterNow = [this]() -> std::optional<std::string> {
            status = HelperRegistrationStatus::notRegistered;
            return std::nullopt;
        };
        env.hasUsers = [this] { return users; };
        env.isQuiet = [this] { return quiet; };
        env.after = [this](double s, std::function<void()> a) { timers.emplace_back(t + s, std::move(a)); };
        env.defaults = defaults;
        env.log = [this](const std::string& l) { lines.push_back(l); };
        env.started = [this] { ++starts; };
        env.finished = [this](Outcome o) { outcomes.push_back(o); };
        machine = std::make_shared<HelperReregistration>(env);
    }
    void advance(double seconds) {
        const double end = t + seconds;
        for (;;) {
            // Looks for the earliest timer afresh on each pass, since an action may add timers
            // that fall due before end; of two with the same time, the one scheduled first runs
            // first.
            auto next = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) { return a.first < b.first; });
            if (next == timers.end() || next->first > end) break;
            // The clock stands at the timer's own due time while its action runs, so a follow-up
            // of 5 s from a timer due at 32 lands at 37, not 5 s after end.
            t = next->first;
            // The action is moved out and its entry erased before the call, because the action may
            // append to timers and invalidate next.
            auto action = std::move(next->second);
            timers.erase(next);
            action();
        }
        t = end;
    }
};

}  // namespace

TEST(HelperReregistration, WaitsForQuietThenRegistersAgain) {
    Fixture f;
    f.machine->ensureRegistered("fanBoost");
    EXPECT_EQ(f.machine->phase(), Phase::waiting);
    f.advance(30);
    f.advance(60);
    EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(),
                         "privileged helper: plist revision 2 waits for the lid open, disarmed and no module using the helper"),
              1);
    EXPECT_EQ(f.starts, 0);
    f.quiet = true;
    f.advance(60);
    EXPECT_EQ(f.starts, 1);
    EXPECT_EQ(f.outcomes, std::vector<Outcome>{Outcome::reregistered});
    EXPECT_EQ(f.lines.back(), "privileged helper: registered again with plist revision 2");
    EXPECT_EQ(f.defaults->integerForKey(HelperReregistration::revisionKey), 2);
    EXPECT_EQ(f.machine->phase(), Phase::idle);
}

TEST(HelperReregistration, KeepsAStubbornOldRegistration) {
    Fixture f;
    f.unregisterWorks = false;
    f.quiet = true;
    f.machine->ensureRegistered("fanBoost");
    f.advance(1000);
    EXPECT_THAT(f.lines, Contains("privileged helper: still registered from the old plist (step 1); unregistering again"));
    EXPECT_THAT(f.lines, Contains("privileged helper: still registered from the old plist (step 2); unregistering again"));
    EXPECT_EQ(f.lines.back(), "privileged helper: the old registration would not unregister; keeping it this run, trying again next launch");
    EXPECT_EQ(f.outcomes, std::vector<Outcome>{Outcome::keptOldRegistration});
    EXPECT_EQ(f.machine->phase(), Phase::keptOld);
    // The stored revision stays at 1, so the next launch still finds an outdated registration and
    // can try again.
    EXPECT_EQ(f.defaults->integerForKey(HelperReregistration::revisionKey), 1);
}

TEST(HelperReregistration, RetriesAFailingRegistrationWithGrowingDelays) {
    Fixture f;
    f.registerFailures = 3;
    f.quiet = true;
    f.machine->ensureRegistered("fanBoost");
    f.advance(30);  // the first check starts the run
    EXPECT_THAT(f.lines, Contains("privileged helper: register again (step 1) said busy"));
    EXPECT_TRUE(f.outcomes.empty());
    // The windows of 2, 5 and 15 s let one more attempt through each time: the refusals at steps 1
    // to 3 use up registerFailures, and the fourth attempt succeeds by 52 s on the fixture's
    // clock.
    f.advance(2);
    EXPECT_THAT(f.lines, Contains("privileged helper: register again (step 2) said busy"));
    f.advance(5);
    EXPECT_THAT(f.lines, Contains("privileged helper: register again (step 3) said busy"));
    EXPECT_TRUE(f.outcomes.empty());
    f.advance(15);
    EXPECT_EQ(f.outcomes, std::vector<Outcome>{Outcome::reregistered});
    EXPECT_EQ(HelperReregistration::delay(9), 300);
}

TEST(HelperReregistration, NothingToDo) {
    struct Case {
        HelperRegistrationStatus status;
        std::int64_t revision;
        Phase phase;
    };
    // Two ways to have nothing to redo: the stored revision is already 2, or the old revision
    // belongs to a service that is not registered at all.
    for (const Case c : {Case{HelperRegistrationStatus::enabled, 2, Phase::idle}, Case{HelperRegistrationStatus::notRegistered, 1, Phase::idle}}) {
        Fixture f;
        f.status = c.status;
        f.defaults->set(HelperReregistration::revisionKey, c.revision);
        f.machine->ensureRegistered("fanBoost");
        f.advance(100);
        EXPECT_EQ(f.machine->phase(), c.phase);
        EXPECT_EQ(f.starts, 0);
    }
    // Users gone while waiting: back to idle.
    Fixture f;
    f.machine->ensureRegistered("fanBoost");
    f.users = false;
    f.advance(30);
    EXPECT_EQ(f.machine->phase(), Phase::idle);
}
