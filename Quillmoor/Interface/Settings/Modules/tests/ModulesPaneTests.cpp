// The Modules pane on the gallery's views: the card-to-page morph and its
// reversal, the cross-fade under reduce motion, Escape and Command-F, the
// first-visit introduction, and the user-defined modules' cards, menus and
// their actions.

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>

#include "Platform/Sim/Machine.h"
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Interface/Settings/tests/SettingsTestSupport.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace SettingsTest {
namespace {

using TestAccessibility::setReduceMotion;

// Builds the record of one user module. The folder name feeds two strings that tests compare
// literally: "tea-timer" gives the id "custom.tea-timer" and the settings key
// "customModule.tea-timer.enabled".
QuillModule customModule(const std::string& folder, const std::string& name) {
    QuillModule m;
    m.id = "custom." + folder;
    m.role = QuillModule::Role::custom;
    m.group = ModuleGroup::ID::custom;
    m.name = name;
    m.taglineSource = "Made with an agent";
    m.enabledKey = "customModule." + folder + ".enabled";
    // A missing glyph is tolerated: the module then keeps the icon it was constructed with.
    if (const PixelGlyph* art = ModuleArt::glyph("keepAwake")) m.icon = *art;
    return m;
}

// Swaps four process-wide hooks of CustomModuleCatalog for lambdas over this fixture's members, so
// a test steers the user modules through `customs` and postChange() and reads back what the pane
// did from `trashed` and `switchWrites`.
class ModulesPane : public Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        TestAccessibility::allOff();
        // The hooks are static, and the lambdas below capture `this`. Unless TearDown() puts the
        // saved ones back, later tests would call into a destroyed fixture.
        savedCatalog = CustomModuleCatalog::catalogModules;
        savedTrash = CustomModuleCatalog::moveToTrash;
        savedEnabled = CustomModuleCatalog::setEnabled;
        savedObserve = CustomModuleCatalog::observeChanges;
        // The registry's shape: the user modules, then the "+" card.
        CustomModuleCatalog::catalogModules = [this] {
            // The list is copied anew at each call, so an edit to `customs` shows the next time
            // the catalog is read. Nothing tells the pane about the edit until postChange() runs.
            auto out = customs;
            out.push_back(makerPlusEntry());
            return out;
        };
        // Records the id, drops the module from `customs` and only then notifies. Observers that
        // read the catalog again must already find the module gone.
        CustomModuleCatalog::moveToTrash = [this](const QuillModule& m) {
            trashed.push_back(m.id);
            std::erase_if(customs, [&](const QuillModule& c) { return c.id == m.id; });
            postChange();
        };
        // Counts the writes and notifies, whatever the new value is. A test can therefore compare
        // the number of writes with the number of notifications.
        CustomModuleCatalog::setEnabled = [this](bool) {
            ++switchWrites;
            postChange();
        };
        // The returned pointer is the registration itself. The fixture keeps only a weak
        // reference, so an observer stops being called as soon as its owner drops the pointer.
        CustomModuleCatalog::observeChanges = [this](std::function<void()> observer) -> std::shared_ptr<void> {
            auto held = std::make_shared<std::function<void()>>(std::move(observer));
            observers.push_back(held);
            return held;
        };
        // With both keys set the introduction is not due, so it does not cover the catalog in
        // tests about other things. The test of the introduction sets them back to false.
        prefs()->set("onboardingCompleted", true);
        prefs()->set("modulesIntroSeen", true);
    }
    void TearDown() override {
        // The window goes first, so its panes are torn down while the hooks they were opened with
        // are still installed.
        window.reset();
        CustomModuleCatalog::catalogModules = savedCatalog;
        CustomModuleCatalog::moveToTrash = savedTrash;
        CustomModuleCatalog::setEnabled = savedEnabled;
        CustomModuleCatalog::observeChanges = savedObserve;
        TestAccessibility::machinesOwn();
        Fixture::TearDown();
    }
    // Shows the window, creating it on the first call, and returns its Modules pane with the view
    // loaded. Tests set `customs` and most preferences beforehand, so that the pane starts from
    // them.
    std::shared_ptr<ModulesPaneViewController> open() {
        if (!window) window = std::make_unique<SettingsWindowController>(actions);
        window->show();
        settle();
        auto pane = std::dynamic_pointer_cast<ModulesPaneViewController>(window->tabs().pane(SettingsPane::ID::modules));
        pane->view();
        settle();
        return pane;
    }
    // Runs the frame clock and the main queue forward.
    void run(double seconds) {
        // Steps of one sixtieth of a second, the last one cut to what remains: 0.02 s runs as
        // 0.0167 and 0.0033. The 1e-9 absorbs the rounding of the running sum, so 0.2 s is 12
        // steps and not 12 plus a sliver.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            timers.advance(std::min(1.0 / 60, seconds - t));
            // The queue is drained after every step, so work that a frame posts has run before the
            // next frame.
            loop->runUntilIdle();
        }
        // Also covers a call with zero seconds, where the loop body never runs.
        loop->runUntilIdle();
    }

    // "QuillmoorCustomModulesDidChange" to every live observer.
    void postChange() {
        // Iterates over a copy, because an observer may register another one while it runs, and
        // growing `observers` would invalidate the iterators.
        for (const auto& weak : std::vector<std::weak_ptr<std::function<void()>>>(observers.begin(), observers.end())) {
            // The locked pointer keeps the callback alive during its own call, even if that call
            // drops the registration. Expired entries are skipped.
            if (auto observer = weak.lock()) (*observer)();
        }
    }

    VirtualTimers timers;
    std::unique_ptr<SettingsWindowController> window;
    // What the replaced catalog hook lists. Tests change it directly and then call postChange().
    std::vector<QuillModule> customs;
    std::vector<std::string> trashed;
    int switchWrites = 0;
    // Entries are never removed. The dead ones stay in the list and fail to lock in postChange().
    std::vector<std::weak_ptr<std::function<void()>>> observers;
    std::function<std::vector<QuillModule>()> savedCatalog;
    std::function<void(const QuillModule&)> savedTrash;
    std::function<void(bool)> savedEnabled;
    std::function<std::shared_ptr<void>(std::function<void()>)> savedObserve;
};

TEST_F(ModulesPane, TheCatalogIsTheGalleryGridOfCardsUnderTheirGroups) {
    auto pane = open();
    ASSERT_NE(pane->grid(), nullptr);
    EXPECT_FALSE(pane->grid()->isFlat());
    auto keepAwake = *ModuleCatalog::module("keepAwake");
    ModuleCardView* card = pane->card(keepAwake);
    EXPECT_EQ(card->kind(), ModuleCardView::Kind::full);
    EXPECT_EQ(card, pane->card(keepAwake));  // cached
    bool listed = false;
    for (const auto& s : pane->grid()->sections())
        for (auto* c : s.cards) listed = listed || c == card;
    EXPECT_TRUE(listed);
    // A switch on the card goes through the pane, and the card answers with its state.
    prefs()->set("moduleWalkthroughSeen.keepAwake", true);
    // The walkthrough of this module is already marked as seen, and the switch is expected to take
    // effect at once, with no walkthrough to complete in between.
    card->toggle()->performToggle();
    EXPECT_TRUE(pane->isOn(keepAwake));
    EXPECT_EQ(card->state(), ModuleDisplayState::on);
    EXPECT_EQ(pane->announcements().back(), keepAwake.localizedName() + ", on");
}

TEST_F(ModulesPane, ACardMorphsIntoItsPageAndBack) {
    auto pane = open();
    auto module = *ModuleCatalog::module("lowPowerWhileClosed");
    pane->open(module);
    // morph() is non-null only while a morph runs, so the test looks at it right after open() and
    // again once time has passed.
    ASSERT_NE(pane->morph(), nullptr);
    EXPECT_EQ(pane->morph()->direction, ModuleMorph::Direction::forward);
    EXPECT_FALSE(pane->morphOverlay()->isHidden());
    // The module counts as opened from the start of the morph, not from its end. The way back
    // mirrors this: openedModule() is already empty while the back morph still runs.
    ASSERT_TRUE(pane->openedModule());
    // 0.7 s outlasts the forward morph, and 0.6 s below outlasts the one back. The other tests use
    // the same two figures to reach a settled page or catalog.
    run(0.7);
    EXPECT_EQ(pane->morph(), nullptr);
    // The two views trade places only once the morph is over: the catalog's scroll view is hidden
    // and the page is shown, at its top.
    EXPECT_TRUE(pane->catalogPane()->scrollView()->isHidden());
    EXPECT_FALSE(pane->pagePane()->isHidden());
    EXPECT_DOUBLE_EQ(pane->pageTop(), 0);
    EXPECT_EQ(pane->announcements().back(), module.localizedName());

    pane->returnToCatalog();
    ASSERT_NE(pane->morph(), nullptr);
    EXPECT_EQ(pane->morph()->direction, ModuleMorph::Direction::back);
    EXPECT_FALSE(pane->openedModule());
    // "Modules" is announced as the return begins, before any frame of it has run.
    EXPECT_EQ(pane->announcements().back(), "Modules");
    run(0.6);
    EXPECT_EQ(pane->morph(), nullptr);
    EXPECT_TRUE(pane->pagePane()->isHidden());
    EXPECT_FALSE(pane->catalogPane()->scrollView()->isHidden());
    // The header plate belongs to the transition and must be gone once the catalog stands again.
    EXPECT_EQ(pane->headerPlate(), nullptr);
}

TEST_F(ModulesPane, AModulePageOpensByIdAndAnUnknownIdShowsTheCatalog) {
    auto pane = open();
    window->showModule("keepAwake");
    run(0.7);
    ASSERT_TRUE(pane->openedModule());
    EXPECT_EQ(pane->openedModule()->id, "keepAwake");
    EXPECT_TRUE(pane->catalogPane()->scrollView()->isHidden());
    // Another module's page replaces this one with the cross-fade, never a morph.
    window->showModule("lowPowerWhileClosed");
    // Checked before any time passes, so even a morph that ended quickly would be noticed.
    EXPECT_EQ(pane->morph(), nullptr);
    // A cross-fade is over within 0.2 s, far sooner than the 0.7 s allowed for a morph.
    run(0.2);
    EXPECT_EQ(pane->openedModule()->id, "lowPowerWhileClosed");
    EXPECT_TRUE(pane->catalogPane()->scrollView()->isHidden());
    // An unknown id does more than fail: it closes the page that is open and leads back to the
    // catalog, which takes the time of a back morph.
    window->showModule("noSuchModule");
    run(0.6);
    EXPECT_FALSE(pane->openedModule());
    EXPECT_FALSE(pane->catalogPane()->scrollView()->isHidden());
}

TEST_F(ModulesPane, GoingBackMidMorphReversesFromWhereThePlateIs) {
    auto pane = open();
    auto module = *ModuleCatalog::module("lowPowerWhileClosed");
    pane->open(module);
    // 0.2 s lands inside the forward morph, with the plate somewhere between card and page.
    run(0.2);
    ASSERT_NE(pane->morph(), nullptr);
    // Position and fades are read immediately before the reversal. No time passes up to the second
    // reading, so a difference between the two is a visible jump.
    const double t = pane->morphElapsed();
    const QRectF before = pane->morph()->plateFrame(t);
    const auto fadesBefore = pane->morph()->fades(t);
    pane->returnToCatalog();
    ASSERT_NE(pane->morph(), nullptr);
    EXPECT_EQ(pane->morph()->direction, ModuleMorph::Direction::back);
    // `carry` holds what the reversal takes over from the interrupted morph.
    ASSERT_TRUE(pane->morph()->carry);
    const QRectF after = pane->morph()->plateFrame(pane->morphElapsed());
    // A few points of play are allowed, as the back morph computes its frame from its own start
    // and need not hit the old one exactly.
    EXPECT_NEAR(before.x(), after.x(), 3);
    EXPECT_NEAR(before.width(), after.width(), 4);
    // No jump in the fades: the carried ones show at the reversal.
    const auto shown = pane->morph()->shownFades(pane->morphElapsed());
    // The forward morph was read with fades(), the back one with shownFades(), which takes the
    // carried values into account. The two must agree to within 0.02.
    EXPECT_NEAR(shown.catalog, fadesBefore.catalog, 0.02);
    EXPECT_NEAR(shown.body, fadesBefore.body, 0.02);

    // Escape is ignored during the back morph; another card waits for its end.
    pane->cancelOperation();
    EXPECT_EQ(pane->morph()->direction, ModuleMorph::Direction::back);
    auto other = *ModuleCatalog::module("keepAwake");
    pane->open(other);
    // The request is kept, not dropped and not begun over the running morph.
    ASSERT_TRUE(pane->queuedOpen());
    EXPECT_EQ(pane->queuedOpen()->id, "keepAwake");
    // Long enough for both parts in a row: at most 0.6 s for the rest of the way back and 0.7 s
    // for the queued module's own morph, 1.3 s together.
    run(1.5);
    ASSERT_TRUE(pane->openedModule());
    EXPECT_EQ(pane->openedModule()->id, "keepAwake");
    EXPECT_FALSE(pane->queuedOpen());
}

TEST_F(ModulesPane, ASwitchSaveThatFallsDueDuringAMorphWaitsForItsEnd) {
    auto pane = open();
    auto module = *ModuleCatalog::module("lowPowerWhileClosed");
    prefs()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    pane->moduleSwitched(module, true);
    // Half a second goes by on the loop before the morph starts, so the pending save comes due
    // inside the morph and not before it.
    loop->advance(0.5);
    pane->open(module);
    loop->advance(0.3);  // the save falls due while the morph runs
    // 0.8 s have passed on the loop since the switch, and the setting must still be unwritten.
    EXPECT_FALSE(prefs()->boolForKey(module.enabledKey));
    // Carries the morph to its end, after which the held save has to go through without another
    // switch.
    run(0.7);
    EXPECT_TRUE(prefs()->boolForKey(module.enabledKey));
}

TEST_F(ModulesPane, UnderReduceMotionPagesCrossFadeAndNeverMorph) {
    // Set before open(), so the pane meets the setting from its first transition on.
    setReduceMotion(true);
    auto pane = open();
    auto module = *ModuleCatalog::module("keepAwake");
    pane->open(module);
    EXPECT_EQ(pane->morph(), nullptr);
    // The fade is the only transition here, and isFading() tells it apart from a page that simply
    // appeared.
    EXPECT_TRUE(pane->isFading());
    run(0.2);
    EXPECT_FALSE(pane->isFading());
    EXPECT_TRUE(pane->catalogPane()->scrollView()->isHidden());
    pane->returnToCatalog();
    EXPECT_EQ(pane->morph(), nullptr);
    run(0.2);
    EXPECT_TRUE(pane->pagePane()->isHidden());
    EXPECT_FALSE(pane->catalogPane()->scrollView()->isHidden());
    // The catalog was faded out when the page opened. Shown again with a leftover alpha below 1,
    // it would count as visible and still look dim or empty.
    EXPECT_DOUBLE_EQ(ModuleGridView::alpha(pane->catalogPane()->scrollView()), 1);
}

TEST_F(ModulesPane, EscapeLeavesThePageOrClearsTheSearch) {
    auto pane = open();
    pane->searchField()->setStringValue("battery");
    pane->reloadCatalog(false);
    // The same call serves both cases. With the catalog showing it empties the search field;
    // further down, with a page open, it returns to the catalog.
    pane->cancelOperation();
    EXPECT_TRUE(pane->searchField()->stringValue().isEmpty());
    pane->openModule("keepAwake");
    run(0.7);
    pane->cancelOperation();
    run(0.6);
    EXPECT_FALSE(pane->openedModule());
    EXPECT_TRUE(pane->pagePane()->isHidden());
}

TEST_F(ModulesPane, CommandFFocusesTheSearchOnlyWithCommandAloneInTheKeyWindow) {
    auto pane = open();
    CatalogHeader* header = pane->header();
    // Qt::ControlModifier stands for the Command key on macOS. The first row is the accepted
    // shortcut, and each later row changes one thing about it: an added Shift or Option, no
    // modifier, another key, or a window that is not key.
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool key_window;
        bool taken;
    } table[] = {
        {Qt::ControlModifier, Qt::Key_F, true, true},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F, true, false},
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_F, true, false},
        {Qt::NoModifier, Qt::Key_F, true, false},
        {Qt::ControlModifier, Qt::Key_G, true, false},
        {Qt::ControlModifier, Qt::Key_F, false, false},
    };
    for (const auto& row : table) {
        // All rows share one expectation, so the trace prints the row's values to tell which one
        // failed.
        SCOPED_TRACE(testing::Message() << row.modifiers.toInt() << " " << row.key << " " << row.key_window);
        EXPECT_EQ(header->performKeyEquivalent(row.key, row.modifiers, row.key_window), row.taken);
    }
    // Not while the catalog is hidden behind a page.
    pane->openModule("keepAwake");
    run(0.7);
    // The same arguments as the accepted row of the table. Only the open page makes the
    // difference.
    EXPECT_FALSE(header->performKeyEquivalent(Qt::Key_F, Qt::ControlModifier, true));
}

TEST_F(ModulesPane, TheIntroIsPresentedOnceOnlyWhenItIsDue) {
    // Undoes the two values set in SetUp(), which keep the introduction away from the other tests.
    prefs()->set("modulesIntroSeen", false);
    prefs()->set("onboardingCompleted", false);
    auto pane = open();
    QApplication::setActiveWindow(window->window());
    pane->presentIntroIfDue();
    EXPECT_EQ(pane->intro(), nullptr);  // onboarding not done

    prefs()->set("onboardingCompleted", true);
    pane->openModule("keepAwake");
    run(0.7);
    pane->presentIntroIfDue();
    EXPECT_EQ(pane->intro(), nullptr);  // a page is open
    pane->returnToCatalog();
    run(0.6);
    // Closing the page presents it, once.
    ASSERT_NE(pane->intro(), nullptr);
    // The key is written when the introduction is presented, not when it is dismissed, so closing
    // the window halfway does not bring it back.
    EXPECT_TRUE(prefs()->boolForKey("modulesIntroSeen"));
    EXPECT_EQ(pane->intro()->parentWidget(), window->window());

    // Escape dismisses it with its fade.
    pane->cancelOperation();
    // The pane lets go of the view at once, while the view itself is still fading out.
    EXPECT_EQ(pane->intro(), nullptr);
    run(0.3);
    // Faded views may still be children of the window at this point. Being hidden is what counts,
    // not being deleted.
    for (auto* gone : window->window()->findChildren<ModulesIntroView*>()) EXPECT_TRUE(gone->isHidden());
    pane->presentIntroIfDue();
    EXPECT_EQ(pane->intro(), nullptr);

    // The help button replays it, closing an open page first.
    pane->openModule("keepAwake");
    run(0.7);
    pane->helpButton()->action();
    // No time is run after the button: the page is already closed and the introduction already up
    // when action() returns, although the seen key is set.
    EXPECT_FALSE(pane->openedModule());
    ASSERT_NE(pane->intro(), nullptr);
}

TEST_F(ModulesPane, TheIntroSwitchGoesThroughThePane) {
    auto pane = open();
    // Presents directly, past the check of whether it is due. SetUp() has marked the introduction
    // as seen, so presentIntroIfDue() would show nothing.
    pane->presentIntro(false);
    ASSERT_NE(pane->intro(), nullptr);
    auto module = *ModuleCatalog::module("lowPowerWhileClosed");
    prefs()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    // Calls the handler that the introduction's own switch uses. Pane and introduction must then
    // report the same state.
    pane->intro()->onToggle(module, true);
    EXPECT_TRUE(pane->isOn(module));
    EXPECT_EQ(pane->intro()->stateOf(module), ModuleDisplayState::on);
}

TEST_F(ModulesPane, PageWalkthroughsFinishOrLeaveTheSwitchAlone) {
    auto pane = open();
    std::vector<ModuleWalkthroughController::Mode> modes;
    std::function<void(bool)> finish;
    // Replaces the presentation and keeps only the completion, so the test decides when a
    // walkthrough ends and whether it was finished (true) or left early (false).
    pane->presentWalkthrough = [&](std::shared_ptr<ModuleWalkthroughController>, QWidget*, std::function<void(bool)> completion) {
        finish = completion;
    };
    auto module = *ModuleCatalog::module("keepAwake");
    // The rest of the test depends on this module having walkthrough steps.
    ASSERT_FALSE(module.walkthrough.empty());
    pane->openModule("keepAwake");
    run(0.7);
    ASSERT_NE(pane->walkthroughButton(), nullptr);
    // A replay of an off module that is left early changes nothing; finished, it turns the module on.
    pane->walkthroughButton()->action();
    ASSERT_TRUE(finish);
    pane->walkthroughButton()->action();  // one at a time
    finish(false);
    EXPECT_FALSE(pane->isOn(module));
    // The pane must release the ended walkthrough, or the replay on the next line would be refused
    // as a second one.
    EXPECT_EQ(pane->walkthrough(), nullptr);
    pane->replayWalkthrough();
    finish(true);
    EXPECT_TRUE(pane->isOn(module));
    // Finishing writes the seen key along with turning the module on.
    EXPECT_TRUE(prefs()->boolForKey("moduleWalkthroughSeen.keepAwake"));
    // A replay of an on module only marks it seen.
    pane->replayWalkthrough();
    finish(true);
    EXPECT_TRUE(pane->isOn(module));
}

TEST_F(ModulesPane, UserModuleCardsHaveTheirMenuAndItsActions) {
    // The name carries quotes, a line break and a shell command, to show what becomes of such text
    // in a prompt meant for an agent.
    auto tea = customModule("tea-timer", "Tea \"Timer\"\nrm -rf ~");
    tea.problem = std::string("module.json: missing \"name\"");
    customs = {tea};
    auto pane = open();
    ModuleCardView* card = pane->card(tea);
    ASSERT_TRUE(card->contextMenu);
    // The caller owns the menu it is handed, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(card->contextMenu(tea));
    ASSERT_TRUE(menu);
    std::vector<QString> titles;
    // Separators are written as "-", so one comparison covers the titles, their order and the
    // grouping.
    for (QAction* a : menu->actions()) titles.push_back(a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Edit with Your Agent", "Copy Fix Prompt", "Show in Finder", "-", QString::fromUtf8("Remove\u2026")}));

    // The prompt names the module on one line, without its quotes.
    static_cast<ClosureMenuItem*>(menu->actions()[0])->fire();
    const QString prompt = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(prompt.contains("(modules/tea-timer)")) << prompt.toStdString();
    // Both inner quotes are gone and the line break has become a space. The name can neither end
    // its own quotation nor start a new line of the prompt.
    EXPECT_TRUE(prompt.contains("Change my Quillmoor module \"Tea Timer rm -rf ~\"")) << prompt.toStdString();
    EXPECT_EQ(pane->announcements().back(), "Edit prompt copied. Paste it into your agent.");
    static_cast<ClosureMenuItem*>(menu->actions()[1])->fire();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Fix my Quillmoor module"));
    EXPECT_EQ(pane->announcements().back(), "Fix prompt copied. Paste it into your agent.");

    // Built-in modules have no menu.
    EXPECT_FALSE(pane->card(*ModuleCatalog::module("keepAwake"))->contextMenu);
}

TEST_F(ModulesPane, RemovingAUserModuleAsksFirstAndTurnsItOffBeforeTheTrash) {
    auto tea = customModule("tea-timer", "Tea Timer");
    customs = {tea};
    prefs()->set(tea.enabledKey, true);
    auto pane = open();
    QString asked;
    bool answer = false;
    // Stands where the dialog would: it notes the question and replies before returning, so
    // confirmRemove() has run to its end when the next line checks the result.
    pane->confirmRemoval = [&](const QString& message, const QString&, QWidget*, std::function<void(bool)> reply) {
        asked = message;
        reply(answer);
    };
    pane->confirmRemove(tea);
    EXPECT_EQ(asked, "Remove Tea Timer?");
    // Declining leaves everything as it was: nothing trashed, the module still on.
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(prefs()->boolForKey(tea.enabledKey));

    // Its page is open: the module goes, the page returns to the catalog.
    pane->open(tea);
    run(0.7);
    answer = true;
    pane->confirmRemove(tea);
    // The replaced trash hook also takes the module out of `customs` and notifies the pane, all
    // inside confirmRemove(). What is left for the run below is the way back to the catalog.
    EXPECT_EQ(trashed, std::vector<std::string>{"custom.tea-timer"});
    EXPECT_FALSE(prefs()->boolForKey(tea.enabledKey));
    run(0.6);
    EXPECT_FALSE(pane->openedModule());
    for (const auto& s : pane->grid()->sections())
        for (auto* c : s.cards) EXPECT_NE(c->module().id, "custom.tea-timer");
}

TEST_F(ModulesPane, AChangedUserModuleGetsANewCardAndAnUnchangedOneKeepsItsCard) {
    auto tea = customModule("tea-timer", "Tea Timer");
    auto fan = customModule("fan", "Fan");
    customs = {tea, fan};
    auto pane = open();
    // QPointer turns null when its card is deleted. A raw pointer could compare equal to a new
    // card that happens to get the old address.
    QPointer<ModuleCardView> teaCard = pane->card(tea), fanCard = pane->card(fan);
    pane->open(fan);
    run(0.7);
    customs[0].taglineSource = "Steeps for four minutes";
    postChange();
    EXPECT_TRUE(pane->openedModule());  // the open page's module did not change
    EXPECT_EQ(pane->card(fan), fanCard.data());
    EXPECT_NE(pane->card(customs[0]), teaCard.data());

    // `fan` is the last entry, and it is the module whose page is open.
    customs.pop_back();  // the open module's folder is gone
    postChange();
    run(0.6);
    EXPECT_FALSE(pane->openedModule());
}

TEST_F(ModulesPane, APaneWithAFixedCatalogIgnoresUserModuleChanges) {
    ModuleCatalog fixed = ModuleCatalog::shared();
    // This pane is built directly with a catalog of its own instead of coming from the settings
    // window.
    ModulesPaneViewController pane(fixed, prefs());
    pane.view();
    customs = {customModule("tea-timer", "Tea Timer")};
    postChange();
    // Had the pane followed the notification, the added module would make its list differ in
    // length from the catalog it was given.
    EXPECT_EQ(pane.catalog().modules.size(), fixed.modules.size());
}

TEST_F(ModulesPane, AnOpenPageFollowsItsOwnValuesAndNoOtherKey) {
    // A module whose sentence counts how often it is read from the settings.
    int reads = 0;
    QuillModule brew;
    brew.id = "pourOver";
    brew.group = ModuleGroup::ID::time;
    brew.name = "Pour Over";
    brew.enabledKey = "pourOverEnabled";
    // The default is 0, the "mild" choice. Storing 1 selects "strong", and removing the key brings
    // 0 back.
    brew.values = {ModuleValue("pourOverStrength", 0)};
    brew.sentence = [&reads](Preferences::Defaults& defaults) {
        ++reads;
        auto strength = std::make_shared<InlineChoice>(std::vector<std::string>{"mild", "strong"},
                                                       static_cast<int>(defaults.integerForKey("pourOverStrength")), "Strength");
        return std::make_shared<InlineSentence>("Brews %@ coffee.", std::vector<InlineSlot>{InlineSlot::choice(strength)});
    };
    ModulesPaneViewController pane(ModuleCatalog::assemble({brew}), prefs());
    pane.view();
    pane.open(brew);
    run(0.7);
    auto* sentence = qobject_cast<InlineSentenceView*>(pane.moduleSentence());
    ASSERT_TRUE(sentence && pane.restoreDefaultsButton());
    // Reads the index through the view at each call, because a change of the value may give the
    // view a new sentence object.
    const auto shown = [&] { return sentence->sentence()->slotList().front().asChoice()->index(); };
    EXPECT_TRUE(pane.restoreDefaultsButton()->isHidden());
    // Taken as a baseline, since opening the page may read the sentence more than once.
    const int built = reads;

    prefs()->set("lowBatteryDisarm", false);
    prefs()->set("sleepTimerMinutes", 45);
    loop->runUntilIdle();
    // An equal count shows that the sentence was not even rebuilt, which comparing the displayed
    // text could not show.
    EXPECT_EQ(reads, built) << "another key's change leaves the page alone";

    prefs()->set("pourOverStrength", 1);
    loop->runUntilIdle();
    EXPECT_EQ(shown(), 1);
    EXPECT_FALSE(pane.restoreDefaultsButton()->isHidden());
    // The button that restores the defaults follows the value: shown while it differs from the
    // default, hidden once they agree again.
    prefs()->removeObject("pourOverStrength");
    loop->runUntilIdle();
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(pane.restoreDefaultsButton()->isHidden());
}

TEST_F(ModulesPane, TheMakerMenuSwitchesUserModulesAndNamesTheFolder) {
    auto pane = open();
    const QuillModule& maker = makerEntry();
    int changes = 0;
    // The result has to be kept in a variable. Dropped, it would end the registration at once and
    // `changes` would stay 0.
    auto observation = CustomModuleCatalog::observeChanges([&] { ++changes; });
    std::unique_ptr<QMenu> menu(pane->contextMenu(maker));
    ASSERT_TRUE(menu);
    std::vector<QString> titles;
    for (QAction* a : menu->actions()) titles.push_back(a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Copy Prompt", "Show Module Folder", "-", "Turn Off Custom Modules"}));
    pane->turnOffCustomModules();
    pane->turnOnCustomModules();
    EXPECT_TRUE(prefs()->boolForKey("customModulesEnabled"));
    // Off and on again are two calls of the replaced setEnabled hook, and each notifies exactly
    // once: two changes, two writes.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(switchWrites, 2);
    pane->copyMakerPrompt();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Build me a Quillmoor module."));
    // Copying the prompt from here must leave this key unset.
    EXPECT_FALSE(prefs()->objectForKey("makeYourOwn.promptCopied"));
}

TEST_F(ModulesPane, OnlyPlainFolderNamesCountAsUserModuleFolders) {
    // What follows "custom." has to be one plain folder name. "custom." leaves nothing, "custom.."
    // leaves ".", which as a path means the directory itself, and a slash would lead into another
    // folder. "keepAwake" lacks the prefix altogether.
    const struct {
        const char* id;
        std::optional<std::string> folder;
    } table[] = {
        {"custom.tea-timer", "tea-timer"}, {"custom.", std::nullopt}, {"custom..", std::nullopt},
        {"custom.a/b", std::nullopt},      {"custom./x", std::nullopt}, {"keepAwake", std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        QuillModule m = customModule("x", "X");
        m.id = row.id;
        EXPECT_EQ(ModulesPaneViewController::customFolderName(m), row.folder);
    }
}

// The pane as a person sees it: the catalog, a page, the intro and a user
// module's card with its menu.
TEST_F(ModulesPane, RendersTheCatalogAPageTheIntroAndAUserModuleMenu) {
    auto tea = customModule("tea-timer", "Tea Timer");
    customs = {tea};
    auto pane = open();
    // Settles before drawing, so that pending layout is in the picture, and checks the size: 852
    // by 612 points at two pixels a point.
    const auto save = [&](const char* file) {
        settle();
        const QImage shot = render(*window->window());
        EXPECT_EQ(shot.size(), QSize(852 * 2, 612 * 2));
        EXPECT_TRUE(shot.save(QString::fromStdString((screenshots() / file).string())));
        return shot;
    };
    save("settings-modules.png");
    pane->openModule("lowPowerWhileClosed");
    run(0.7);
    save("settings-module-page.png");
    pane->returnToCatalog();
    run(0.6);
    pane->presentIntro(false);
    save("settings-modules-intro.png");
    pane->dismissIntro();
    run(0.3);

    // The user module's card, scrolled into view, and its menu beside it.
    ModuleCardView* card = pane->card(tea);
    pane->catalogPane()->scrollView()->ensureWidgetVisible(card);
    // The scrolling must have taken effect before the card's position is mapped to the window
    // below.
    settle();
    std::unique_ptr<QMenu> menu(pane->contextMenu(tea));
    // The menu is drawn without ever being shown, so it has to be given its size by hand.
    menu->adjustSize();
    QImage shot = render(*window->window());
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&shot);
        // The menu's corner goes to the middle of the card, in the window's coordinates.
        const QPoint at = card->mapTo(window->window(), QPoint(card->width() / 2, card->height() / 2));
        menu->render(&p, at);
    }
    EXPECT_TRUE(shot.save(QString::fromStdString((screenshots() / "settings-user-module-menu.png").string())));
}

}  // namespace
}  // namespace SettingsTest
