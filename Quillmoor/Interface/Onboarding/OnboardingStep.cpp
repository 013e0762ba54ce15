/*
 * Turns a step into its position, neighbours and texts, and places a page's card inside its
 * wrapper. The key functions return English text, which headline, title and footerTitle look up
 * again on every call, while tuningLabel stays untranslated. The card keeps its vertical offset in
 * a member that relayout reads afresh, so a changed offset shows only once relayout runs.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingStep.h"


#include <algorithm>
#include <cmath>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace Onboarding {

int index(OnboardingStep step) { return static_cast<int>(step); }

// Both ends stop here: next on finale asks for 6 and previous on welcome for -1, and each gets
// nullopt instead of wrapping around.
std::optional<OnboardingStep> stepAt(int i) {
    if (i < 0 || i >= stepCount) return std::nullopt;
    // The cast in index() undoes this lookup only while allSteps keeps the order of the enum.
    return allSteps[static_cast<size_t>(i)];
}

std::optional<OnboardingStep> next(OnboardingStep step) { return stepAt(index(step) + 1); }
std::optional<OnboardingStep> previous(OnboardingStep step) { return stepAt(index(step) - 1); }

std::string headlineKey(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "Quillmoor";
        case OnboardingStep::analytics: return "Help improve Quillmoor";
        case OnboardingStep::howItWorks: return "Hold Option, close the lid";
        case OnboardingStep::optionOption: return "Press Option + Option";
        case OnboardingStep::screenDark: return "The screen goes dark";
        case OnboardingStep::finale: return "Quillmoor lives up here";
    }
    return "";
}

std::string titleKey(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "Welcome";
        case OnboardingStep::howItWorks: return "How it works";
        case OnboardingStep::finale: return "All set";
        // analytics, optionOption and screenDark use their headline as title.
        default: return headlineKey(step);
    }
}

std::string footerTitleKey(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::analytics: return "Share analytics";
        case OnboardingStep::finale: return "Done";
        default: return "Continue";
    }
}

std::string headline(OnboardingStep step) { return localized(headlineKey(step)); }
std::string title(OnboardingStep step) { return localized(titleKey(step)); }
std::string footerTitle(OnboardingStep step) { return localized(footerTitleKey(step)); }

std::string tuningLabel(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "Welcome";
        case OnboardingStep::analytics: return "Analytics";
        case OnboardingStep::howItWorks: return "How";
        case OnboardingStep::optionOption: return "Opt+Opt";
        case OnboardingStep::screenDark: return "Screen";
        case OnboardingStep::finale: return "Finale";
    }
    return "";
}

}  // namespace Onboarding

CenteredStepCard::CenteredStepCard(QWidget* content, double centerY) : content_(content) {
    centerY_.constant = centerY;
    content_->setParent(this);
    content_->setFixedWidth(420);
    // Setting a parent hides a QWidget, so it has to be shown again.
    content_->show();
}

void CenteredStepCard::relayout() {
    // The larger of the two: a wrapping label of fixed width answers its
    // height for the column's width, narrower than its own.
    const int natural = std::max(content_->hasHeightForWidth() ? content_->heightForWidth(420) : 0, content_->sizeHint().height());
    const int h = std::min(std::max(natural, content_->minimumSizeHint().height()), std::max(height(), 0));
    // With a wrapper 600 high, a card 300 high and an offset of 200, the centre is 500 and the top
    // 350, which the clamp pulls back to 300.
    const double centreY = height() / 2.0 + centerY_.constant;
    double top = centreY - h / 2.0;
    // Kept within the wrapper's top and bottom edges.
    top = std::clamp(top, 0.0, std::max(0.0, static_cast<double>(height() - h)));
    content_->setGeometry(static_cast<int>(std::lround((width() - 420) / 2.0)), static_cast<int>(std::lround(top)), 420, h);
}


// The constraint points into the card and is valid only while the card lives.
std::pair<CenteredStepCard*, CenterYConstraint*> centeredStepCard(QWidget* content, double centerY) {
    auto* card = new CenteredStepCard(content, centerY);
    return {card, &card->centerY()};
}
