#pragma once

// The six onboarding pages. Every page is one centred card: an animated
// cell-raster illustration above a title and a lede (the consent page adds
// a "Details" link), with spacing a designer can tune live, and a scene
// that runs only while the page is on screen.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quillmoor/Interface/Onboarding/OnboardingSceneDriver.h"
#include "Quillmoor/Interface/Onboarding/OnboardingScenes.h"
#include "Quillmoor/Interface/Onboarding/OnboardingStep.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"

class OnboardingStepPage : public QObject, public TunableStep {
    Q_OBJECT
public:
    explicit OnboardingStepPage(std::string sectionKey);
    ~OnboardingStepPage() override;

    // The page's view, built on first use.
    QWidget* view();
    bool isViewLoaded() const { return card_ != nullptr; }
    virtual void viewWillAppear();
    virtual void viewDidDisappear();
    std::vector<TuningKnob> tuningKnobs() override;

    const std::string sectionKey;
    QuillOnboardingPage* page = nullptr;
    CenterYConstraint* centerY = nullptr;
    std::shared_ptr<OnboardingSceneDriver> driver;
    OnboardingFlow* flow = nullptr;
    // The frames whose canvases the scene draws into, in order.
    std::vector<QuillIllustrationFrame*> frames;

protected:
    enum class After { illustration, title, lede };
    struct Spacing {
        std::string key;
        std::string label;
        double minimum, maximum, defaultValue;
        After after;
    };
    virtual void loadView() = 0;
    // Page-building steps 5 to 7: the page, its spacing, its card.
    void buildPage(const std::string& title, const std::string& lede, QWidget* illustration, QWidget* content,
                   std::vector<Spacing> spacing);
    static QuillIllustrationFrame* makeFrame(int wide, int high, int fade, const std::string& accessibilityText);
    // Two frames with a plus glyph between them, driven by one draw closure.
    OnboardingSceneFrame* pairedKeyScene(QuillIllustrationFrame* first, QuillIllustrationFrame* second,
                                         OnboardingSceneDriver::Draw draw);

private:
    QWidget* viewAfter(After after) const;
    std::vector<Spacing> spacing_;
    QPointer<CenteredStepCard> card_;
};

class WelcomeStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    WelcomeStepViewController() : OnboardingStepPage("welcome") {}
    void viewDidDisappear() override;
    bool hasDrawnIn = false;

protected:
    void loadView() override;
};

class AnalyticsConsentStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    AnalyticsConsentStepViewController() : OnboardingStepPage("analytics") {}
    void showDetails();
    QuillButton* detailsButton = nullptr;

    // Opens a web page in the user's browser; replaceable for tests.
    static std::function<void(const std::string& url)> openURL;

protected:
    void loadView() override;
};

class HowItWorksStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    HowItWorksStepViewController() : OnboardingStepPage("howItWorks") {}
    QWidget* scene = nullptr;

protected:
    void loadView() override;
};

class OptionOptionStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    OptionOptionStepViewController() : OnboardingStepPage("optionOption") {}

protected:
    void loadView() override;
};

class ScreenDarkStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    ScreenDarkStepViewController() : OnboardingStepPage("screenDark") {}
    OnboardingSceneFrame* visual = nullptr;
    static ScreenDarkPose stillPose();

protected:
    void loadView() override;
};

class FinaleStepViewController : public OnboardingStepPage {
    Q_OBJECT
public:
    FinaleStepViewController() : OnboardingStepPage("finale") {}

protected:
    void loadView() override;
};
