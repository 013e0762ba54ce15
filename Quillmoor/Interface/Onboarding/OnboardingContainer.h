#pragma once

// Fills the onboarding window: one step page at a time in a 468 x 468
// content area over a footer of page dots, a left button (Back, or "Don't
// share" on the consent step) and the primary button. It owns the
// navigation, records the consent decision on the consent step, marks the
// onboarding completed when the finale is first reached (when asked to) and
// reports the finale and every step change through its callbacks.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/Interface/Onboarding/OnboardingStep.h"
#include "Quillmoor/Interface/Onboarding/OnboardingStepPages.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"

class OnboardingContainerViewController : public QuillView, public OnboardingFlow {
    Q_OBJECT
public:
    static constexpr double width = 468;
    static constexpr double height = 576;
    static constexpr double onboardingTopInset = 30;
    static constexpr double footerWidth = 420;

    OnboardingContainerViewController(std::shared_ptr<AnalyticsClient> analytics, OnboardingStep start,
                                      QWidget* parent = nullptr);
    ~OnboardingContainerViewController() override;

    std::shared_ptr<AnalyticsClient> analytics;
    std::function<void()> onFinish = [] {};
    std::function<void()> onReachedFinale = [] {};
    std::function<void()> onLeftFinale = [] {};
    bool marksCompletionAtFinale = false;
    std::function<void(OnboardingStep, OnboardingStepPage*)> onStepChanged;
    bool finaleShown = false;
    OnboardingStep currentStep;

    void showCurrentStep();
    std::string stepTitle() const { return Onboarding::headline(currentStep); }
    static std::optional<OnboardingStep> nextStep(OnboardingStep step) { return Onboarding::next(step); }
    static std::optional<OnboardingStep> previousStep(OnboardingStep step) { return Onboarding::previous(step); }
    OnboardingStepPage* stepPage(OnboardingStep step);
    // The page made for a step so far, if any.
    OnboardingStepPage* existingPage(OnboardingStep step) const;

    void backTapped();
    void cancelOperation();
    void declineTapped();
    void primaryTapped();
    void acceptConsentAndAdvance();
    // The user's decision under the current consent version, none before one was made.
    std::optional<bool> storedConsent() const;
    // Keeps the dots and both buttons on one 420 pt row.
    void fitFooterButtons();

    QWidget* contentContainer = nullptr;
    QuillView* footer = nullptr;
    QuillPageIndicator* pageDots = nullptr;
    QuillButton* backButton = nullptr;
    QuillButton* primaryButton = nullptr;
    OnboardingStepPage* currentChild = nullptr;
    std::optional<int> shownIndex;
    bool backAfterDots = true;
    // What the left button does now.
    enum class LeftAction { back, decline };
    LeftAction leftAction = LeftAction::back;

    // The accessibility announcements made (text, priority), newest last.
    std::vector<std::pair<std::string, int>> announcements;
    // How many times a new page was revealed with the dissolve.
    int reveals = 0;

    bool isFlipped() const override { return true; }

protected:
    void layout() override;
    void viewDidMoveToWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFooter();
    void updateFooter(OnboardingStep step);
    double footerButtonsWidth() const;
    void layoutFooter();
    void goTo(OnboardingStep step);

    std::map<OnboardingStep, std::unique_ptr<OnboardingStepPage>> pages_;
    QPointer<QWidget> keyWindow_;
};
