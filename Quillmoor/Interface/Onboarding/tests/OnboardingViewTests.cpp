// The onboarding's views offscreen: the scene driver's running rules, the
// container's navigation, consent and completion, the window and the finale
// hint, the tuning panel, and renders of every page.

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QUrl>

#include <fstream>
#include <QVBoxLayout>

#include "Quillmoor/Interface/Onboarding/OnboardingContainer.h"
#include "Quillmoor/Interface/Onboarding/OnboardingFinale.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTune.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTuning.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Interface/Onboarding/WindowOcclusion.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/Onboarding/tests/OnboardingTestSupport.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

using OnboardingTest::Fixture;

// ---- scene driver

class SceneDriver : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(300, 300);
        auto* illustration = new QuillIllustrationFrame(10, 10, 0, {});
        // Records each time the driver asks for, where nullopt is the still pose. Timed and still
        // pictures get different pixel values, so the canvas buffer shows which was drawn last.
        // The frame has 10 x 10 cells, so 100 pixels fit and the 3 of the bad case don't.
        auto [f, d] = OnboardingSceneFrame::wrap(illustration, [this](std::optional<double> t) {
            drawn.push_back(t);
            return OnboardingArt::Pixels(bad ? 3 : 100, t ? 0xFF0000FFu : 0xFF00FF00u);
        });
        frame = f;
        driver = d;
        // The local variable hides the member of the same name, hence the explicit this.
        this->illustration = illustration;
        frame->setParent(window.get());
        // Drops whatever was drawn while wrapping and parenting, so tests see their own draws
        // alone.
        drawn.clear();
    }
    void TearDown() override {
        driver.reset();
        window.reset();
        Fixture::TearDown();
    }
    void start() {
        // A start time of 0 means the scene has not begun: the first tick puts the real start
        // there. refresh() then decides from the current conditions whether to run.
        driver->wantsRunning = true;
        driver->startTime = 0;
        driver->refresh();
    }
    std::unique_ptr<QWidget> window;
    // Plain pointers into the widget tree: the window owns the frame once it is its parent, so
    // they must not be used after window.reset().
    OnboardingSceneFrame* frame = nullptr;
    QuillIllustrationFrame* illustration = nullptr;
    std::shared_ptr<OnboardingSceneDriver> driver;
    std::vector<std::optional<double>> drawn;
    bool bad = false;
};

// Takes the conditions away one at a time: first the window is hidden, then motion is reduced,
// then the scene is no longer wanted. Showing the window or restoring motion must restart the
// driver without another call to refresh().
TEST_F(SceneDriver, RunsOnlyWhileWantedVisibleAndMotionIsOn) {
    start();  // the window is not shown
    EXPECT_FALSE(driver->running());
    window->show();
    EXPECT_TRUE(driver->running());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), std::optional<double>(0.0));

    setReduceMotion(true);
    EXPECT_FALSE(driver->running());
    EXPECT_EQ(drawn.back(), std::nullopt);
    // The still picture must have reached the canvas too, not just been asked for.
    EXPECT_EQ(illustration->canvas()->buffer.front(), 0xFF00FF00u);
    setReduceMotion(false);
    EXPECT_TRUE(driver->running());

    driver->wantsRunning = false;
    driver->refresh();
    EXPECT_FALSE(driver->running());
    // Stopping has to give up the frame timer, not merely ignore its ticks.
    EXPECT_EQ(timers->liveTimers(), 0u);
}

TEST_F(SceneDriver, TicksArePacedAndAResumeKeepsItsStart) {
    window->show();
    start();
    // Starting drew a frame at 0 already, so the count begins again here.
    drawn.clear();
    timers->advance(1.0 / 18);  // the first tick sets the start and draws
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.back(), std::optional<double>(0.0));
    const double start = driver->startTime;
    // A frame lasts 1/18 s, about 0.0556 s. A tick 0.05 s after the last draw is skipped while one
    // at 0.054 s draws, so the limit sits slightly under a full frame and a tick that comes a
    // little early is not lost.
    driver->tick(start + 0.05);
    EXPECT_EQ(drawn.size(), 1u);  // too soon
    driver->tick(start + 0.054);
    EXPECT_EQ(drawn.size(), 2u);
    driver->refresh();  // running already: no second link
    EXPECT_EQ(timers->liveTimers(), 1u);

    // Acts as if the window were covered: the driver stops and leaves the still pose on the
    // canvas.
    WindowOcclusion::setOverride(window.get(), false);
    EXPECT_FALSE(driver->running());
    EXPECT_EQ(drawn.back(), std::nullopt);
    // Counted after the still frame, so the check below sees just what resuming adds. Keeping
    // startTime lets the scene go on from its old clock instead of starting over.
    const size_t before = drawn.size();
    WindowOcclusion::setOverride(window.get(), true);
    EXPECT_TRUE(driver->running());
    EXPECT_EQ(drawn.size(), before);  // no extra frame at 0
    EXPECT_EQ(driver->startTime, start);
    // Clears the override while the window it was set for still exists.
    WindowOcclusion::setOverride(window.get(), std::nullopt);
}

TEST_F(SceneDriver, APictureOfTheWrongSizeLeavesTheCanvasAsItWas) {
    window->show();
    const auto before = illustration->canvas()->buffer;
    bad = true;
    start();
    // Long enough for several frames at 1/18 s, so the wrong size is turned down on ticks as well
    // as at the start.
    timers->advance(0.2);
    EXPECT_EQ(illustration->canvas()->buffer, before);
}

TEST_F(SceneDriver, LeavingTheWindowStopsTheScene) {
    window->show();
    start();
    ASSERT_TRUE(driver->running());
    // Without a parent the frame becomes a hidden top-level widget, which is how a page looks to
    // the driver once it is taken out of its window.
    frame->setParent(nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(driver->running());
    frame->setParent(window.get());
    // Qt hides a widget whenever its parent changes, so putting it back is not enough: it has to
    // be shown again.
    frame->show();
    QApplication::processEvents();
    EXPECT_TRUE(driver->running());
}

// ---- container

class Container : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        window = std::make_unique<QWidget>();
        // The window is the container's parent and deletes it, which is why TearDown resets just
        // the window, and does so before the base class drops the analytics client.
        c = new OnboardingContainerViewController(analytics, OnboardingStep::welcome, window.get());
        window->setFixedSize(c->size());
        window->show();
        // Set after the first display, so the counters start at 0 and count later navigation.
        c->onReachedFinale = [this] { ++reached; };
        c->onLeftFinale = [this] { ++left; };
        c->onFinish = [this] { ++finished; };
    }
    void TearDown() override {
        window.reset();
        Fixture::TearDown();
    }
    void key(int k) {
        // Goes to the window and not to a button, so the shortcuts are tested without relying on
        // which control has focus.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
    }
    // Three answers: nullopt when nothing was decided, otherwise whether sharing was granted.
    // Tests use the first to prove that a path left the question open.
    std::optional<bool> consent() {
        auto d = analytics->loadConsentDecision();
        return d ? std::optional<bool>(d->granted) : std::nullopt;
    }
    std::unique_ptr<QWidget> window;
    OnboardingContainerViewController* c = nullptr;
    int reached = 0, left = 0, finished = 0;
};

TEST_F(Container, TheFirstDisplayIsPlain) {
    EXPECT_EQ(c->currentStep, OnboardingStep::welcome);
    // The opening page is put up without a transition, so it does not count as a reveal.
    EXPECT_EQ(c->reveals, 0);
    EXPECT_TRUE(c->backButton->isHidden());
    EXPECT_EQ(c->primaryButton->title(), "Continue");
    EXPECT_EQ(c->pageDots->current(), 0);
    // The spoken value counts from 1 although the dots' index counts from 0.
    EXPECT_EQ(std::get<QString>(c->pageDots->ax().value), "Step 1 of 6");
    EXPECT_EQ(c->size(), QSize(468, 576));
    // The page is a 468-point square starting at y 30. It ends at 498, which leaves 78 of the 576
    // points for the footer.
    EXPECT_EQ(c->contentContainer->geometry(), QRect(0, 30, 468, 468));
}

TEST_F(Container, TheConsentStepsButtonsAndKeys) {
    key(Qt::Key_Return);
    ASSERT_EQ(c->currentStep, OnboardingStep::analytics);
    EXPECT_EQ(c->backButton->title(), "Don't share");
    // Here the left button is a refusal, so it has no key: otherwise Escape, pressed to go back,
    // would record a decision.
    EXPECT_EQ(c->backButton->keyEquivalent(), std::nullopt);
    EXPECT_EQ(c->primaryButton->title(), "Share analytics");
    EXPECT_EQ(window->windowTitle(), "Help improve Quillmoor");
    EXPECT_EQ(c->announcements.back(), (std::pair<std::string, int>{"Help improve Quillmoor", 90}));
    EXPECT_EQ(c->reveals, 1);
    // Escape still goes back, through the cancel operation.
    key(Qt::Key_Escape);
    EXPECT_EQ(c->currentStep, OnboardingStep::welcome);
    // Going back must not count as an answer.
    EXPECT_EQ(consent(), std::nullopt);
    // The first Return leaves the welcome page and the second presses "Share analytics".
    key(Qt::Key_Return);
    key(Qt::Key_Return);  // grants and moves on
    EXPECT_EQ(c->currentStep, OnboardingStep::howItWorks);
    EXPECT_EQ(consent(), std::optional<bool>(true));
    // On other pages the left button is a plain "Back" and takes Escape itself.
    EXPECT_EQ(c->backButton->keyEquivalent(), std::optional<int>(Qt::Key_Escape));
    key(Qt::Key_Escape);
    ASSERT_EQ(c->currentStep, OnboardingStep::analytics);
    // Clicked, since no key reaches the refusal. The new answer must replace the grant stored a
    // moment ago.
    OnboardingTest::click(c->backButton);  // "Don't share"
    EXPECT_EQ(c->currentStep, OnboardingStep::howItWorks);
    EXPECT_EQ(consent(), std::optional<bool>(false));
}

// "Details" opens the privacy statement's analytics section (here the page
// the bundle ships, as a build without a site host has it), each time it is
// pressed, and changes nothing else.
TEST_F(Container, TheDetailsLinkOnlyOpensThePrivacyPage) {
    const auto bundle = std::filesystem::path(std::getenv("HOME")) / "Quillmoor.app";
    const auto privacy = bundle / "Contents/Resources/Site/privacy.html";
    std::filesystem::create_directories(privacy.parent_path());
    std::ofstream(privacy) << "<h1 id=\"app-analytics\">Analytics</h1>";
    setenv("QUILLMOOR_BUNDLE_PATH", bundle.c_str(), 1);
    std::vector<std::string> opened;
    // openURL is shared by the whole class, so the old handler is kept and put back. That has to
    // happen before this test ends, because the replacement writes to the local vector by
    // reference.
    const auto saved = AnalyticsConsentStepViewController::openURL;
    AnalyticsConsentStepViewController::openURL = [&](const std::string& url) { opened.push_back(url); };
    key(Qt::Key_Return);
    // The cast is unchecked and relies on the analytics step being shown by this page class.
    auto* page = static_cast<AnalyticsConsentStepViewController*>(c->stepPage(OnboardingStep::analytics));
    OnboardingTest::click(page->detailsButton);
    OnboardingTest::click(page->detailsButton);
    AnalyticsConsentStepViewController::openURL = saved;
    unsetenv("QUILLMOOR_BUNDLE_PATH");
    EXPECT_EQ(c->currentStep, OnboardingStep::analytics);
    EXPECT_EQ(consent(), std::nullopt);
    // The fragment is added after the path has become a URL, so that it stands as a fragment and
    // not as part of the file name.
    const std::string wanted = QUrl::fromLocalFile(QString::fromStdString(privacy.string())).toString().toStdString() + "#app-analytics";
    // Two presses give two entries: the link is not used up by the first.
    EXPECT_EQ(opened, (std::vector<std::string>{wanted, wanted}));
}

TEST_F(Container, TheFinaleTwiceCompletesOnceAndReportsEachTime) {
    // Set by hand, because this container was made without the window controller that chooses it.
    c->marksCompletionAtFinale = true;
    // Setting currentStep changes no page by itself; showCurrentStep() applies it. Starting at the
    // step before the finale lets Return make the real transition.
    c->currentStep = OnboardingStep::screenDark;
    c->showCurrentStep();
    key(Qt::Key_Return);
    ASSERT_EQ(c->currentStep, OnboardingStep::finale);
    EXPECT_EQ(c->primaryButton->title(), "Done");
    EXPECT_TRUE(prefs()->boolForKey("onboardingCompleted"));
    // Cleared by hand so that a second write would be noticed.
    prefs()->set("onboardingCompleted", false);
    // Escape leaves the finale, so left becomes 1, and Return enters it again, so reached becomes
    // 2.
    key(Qt::Key_Escape);
    key(Qt::Key_Return);
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(prefs()->boolForKey("onboardingCompleted"));  // written once only
    // On the finale the primary button is "Done", so the same key now finishes instead of moving
    // on.
    key(Qt::Key_Return);
    EXPECT_EQ(finished, 1);
    // The same step again swaps nothing but runs the rest.
    const int reveals = c->reveals;
    c->showCurrentStep();
    EXPECT_EQ(c->reveals, reveals);
    // Showing the finale again still reports it, so a listener has to cope with repeated calls.
    EXPECT_EQ(reached, 3);
}

TEST_F(Container, ReturningToAStepShowsTheSamePageAndRestartsItsScene) {
    auto* welcome = static_cast<WelcomeStepViewController*>(c->stepPage(OnboardingStep::welcome));
    EXPECT_TRUE(welcome->driver->running());
    // The flag is still false during the first showing and is true once the page has been left.
    EXPECT_FALSE(welcome->hasDrawnIn);
    key(Qt::Key_Return);
    EXPECT_FALSE(welcome->driver->running());
    EXPECT_TRUE(welcome->hasDrawnIn);
    key(Qt::Key_Escape);
    // Compares pointers: the page is kept and reused, so its state lasts between visits.
    EXPECT_EQ(c->stepPage(OnboardingStep::welcome), welcome);
    EXPECT_TRUE(welcome->driver->running());
    // Back to 0, so the next tick sets a new start and the scene plays from its beginning. This
    // differs from a covered window, where the old start is kept.
    EXPECT_EQ(welcome->driver->startTime, 0);
}

TEST_F(Container, TheFooterFitsSixDotsAndTightensForLongTitles) {
    c->currentStep = OnboardingStep::howItWorks;
    c->showCurrentStep();
    EXPECT_FALSE(c->pageDots->isHidden());
    EXPECT_EQ(c->primaryButton->horizontalPadding(), std::nullopt);
    // Longer and longer titles: default padding, then 18, then no dots, then 12.
    auto stage = [&] {
        // Turns the footer's state into a number from 0 to 3. The order of the checks matters:
        // padding 18 occurs both with and without dots, so the dots are looked at before the
        // padding's value.
        if (c->primaryButton->horizontalPadding() == std::nullopt) return 0;
        if (!c->pageDots->isHidden()) return 1;
        return c->primaryButton->horizontalPadding() == std::optional<double>(18) ? 2 : 3;
    };
    int last = 0;
    // Tries 29 titles, from 4 to 60 wide letters. A longer title may keep the stage or raise it,
    // but must never bring back padding or dots already given up.
    for (int n = 4; n <= 60; n += 2) {
        c->primaryButton->setTitle(QString(n, 'W'));
        c->fitFooterButtons();
        const int now = stage();
        EXPECT_GE(now, last) << n;
        last = now;
        // While the dots show, they must end before the left button begins.
        if (now < 2) {
            EXPECT_LE(c->pageDots->width(), c->backButton->x());
        }
    }
    // Shows that the longest title reached the last stage; without this the loop could pass with
    // the footer never tightening.
    EXPECT_EQ(last, 3);
}

TEST_F(Container, ReduceMotionMovesTheDotsAtOnceAndStillsTheScenes) {
    setReduceMotion(true);
    key(Qt::Key_Return);
    EXPECT_EQ(c->pageDots->current(), 1);
    const auto pips = c->pageDots->pips();
    // No timer was advanced since the key press, so the current pip has its full width of 15
    // straight away and not at the end of an animation.
    EXPECT_EQ(pips[1].width, 15);
    auto* page = c->stepPage(OnboardingStep::analytics);
    EXPECT_FALSE(page->driver->running());
    EXPECT_EQ(page->frames[0]->canvas()->buffer, OnboardingScenes::analyticsScene(std::nullopt));
}

// ---- pages and knobs

TEST_F(Container, EveryPageOffersItsKnobsWithTheirDefaults) {
    // keys and values are matched by position, and the order is the one in which the page lists
    // its knobs. Other tests rely on it, for example on knob 0 being the vertical offset.
    struct Row {
        OnboardingStep step;
        std::vector<std::string> keys;
        std::vector<double> values;
    };
    const Row rows[] = {
        {OnboardingStep::welcome, {"yOffset", "artToName", "nameToLede"}, {0, 18, 12}},
        {OnboardingStep::analytics, {"yOffset", "artToTitle", "titleToLede", "ledeToDetails"}, {0, 18, 12, 18}},
        {OnboardingStep::howItWorks, {"yOffset", "sceneToTitle", "titleToLede"}, {0, 18, 12}},
        {OnboardingStep::optionOption, {"yOffset", "sceneToTitle", "titleToLede"}, {0, 18, 12}},
        {OnboardingStep::screenDark, {"yOffset", "visualToTitle", "titleToLede"}, {0, 18, 12}},
        {OnboardingStep::finale, {"yOffset", "arrowToHeading", "headingToLede"}, {0, 18, 12}},
    };
    for (const auto& r : rows) {
        c->currentStep = r.step;
        c->showCurrentStep();
        const auto knobs = c->stepPage(r.step)->tuningKnobs();
        // An assertion, not an expectation, because the loop below uses the same index for all
        // three lists.
        ASSERT_EQ(knobs.size(), r.keys.size());
        for (size_t i = 0; i < knobs.size(); ++i) {
            EXPECT_EQ(knobs[i].key, r.keys[i]);
            EXPECT_EQ(knobs[i].get(), r.values[i]) << r.keys[i];
        }
    }
    auto* finale = c->stepPage(OnboardingStep::finale);
    EXPECT_EQ(finale->frames[0]->fadeCells(), 2);
    // The number of faded cells is chosen per page: 2 on the finale, 3 here.
    EXPECT_EQ(c->stepPage(OnboardingStep::screenDark)->frames[0]->fadeCells(), 3);
}

TEST_F(Container, AKnobMovesThePageAndStoresOnlyWhileTuning) {
    auto* page = c->stepPage(OnboardingStep::welcome);
    auto knobs = page->tuningKnobs();
    const int before = page->page->y();
    // Knob 0 is yOffset. Qt's y grows downwards, so a positive offset must give the page a larger
    // y.
    knobs[0].set(40);
    EXPECT_EQ(knobs[0].get(), 40);
    EXPECT_GT(page->page->y(), before);
    // Knob 2 is nameToLede, which is stored as the custom gap after the title label.
    knobs[2].set(30);
    EXPECT_EQ(page->page->customSpacing(page->page->titleLabel()), 30);
    // The shared store is off in tests: nothing is written anywhere.
    EXPECT_FALSE(std::filesystem::exists(OnboardingTuning::shared().url()));
}

TEST_F(Container, ReducedScenesShowTheirStillPoses) {
    setReduceMotion(true);
    for (OnboardingStep step : Onboarding::allSteps) {
        c->currentStep = step;
        c->showCurrentStep();
        // A whole second of frames passes on each page; a scene that still moved would no longer
        // match its pose below.
        timers->advance(1);
    }
    auto canvas = [&](OnboardingStep step, size_t i) { return c->stepPage(step)->frames[i]->canvas()->buffer; };
    EXPECT_EQ(canvas(OnboardingStep::welcome, 0), OnboardingArt::markPixels(72, 60));
    EXPECT_EQ(canvas(OnboardingStep::howItWorks, 0), OnboardingScenes::optionKeyScene(1));
    EXPECT_EQ(canvas(OnboardingStep::howItWorks, 1), OnboardingScenes::lidScene(38, 0, 0));
    EXPECT_EQ(canvas(OnboardingStep::optionOption, 0), OnboardingScenes::optionKeyScene(1));
    // This page has two key pictures, and both rest in the same pose.
    EXPECT_EQ(canvas(OnboardingStep::optionOption, 1), OnboardingScenes::optionKeyScene(1));
    EXPECT_EQ(canvas(OnboardingStep::screenDark, 0),
              OnboardingScenes::screenDarkScene(ScreenDarkStepViewController::stillPose()));
    EXPECT_EQ(canvas(OnboardingStep::finale, 0), OnboardingArt::arrowPixels(36));
}

// ---- the window and the finale hint

class Window : public Fixture {
protected:
    std::shared_ptr<OnboardingWindowController> make(OnboardingWindowController::Mode mode) {
        // With no status button there is nothing to point at, so these tests reach the finale
        // without a hint on screen.
        auto finale = OnboardingFinalePresenter::make("Quillmoor lives up here", 12, []() -> StatusButton* { return nullptr; });
        // Controllers made in one test share this counter.
        return OnboardingWindowController::make(mode, analytics, finale, [this] { ++closed; });
    }
    int closed = 0;
};

TEST_F(Window, TheGateMarksAtTheFinaleTheReviewNever) {
    auto gate = make(OnboardingWindowController::Mode::gate);
    auto review = make(OnboardingWindowController::Mode::review);
    // The mode alone decides whether reaching the finale is stored. A review may be opened at any
    // time, so it must leave the preference as it is.
    EXPECT_TRUE(gate->container()->marksCompletionAtFinale);
    EXPECT_FALSE(review->container()->marksCompletionAtFinale);
    EXPECT_EQ(gate->window()->windowTitle(), "Quillmoor");
    EXPECT_EQ(gate->window()->size(), QSize(468, 576));
    EXPECT_FALSE(gate->window()->miniaturizeButtonEnabled);
    EXPECT_FALSE(gate->window()->zoomButtonEnabled);
    review->showWindow();
    review->container()->currentStep = OnboardingStep::finale;
    review->container()->showCurrentStep();
    review->window()->close();
    // The gate was never closed, so the one report comes from the review.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(prefs()->boolForKey("onboardingCompleted"));
}

TEST_F(Window, DoneOnTheFinaleClosesTheWindowOnce) {
    auto gate = make(OnboardingWindowController::Mode::gate);
    gate->showWindow();
    gate->container()->currentStep = OnboardingStep::finale;
    gate->container()->showCurrentStep();
    // Stored on arrival, before "Done" is pressed, so closing the window at this point would still
    // count as completed.
    EXPECT_TRUE(prefs()->boolForKey("onboardingCompleted"));
    OnboardingTest::click(gate->container()->primaryButton);
    // Would be 2 if finishing and closing the window each made a report.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(gate->window()->isVisible());
}

class FinaleHint : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        strip = std::make_unique<MenuBarStrip>();
        strip->show();
        // The button is looked up when the presenter asks for it, so a test can take the strip
        // away later and get no anchor.
        presenter = OnboardingFinalePresenter::make("Quillmoor lives up here", 12, [this]() -> StatusButton* {
            return strip ? strip->button() : nullptr;
        });
    }
    void TearDown() override {
        // The presenter goes before the strip whose button it may point at.
        presenter.reset();
        strip.reset();
        Fixture::TearDown();
    }
    std::unique_ptr<MenuBarStrip> strip;
    std::shared_ptr<OnboardingFinalePresenter> presenter;
};

TEST_F(FinaleHint, ShowsUnderTheIconAndGoesAfterTwelveSecondsOfItsOwnShowing) {
    presenter->show();
    ASSERT_TRUE(presenter->panel);
    // A QPointer turns null when the panel is deleted, so the comparison below can't match a stale
    // address.
    QPointer<FinaleHintPanel> first = presenter->panel;
    const QRect button = strip->button()->frameOnScreen();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach its edge, and 3
    // more for the gap.
    EXPECT_EQ(first->geometry().top(), button.bottom() + 1 + 3);
    presenter->show();  // a second show keeps the first panel and its timer
    EXPECT_EQ(presenter->panel, first);
    // On a clock from the first showing: dismissed at 6 s and shown again at once, so the second
    // hint is due at 18 s. At 13 s the first delay of 12 s has run out and must not close it; at
    // 18.5 s its own delay has.
    loop->advance(6);
    presenter->dismiss();  // left the finale
    EXPECT_FALSE(presenter->panel);
    presenter->show();  // back again: a fresh hint with its full delay
    ASSERT_TRUE(presenter->panel);
    loop->advance(7);  // the first timer fires now and finds a newer showing
    EXPECT_TRUE(presenter->panel);
    loop->advance(5.5);
    EXPECT_FALSE(presenter->panel);
}

TEST_F(FinaleHint, AClickDismissesAndNoAnchorShowsNothing) {
    presenter->show();
    ASSERT_TRUE(presenter->view());
    OnboardingTest::click(presenter->view());
    EXPECT_FALSE(presenter->panel);
    // Removes the anchor, so the presenter's lookup now gives null.
    strip.reset();
    presenter->show();
    EXPECT_FALSE(presenter->panel);
}

TEST_F(FinaleHint, ClosingTheWindowRemovesTheHint) {
    // Uses the fixture's presenter, so the panel can be watched while the window controls it. The
    // hint has to go on both ways out: moving to another page and closing the window.
    auto gate = OnboardingWindowController::make(OnboardingWindowController::Mode::gate, analytics, presenter, [] {});
    gate->showWindow();
    gate->container()->currentStep = OnboardingStep::finale;
    gate->container()->showCurrentStep();
    ASSERT_TRUE(presenter->panel);
    gate->container()->currentStep = OnboardingStep::screenDark;
    gate->container()->showCurrentStep();
    EXPECT_FALSE(presenter->panel);  // leaving the finale
    gate->container()->currentStep = OnboardingStep::finale;
    gate->container()->showCurrentStep();
    ASSERT_TRUE(presenter->panel);
    gate->window()->close();
    EXPECT_FALSE(presenter->panel);
}

TEST(FinaleHintFrame, StaysOnScreenAndKeepsTheArrowInside) {
    const QRectF screen(0, 0, 1512, 982);
    struct Row {
        double anchorMidX;
        double x;
        double arrowX;
    };
    // At x 1500 centring would give 1500 - 120 = 1380, past the limit of 1512 - 6 - 240 = 1266.
    // The arrow would then be at 1500 - 1266 = 234, which is held to 240 - 22.5 = 217.5. At x 10
    // the arrow would be at 10 - 6 = 4 and is held to 22.5.
    const QSizeF size(240, 78);
    const Row rows[] = {
        {700, 580, 120},     // centred under the item
        {1500, 1266, 217.5}, // near the right edge: stops 6 pt short, arrow moves right but stays inside
        {10, 6, 22.5},       // near the left edge: arrow never closer than 22.5
    };
    for (const auto& r : rows) {
        // The item is 22 wide, so 11 is taken off to centre it on the row's x. Its top, 958 + 24 =
        // 982, is the top of the screen: y grows upwards here.
        const QRectF anchor(r.anchorMidX - 11, 958, 22, 24);
        const auto placed = hintFrame(size, anchor, screen);
        EXPECT_EQ(placed.frame.x(), r.x) << r.anchorMidX;
        EXPECT_EQ(placed.arrowX, r.arrowX) << r.anchorMidX;
        // Below the item means a smaller y: 958, less the gap of 3 and the height of 78, gives
        // 877.
        EXPECT_EQ(placed.frame.y(), 958 - 3 - 78);
    }
}

TEST_F(Window, TheHintViewDrawsItsArrowAndMark) {
    FinaleHintView view("Quillmoor lives up here");
    const QSize fit = view.fittingSize();
    EXPECT_EQ(fit.height(), 78);
    // The view is drawn in cells of 3 points, so its width must be a whole number of them.
    EXPECT_EQ(fit.width() % 3, 0);
    view.resize(fit);
    view.arrowX = 2;
    // An arrow asked for at 2 points would sit in the corner; it is held at column 7.
    EXPECT_EQ(view.arrowColumn(), 7);
    view.arrowX = 1000;
    // The matching limit on the right. A width of 240, for example, gives 225 / 3 = 75, less 3, so
    // column 72.
    EXPECT_EQ(view.arrowColumn(), static_cast<int>(std::floor((fit.width() - 15) / 3.0)) - 3);
    EXPECT_EQ(FinaleHintView::hintMarkCells().size(), 18u * 15u);
    view.arrowX = std::nullopt;
    const QImage image = view.renderImage(2);
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString((screenshots() / "onboarding-finale-hint.png").string()));
}

TEST_F(Window, IncreaseContrastDropsTheGlowButKeepsTheMark) {
    FinaleHintView view("Quillmoor lives up here");
    view.resize(view.fittingSize());
    // Renders anew on each call, so it picks up the accessibility override set further down. At
    // scale 1 a point is a pixel, and the areas can be given in points.
    auto litIn = [&](const QRect& area) {
        const QImage image = view.renderImage(1);
        int lit = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts a pixel as lit when it is clearly blue: above 90, and more than 30 above
                // its red.
                lit += c.blue() > 90 && c.blue() > c.red() + 30;
            }
        return lit;
    };
    // Columns are 3 points wide, so this is the arrow's x in points. The glow is sampled 30 points
    // to either side of it.
    const int a = view.arrowColumn() * 3;
    // The mark's area of 54 x 45 points is its 18 x 15 cells at 3 points each.
    const QRect glow(a - 30, 10, 60, 8), mark(12, 21, 54, 45);
    EXPECT_GT(litIn(glow), 0);
    const int markLit = litIn(mark);
    EXPECT_GT(markLit, 0);
    QuillAccessibility::Options o;
    o.increaseContrast = true;
    QuillAccessibility::shared().setOverride(o);
    EXPECT_EQ(litIn(glow), 0);
    // Exactly equal, not merely above zero: the option must not touch the mark at all.
    EXPECT_EQ(litIn(mark), markLit);
}

// ---- tuning panel

namespace {
// Pixels in `area` bright enough to read on the dark panel.
int litPixels(const QImage& image, QRect area) {
    int lit = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The second test
    // clips an area that runs past the image; an area starting at a negative position is not
    // handled.
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 110;
    return lit;
}
}  // namespace

TEST_F(Container, TheTunePanelFollowsThePageOnScreen) {
    OnboardingTunePanel panel;
    panel.attach(window.get());
    // Closes the circle: the picker calls onJump, the container changes its page, and
    // onStepChanged has the panel show that page's knobs.
    panel.onJump = [this](OnboardingStep step) {
        c->currentStep = step;
        c->showCurrentStep();
    };
    c->onStepChanged = [&](OnboardingStep step, OnboardingStepPage* page) { panel.show(step, page); };
    // The container displayed its first page before the callback was set, so the panel is told
    // about it by hand.
    panel.show(OnboardingStep::welcome, c->stepPage(OnboardingStep::welcome));
    EXPECT_EQ(panel.selectedSegment(), std::optional<int>(0));
    EXPECT_EQ(panel.rowLabels(), (std::vector<QString>{"Vertical offset", "Mark -> name", "Name -> lede"}));
    panel.pickerChanged(1);
    EXPECT_EQ(c->currentStep, OnboardingStep::analytics);
    EXPECT_EQ(panel.rowLabels().size(), 4u);
    // Return on the consent page grants and moves on to the page at index 2, so the panel must
    // also follow changes that did not come from its picker.
    key(Qt::Key_Return);
    EXPECT_EQ(panel.selectedSegment(), std::optional<int>(2));
    const QImage rendered = panel.window->grab().toImage();
    ASSERT_FALSE(rendered.isNull());
    rendered.save(QString::fromStdString((screenshots() / "onboarding-tuning-panel.png").string()));
    // 372 points wide, the picker inside its margins, and every name and
    // value drawn light on the dark panel where its row is.
    EXPECT_EQ(panel.window->width(), 372);
    for (QAbstractButton* segment : panel.picker->buttons())
        EXPECT_LE(segment->geometry().right(), 372 - 14) << segment->text().toStdString();
    // A pixel near the lower left corner, clear of the rows, stands for the background.
    EXPECT_LT(qGray(rendered.pixel(2, rendered.height() - 3)), 40) << "a dark panel";
    ASSERT_EQ(panel.sliders().size(), 3u);
    const int pickerBottom = panel.picker->buttons().front()->geometry().bottom();
    for (TuneSlider* slider : panel.sliders()) {
        const auto labels = slider->parentWidget()->findChildren<QLabel*>();
        // Each slider's row holds two labels, its name and its value.
        ASSERT_EQ(labels.size(), 2);
        for (QLabel* label : labels) {
            // The label's place is turned into window coordinates, so it can be compared with the
            // picker and looked up in the grabbed image.
            const QRect shown(label->mapTo(panel.window.data(), QPoint()), label->size());
            EXPECT_TRUE(label->isVisible()) << label->text().toStdString() << ": its row is not shown yet";
            EXPECT_GT(shown.top(), pickerBottom) << label->text().toStdString() << " under the picker";
            EXPECT_TRUE(panel.window->rect().contains(shown)) << label->text().toStdString();
            EXPECT_GT(litPixels(rendered, shown), 20) << "\"" << label->text().toStdString() << "\" drawn dark on dark";
        }
    }
    // Sliders come in the order of the page's knobs, so the first one drives yOffset.
    panel.sliders()[0]->setDoubleValue(12);  // moves the card; the store is off, so nothing is kept
    EXPECT_EQ(c->stepPage(OnboardingStep::howItWorks)->tuningKnobs()[0].get(), 12);
    // A null page is allowed and gives a note in place of the rows.
    panel.show(OnboardingStep::finale, nullptr);
    EXPECT_EQ(panel.rowLabels(), (std::vector<QString>{"No tunable spacing on this card."}));
    // findChild returns a single match, so this relies on the labels of the old rows no longer
    // being found.
    auto* note = panel.window->findChild<QLabel*>();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    const QRect noteRect(note->mapTo(panel.window.data(), QPoint()), note->size());
    EXPECT_GT(litPixels(panel.window->grab().toImage(), noteRect), 20) << "the note drawn dark on dark";
}

TEST_F(Container, TheTunePanelDrawsItsNamesAndValuesAtTwelvePoints) {
    // One point is one pixel here: the rows' labels draw text 12 px high, as
    // the fonts' own metrics at 12 px say, not the 16 px a 12-point size
    // gives at Qt's 96 dpi.
    OnboardingTunePanel panel;
    panel.attach(window.get());
    panel.show(OnboardingStep::welcome, c->stepPage(OnboardingStep::welcome));
    ASSERT_FALSE(panel.sliders().empty());
    const auto labels = panel.sliders().front()->parentWidget()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 12);
        // Measures the same text in the same font forced to 12 px. The tight rectangle covers the
        // ink alone, so the result depends on the letters in the text.
        QFont twelve = label->font();
        twelve.setPixelSize(12);
        const int expected = QFontMetrics(twelve).tightBoundingRect(label->text()).height();
        // The ink the label draws, white on transparent.
        QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        // With DrawChildren alone the label's background is left out, so any opacity in the image
        // comes from the text.
        label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Start values for an empty result: if no pixel counts, bottom stays at -1, below top, and
        // the assertion after the loop fails.
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 96) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, top) << "nothing drawn";
        // Both rows are included: ink from row 3 to row 11 is 9 rows high. Soft edges can shift
        // the result by a pixel, hence the tolerance of 1.
        EXPECT_NEAR(bottom - top + 1, expected, 1);
    }
}

TEST_F(Fixture, TuningModeWritesSlidersToTheFileAndLaterPagesReadThemBack) {
    const auto file = std::filesystem::path(std::getenv("HOME")) / "tuning.json";
    // Puts in a shared store that is switched on and writes to this file. It has to be in place
    // before the coordinator builds the pages that read it.
    OnboardingTuning::replaceSharedForTesting(std::make_unique<OnboardingTuning>(true, file));
    {
        // Lives in its own block, so the window and its pages are gone before the store is
        // replaced below.
        auto tune = std::make_shared<OnboardingTuneCoordinator>(analytics);
        tune->show();
        EXPECT_EQ(tune->window->windowTitle(), "Quillmoor Onboarding (tuning)");
        ASSERT_EQ(tune->panel.sliders().size(), 3u);
        // A slider keeps its fractions; its label shows whole points.
        tune->panel.sliders()[0]->setDoubleValue(-23.63);
        EXPECT_DOUBLE_EQ(tune->panel.sliders()[0]->doubleValue(), -23.63);
        EXPECT_DOUBLE_EQ(tune->container->stepPage(OnboardingStep::welcome)->tuningKnobs()[0].get(), -23.63);
        // The value is the row's second label. It is rounded to the nearest whole, so -23.63 reads
        // -24, not -23.
        EXPECT_EQ(tune->panel.sliders()[0]->parentWidget()->findChildren<QLabel*>().back()->text(), "-24");
        EXPECT_TRUE(std::filesystem::exists(file));
        // "Done" on the finale does nothing here and nothing is completed.
        tune->panel.pickerChanged(5);
        tune->container->primaryTapped();
        EXPECT_TRUE(tune->window->isVisible());
        EXPECT_FALSE(prefs()->boolForKey("onboardingCompleted"));
        const QImage image = tune->window->grab().toImage();
        image.save(QString::fromStdString((screenshots() / "onboarding-tuning-window.png").string()));
    }
    // A new store on the same file holds nothing from the old one in memory, so the value found
    // below must have been read from disk.
    OnboardingTuning::replaceSharedForTesting(std::make_unique<OnboardingTuning>(true, file));
    OnboardingContainerViewController later(analytics, OnboardingStep::welcome);
    EXPECT_DOUBLE_EQ(later.stepPage(OnboardingStep::welcome)->tuningKnobs()[0].get(), -23.63);
    EXPECT_EQ(later.stepPage(OnboardingStep::howItWorks)->view() != nullptr, true);
    // The offset was set on the welcome page, and other pages keep their default: values are
    // stored per page.
    EXPECT_EQ(later.stepPage(OnboardingStep::howItWorks)->tuningKnobs()[0].get(), 0);
    // Drops the store that writes, so tests that run later don't inherit it.
    OnboardingTuning::replaceSharedForTesting(nullptr);
}

// ---- renders

TEST_F(Container, RendersEveryPage) {
    // Still frames: each scene's pose for a reader who asked for less motion.
    setReduceMotion(true);
    // Used for file names and failure messages, and read by Onboarding::index(), so the order must
    // be that of the steps. The table below follows the same order.
    const char* names[] = {"welcome", "analytics", "how-it-works", "option-option", "screen-dark", "finale"};
    // Each page's headline and its footer: the primary button's title and
    // whether the left button shows and says what.
    const struct {
        const char* title;
        const char* primary;
        const char* left;  // none: hidden
    } shown[] = {
        {"Quillmoor", "Continue", nullptr},
        {"Help improve Quillmoor", "Share analytics", "Don't share"},
        {"Hold Option, close the lid", "Continue", "Back"},
        {"Press Option + Option", "Continue", "Back"},
        {"The screen goes dark", "Continue", "Back"},
        {"Quillmoor lives up here", "Done", "Back"},
    };
    for (OnboardingStep step : Onboarding::allSteps) {
        c->currentStep = step;
        c->showCurrentStep();
        timers->advance(3);  // past the dissolve
        loop->runUntilIdle();
        const QImage image = c->renderImage(2);
        ASSERT_FALSE(image.isNull());
        const auto& want = shown[Onboarding::index(step)];
        EXPECT_EQ(image.size(), QSize(468 * 2, 576 * 2));
        EXPECT_EQ(c->stepPage(step)->page->titleLabel()->string(), want.title);
        EXPECT_EQ(c->primaryButton->title(), want.primary);
        // isVisibleTo() tells whether the button would show if the container did, so the result
        // doesn't depend on the window's own state.
        EXPECT_EQ(c->backButton->isVisibleTo(c), want.left != nullptr) << want.title;
        if (want.left) {
            EXPECT_EQ(c->backButton->title(), want.left);
        }
        // The headline is drawn light in the page's upper half.
        auto* title = c->stepPage(step)->page->titleLabel();
        // The image is rendered at scale 2, so the label's position and size are doubled to match
        // its pixels.
        const QRect at(title->mapTo(c, QPoint()) * 2, title->size() * 2);
        int light = 0;
        for (int y = at.top(); y <= at.bottom() && y < image.height(); ++y)
            for (int x = at.left(); x <= at.right() && x < image.width(); ++x) light += qGray(image.pixel(x, y)) > 150;
        EXPECT_GT(light, 40) << want.title << " not drawn";
        // Every line of the lede is shown.
        auto* lede = c->stepPage(step)->page->ledeLabel();
        // Compares the label's height with what its text needs at its current width; anything less
        // would cut off the last line.
        EXPECT_GE(lede->height(), lede->heightForWidth(lede->width())) << names[Onboarding::index(step)];
        // The page is not blank: some pixel is lit.
        bool lit = false;
        // Looks at every seventh pixel both ways and stops at the first lit one, which is enough
        // to tell a drawn page from a blank one.
        for (int y = 0; y < image.height() && !lit; y += 7)
            for (int x = 0; x < image.width() && !lit; x += 7) lit = qGray(image.pixel(x, y)) > 60;
        EXPECT_TRUE(lit) << names[Onboarding::index(step)];
        image.save(QString::fromStdString((screenshots() / (std::string("onboarding-") + names[Onboarding::index(step)] + ".png")).string()));
    }
}

TEST(OnboardingSceneRenders, TheScreenDarkSceneAtThreeMoments) {
    // A plain test without the fixture, so it has to make sure of the application itself before
    // painting.
    OnboardingTest::ensureQtApp();
    for (double t : {0.5, 2.2, 5.5}) {
        const auto pixels = OnboardingScenes::screenDarkScene(OnboardingScenes::screenDarkTimeline(t));
        QImage cells = CellCanvasLayer::image(pixels, 108, 72);
        ASSERT_FALSE(cells.isNull());
        // Each of the 108 x 72 cells becomes 6 x 6 pixels, so the picture is 648 x 432.
        QImage out(108 * 6, 72 * 6, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter p(&out);
        // Smooth scaling is off by default in QPainter, so the enlarged cells keep hard edges.
        p.drawImage(QRect(0, 0, out.width(), out.height()), cells);
        // Painting must be finished before the image is saved.
        p.end();
        const auto dir = ScreenshotSupport::outputDirectory();
        std::filesystem::create_directories(dir);
        char name[64];
        // One decimal is enough to keep the three files apart, as in
        // onboarding-screen-dark-0.5s.png, which fits well inside the buffer.
        std::snprintf(name, sizeof name, "onboarding-screen-dark-%.1fs.png", t);
        out.save(QString::fromStdString((dir / name).string()));
    }
}

}  // namespace
