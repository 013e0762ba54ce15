// The permission kinds, their steps and links, and the system prompts for
// Location Services and Bluetooth on the simulated Mac.

#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"
#include "Quillmoor/Interface/Permissions/SystemPermissionPrompt.h"
#include "Quillmoor/Interface/Permissions/tests/PermissionTestSupport.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/Sim/Events.h"

namespace {

using PermissionTest::Fixture;

// loginItems and helperApproval share a name and steps and have no link, hence the nullopt.
// Accessibility alone starts with a drag; the second step is the same for every pane.
TEST(PermissionPanes, NamesStepsAndLinks) {
    struct Case {
        PermissionGuidePane pane;
        std::string name;
        std::string firstStep;
        std::optional<std::string> url;
    };
    const std::string security = "x-apple.systempreferences:com.apple.preference.security?";
    const std::vector<Case> cases = {
        {PermissionGuidePane::accessibility, "Accessibility", "Drag Quillmoor into the list above", security + "Privacy_Accessibility"},
        {PermissionGuidePane::loginItems, "Login Items", "Scroll down to Quillmoor in the list", std::nullopt},
        {PermissionGuidePane::helperApproval, "Login Items", "Scroll down to Quillmoor in the list", std::nullopt},
        {PermissionGuidePane::locationServices, "Location Services", "Scroll down to Quillmoor in the list",
         security + "Privacy_LocationServices"},
        {PermissionGuidePane::bluetooth, "Bluetooth", "Scroll down to Quillmoor in the list", security + "Privacy_Bluetooth"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PermissionPane::name(c.pane), c.name);
        const auto steps = PermissionPane::steps(c.pane);
        EXPECT_EQ(steps[0], c.firstStep);
        EXPECT_EQ(steps[1], "Turn on its switch");
        EXPECT_EQ(PermissionPane::settingsURL(c.pane), c.url);
    }
}

// Only 3 counts as granted, and 4 is a refusal like 1 and 2. Location and Bluetooth statuses both
// pass through this one mapping, so a change here affects both prompts.
TEST(PermissionPanes, PromptStatesFromRawValues) {
    const std::vector<std::pair<int, SystemPromptState>> cases = {
        {0, SystemPromptState::notDetermined}, {1, SystemPromptState::denied}, {2, SystemPromptState::denied},
        {3, SystemPromptState::granted},       {4, SystemPromptState::denied},
    };
    for (const auto& [raw, state] : cases) EXPECT_EQ(promptStateForRaw(raw), state) << raw;
}

class Grants : public Fixture {};

// A pane that isn't granted can be undetermined or denied, and isGranted() alone can't tell which:
// it is false both before any answer and after status 4, while promptState() moves from
// notDetermined to denied. Accessibility has no such prompt and reports notApplicable.
TEST_F(Grants, PanesReadTheGrantsOfTheSimulatedMac) {
    EXPECT_FALSE(PermissionPane::isGranted(PermissionGuidePane::locationServices));
    EXPECT_EQ(PermissionPane::promptState(PermissionGuidePane::locationServices), SystemPromptState::notDetermined);
    CoreLocation::setAuthorizationStatus(4);
    EXPECT_FALSE(PermissionPane::isGranted(PermissionGuidePane::locationServices));
    EXPECT_EQ(PermissionPane::promptState(PermissionGuidePane::locationServices), SystemPromptState::denied);
    CoreLocation::setAuthorizationStatus(3);
    EXPECT_TRUE(PermissionPane::isGranted(PermissionGuidePane::locationServices));

    CoreBluetooth::setAuthorization(2);
    EXPECT_EQ(PermissionPane::promptState(PermissionGuidePane::bluetooth), SystemPromptState::denied);
    EXPECT_EQ(PermissionPane::promptState(PermissionGuidePane::accessibility), SystemPromptState::notApplicable);
    EXPECT_FALSE(PermissionPane::isGranted(PermissionGuidePane::accessibility));
}

// Uses its own prompt and not shared(), so no question carries over from one test to the next. The
// log and the notification are replaced by recorders.
class Prompt : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        prompt = std::make_unique<SystemPermissionPrompt>();
        prompt->log = [this](const std::string& line) { lines.push_back(line); };
        prompt->postAvailability = [this] { ++posted; };
    }
    void TearDown() override {
        // Left to the member's destructor, the prompt and its observers would live on past the
        // base teardown.
        prompt.reset();
        Fixture::TearDown();
    }
    // Events come first, because delivering them can queue blocks on the main queue; the loop then
    // runs those before the test checks anything.
    void settle() {
        Sim::deliverPendingEvents();
        loop->runUntilIdle();
    }
    std::unique_ptr<SystemPermissionPrompt> prompt;
    std::vector<std::string> lines;
    int posted = 0;
    // One entry per completion, so a question answered twice shows up as a longer list.
    std::vector<bool> answers;
};

TEST_F(Prompt, ABluetoothQuestionWaitsThroughNotDeterminedAndCompletesOnceOnTheAnswer) {
    prompt->request(PermissionGuidePane::bluetooth, [this](bool granted) { answers.push_back(granted); });
    // The report queued by request() runs here with the state still undetermined. answered() must
    // ignore it, which is why the question stays open.
    settle();
    EXPECT_TRUE(CoreBluetooth::promptShowing());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(prompt->pending());

    ASSERT_TRUE(CoreBluetooth::setAuthorization(3));
    settle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(lines, std::vector<std::string>{"permission alert answered: granted"});
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(prompt->pending());
    // answered() gives up the manager together with the question, so this is false as soon as the
    // answer is in.
    EXPECT_FALSE(prompt->hasCentral());

    // A later change is no answer to anything.
    CoreBluetooth::setAuthorization(2);
    settle();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(Prompt, ADeclinedLocationPromptCompletesWithFalse) {
    prompt->request(PermissionGuidePane::locationServices, [this](bool granted) { answers.push_back(granted); });
    settle();
    EXPECT_TRUE(CoreLocation::promptShowing());
    EXPECT_TRUE(answers.empty());
    // Raw 2 maps to denied, which reaches the completion as false and the log as "declined".
    CoreLocation::setAuthorizationStatus(2);
    settle();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(lines, std::vector<std::string>{"permission alert answered: declined"});
}

// The location observer outlives its question, so the grant below still reaches answered(). It is
// dropped there because the open question is for Bluetooth, and neither completion runs until the
// Bluetooth answer arrives.
TEST_F(Prompt, ANewQuestionDropsTheOpenOneSilently) {
    int first = 0;
    prompt->request(PermissionGuidePane::locationServices, [&](bool) { ++first; });
    prompt->request(PermissionGuidePane::bluetooth, [this](bool granted) { answers.push_back(granted); });
    settle();
    CoreLocation::setAuthorizationStatus(3);
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(answers.empty());
    CoreBluetooth::setAuthorization(3);
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// There is no settle() here on purpose: the completion, the log line and the notification must all
// have happened when request() returns. Accessibility isn't granted in this fixture, so the answer
// is false.
TEST_F(Prompt, PanesWithoutAPromptAnswerAtOnce) {
    prompt->request(PermissionGuidePane::accessibility, [this](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(lines, std::vector<std::string>{"permission alert answered: declined"});
    EXPECT_EQ(posted, 1);
}

}  // namespace
