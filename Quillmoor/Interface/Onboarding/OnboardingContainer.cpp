/*
 * Runs the onboarding as a sequence of pages above a shared footer. currentStep is the state
 * everything follows: the buttons and Escape choose a step, goTo stores it, and showCurrentStep
 * swaps the page and brings dots, footer, window title and callbacks into line. The consent step
 * differs in that its two buttons record a decision before moving on, and the stored decision in
 * turn decides which button Return presses.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingContainer.h"

#include <QKeyEvent>

#include <cmath>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorDesign/Dither/DitherDissolve.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

namespace {

// A new step needs a case here: without one the result is null, and showCurrentStep uses the page
// unchecked.
std::unique_ptr<OnboardingStepPage> makePage(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return std::make_unique<WelcomeStepViewController>();
        case OnboardingStep::analytics: return std::make_unique<AnalyticsConsentStepViewController>();
        case OnboardingStep::howItWorks: return std::make_unique<HowItWorksStepViewController>();
        case OnboardingStep::optionOption: return std::make_unique<OptionOptionStepViewController>();
        case OnboardingStep::screenDark: return std::make_unique<ScreenDarkStepViewController>();
        case OnboardingStep::finale: return std::make_unique<FinaleStepViewController>();
    }
    return nullptr;
}

}  // namespace

// The welcome and analytics pages are made at once, whatever the start step, because they are
// handed this container as flow; other pages wait until first shown. The footer has to be built
// before viewDidMoveToWindow and showCurrentStep, which both use its buttons.
OnboardingContainerViewController::OnboardingContainerViewController(std::shared_ptr<AnalyticsClient> client,
                                                                     OnboardingStep start, QWidget* parent)
    : QuillView(parent), analytics(std::move(client)), currentStep(start) {
    // loadView
    stepPage(OnboardingStep::welcome)->flow = this;
    stepPage(OnboardingStep::analytics)->flow = this;
    setWantsLayer(true);
    layer()->backgroundColor = Quill::Color::void_;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Quill::Color::void_.toQColor());
    setPalette(pal);
    contentContainer = new QWidget(this);
    footer = new QuillView(this);
    buildFooter();
    setFixedSize(static_cast<int>(width), static_cast<int>(height));
    // What remains after the top inset, a 12 gap, the 42 high footer and its 24 bottom margin.
    contentContainer->setGeometry(0, static_cast<int>(onboardingTopInset), static_cast<int>(width),
                                  static_cast<int>(height - onboardingTopInset - 12 - 42 - 24));
    footer->setGeometry(24, static_cast<int>(height - 24 - 42), static_cast<int>(footerWidth), 42);
    viewDidMoveToWindow();
    // viewDidLoad
    showCurrentStep();
}

OnboardingContainerViewController::~OnboardingContainerViewController() {
    if (keyWindow_) keyWindow_->removeEventFilter(this);
    // Pages' views are children of the content area and go with it.
}

// Creates the page on first request and keeps it in pages_, so going back to a step finds the same
// page object. Use existingPage to look without creating.
OnboardingStepPage* OnboardingContainerViewController::stepPage(OnboardingStep step) {
    auto& page = pages_[step];
    if (!page) page = makePage(step);
    return page.get();
}

OnboardingStepPage* OnboardingContainerViewController::existingPage(OnboardingStep step) const {
    auto it = pages_.find(step);
    return it == pages_.end() ? nullptr : it->second.get();
}

void OnboardingContainerViewController::buildFooter() {
    pageDots = new QuillPageIndicator(Onboarding::stepCount, 0, footer);
    // The callbacks hold a QPointer, so a tap arriving after the container is gone does nothing.
    QPointer<OnboardingContainerViewController> self(this);
    // One button serves as Back and as the refusal on the consent page. leftAction is read at the
    // tap, so updateFooter can switch the role without replacing the callback.
    backButton = new QuillButton("Back", QuillButton::Style::quiet, QuillButton::Size::large, [self] {
        if (!self) return;
        if (self->leftAction == LeftAction::decline) self->declineTapped();
        else self->backTapped();
    }, footer);
    primaryButton = QuillButton::primary("Continue", QuillButton::Size::large, true, [self] {
        if (self) self->primaryTapped();
    });
    primaryButton->setParent(footer);
    backButton->setKeyEquivalent(Qt::Key_Escape);
    backButton->setMinimumWidth(96);
    primaryButton->setKeyEquivalent(Qt::Key_Return);
    primaryButton->setEdgeCurrent(true);
    pageDots->setAccessibilityValueText([](int page, int count) {
        return QString::fromStdString(localizedFormat("Step %d of %d", {page, count}));
    });
}

void OnboardingContainerViewController::layout() { layoutFooter(); }

void OnboardingContainerViewController::layoutFooter() {
    if (!footer) return;
    const double h = footer->height();
    auto place = [h](QWidget* w, double x, double width) {
        const QSize hint = w->sizeHint();
        w->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround((h - hint.height()) / 2.0)),
                       static_cast<int>(std::lround(width)), hint.height());
    };
    // isHidden is false for a button whose window is not shown yet, while isVisible is false too.
    // Testing both lets the first layout, before showing, reserve the right width.
    const double primaryWidth = primaryButton->isVisible() || !primaryButton->isHidden() ? primaryButton->sizeHint().width() : 0;
    place(primaryButton, footerWidth - primaryWidth, primaryWidth);
    if (!pageDots->isHidden()) place(pageDots, 0, pageDots->intrinsicContentSize().width());
    const double backWidth = backButton->sizeHint().width();
    // Back sits 6 to the left of the primary button but not closer than 18 to the dots. In a
    // footer 500 wide with buttons of 120 and 96, backX is 278; dots 75 wide set a floor of 93, so
    // 278 stands.
    double backX = footerWidth - primaryWidth - 6 - backWidth;
    const double floorX = backAfterDots && !pageDots->isHidden() ? pageDots->intrinsicContentSize().width() + 18 : 0;
    backX = std::max(backX, std::max(floorX, 0.0));
    place(backButton, backX, backWidth);
}

// Moves the key filter to the current top-level window. When the container is itself that window
// no filter is installed; removing one later is still fine, as Qt ignores the request.
void OnboardingContainerViewController::viewDidMoveToWindow() {
    QWidget* now = window();
    if (keyWindow_ == now) return;
    if (keyWindow_) keyWindow_->removeEventFilter(this);
    keyWindow_ = now;
    if (keyWindow_ && keyWindow_ != this) keyWindow_->installEventFilter(this);
    // The buttons' key equivalents follow the new window.
    backButton->setKeyEquivalent(backButton->keyEquivalent());
    primaryButton->setKeyEquivalent(primaryButton->keyEquivalent());
}

bool OnboardingContainerViewController::eventFilter(QObject* watched, QEvent* event) {
    // Escape with no button taking it is the window's cancel operation.
    if (watched == keyWindow_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // On the consent page the left button does not hold Escape, so the key ends up here and
        // goes back a step instead of declining.
        const bool backTakesIt = backButton->keyEquivalent() == Qt::Key_Escape && !backButton->isHidden();
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !backTakesIt) {
            // Auto-repeat is swallowed without acting, so holding Escape moves back only once.
            if (!QuillKeyPress::isRepeat(*key)) cancelOperation();
            return true;
        }
    }
    return QuillView::eventFilter(watched, event);
}

void OnboardingContainerViewController::goTo(OnboardingStep step) {
    currentStep = step;
    showCurrentStep();
}

void OnboardingContainerViewController::backTapped() {
    if (auto step = previousStep(currentStep)) goTo(*step);
}

void OnboardingContainerViewController::cancelOperation() { backTapped(); }

// Empty means undecided: no client, nothing stored, or a decision made for another consent
// version. Callers compare with true or false explicitly, so an empty result differs from both and
// a fresh choice is still sent.
std::optional<bool> OnboardingContainerViewController::storedConsent() const {
    if (!analytics) return std::nullopt;
    const auto decision = analytics->loadConsentDecision();
    if (!decision || decision->version != analyticsConsentVersion) return std::nullopt;
    return decision->granted;
}

void OnboardingContainerViewController::declineTapped() {
    // Choosing again what is stored changes nothing (and sends no second withdrawal).
    if (analytics && storedConsent() != false) analytics->withdrawConsent();
    // Only the consent page advances; called on another step, this records the refusal and stays
    // put.
    if (currentStep == OnboardingStep::analytics)
        if (auto step = nextStep(currentStep)) goTo(*step);
}

void OnboardingContainerViewController::acceptConsentAndAdvance() {
    if (analytics && storedConsent() != true) analytics->grantConsent();
    if (auto step = nextStep(currentStep)) goTo(*step);
}

void OnboardingContainerViewController::primaryTapped() {
    switch (currentStep) {
        case OnboardingStep::analytics: acceptConsentAndAdvance(); break;
        case OnboardingStep::finale:
            if (onFinish) onFinish();
            break;
        default:
            if (auto step = nextStep(currentStep)) goTo(*step);
            break;
    }
}

// Also works when the step has not changed: the page swap is skipped, but the footer, title and
// callbacks are refreshed.
void OnboardingContainerViewController::showCurrentStep() {
    OnboardingStepPage* page = stepPage(currentStep);
    if (currentChild != page) {
        OnboardingStepPage* old = currentChild;
        QWidget* view = page->view();
        if (old) {
            QWidget* oldView = old->view();
            oldView->hide();
            // Detached, not deleted, so the view can be attached again when the user returns to
            // the step.
            oldView->setParent(nullptr);
            old->viewDidDisappear();
        }
        view->setParent(contentContainer);
        view->setGeometry(contentContainer->rect());
        page->viewWillAppear();
        // Needed even for a view shown before, because setParent hides a widget.
        view->show();
        if (old) {
            if (auto* card = qobject_cast<QuillView*>(view)) {
                // Layout is settled first so the dissolve reveals the card in its final
                // arrangement. The very first page has no predecessor and appears without it.
                card->layoutSubtreeIfNeeded();
                DitherDissolve::reveal(card);
                ++reveals;
            }
        }
        currentChild = page;
    }
    // Without a parent, window() returns the container itself, and then no title or announcement
    // is set.
    const bool inWindow = window() != this;
    if (inWindow) window()->setWindowTitle(QString::fromStdString(stepTitle()));
    const int index = Onboarding::index(currentStep);
    // The count must be right before updateFooter, since fitFooterButtons derives the free width
    // from it.
    if (pageDots->count() != Onboarding::stepCount) pageDots->setCount(Onboarding::stepCount);
    pageDots->setCurrent(index, shownIndex.has_value() && !QuillAccessibility::shared().reduceMotion());
    shownIndex = index;
    updateFooter(currentStep);
    if (currentStep == OnboardingStep::finale) {
        // The completion flag is written on the first arrival only, while onReachedFinale fires
        // each time the finale is shown. finaleShown is not reset here, so onLeftFinale fires for
        // every other step shown afterwards and its handler must accept repeats.
        if (!finaleShown) {
            finaleShown = true;
            if (marksCompletionAtFinale) Preferences::Defaults::standard()->set(AppSettings::onboardingCompletedKey, true);
        }
        if (onReachedFinale) onReachedFinale();
    } else if (finaleShown) {
        if (onLeftFinale) onLeftFinale();
    }
    if (inWindow) {
        const std::string text = Onboarding::title(currentStep);
        announcements.push_back({text, 90});
        setAccessibleDescription(QString::fromStdString(text));
    }
    // Runs last, so the listener sees the page, footer and dots already updated.
    if (onStepChanged) onStepChanged(currentStep, page);
}

void OnboardingContainerViewController::updateFooter(OnboardingStep step) {
    const bool hasPrevious = previousStep(step).has_value();
    backButton->setHidden(!hasPrevious);
    // Return takes the primary button, except on the consent page of a user
    // who chose not to share: there it takes that choice, so pressing Return
    // through a replay keeps the decision instead of granting consent.
    const bool keepsDecline = step == OnboardingStep::analytics && storedConsent() == false;
    primaryButton->setKeyEquivalent(keepsDecline ? std::nullopt : std::optional<int>(Qt::Key_Return));
    primaryButton->setEdgeCurrent(!keepsDecline);
    backButton->setEdgeCurrent(keepsDecline);
    if (step == OnboardingStep::analytics) {
        backButton->setTitle(QString::fromStdString(localized("Don't share")));
        leftAction = LeftAction::decline;
        backButton->setKeyEquivalent(keepsDecline ? std::optional<int>(Qt::Key_Return) : std::nullopt);
    } else {
        backButton->setTitle(QString::fromStdString(localized("Back")));
        leftAction = LeftAction::back;
        backButton->setKeyEquivalent(hasPrevious ? std::optional<int>(Qt::Key_Escape) : std::nullopt);
    }
    primaryButton->setTitle(QString::fromStdString(Onboarding::footerTitle(step)));
    // Comes after the titles and the hidden state are set, because both change the widths being
    // fitted.
    fitFooterButtons();
}

double OnboardingContainerViewController::footerButtonsWidth() const {
    const double back = backButton->isHidden() ? 0 : backButton->intrinsicContentSize().width();
    const double primary = primaryButton->isHidden() ? 0 : primaryButton->intrinsicContentSize().width();
    return back + primary + (back > 0 && primary > 0 ? 6 : 0);
}

// Tries the roomiest arrangement first: default padding with dots, then padding 18, then no dots,
// then padding 12. It starts by undoing earlier choices, as the previous step may have had longer
// titles. Clearing backAfterDots lets layoutFooter place Back without keeping clear of the dots.
void OnboardingContainerViewController::fitFooterButtons() {
    pageDots->setHidden(false);
    backAfterDots = true;
    backButton->setHorizontalPadding(std::nullopt);
    primaryButton->setHorizontalPadding(std::nullopt);
    const int dots = pageDots->count();
    // Space left beside the dots and an 18 gap. Six dots take 5 * 12 + 15 = 75, so a footer 500
    // wide leaves 407 for the buttons.
    const double available = dots >= 1 ? footerWidth - ((dots - 1) * 12.0 + 15) - 18 : footerWidth - 18;
    if (available < footerButtonsWidth()) {
        backButton->setHorizontalPadding(18);
        primaryButton->setHorizontalPadding(18);
        if (available < footerButtonsWidth()) {
            pageDots->setHidden(true);
            backAfterDots = false;
            if (footerButtonsWidth() > footerWidth) {
                backButton->setHorizontalPadding(12);
                primaryButton->setHorizontalPadding(12);
            }
        }
    }
    layoutFooter();
}
