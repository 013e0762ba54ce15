// The agent notifications controller with a fake agent monitor, a recording
// environment and virtual time: switching on and off, what it posts,
// replaces and withdraws, the texts and sounds, and clicks.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsController.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace AgentAwareTest;

namespace {

using Controller = AgentNotificationsController;
using Policy = AgentNotificationsPolicy;
using Content = Controller::Content;

// Written out and not taken from the controller's constants, so a changed identifier makes these
// tests fail.
const std::string prefix = "com.orvane.quillmoor.agentNotifications.";
const std::string category = "com.orvane.quillmoor.agentNotifications";
const std::string waitingSound = "agent-notification-waiting.caf";
const std::string finishedSound = "agent-notification-finished.caf";

class AgentNotificationsControllerTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        defaults = Preferences::Defaults::standard();
        Controller::Environment env;
        // The recorders capture the fixture, so a controller holding this environment must not be
        // called after the fixture is gone.
        env.deliver = [this](const Content& c) { delivered.push_back(c); };
        env.withdraw = [this](const std::string& id) { withdrawn.push_back(id); };
        env.agentAppIsInFront = [this](const AgentThread& t) { return inFront.contains(t.id); };
        env.revealAgentApp = [this](const AgentThread& t, const std::string& label) { revealed.push_back(label + " " + t.id); };
        controller = Controller::make(agents->service, defaults, env);
    }
    void releaseController() override { controller.reset(); }

    // On, with `first` as the world it starts from.
    void startWith(std::vector<AgentThread> first) {
        // Switching on comes first, which makes `first` the priming update: it posts nothing, and
        // a test needs a further update to see a delivery.
        controller->setActive(true);
        publish(std::move(first));
    }
    // These helpers stamp the thread with the present virtual time, so the length of a turn is set
    // by how far the loop is advanced between two updates.
    AgentThread working(const std::string& s) { return thread(s, AgentActivity::running(), now()); }
    AgentThread asking(const std::string& s, WaitReason r = WaitReason::approval) { return thread(s, AgentActivity::waiting(r), now()); }
    AgentThread done(const std::string& s) { return thread(s, AgentActivity::stopped(StopReason::finished), now()); }
    // A click on what the centre shows for `c`: its user info comes back.
    static UserNotificationResponse click(const Content& c, const std::string& action = Notifications::defaultActionIdentifier,
                                          const std::string& cat = category) {
        // The user info is built by the controller's own `request`, so a click carries just what a
        // posted notification would.
        return {action, cat, c.identifier, Controller::request(c).userInfo};
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<Controller> controller;
    std::vector<Content> delivered;
    std::vector<std::string> withdrawn;
    std::vector<std::string> revealed;
    std::set<std::string> inFront;
};

// Follows one controller through off, on, off and on again, checking that no state of the first
// run leaks into the second.
TEST_F(AgentNotificationsControllerTest, SwitchingOnSubscribesOnceAndOffWithdrawsWhatStands) {
    controller->setActive(false);
    EXPECT_FALSE(controller->isSubscribed());
    EXPECT_TRUE(withdrawn.empty());
    // Switching off what is already off must not even create a monitor.
    EXPECT_EQ(agents->made, 0);

    controller->setActive(true);
    controller->setActive(true);
    EXPECT_TRUE(controller->isSubscribed());
    EXPECT_EQ(agents->service->handlers.size(), 1u);
    EXPECT_EQ(agents->made, 1);

    // The first update primes: the agent already waiting is not announced.
    publish({asking("a"), working("b")});
    EXPECT_TRUE(delivered.empty());
    loop->advance(1);
    // Only b changes from running to waiting. The agent a waits in both updates, so it is not part
    // of the notification.
    publish({asking("a"), asking("b", WaitReason::input)});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (Content{prefix + "1", "Claude", "Asked you a question", category, category, {"claude:b"}, waitingSound}));
    EXPECT_TRUE(logged("agent notifications: notify 1 (waiting input 1)"));

    controller->setActive(false);
    // The withdrawal comes from resetting the policy, which returns a removal for each alert still
    // standing.
    EXPECT_EQ(withdrawn, std::vector<std::string>{prefix + "1"});
    EXPECT_TRUE(logged("agent notifications: retracted a notification"));
    EXPECT_FALSE(controller->isSubscribed());
    EXPECT_TRUE(agents->service->handlers.empty());
    EXPECT_FALSE(agents->last->running);
    EXPECT_TRUE(controller->latest.empty());
    controller->setActive(false);
    EXPECT_EQ(withdrawn.size(), 1u);

    // On again: unprimed, and numbers start at 1 again.
    startWith({asking("a"), asking("b")});
    // Still the one delivery of the first run: b was announced then, but now belongs to the
    // baseline.
    EXPECT_EQ(delivered.size(), 1u);
    loop->advance(1);
    // An agent not seen before that is already waiting counts as a new event once the policy is
    // primed.
    publish({asking("a"), asking("b"), asking("c", WaitReason::dialog)});
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].identifier, prefix + "1");
    EXPECT_EQ(delivered[1].body, "Waiting on you");
}

// Another subscriber has the monitor running with an update in hand, so the controller has its
// baseline before anything new is published.
TEST_F(AgentNotificationsControllerTest, OnWhileTheMonitorRunsPrimesFromItsLatestUpdate) {
    auto other = agents->service->subscribe([](const AgentActivityUpdate&) {});
    publish({asking("a")});
    controller->setActive(true);
    loop->advance(1);
    // Had the earlier update not primed the policy, this one would, and nothing would be
    // delivered.
    publish({asking("a"), asking("b")});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].threadIds, std::vector<std::string>{"claude:b"});
    controller->setActive(false);
    EXPECT_TRUE(agents->last->running);  // the other subscriber keeps it
    other->cancel();
}

// Here the monitor runs but has no update yet, so the baseline is the first one published after
// switching on.
TEST_F(AgentNotificationsControllerTest, OnBeforeTheRunningMonitorsFirstScanPrimesFromThatScan) {
    auto other = agents->service->subscribe([](const AgentActivityUpdate&) {});
    controller->setActive(true);
    publish({asking("a")});
    EXPECT_TRUE(delivered.empty()) << "already waiting when the module came on";
    loop->advance(1);
    publish({asking("a"), asking("b")});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].threadIds, std::vector<std::string>{"claude:b"});
    other->cancel();
}

// The second finish comes 3 seconds after the post, within the 4 second window, so it replaces the
// notification under the same identifier and brings no sound.
TEST_F(AgentNotificationsControllerTest, ABurstReplacesTheNotificationSilently) {
    startWith({working("a"), working("b")});
    loop->advance(30);
    publish({done("a"), working("b")});
    loop->advance(3);
    // The turn of b counts from the priming update, 33 seconds ago, although the update in between
    // stamped it with a newer `since`; from that stamp it would be 3 seconds and too short to
    // announce.
    publish({done("a"), done("b")});
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0], (Content{prefix + "1", "Claude", "Finished", category, category, {"claude:a"}, finishedSound}));
    EXPECT_EQ(delivered[1], (Content{prefix + "1", "2 agents finished", "Claude, Claude", category, category,
                                     {"claude:a", "claude:b"}, std::nullopt}));
    EXPECT_TRUE(logged("agent notifications: burst now 2 (finished 2)"));
}

// Each round primes two running agents and then ends both turns in a single update, so there is
// one first posting whose sound can be checked.
TEST_F(AgentNotificationsControllerTest, TheSoundFollowsTheSettingAndTheMembers) {
    struct Case {
        const char* name;
        std::optional<Preferences::Value> setting;
        bool oneFinishes;  // else one finished and one waiting in one update
        std::optional<std::string> sound;
        std::string title;
    };
    // One waiting member is enough for the waiting sound and the title that asks for the user. The
    // text "no" keeps the sound on, since only a stored Boolean false turns it off.
    const std::vector<Case> cases{
        {"no setting, two finished", std::nullopt, false, finishedSound, "2 agents finished"},
        {"no setting, mixed", std::nullopt, true, waitingSound, "2 agents need you"},
        {"off", Preferences::Value(false), false, std::nullopt, "2 agents finished"},
        {"on", Preferences::Value(true), true, waitingSound, "2 agents need you"},
        {"a text counts as on", Preferences::Value("no"), false, finishedSound, "2 agents finished"},
    };
    for (const auto& c : cases) {
        // The key is removed when a case has no setting, or the value of the round before would
        // still apply.
        if (c.setting) defaults->set(AgentNotificationsKeys::sound.name, *c.setting);
        else defaults->removeObject(AgentNotificationsKeys::sound.name);
        delivered.clear();
        startWith({working("a"), working("b")});
        // The 25 seconds clear the 20 second minimum, without which a finished turn is not
        // announced.
        loop->advance(25);
        // With the flag set, a finishes and b starts to wait in the same update; without it both
        // finish.
        publish({done("a"), c.oneFinishes ? asking("b") : done("b")});
        ASSERT_EQ(delivered.size(), 1u) << c.name;
        EXPECT_EQ(delivered[0].sound, c.sound) << c.name;
        EXPECT_EQ(delivered[0].title, c.title) << c.name;
        // Switching off resets the policy, so the next round primes afresh and its first delivery
        // is a new post.
        controller->setActive(false);
    }
    EXPECT_TRUE(logged("agent notifications: notify 2 (finished 1, waiting approval 1)"));
}

// The order is title, then last folder of the working directory, then the provider's name. An
// empty title counts as none.
TEST_F(AgentNotificationsControllerTest, NamesComeFromTitlesThenProjectFolders) {
    // HOME has to be set, as a string cannot be built from a null pointer.
    const std::string homeDir = std::getenv("HOME");
    const auto named = [&](std::optional<std::string> title, std::optional<std::string> dir,
                           AgentProvider provider = AgentProvider::claude) {
        AgentThread t = thread("x", AgentActivity::running(), 0, provider);
        t.title = std::move(title);
        t.workingDirectory = std::move(dir);
        return t;
    };
    struct Case {
        AgentThread thread;
        std::string name;
    };
    const std::string sixty(60, 'x'), fortyEight(48, 'y');
    // A name may have 48 characters; a longer one keeps 47 and gets an ellipsis. So 48 letters
    // stay whole and 60 are cut. After 46 letters and two spaces, the cut leaves a space at the
    // end, which is trimmed before the ellipsis. In the last case the accent belongs to the 48th
    // letter and goes with it.
    const std::vector<Case> cases{
        {named("Fix the build", "/work/app"), "Fix the build"},
        {named("", "/work/app"), "app"},
        {named(std::nullopt, "/work/app/"), "app"},
        {named(std::nullopt, homeDir), "~"},
        {named(std::nullopt, "~/src/tool"), "tool"},
        {named(std::nullopt, "/"), "/"},
        {named(std::nullopt, std::nullopt, AgentProvider::codex), "Codex"},
        {named(std::nullopt, std::nullopt, AgentProvider::opencode), "OpenCode"},
        {named(sixty, std::nullopt), std::string(47, 'x') + "\u2026"},
        {named(fortyEight, std::nullopt), fortyEight},
        {named(std::string(46, 'z') + "  tail of it", std::nullopt), std::string(46, 'z') + "\u2026"},
        {named(std::string(48, 'e') + "\u0301" + "more", std::nullopt), std::string(47, 'e') + "\u2026"},
    };
    for (const auto& c : cases) {
        // Set directly, without an update, because names are looked up in the threads of the last
        // update.
        controller->latest = {c.thread};
        EXPECT_EQ(controller->agentName(c.thread.id), c.name) << c.name;
    }
    controller->latest = {};
    // A thread that has left the snapshots still gets a readable name.
    EXPECT_EQ(controller->agentName("claude:gone"), "An agent");
}

// Checks the wording alone, without posting: one member gives its name and state, several give a
// count and the list of names.
TEST_F(AgentNotificationsControllerTest, TextsOfOneAndOfManyMembers) {
    AgentThread a = thread("a", AgentActivity::running(), 0);
    a.title = "Alpha";
    AgentThread b = thread("b", AgentActivity::running(), 0);
    b.title = "Beta";
    controller->latest = {a, b};
    using Kind = Policy::Kind;
    struct Case {
        std::vector<Policy::Member> members;
        std::string title, body;
    };
    // Names follow the order of the members, not of the threads, hence "Beta, Alpha". In the last
    // case the count takes in all three members, although just one of them waits.
    const std::vector<Case> cases{
        {{{"claude:a", Kind::waiting(WaitReason::approval)}}, "Alpha", "Needs approval"},
        {{{"claude:a", Kind::waiting(WaitReason::input)}}, "Alpha", "Asked you a question"},
        {{{"claude:a", Kind::waiting(WaitReason::dialog)}}, "Alpha", "Waiting on you"},
        {{{"claude:a", Kind::waiting(WaitReason::other)}}, "Alpha", "Waiting on you"},
        {{{"claude:b", Kind::finished()}}, "Beta", "Finished"},
        {{{"claude:gone", Kind::finished()}}, "An agent", "Finished"},
        {{{"claude:b", Kind::finished()}, {"claude:a", Kind::finished()}}, "2 agents finished", "Beta, Alpha"},
        {{{"claude:b", Kind::finished()}, {"claude:a", Kind::waiting(WaitReason::input)}, {"claude:gone", Kind::finished()}},
         "3 agents need you", "Beta, Alpha, An agent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controller->content({"id", c.members, 0}), std::make_pair(c.title, c.body)) << c.title;
    }
    // Two approvals fold into one entry, and the labels come out in alphabetical order whatever
    // the order of the members.
    EXPECT_EQ(Controller::memberSummary({{"1", Kind::waiting(WaitReason::approval)},
                                         {"2", Kind::finished()},
                                         {"3", Kind::waiting(WaitReason::approval)},
                                         {"4", Kind::waiting(WaitReason::dialog)}}),
              "finished 1, waiting approval 2, waiting dialog 1");
}

TEST_F(AgentNotificationsControllerTest, NothingIsPostedForAnAgentWhoseAppIsInFront) {
    startWith({working("a"), working("b")});
    inFront = {"claude:a"};
    loop->advance(1);
    publish({asking("a"), working("b")});
    EXPECT_TRUE(delivered.empty());
    // The wait of a was passed over while its app was in front, and it is not made up for later:
    // the policy already knows a as waiting, so only b is announced.
    publish({asking("a"), asking("b")});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].threadIds, std::vector<std::string>{"claude:b"});
}

// Covers which clicks the controller claims, which of them reveal an app, and how it picks the
// agent when a notification stands for several.
TEST_F(AgentNotificationsControllerTest, AClickRevealsTheFirstAgentStillThere) {
    startWith({working("a"), working("b")});
    loop->advance(1);
    publish({asking("a"), asking("b")});
    ASSERT_EQ(delivered.size(), 1u);
    const Content shown = delivered[0];
    // Another category is refused, which leaves the response to other handlers.
    EXPECT_FALSE(controller->handle(click(shown, Notifications::defaultActionIdentifier, "com.orvane.quillmoor.bagCheck")));

    // An action other than the default click is claimed, yet it brings nothing forward.
    EXPECT_TRUE(controller->handle(click(shown, "details")));
    EXPECT_TRUE(revealed.empty());

    EXPECT_TRUE(controller->handle(click(shown)));
    EXPECT_EQ(revealed, std::vector<std::string>{"agent notifications claude:a"});

    // The first has left the snapshots; the second is revealed.
    publish({asking("b")});
    revealed.clear();
    EXPECT_TRUE(controller->handle(click(shown)));
    EXPECT_EQ(revealed, std::vector<std::string>{"agent notifications claude:b"});

    // The threads come from the notification itself, so a click on one
    // posted by an earlier run still finds its agent.
    revealed.clear();
    // Stands in for the app after a relaunch: this controller has posted nothing and knows the
    // threads only from the click. It gets a copy of the environment, so its calls land in the
    // same recorders.
    auto relaunched = Controller::make(agents->service, defaults, controller->environment);
    relaunched->setActive(true);
    // Lets work already queued on the loop run before the next update is published.
    loop->runUntilIdle();
    publish({asking("b")});
    EXPECT_TRUE(relaunched->handle(click(shown)));
    EXPECT_EQ(revealed, std::vector<std::string>{"agent notifications claude:b"});
    relaunched->setActive(false);
}

// Each click has the right category and is therefore claimed, but none leads to an agent.
TEST_F(AgentNotificationsControllerTest, AClickWithoutUsableThreadIdsRevealsNothing) {
    startWith({asking("a")});
    // The agent a is present, so the mixed list shows that one wrong element voids the whole list:
    // keeping the valid text would have revealed a.
    const std::vector<std::pair<const char*, nlohmann::json>> cases{
        {"no user info", nlohmann::json::object()},
        {"not a list", {{"threadIds", "claude:a"}}},
        {"not texts", {{"threadIds", {1, 2}}}},
        {"a mixed list", {{"threadIds", {"claude:a", 2}}}},
        {"threads that are gone", {{"threadIds", {"claude:x"}}}},
    };
    for (const auto& [name, info] : cases) {
        // No notification with this number was posted; the category and the user info decide, not
        // the identifier.
        EXPECT_TRUE(controller->handle({Notifications::defaultActionIdentifier, category, prefix + "9", info})) << name;
        EXPECT_TRUE(revealed.empty()) << name;
    }
    EXPECT_TRUE(logged("agent notifications: clicked a notification whose threads are gone"));
}

// The live environment on a recording centre.
class RecordingCenter final : public NotificationCentering {
public:
    void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) override {
        // Answers within the call, as the authorization request below does, so the test can check
        // results without running the loop.
        completion(status);
    }
    void requestAuthorization(bool provisional, const std::function<void(bool)>& completion) override {
        asked.push_back(provisional);
        completion(true);
    }
    void add(const Notifications::Request& request) override { added.push_back(request); }
    // Delivered and pending removals are kept apart, so the test notices if a withdrawal reaches
    // only one of them.
    void removeDelivered(const std::vector<std::string>& ids) override { removed.insert(removed.end(), ids.begin(), ids.end()); }
    void removePending(const std::vector<std::string>& ids) override {
        removedPending.insert(removedPending.end(), ids.begin(), ids.end());
    }
    Notifications::AuthorizationStatus status = Notifications::AuthorizationStatus::authorized;
    std::vector<std::string> removedPending;
    std::vector<bool> asked;
    std::vector<Notifications::Request> added;
    std::vector<std::string> removed;
};

// Takes the live environment through each state of permission, and through having no centre at
// all.
TEST_F(AgentNotificationsControllerTest, TheLiveEnvironmentPostsThroughTheNotificationCentre) {
    const auto env = Controller::liveEnvironment();
    const Content content{prefix + "3", "Alpha", "Finished", category, category, {"claude:a"}, finishedSound};

    // Without a centre both calls must simply do nothing. The environment was made before the
    // recording centre is set, so it has to look the centre up at each call.
    setNotificationCenter(nullptr);
    env.deliver(content);
    env.withdraw(content.identifier);

    auto center = std::make_shared<RecordingCenter>();
    setNotificationCenter(center);
    env.deliver(content);
    // Undecided permission leads to a request first; the recorder grants it, and the notification
    // is then added.
    center->status = Notifications::AuthorizationStatus::notDetermined;
    env.deliver(content);
    center->status = Notifications::AuthorizationStatus::denied;
    env.deliver(content);
    env.withdraw(content.identifier);
    // The centre is shared by the whole process, so it is cleared before the test ends.
    setNotificationCenter(nullptr);

    Notifications::Request request{prefix + "3", "Alpha", "Finished", category};
    request.threadIdentifier = category;
    request.userInfo = {{"threadIds", {"claude:a"}}};
    request.sound = finishedSound;
    // Two of the three deliveries arrive: the authorized one and the one granted on request. The
    // denied one leaves only a log line.
    EXPECT_EQ(center->added, (std::vector<Notifications::Request>{request, request}));
    // A single request, with the provisional flag set, and it belongs to the undecided case;
    // neither the authorized nor the denied state asks.
    EXPECT_EQ(center->asked, std::vector<bool>{true});
    EXPECT_EQ(center->removed, std::vector<std::string>{prefix + "3"});
    EXPECT_EQ(center->removedPending, std::vector<std::string>{prefix + "3"});
    EXPECT_TRUE(logged("notifications: not allowed, dropped " + prefix + "3"));
}

}  // namespace
