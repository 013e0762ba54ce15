/*
 * Drives notification delivery against scripted centres, the simulated system centre and the
 * diagnostic log. The scripted centres stand in for the permission question, so a test can fix the
 * answer and, in one case, its timing. Tests of the simulated centre post through the real
 * adapter, then read the delivered list back through a separate Notifications::Center opened with
 * the same application identifier. Work handed to the main queue is run by a Dispatch::TestLoop.
 * Each test has its own temporary home, from which the log is read back as text.
 */
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/OpenAtLogin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

using Notifications::AuthorizationStatus;

// Answers the permission question inside the call itself, so whatever deliverNotification does
// with the answer has happened by the time it returns. The status query never calls back, because
// the tests pass the status in directly.
struct Scripted final : NotificationCentering {
    bool grants = true;
    std::vector<bool> asked;  // provisional?
    std::vector<std::string> added;
    void getAuthorizationStatus(const std::function<void(AuthorizationStatus)>&) override {}
    void requestAuthorization(bool provisional, const std::function<void(bool)>& completion) override {
        asked.push_back(provisional);
        completion(grants);
    }
    void add(const Notifications::Request& request) override { added.push_back(request.identifier); }
    void removeDelivered(const std::vector<std::string>&) override {}
};

// The home member is constructed before SetUp runs, so the reset takes place with the temporary
// home already set up.
class NotificationService : public ::testing::Test {
protected:
    void SetUp() override { AppSupport::resetForTesting(); }
    // A log file that does not exist yet reads as an empty string, so a test can take a snapshot
    // before anything has been logged.
    std::string logText() {
        std::ifstream in(DiagnosticLog::logFile());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts whole messages: the needle runs from the bracket that ends the line's prefix to the
    // newline, so a line that merely begins with the same words does not match.
    size_t count(const std::string& line) {
        const std::string text = logText(), needle = "] " + line + "\n";
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    TempHome home;
};

}  // namespace

TEST_F(NotificationService, TheAuthorizationStatusDecidesWhetherARequestIsAddedAskedForOrDropped) {
    struct Case {
        AuthorizationStatus status;
        bool grants;
        std::vector<bool> asked;
        bool added;
        bool droppedLine;
    };
    const std::vector<Case> cases = {
        {AuthorizationStatus::notDetermined, true, {true}, true, false},
        {AuthorizationStatus::notDetermined, false, {true}, false, false},
        {AuthorizationStatus::authorized, true, {}, true, false},
        {AuthorizationStatus::provisional, true, {}, true, false},
        {AuthorizationStatus::denied, true, {}, false, true},
        {AuthorizationStatus::ephemeral, true, {}, false, true},
    };
    for (const auto& c : cases) {
        auto center = std::make_shared<Scripted>();
        center->grants = c.grants;
        // All cases write to one log, so each needs its own identifier for its count. The two
        // notDetermined cases share a status and differ only in the .yes or .no ending.
        const std::string id = "case." + std::to_string(int(c.status)) + (c.grants ? ".yes" : ".no");
        const std::string before = logText();
        deliverNotification(c.status, center, {id, "T", "B", ""});
        EXPECT_EQ(center->asked, c.asked) << id;
        EXPECT_EQ(center->added, c.added ? std::vector<std::string>{id} : std::vector<std::string>{}) << id;
        EXPECT_EQ(count("notifications: not allowed, dropped " + id), c.droppedLine ? 1u : 0u) << id;
        // A request that is not dropped must add nothing to the log, even when the user refuses
        // permission. The snapshot already holds the lines of earlier cases, hence a comparison
        // with it and not with an empty log.
        if (!c.droppedLine) {
            EXPECT_EQ(logText(), before) << id;
        }
    }
}

// The identifier is the slot: two adds under one identifier leave a single notice, the later one,
// yet each add logs its own delivered line.
TEST_F(NotificationService, TheSystemCentreReplacesBySlotAndLogsWhatItAnswered) {
    auto center = makeSystemNotificationCenter("com.example.quillmoor");
    center->add({"com.example.notice", "First", "", ""});
    center->add({"com.example.notice", "Second", "", ""});
    const auto shown = Notifications::Center("com.example.quillmoor").delivered();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.title, "Second");
    EXPECT_EQ(count("notifications: com.example.notice delivered"), 2u);

    // Injected only after the two successful adds, so the refusal falls on the next one. The
    // error's description ends up in brackets in the log line.
    ASSERT_EQ(Sim::Control::injectFailure("notifications.add", std::nullopt, 1), Sim::Control::Result::done);
    center->add({"com.example.refused", "Refused", "", ""});
    EXPECT_EQ(count("notifications: com.example.refused not delivered (The notification could not be added.)"), 1u);
}

TEST_F(NotificationService, ThePresenterShowsBannersAndHandsResponsesOnOnTheMainQueue) {
    Dispatch::TestLoop loop;
    NotificationForegroundPresenter presenter;
    unsigned options = 0;
    presenter.willPresent({"any.id", "", "", ""}, [&](unsigned o) { options = o; });
    EXPECT_EQ(options, unsigned(Notifications::presentBanner | Notifications::presentList));

    // The last member is the action identifier, which the handler below reads back as "details".
    const Notifications::Response response{{{"n", "T", "B", "cat"}, "com.example", 0, 0}, "details"};
    int completions = 0;
    presenter.didReceive(response, [&] { ++completions; });  // no handler: only completes
    loop.runUntilIdle();
    EXPECT_EQ(completions, 1);

    std::vector<std::string> handled;
    presenter.setOnResponse([&](const Notifications::Response& r) { handled.push_back("first " + r.actionIdentifier); });
    presenter.didReceive(response, [&] {
        ++completions;
        handled.push_back("completed");
    });
    // The handler held when the response arrived is the one that runs.
    presenter.setOnResponse([&](const Notifications::Response&) { handled.push_back("second"); });
    // Nothing may run inside didReceive itself; both the handler and the completion wait for the
    // loop.
    EXPECT_TRUE(handled.empty());
    loop.runUntilIdle();
    // The handler runs before the completion, and "second" is absent although it was installed
    // before the loop ran.
    EXPECT_EQ(handled, (std::vector<std::string>{"first details", "completed"}));
    EXPECT_EQ(completions, 2);
}

TEST_F(NotificationService, OpenAtLoginAnswersTheFreshStatusOrTheError) {
    setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    auto on = setOpenAtLogin(true);
    EXPECT_FALSE(on.error);
    EXPECT_EQ(on.status, ServiceManagement::Status::enabled);
    auto off = setOpenAtLogin(false);
    EXPECT_EQ(off.status, ServiceManagement::Status::notRegistered);
    // Turning off what is already off is reported as a failure: no status comes back, only an
    // error with a readable description.
    auto again = setOpenAtLogin(false);
    EXPECT_FALSE(again.status);
    ASSERT_TRUE(again.error);
    EXPECT_FALSE(again.error->localizedDescription.empty());
    unsetenv("QUILLMOOR_BUNDLE_PATH");
}

TEST_F(NotificationService, ALaterLowBatteryNoticeReplacesTheEarlierOne) {
    const std::string app = "com.example.quillmoor.battery";
    setNotificationCenter(makeSystemNotificationCenter(app));
    postLowBatteryDisarmNotification(9, false);  // undecided: provisional permission, then the notice
    // The flag selects the charger wording, and 7 becomes the percentage in the body. Both posts
    // use the same identifier, so this one takes the place of the 9% notice.
    postLowBatteryDisarmNotification(7, true);
    const auto shown = Notifications::Center(app).delivered();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.identifier, "com.orvane.quillmoor.lowBatteryDisarm");
    EXPECT_EQ(shown[0].request.title, "Quillmoor disarmed");
    EXPECT_EQ(shown[0].request.body, "Your charger is not keeping up. Quillmoor turned off at 7% so your Mac can sleep.");

    setNotificationCenter(nullptr);  // outside an application bundle nothing is posted
    postLowBatteryDisarmNotification(5, false);
    // With no centre set, the 5% post changes nothing, so the delivered notice still carries the
    // 7% body.
    EXPECT_EQ(Notifications::Center(app).delivered()[0].request.body, shown[0].request.body);
}

TEST_F(NotificationService, AnAnswerThatComesAfterTheCentreWentAddsNothing) {
    // A centre that answers the permission question later, and what it added.
    struct Later final : NotificationCentering {
        // Shared so that the record of added identifiers can still be read once the centre itself
        // is destroyed.
        std::shared_ptr<std::vector<std::string>> added = std::make_shared<std::vector<std::string>>();
        std::function<void(bool)> answer;
        void getAuthorizationStatus(const std::function<void(AuthorizationStatus)>&) override {}
        void requestAuthorization(bool, const std::function<void(bool)>& completion) override { answer = completion; }
        void add(const Notifications::Request& request) override { added->push_back(request.identifier); }
        void removeDelivered(const std::vector<std::string>&) override {}
    };
    auto center = std::make_shared<Later>();
    deliverNotification(AuthorizationStatus::notDetermined, center, {"late", "T", "B", ""});
    // Both are copied out first because they are members of the centre, which is about to go.
    const auto answer = center->answer;
    const auto added = center->added;
    ASSERT_TRUE(answer);
    // Drops the test's only reference. Had the pending callback kept a strong one, the centre
    // would live on and the answer would add "late"; the callback must therefore cope with a
    // centre that is gone.
    center.reset();
    answer(true);
    EXPECT_TRUE(added->empty());
}
