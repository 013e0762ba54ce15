/*
 * Posts notifications to a simulated Mac, clicks them and checks what is shown and what the
 * application's delegate is told. A request goes through Center::add to the delivered list, and a
 * delegate is asked about the banner while the application is frontmost. A click takes the
 * notification off the list and travels back as a response, either at once as a message or later
 * if nobody was listening. Responses come on another thread, so the tests turn the loop until they
 * arrive and read them through a locked copy.
 */
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

using SimTest::SimMacTest;
using namespace Notifications;

namespace {

// Answers each question about presentation with the bits in options and keeps what it was told.
// The tests read presented straight after add returns, so it has no lock; received is filled from
// another thread and needs one.
struct RecordingDelegate : CenterDelegate {
    unsigned options = presentBanner;
    std::vector<std::string> presented;
    void willPresent(const Request& n, std::function<void(unsigned)> completion) override {
        presented.push_back(n.identifier);
        completion(options);
    }
    // Clicks arrive on the thread that follows the machine's messages.
    void didReceive(const Response& r, std::function<void()> completion) override {
        {
            std::lock_guard lock(mutex);
            received.push_back(r);
        }
        // The lock is released before completion runs, so code called from there may ask for
        // responses() without a deadlock.
        completion();
    }
    // Returns a copy made under the lock, so a test can look through it while another click
    // arrives.
    std::vector<Response> responses() {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<Response> received;
};

const std::string app = "com.example.app";

class NotificationCenterTest : public SimMacTest {
protected:
    void TearDown() override {
        // Frontmost state is set by a free function and not by a Center, so it would otherwise
        // outlast the test that set it.
        setApplicationActive(false);
        SimMacTest::TearDown();
    }
    // Asks a new Center for the list each time, which shows that delivered notifications belong to
    // the application's identifier and not to one Center object.
    std::optional<Delivered> shown(const std::string& id) {
        for (auto& d : Center(app).delivered())
            if (d.request.identifier == id) return d;
        return std::nullopt;
    }
};

}  // namespace

TEST_F(NotificationCenterTest, PostingReplacesBySlotAndTheFrontmostApplicationsDelegateDecidesTheBanner) {
    Dispatch::TestLoop loop;
    Center center(app);
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    std::vector<std::optional<Error>> answers;
    // Each add is answered through this one callback, so the position in answers is the order of
    // the calls.
    auto record = [&](std::optional<Error> e) { answers.push_back(e); };

    center.add({"one", "First", "body", ""}, record);
    center.add({"one", "Second", "body", ""}, record);
    // The second request has the identifier of the first and takes its place, so there is one
    // notification with the newer title.
    ASSERT_EQ(center.delivered().size(), 1u);
    EXPECT_EQ(center.delivered()[0].request.title, "Second");
    EXPECT_EQ(center.delivered()[0].presentation, unsigned(presentBanner | presentList));
    EXPECT_TRUE(delegate->presented.empty());  // in the background the system shows it

    setApplicationActive(true);
    center.add({"two", "Frontmost", "", ""}, record);
    EXPECT_EQ(delegate->presented, std::vector<std::string>{"two"});
    // The delegate's options hold the banner bit alone, so the list bit used in the background is
    // gone.
    EXPECT_EQ(shown("two")->presentation, unsigned(presentBanner));

    delegate.reset();  // held weakly: no delegate, nothing shown while frontmost
    center.add({"three", "Unseen", "", ""}, record);
    EXPECT_EQ(shown("three")->presentation, 0u);
    EXPECT_EQ(describePresentation(0), "not shown");

    ASSERT_EQ(Sim::Control::injectFailure("notifications.add", std::nullopt, 1), Sim::Control::Result::done);
    center.add({"four", "Refused", "", ""}, record);
    EXPECT_FALSE(shown("four"));
    // Five adds gave five answers: "one" twice, then "two", "three" and "four". Being shown
    // nowhere, as "three" was, is no error; the injected failure is, and it leaves nothing
    // delivered.
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(answers[i]) << i;
    ASSERT_TRUE(answers[4]);
    EXPECT_EQ(answers[4]->code, 1);
}

TEST_F(NotificationCenterTest, AClickReachesTheDelegateOnceAndOnlyNamedActionsCount) {
    Dispatch::TestLoop loop;
    Center center(app);
    center.setNotificationCategories({{"cat", {{"details", "Show Details", true}}}});
    EXPECT_EQ(center.notificationCategories(), (std::vector<Category>{{"cat", {{"details", "Show Details", true}}}}));
    center.add({"n1", "T", "B", "cat"});
    center.add({"n2", "T", "B", ""});

    EXPECT_EQ(click(app, "missing"), ClickResult::noSuchNotification);
    EXPECT_EQ(click("com.example.other", "n1"), ClickResult::noSuchNotification);
    EXPECT_EQ(click(app, "n1", "delete"), ClickResult::noSuchAction);
    EXPECT_EQ(click(app, "n2", "details"), ClickResult::noSuchAction);  // its category has no such action
    // None of the refused clicks may use up a notification.
    EXPECT_EQ(center.delivered().size(), 2u);

    // Nobody listens and the Mac does not know the application: the click waits.
    EXPECT_EQ(click(app, "n1", "details"), ClickResult::waiting);
    // A waiting click has already taken the notification off the screen, although no delegate has
    // seen it yet.
    EXPECT_FALSE(shown("n1"));
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    EXPECT_TRUE(delegate->responses().empty());  // the waiting click comes on a later turn
    loop.runUntilIdle();
    ASSERT_EQ(delegate->responses().size(), 1u);
    EXPECT_EQ(delegate->responses()[0].actionIdentifier, "details");
    EXPECT_EQ(delegate->responses()[0].notification.request, (Request{"n1", "T", "B", "cat"}));

    // Listening now: a click arrives as the machine's message.
    EXPECT_EQ(click(app, "n2"), ClickResult::delivered);
    // The message comes from another thread, so an idle loop does not mean it has arrived; the
    // condition is what has to be waited for.
    loop.runUntil([&] { return delegate->responses().size() == 2; }, 5);
    ASSERT_EQ(delegate->responses().size(), 2u);
    EXPECT_EQ(delegate->responses()[1].actionIdentifier, defaultActionIdentifier);
    // Another round of the loop and of pending events gives a repeated delivery the chance to show
    // up before the count is checked again.
    loop.runUntilIdle();
    Sim::deliverPendingEvents();
    EXPECT_EQ(delegate->responses().size(), 2u);
    EXPECT_TRUE(center.delivered().empty());
}

TEST_F(NotificationCenterTest, WhatARequestCarriesReachesTheScreenTheResponseAndTheSimulatedMacsCommands) {
    Dispatch::TestLoop loop;
    Center center(app);
    Request full{"n1", "Alpha", "Needs approval", "cat"};
    full.threadIdentifier = "group";
    full.userInfo = {{"threadIds", {"claude:a", "codex:b"}}};
    full.sound = "agent-notification-waiting.caf";
    full.interruptionLevel = InterruptionLevel::timeSensitive;
    center.add(full);
    center.add({"n2", "Plain", "body", ""});

    ASSERT_TRUE(shown("n1"));
    EXPECT_EQ(shown("n1")->request, full);
    // The fields the short form leaves alone must come back at their defaults and take nothing
    // over from n1.
    EXPECT_EQ(shown("n2")->request, (Request{"n2", "Plain", "body", ""}));
    EXPECT_EQ(describeExtras(full),
              "sound agent-notification-waiting.caf, thread group, time sensitive, user info {\"threadIds\":[\"claude:a\",\"codex:b\"]}");
    // A missing sound is spelled out, while a missing thread, level or user info is left out of
    // the text.
    EXPECT_EQ(describeExtras(shown("n2")->request), "sound none");

    // The command line must see the same notifications as this process, in the same wording as
    // describeExtras.
    const auto [code, listed] = SimTest::runSim("notifications");
    EXPECT_EQ(code, 0) << listed;
    EXPECT_NE(listed.find("  sound agent-notification-waiting.caf, thread group, time sensitive, user info"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("  sound none\n"), std::string::npos) << listed;
    const auto [statusCode, status] = SimTest::runSim("status");
    EXPECT_NE(status.find("notification n1: Alpha — Needs approval (sound agent-notification-waiting.caf, thread group"),
              std::string::npos)
        << status;

    // Removing what is pending finds nothing (requests have no triggers) and
    // leaves what is on screen.
    center.removePending({"n1"});
    EXPECT_TRUE(shown("n1"));

    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    loop.runUntilIdle();
    // This click is made by the command and not by the click function, and its response must still
    // carry the user info of the request.
    const auto [clickCode, clicked] = SimTest::runSim("notifications click n1");
    EXPECT_EQ(clickCode, 0) << clicked;
    loop.runUntil([&] { return !delegate->responses().empty(); }, 5);
    ASSERT_EQ(delegate->responses().size(), 1u);
    EXPECT_EQ(delegate->responses()[0].notification.request.userInfo, full.userInfo);
}
