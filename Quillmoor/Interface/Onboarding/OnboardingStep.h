#pragma once

// The six pages of the first-run onboarding, their order and texts, and the
// small contracts between the container, the pages and the tuning panel.

#include <QWidget>

#include "QuillmoorDesign/Views/QuillView.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class OnboardingStep { welcome, analytics, howItWorks, optionOption, screenDark, finale };

namespace Onboarding {

inline constexpr std::array<OnboardingStep, 6> allSteps{OnboardingStep::welcome,      OnboardingStep::analytics,
                                                        OnboardingStep::howItWorks,   OnboardingStep::optionOption,
                                                        OnboardingStep::screenDark,   OnboardingStep::finale};
inline constexpr int stepCount = 6;

int index(OnboardingStep step);
std::optional<OnboardingStep> stepAt(int index);
std::optional<OnboardingStep> next(OnboardingStep step);
std::optional<OnboardingStep> previous(OnboardingStep step);

// English texts (the lookup keys).
std::string headlineKey(OnboardingStep step);
std::string titleKey(OnboardingStep step);
std::string footerTitleKey(OnboardingStep step);

// Localised through the "Localizable" table, the English text as fallback.
std::string headline(OnboardingStep step);
std::string title(OnboardingStep step);
std::string footerTitle(OnboardingStep step);
// The developer panel's untranslated picker label.
std::string tuningLabel(OnboardingStep step);

}  // namespace Onboarding

// One adjustable number of a page.
struct TuningKnob {
    std::string key;
    std::string label;
    std::pair<double, double> range;
    std::function<double()> get;
    std::function<void(double)> set;
};

class TunableStep {
public:
    virtual ~TunableStep() = default;
    virtual std::vector<TuningKnob> tuningKnobs() = 0;
};

// The container as its pages see it; nothing is called through it.
class OnboardingFlow {
public:
    virtual ~OnboardingFlow() = default;
};

// The vertical placement of a page's card: the constant is the offset of
// the content's centre below the wrapper's centre (positive moves it down).
class CenterYConstraint {
public:
    double constant = 0;
};

// A wrapper that centres `content` (420 wide) horizontally and vertically
// plus the offset, keeping it inside its top and bottom edges.
class CenteredStepCard : public QuillView {
public:
    CenteredStepCard(QWidget* content, double centerY);
    QWidget* content() const { return content_; }
    CenterYConstraint& centerY() { return centerY_; }
    // Places the content again (after a knob moved it).
    void relayout();
    bool isFlipped() const override { return true; }

protected:
    void layout() override { relayout(); }

private:
    QWidget* content_;
    CenterYConstraint centerY_;
};

std::pair<CenteredStepCard*, CenterYConstraint*> centeredStepCard(QWidget* content, double centerY);
