// The delegate's onboarding windows: the first-run gate, its close handler
// and the replay of the welcome guide.

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

// Exercises the two onboarding windows the delegate holds: the first-run gate in onboardingWC,
// whose closing stores onboardingCompleted, and the welcome guide in reviewWC, which leaves that
// preference alone. The tests call the delegate directly, then read back the controllers it holds,
// the preference and the number of gate lines in the log. A closed gate's controller lives until
// the next turn of the loop, so a pump has to come before its release is checked.
class OnboardingGate : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        StatusMenuTest::ensureQtApp();
        ArmingFixture::SetUp();
        start();
    }
    void TearDown() override {
        if (delegate) {
            delegate->onboardingWC.reset();
            delegate->reviewWC.reset();
        }
        ArmingFixture::TearDown();
    }
    size_t gateLines() {
        const std::string text = logText();
        size_t n = 0;
        // The bracket and the newline tie the match to a whole log message; searching on from one
        // past each hit counts it once.
        for (auto at = text.find("] onboarding gate shown\n"); at != std::string::npos; at = text.find("] onboarding gate shown\n", at + 1)) ++n;
        return n;
    }
};

TEST_F(OnboardingGate, DueOnlyOnAFirstRunNotOpeningAURL) {
    EXPECT_TRUE(delegate->onboardingGateDue());
    delegate->launchedToOpenURL = true;
    EXPECT_FALSE(delegate->onboardingGateDue());
    // Put back so that the last check can turn false only through the stored completion.
    delegate->launchedToOpenURL = false;
    prefs()->set("onboardingCompleted", true);
    EXPECT_FALSE(delegate->onboardingGateDue());
}

TEST_F(OnboardingGate, ShownOnceClosingCompletesAndTheControllerGoesAfterItsCallback) {
    delegate->showOnboardingGate();
    ASSERT_TRUE(delegate->onboardingWC);
    // Weak, so that the test can watch the release without delaying it.
    std::weak_ptr<OnboardingWindowController> first = delegate->onboardingWC;
    EXPECT_TRUE(delegate->onboardingWC->window()->isVisible());
    delegate->showOnboardingGate();
    EXPECT_EQ(delegate->onboardingWC, first.lock());
    EXPECT_EQ(gateLines(), 1u);
    EXPECT_FALSE(delegate->onboardingGateDue());

    // Closing on the first page completes the onboarding.
    delegate->onboardingWC->window()->close();
    EXPECT_TRUE(prefs()->boolForKey("onboardingCompleted"));
    EXPECT_FALSE(delegate->onboardingWC);
    // Released on the next turn, not inside its own close callback.
    EXPECT_FALSE(first.expired());
    pump();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(delegate->onboardingGateDue());
}

TEST_F(OnboardingGate, TheWelcomeGuideIsOneWindowAndNeverCompletes) {
    delegate->showWelcomeGuide();
    ASSERT_TRUE(delegate->reviewWC);
    auto review = delegate->reviewWC;
    // Moved off the first page so that a second call which rebuilt or restarted the guide would
    // show.
    review->container()->currentStep = OnboardingStep::optionOption;
    review->container()->showCurrentStep();
    delegate->showWelcomeGuide();
    EXPECT_EQ(delegate->reviewWC, review);
    EXPECT_EQ(review->container()->currentStep, OnboardingStep::optionOption);
    EXPECT_EQ(gateLines(), 0u);
    // Even closing on the last page must leave the completion unset.
    review->container()->currentStep = OnboardingStep::finale;
    review->container()->showCurrentStep();
    review->window()->close();
    EXPECT_FALSE(delegate->reviewWC);
    EXPECT_FALSE(prefs()->boolForKey("onboardingCompleted"));
    review.reset();
    pump();
}

}  // namespace
