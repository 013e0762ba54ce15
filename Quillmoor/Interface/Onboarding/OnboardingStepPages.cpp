/*
 * Builds the card of each onboarding page and ties its scene to a driver that runs between
 * viewWillAppear and viewDidDisappear. The first call to view() runs the page's loadView, which
 * makes the frames, the driver and the draw closure and ends in buildPage, where texts, spacing
 * and card come together. Spacing and offset are read from the shared OnboardingTuning under the
 * page's sectionKey, and the knobs write back to the same keys. Closures hold weak pointers,
 * because widgets, driver and page can go at different times.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingStepPages.h"

#include <QBoxLayout>

#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Arming/Analytics/AnalyticsPrivacy.h"
#include "Quillmoor/Interface/Onboarding/OnboardingScenes.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTuning.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"

OnboardingStepPage::OnboardingStepPage(std::string key) : sectionKey(std::move(key)) {}

// The card is a QPointer, so it reads null if its container has already deleted it. Only a card
// that never got a parent is deleted here.
OnboardingStepPage::~OnboardingStepPage() {
    // A card placed in a container goes with the container's views.
    if (card_ && !card_->parentWidget()) delete card_.data();
}

QWidget* OnboardingStepPage::view() {
    // card_ is set by buildPage, so each loadView has to end up calling it. If the card is
    // destroyed with its container, the next call builds a new one.
    if (!card_) loadView();
    return card_;
}

// The driver is created in loadView, so before view() has been called this does nothing. The start
// time is reset ahead of refresh, so that the refresh already sees the new run.
void OnboardingStepPage::viewWillAppear() {
    if (!driver) return;
    driver->wantsRunning = true;
    driver->startTime = 0;
    driver->refresh();
}

void OnboardingStepPage::viewDidDisappear() {
    if (!driver) return;
    driver->wantsRunning = false;
    driver->refresh();
}

// The accessibility text is looked up here, so callers pass the English string and must not
// localise it themselves.
QuillIllustrationFrame* OnboardingStepPage::makeFrame(int wide, int high, int fade, const std::string& accessibilityText) {
    using Edge = DitherPainter::Edge;
    return new QuillIllustrationFrame(wide, high, fade, {Edge::top, Edge::bottom, Edge::leading, Edge::trailing},
                                      QString::fromStdString(localized(accessibilityText)));
}

// Does by hand for two frames what the other pages get from OnboardingSceneFrame::wrap for one:
// lay out the row, make the driver, draw the still frame and connect the driver to accessibility
// and window changes. It also fills driver and frames, so a page calling it sets neither.
OnboardingSceneFrame* OnboardingStepPage::pairedKeyScene(QuillIllustrationFrame* first, QuillIllustrationFrame* second,
                                                         OnboardingSceneDriver::Draw draw) {
    auto* plus = new QuillGlyphView(PixelGlyph::plus(), 3, std::nullopt, {}, std::nullopt);
    auto* sceneFrame = new OnboardingSceneFrame;
    auto* row = new QHBoxLayout(sceneFrame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(first, 0, Qt::AlignVCenter);
    row->addWidget(plus, 0, Qt::AlignVCenter);
    row->addWidget(second, 0, Qt::AlignVCenter);
    const QSize plusSize = plus->sizeHint();
    // The 12 is the two gaps of 6 around the plus; it has to change along with the row's spacing.
    sceneFrame->setFixedSize(first->width() + plusSize.width() + second->width() + 12,
                             std::max({first->height(), plusSize.height(), second->height()}));
    driver = OnboardingSceneDriver::make(sceneFrame, std::move(draw));
    // Puts the still picture in both frames before the driver has been started.
    driver->draw(std::nullopt);
    // The driver keeps the accessibility observation itself, so a strong capture in that closure
    // could keep the driver alive through its own member. With the weak one, a late notification
    // after the page is gone does nothing.
    std::weak_ptr<OnboardingSceneDriver> weak = driver;
    driver->a11y = QuillAccessibility::shared().observe([weak] {
        if (auto d = weak.lock()) d->refresh();
    });
    sceneFrame->onWindowChange = [weak] {
        if (auto d = weak.lock()) d->hostWindowChanged();
    };
    frames = {first, second};
    return sceneFrame;
}

// The order matters: viewAfter reads page, so the page has to exist before the spacing list is
// filtered and applied, and the card wraps the finished page last.
void OnboardingStepPage::buildPage(const std::string& title, const std::string& lede, QWidget* illustration,
                                   QWidget* content, std::vector<Spacing> spacing) {
    page = new QuillOnboardingPage(title, lede, illustration, content, Quill::TextAlignment::center);
    spacing_ = std::move(spacing);
    auto& tuning = OnboardingTuning::shared();
    // A page without a lede keeps no space after it.
    std::erase_if(spacing_, [this](const Spacing& s) { return viewAfter(s.after) == nullptr; });
    // The row's own default is passed along for a key without a tuned value. The section keeps
    // pages apart that share a key, such as titleToLede.
    for (auto& s : spacing_) page->setCustomSpacing(tuning.value(sectionKey, s.key, s.defaultValue), viewAfter(s.after));
    auto [card, constraint] = centeredStepCard(page, tuning.value(sectionKey, "yOffset", 0));
    card_ = card;
    // Points into the card, so it must not be used after the card is gone.
    centerY = constraint;
}

// Null means there is nothing to space after: either the page is not built yet or it lacks that
// view. buildPage drops such rows, so no knob is made for them.
QWidget* OnboardingStepPage::viewAfter(After after) const {
    if (!page) return nullptr;
    switch (after) {
        case After::illustration: return page->illustration();
        case After::title: return page->titleLabel();
        case After::lede: return page->ledeLabel();
    }
    return nullptr;
}

// Returns an empty list until the view is built. The knobs may be kept by a panel that outlives
// the page, hence the guarded pointers in each closure: a getter then answers 0 and a setter
// changes nothing.
std::vector<TuningKnob> OnboardingStepPage::tuningKnobs() {
    std::vector<TuningKnob> knobs;
    if (!card_) return knobs;
    QPointer<OnboardingStepPage> self(this);
    QPointer<CenteredStepCard> card(card_);
    const std::string section = sectionKey;
    // Shared last step of every setter: save the value, then lay out the card and its subtree at
    // once so the change is visible while the slider is still moving. Once the page is gone,
    // nothing is saved.
    auto store = [self, card, section](const std::string& key, double value) {
        if (!self) return;
        OnboardingTuning::shared().set(section, key, value);
        if (card) {
            card->relayout();
            card->layoutSubtreeIfNeeded();
        }
    };
    knobs.push_back({"yOffset", "Vertical offset", {-120, 120},
                     [card] { return card ? card->centerY().constant : 0.0; },
                     [card, store](double v) {
                         if (card) {
                             // Set ahead of relayout, which reads the constant to find the card's
                             // top.
                             card->centerY().constant = v;
                             card->relayout();
                         }
                         store("yOffset", v);
                     }});
    QPointer<QuillOnboardingPage> pageView(page);
    for (const auto& s : spacing_) {
        // Resolved once per knob; the spacing belongs to the view it follows, so getter and setter
        // need the same widget.
        QPointer<QWidget> after(viewAfter(s.after));
        const std::string key = s.key;
        knobs.push_back({key, s.label, {s.minimum, s.maximum},
                         [pageView, after] { return pageView && after ? pageView->customSpacing(after) : 0.0; },
                         [pageView, after, store, key](double v) {
                             if (pageView && after) pageView->setCustomSpacing(v, after);
                             store(key, v);
                         }});
    }
    return knobs;
}

// ---- welcome

void WelcomeStepViewController::viewDidDisappear() {
    OnboardingStepPage::viewDidDisappear();
    // Stays true for as long as this page object lives, so only the first showing plays the scene
    // from its beginning.
    hasDrawnIn = true;
}

void WelcomeStepViewController::loadView() {
    auto* frame = makeFrame(72, 60, 3, "Quillmoor");
    QPointer<WelcomeStepViewController> self(this);
    auto [sceneFrame, sceneDriver] = OnboardingSceneFrame::wrap(frame, [self](std::optional<double> t) {
        if (!t) return OnboardingScenes::welcomeScene(std::nullopt);
        // On a later showing the scene starts two seconds in: 0.5 s after appearing it draws the
        // frame for 2.5 s. If the page is gone, the time is used as it is.
        return OnboardingScenes::welcomeScene(self && self->hasDrawnIn ? *t + 2.0 : *t);
    });
    driver = sceneDriver;
    frames = {frame};
    // The title is the same string that Onboarding::headlineKey returns for this step, as on the
    // other pages, so a change of wording has to be made in both places.
    buildPage("Quillmoor", "Close your MacBook and it keeps working. Your AI agents keep running while you walk away.",
              sceneFrame, nullptr,
              {{"artToName", "Mark -> name", 0, 48, 18, After::illustration},
               {"nameToLede", "Name -> lede", 0, 40, 12, After::title}});
}

// ---- analytics consent

std::function<void(const std::string&)> AnalyticsConsentStepViewController::openURL = [](const std::string& url) {
    // Held in a static, so a replacement applies to every consent page until it is set back.
    Workspace::openWebPage(url);
};

void AnalyticsConsentStepViewController::showDetails() {
    // No site configured: there is no page to show.
    if (const auto& url = analyticsPrivacyURL(); url && openURL) openURL(*url);
}

void AnalyticsConsentStepViewController::loadView() {
    auto* frame = makeFrame(60, 50, 3, "Quillmoor");
    auto [sceneFrame, sceneDriver] =
        OnboardingSceneFrame::wrap(frame, [](std::optional<double> t) { return OnboardingScenes::analyticsScene(t); });
    driver = sceneDriver;
    frames = {frame};
    QPointer<AnalyticsConsentStepViewController> self(this);
    // Passed to buildPage as the content; the ledeToDetails spacing below sets its distance from
    // the lede.
    detailsButton = new QuillButton("Details", QuillButton::Style::link, QuillButton::Size::regular, [self] {
        if (self) self->showDetails();
    });
    buildPage("Help improve Quillmoor",
              "Share anonymous usage and error reports so we can make Quillmoor better. No files or work content are "
              "ever shared.",
              sceneFrame, detailsButton,
              {{"artToTitle", "Mark -> title", 0, 48, 18, After::illustration},
               {"titleToLede", "Title -> lede", 0, 40, 12, After::title},
               {"ledeToDetails", "Lede -> details", 0, 48, 18, After::lede}});
}

// ---- how it works

void HowItWorksStepViewController::loadView() {
    auto* key = makeFrame(39, 54, 3, "Hold the Option key");
    auto* laptop = makeFrame(66, 54, 3, "Close the MacBook lid");
    QPointer<QuillIllustrationFrame> k(key), l(laptop);
    auto* sceneFrame = pairedKeyScene(key, laptop, [k, l](std::optional<double> t) {
        // The still picture: key fully pressed and lid at 38, unlike the pose's defaults of 0 and
        // 105, so the gesture can be read without motion.
        HowItWorksPose pose{1, 38, 0, 0};
        if (t) pose = OnboardingScenes::howItWorksTimeline(*t);
        // Key and lid are drawn from one pose in the same call, which keeps them in step.
        if (k) showScenePixels(OnboardingScenes::optionKeyScene(pose.press), k);
        if (l) showScenePixels(OnboardingScenes::lidScene(pose.angle, pose.mark, pose.glow), l);
    });
    scene = sceneFrame;
    buildPage("Hold Option, close the lid", "That arms Quillmoor for this one close.", sceneFrame, nullptr,
              {{"sceneToTitle", "Scene -> title", 0, 60, 18, After::illustration},
               {"titleToLede", "Title -> lede", 0, 40, 12, After::title}});
}

// ---- option + option

void OptionOptionStepViewController::loadView() {
    auto* left = makeFrame(39, 54, 3, "Left Option key");
    auto* right = makeFrame(39, 54, 3, "Right Option key");
    std::vector<QPointer<QuillIllustrationFrame>> keys{left, right};
    auto* sceneFrame = pairedKeyScene(left, right, [keys](std::optional<double> t) {
        // One image serves both keys, so they go down and up together. The optional time is passed
        // straight on, and the still case is settled in optionOptionPress.
        const auto image = OnboardingScenes::optionKeyScene(OnboardingScenes::optionOptionPress(t));
        for (const auto& key : keys)
            if (key) showScenePixels(image, key);
    });
    buildPage("Press Option + Option",
              "It arms Quillmoor for your next close. Right-clicking the menu bar icon does the same.", sceneFrame,
              nullptr,
              {{"sceneToTitle", "Scene -> title", 0, 60, 18, After::illustration},
               {"titleToLede", "Title -> lede", 0, 40, 12, After::title}});
}

// ---- the screen goes dark

ScreenDarkPose ScreenDarkStepViewController::stillPose() { return ScreenDarkPose{0.72, 20.6, 0.55, 0.3, 0.7}; }

void ScreenDarkStepViewController::loadView() {
    auto* frame = makeFrame(108, 72, 3, "A closed MacBook, still running");
    auto [sceneFrame, sceneDriver] = OnboardingSceneFrame::wrap(frame, [](std::optional<double> t) {
        // Without a time the fixed still pose is drawn: lid 0.72, scroll 20.6, phase 0.55, glow
        // 0.3 and screen 0.7, in the order of the struct's fields.
        return OnboardingScenes::screenDarkScene(t ? OnboardingScenes::screenDarkTimeline(*t) : stillPose());
    });
    driver = sceneDriver;
    visual = sceneFrame;
    frames = {frame};
    buildPage("The screen goes dark",
              "Your Mac keeps running with the lid shut, on battery or power, so your agents keep working. Open the "
              "lid and you are right back where you left off.",
              sceneFrame, nullptr,
              {{"visualToTitle", "Visual -> title", 0, 80, 18, After::illustration},
               {"titleToLede", "Title -> lede", 0, 40, 12, After::title}});
}

// ---- finale

void FinaleStepViewController::loadView() {
    // The smallest canvas of the pages, with a fade of 2 where the others use 3.
    auto* frame = makeFrame(36, 36, 2, "up to the menu bar");
    // Captures nothing, so unlike the welcome scene it needs no guard for a page that has gone.
    auto [sceneFrame, sceneDriver] =
        OnboardingSceneFrame::wrap(frame, [](std::optional<double> t) { return OnboardingScenes::finaleScene(t); });
    driver = sceneDriver;
    frames = {frame};
    buildPage("Quillmoor lives up here",
              "Look for the quill in your menu bar, at the top right. Hold Option and close the lid anytime to keep "
              "working.",
              sceneFrame, nullptr,
              {{"arrowToHeading", "Arrow -> heading", 0, 48, 18, After::illustration},
               {"headingToLede", "Heading -> lede", 0, 40, 12, After::title}});
}
