// The delegate's analytics client and acquisition survey: consent as the
// settings read and change it, the survey offered once when nothing is in
// the way, a window replaced without losing the newer one's state, and a
// kept answer resent 30 s after the launch.

#include <QApplication>

#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Interface/Survey/SurveyWindow.h"

namespace {

// Exercises the delegate's consent calls and survey with a sender that records each submission and
// at once reports failure, so what stays in SurveyStore is what the failure path leaves there. The
// fixture makes a delegate without starting the arming core, and each survey test calls
// setUpAcquisitionSurvey itself, once the windows or preferences it needs are in place. Time moves
// through loop->advance, and pump follows it before any state is read.
class RecordingSender final : public SurveySending {
public:
    void send(const SurveySubmission& s, Completion completion) override {
        sent.push_back(s);
        completion(SurveyDelivery::failed);
    }
    std::vector<SurveySubmission> sent;
};

class SurveyWiring : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ensureQtApplication();
        ArmingFixture::SetUp();
        delegate = AppDelegate::make();
        pump();
    }
    // The windows go before the base fixture takes the delegate down. The check covers a set-up
    // that failed before there was a delegate.
    void TearDown() override {
        if (delegate) {
            delegate->surveyWC.reset();
            delegate->onboardingWC.reset();
        }
        ArmingFixture::TearDown();
    }
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
};

TEST_F(SurveyWiring, TheSettingsReadAndChangeConsentThroughTheOneClient) {
    ASSERT_TRUE(delegate->analytics);
    EXPECT_EQ(delegate->onboardingAnalytics(), delegate->analytics);
    auto actions = delegate->settingsActions();
    EXPECT_FALSE(actions->analyticsConsentGranted());
    actions->grantAnalyticsConsent();
    EXPECT_TRUE(actions->analyticsConsentGranted());
    // Granting creates the identity; withdrawing it below is what leaves one entry in the pending
    // list.
    EXPECT_TRUE(delegate->analytics->loadConsentDecision()->analyticsID);
    actions->withdrawAnalyticsConsent();
    EXPECT_FALSE(delegate->analyticsConsentGranted());
    // The withdrawn identity waits for a service address.
    EXPECT_EQ(delegate->analytics->loadPendingWithdrawals().size(), 1u);
}

TEST_F(SurveyWiring, TheSurveyWaitsForTheOnboardingAndShowsOnce) {
    delegate->showOnboardingGate();
    pump();
    EXPECT_FALSE(delegate->surveyIsReadyToPresent());
    delegate->setUpAcquisitionSurvey(sender);
    // With nothing in the way the survey is up within 1.5 s, as the replacement test shows, so
    // after 5.5 s only the open onboarding explains its absence.
    loop->advance(5.5);
    pump();
    EXPECT_FALSE(delegate->surveyWC);

    delegate->onboardingWC->window()->close();
    pump();
    EXPECT_TRUE(delegate->surveyIsReadyToPresent());
    // No second set-up call is needed: the waiting survey notices by itself that the onboarding
    // has closed.
    loop->advance(2);
    pump();
    ASSERT_TRUE(delegate->surveyWC);
    EXPECT_TRUE(delegate->surveyWC->window()->isVisible());
    EXPECT_TRUE(delegate->surveyCoordinator->isPresenting);
    // Marked as offered on showing, before any answer is picked.
    EXPECT_TRUE(prefs()->boolForKey(SurveyStore::offeredKey));

    // A failed answer is kept for the next launch.
    delegate->surveyWC->surveyViewController()->pick(SurveyAnswerCase::reddit);
    pump();
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_TRUE(SurveyStore(prefs()).pending());
}

TEST_F(SurveyWiring, ReplacingTheWindowKeepsTheNewOnesStateAndItsCloseClearsIt) {
    delegate->setUpAcquisitionSurvey(sender);
    loop->advance(1.5);
    pump();
    ASSERT_TRUE(delegate->surveyWC);
    // Keeps the old controller alive, so its window can still be checked after the delegate has
    // replaced it.
    auto first = delegate->surveyWC;

    delegate->surveyCoordinator->isPresenting = true;
    delegate->surveyPresent([](const SurveySubmission&) {});
    pump();
    EXPECT_FALSE(first->window()->isVisible());
    ASSERT_TRUE(delegate->surveyWC);
    EXPECT_NE(delegate->surveyWC, first);
    // The old window's closing must not clear the flag, which now belongs to the new window.
    EXPECT_TRUE(delegate->surveyCoordinator->isPresenting);

    delegate->surveyWC->window()->close();
    pump();
    EXPECT_FALSE(delegate->surveyWC);
    EXPECT_FALSE(delegate->surveyCoordinator->isPresenting);
}

TEST_F(SurveyWiring, AKeptAnswerIsResentThirtySecondsAfterTheLaunch) {
    SurveyStore(prefs()).setPending(SurveySubmission("other", "a podcast"));
    // Already offered, so the survey itself stays away and only the resend can act.
    prefs()->set(SurveyStore::offeredKey, true);
    delegate->setUpAcquisitionSurvey(sender);
    // 29.9 s sends nothing and the next 0.1 s reaches 30 s, which pins the delay from both sides.
    loop->advance(29.9);
    pump();
    EXPECT_TRUE(sender->sent.empty());
    loop->advance(0.1);
    pump();
    ASSERT_EQ(sender->sent.size(), 1u);
    EXPECT_EQ(sender->sent[0], SurveySubmission("other", "a podcast"));
    // Tried once: gone whatever the outcome.
    EXPECT_FALSE(SurveyStore(prefs()).pending());
    EXPECT_FALSE(delegate->surveyWC);
}

}  // namespace
