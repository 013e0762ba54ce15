// The Settings window: one window for the process, the pane last chosen,
// a saved frame (enlarged when too small, ignored when it is no frame), the
// General and About panes' settings, and the module pages.

#include <QClipboard>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/Sim/Machine.h"
#include "Quillmoor/Interface/Settings/About/AboutPane.h"
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"
#include "Quillmoor/Interface/Settings/General/GeneralPane.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Interface/Settings/tests/SettingsTestSupport.h"
#include "Platform/Workspace/RunningApplications.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Type/QuillFont.h"

#include <QMouseEvent>
#include <QUrl>
#include <filesystem>
#include "Quillmoor/App/UILayoutCheck.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace SettingsTest {
namespace {

using TestAccessibility::setReduceMotion;

// The window is made by open() or by the test itself, not in SetUp, so that a test can first store
// the preferences its constructor reads.
class SettingsWindow : public Fixture {
public:
    void TearDown() override {
        // The window goes first, while the loop and the home it worked with still exist.
        window.reset();
        Fixture::TearDown();
    }
    SettingsWindowController& open() {
        // A window that exists is shown again, which is how the tests reopen it; a test that wants
        // a new controller resets `window` first.
        if (!window) window = std::make_unique<SettingsWindowController>(actions);
        window->show();
        settle();
        return *window;
    }
    template <class Pane>
    std::shared_ptr<Pane> pane(SettingsPane::ID id) {
        // The window must exist already. The result is null when the pane with this id has another
        // type, so callers assert it before use.
        return std::dynamic_pointer_cast<Pane>(window->tabs().pane(id));
    }
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(SettingsWindow, OpensCentredAtItsSizeOnModulesAndKeepsThePaneAcrossCloseAndReopen) {
    auto& w = open();
    ASSERT_TRUE(w.window()->isVisible());
    EXPECT_EQ(w.window()->size(), QSize(852, 612));
    EXPECT_EQ(w.tabs().selectedIndex(), 0);
    EXPECT_EQ(w.window()->windowTitle(), "Modules");
    QWidget* first = w.window();

    w.tabs().select(2, true);
    EXPECT_EQ(w.window()->windowTitle(), "About");
    // The choice is stored by the pane's name, not by its index.
    EXPECT_EQ(prefs()->stringForKey("settingsSelectedTab"), std::optional<std::string>("about"));
    w.window()->close();
    settle();
    EXPECT_FALSE(w.window()->isVisible());
    open();
    // The same widget as before: closing only hid the window, and opening it again builds no
    // second one.
    EXPECT_EQ(window->window(), first);
    EXPECT_EQ(window->tabs().selectedIndex(), 2);
    EXPECT_TRUE(window->window()->isVisible());
}

// A window with a frame around it (the test platform's is two points wide)
// opens again where it was, at every reopen: none moves it by its frame.
TEST_F(SettingsWindow, OpenedAgainAndAgainItStaysWhereItWas) {
    // Without this mark the controller would take the start for the first launch of this version
    // and discard the frame stored below.
    prefs()->set(SettingsWindowController::frameResetKey, true);
    // Within the test platform's screen of 800 by 800 points, which keeps a
    // window that does not fit partly on it.
    for (const char* saved : {"50 60 700 600 0 0 800 800", "40 100 672 516 0 0 800 800"}) {
        SCOPED_TRACE(saved);
        // The old controller goes first, so that open() makes a new one, which reads the record
        // stored here.
        window.reset();
        prefs()->set(SettingsWindowController::frameKey, std::string(saved));
        const QRect first = open().window()->geometry();
        // Taken after opening, because what counts is that reopening leaves the record alone, not
        // that opening keeps the stored text.
        const auto record = prefs()->stringForKey(SettingsWindowController::frameKey);
        for (int reopen = 0; reopen < 3; ++reopen) {
            window->window()->close();
            settle();
            // Compared with the first geometry and not with the previous one, so a shift of a
            // point or two at each reopening cannot go unnoticed.
            EXPECT_EQ(open().window()->geometry(), first) << reopen;
            EXPECT_EQ(prefs()->stringForKey(SettingsWindowController::frameKey), record) << reopen;
        }
    }
}

TEST_F(SettingsWindow, OpensInNoFaceTheApplicationDidNotPrepareAtLaunch) {
    // Registering again empties the font cache: what follows is all this test's.
    ASSERT_TRUE(Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts"));
    SettingsWindowController::prepareFaces();
    const auto prepared = Quill::Font::cachedKeys();
    auto& w = open();
    // The window opens on pane 0, so the other two come first and the round ends with a real
    // change back to it. grab() paints each pane, which brings in the faces that are asked for
    // only while drawing.
    for (int pane : {1, 2, 0}) {
        w.tabs().select(pane, false);
        w.window()->grab();
    }
    // The comparison goes one way: a prepared face that no pane uses is accepted, while a face
    // first loaded by opening or painting fails.
    for (const auto& key : Quill::Font::cachedKeys()) {
        EXPECT_TRUE(std::find(prepared.begin(), prepared.end(), key) != prepared.end()) << key << " is not prepared";
    }
}

TEST_F(SettingsWindow, OffersNoMinimizeButtonAndNeverStaysMinimisedOrFullScreen) {
    auto& w = open();
    EXPECT_FALSE(w.window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The states are set from outside the window's own controls, and the window has to leave them
    // by itself while the events are handled.
    for (Qt::WindowState state : {Qt::WindowFullScreen, Qt::WindowMinimized}) {
        w.window()->setWindowState(state);
        settle();
        // Only these two bits are looked at, so any other state the window may have does not
        // matter here.
        EXPECT_EQ(w.window()->windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized), Qt::WindowNoState) << state;
        EXPECT_TRUE(w.window()->isVisible());
    }
}

TEST_F(SettingsWindow, AStoredTabThatNamesNoPaneOpensModules) {
    prefs()->set("settingsSelectedTab", std::string("advanced"));
    EXPECT_EQ(open().tabs().selectedIndex(), 0);
    prefs()->set("settingsSelectedTab", std::string("general"));
    // The stored name is read by a new controller. It was stored while the old one still existed,
    // so the test also needs the old one to leave it alone on its way out.
    window.reset();
    EXPECT_EQ(open().tabs().selectedIndex(), 1);
}

TEST_F(SettingsWindow, ASavedFrameIsRestoredEnlargedToTheMinimumAndACorruptOneIsIgnored) {
    // Marks the reset as done; otherwise the first row's frame would be discarded whatever its
    // numbers.
    prefs()->set(SettingsWindowController::frameResetKey, true);
    // The third and fourth numbers of a record are the width and height. 500 by 400 is below the
    // minimum both ways and grows to 672 by 516, while 900 by 700 is kept. A negative width, a
    // height that is no number, a record cut short and plain text are each refused as a whole,
    // which leaves the default 852 by 612.
    const struct {
        const char* record;
        bool restored;
        QSize size;
    } table[] = {
        {"100 100 500 400 0 0 1920 1080", true, QSize(672, 516)},
        {"100 100 900 700 0 0 1920 1080", true, QSize(900, 700)},
        {"garbage", false, QSize(852, 612)},
        {"100 100 -5 400 0 0 1920 1080", false, QSize(852, 612)},
        {"100 100 900 nan 0 0 1920 1080", false, QSize(852, 612)},
        {"100 100 900", false, QSize(852, 612)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.record);
        prefs()->set(SettingsWindowController::frameKey, std::string(row.record));
        // The window is never shown here: the constructor alone decides about the frame and the
        // size.
        window = std::make_unique<SettingsWindowController>(actions);
        EXPECT_EQ(window->hasPlacedFrame(), row.restored);
        EXPECT_EQ(window->window()->size(), row.size);
        // Without this, the old window would still exist while the next record is stored and the
        // next controller is built, since the assignment above destroys it only afterwards.
        window.reset();
    }
}

TEST_F(SettingsWindow, TheFirstLaunchOfThisVersionDiscardsTheSavedFrameOnce) {
    prefs()->set(SettingsWindowController::frameKey, std::string("100 100 900 700 0 0 1920 1080"));
    // The reset key is not set yet, so this controller ignores a frame that is otherwise valid and
    // sets the key.
    window = std::make_unique<SettingsWindowController>(actions);
    EXPECT_FALSE(window->hasPlacedFrame());
    EXPECT_TRUE(prefs()->boolForKey(SettingsWindowController::frameResetKey));
    window.reset();
    // Stored anew, so that the second controller has the same record to read. The only difference
    // is the key, and now the frame is used.
    prefs()->set(SettingsWindowController::frameKey, std::string("100 100 900 700 0 0 1920 1080"));
    window = std::make_unique<SettingsWindowController>(actions);
    EXPECT_TRUE(window->hasPlacedFrame());
}

TEST_F(SettingsWindow, TheGeneralPaneShowsAndWritesItsSettings) {
    // A registered default, not a stored value: the battery switch has to show as on although the
    // user never chose anything.
    prefs()->registerDefaults({{"lowBatteryDisarm", true}});
    open().tabs().select(1, false);
    auto general = pane<GeneralPaneViewController>(SettingsPane::ID::general);
    ASSERT_TRUE(general && general->isViewLoaded());
    EXPECT_TRUE(general->batterySwitch()->isOn());
    EXPECT_TRUE(general->updateSwitch()->isOn());
    EXPECT_FALSE(general->analyticsSwitch()->isOn());

    // The two halves of a click, done by hand: the switch takes its new state, then the pane's
    // handler runs and writes the preference.
    general->batterySwitch()->setOn(false, false);
    general->toggleBattery();
    EXPECT_FALSE(prefs()->boolForKey("lowBatteryDisarm"));

    // One switch drives both update settings.
    general->updateSwitch()->setOn(false, false);
    general->toggleUpdates();
    // The object the pane reaches through updater(), so what its switch changes can be read here.
    auto& updater = actions->updaterController.controller();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    general->updateSwitch()->setOn(true, false);
    general->toggleUpdates();
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());

    general->analyticsSwitch()->setOn(true, false);
    general->toggleAnalytics();
    EXPECT_TRUE(actions->consent);

    // With Home Server on, the login switch is its and says so.
    prefs()->set("homeServerEnabled", true);
    // The preference was changed behind the pane's back, so the window is told to have its panes
    // read their preferences again.
    window->refreshPanePreferences();
    EXPECT_FALSE(general->loginSwitch()->isEnabled());
    EXPECT_TRUE(general->loginRow()->appearsDisabled());
    EXPECT_FALSE(general->loginRow()->detailLabel()->isHidden());
}

TEST_F(SettingsWindow, ALoginItemThatCannotBeChangedBeepsAndShowsTheRealState) {
    open().tabs().select(1, false);
    auto general = pane<GeneralPaneViewController>(SettingsPane::ID::general);
    // Makes the simulated Mac refuse the registration. Fatal if that cannot be arranged, because
    // the attempt below would then succeed and show nothing about a refusal.
    ASSERT_TRUE(Sim::transact([](Sim::Transaction& t) { t.state.failures["loginItems.register"] = {1, 1}; }));
    general->loginSwitch()->setOn(true, false);
    general->toggleLogin();
    // The switch was set to on by hand, so it is off only because the handler put it back after
    // the refusal.
    EXPECT_FALSE(general->loginSwitch()->isOn());
}

TEST_F(SettingsWindow, TheDiagnosticsReportNamesTheVersionTheSystemAndTheModelAndCopyRestoresItsTitle) {
    // A static method: the report needs neither a window nor a pane.
    const std::string report = GeneralPaneViewController::diagnosticsReport();
    // rfind() with position 0 can match only at the very start, so this tests the report's first
    // word without searching the rest.
    EXPECT_EQ(report.rfind("Quillmoor ", 0), 0u) << report;
    EXPECT_NE(report.find("\nmacOS Version "), std::string::npos) << report;
    EXPECT_NE(report.find("\nModel "), std::string::npos) << report;
    EXPECT_NE(report.find("\n\n"), std::string::npos) << report;

    open().tabs().select(1, false);
    auto general = pane<GeneralPaneViewController>(SettingsPane::ID::general);
    general->copyDiagnostics(general->copyButton());
    EXPECT_EQ(general->copyButton()->title(), "Copied");
    EXPECT_EQ(QGuiApplication::clipboard()->text().left(10), "Quillmoor ");
    // Time passes only in the test loop, so nothing waits for real. The title has to be back
    // within 1.6 s; the exact delay is not pinned down.
    loop->advance(1.6);
    EXPECT_EQ(general->copyButton()->title(), "Copy");
}

TEST_F(SettingsWindow, TheAboutPaneChecksForUpdatesAndOpensTheGuide) {
    open().tabs().select(2, false);
    auto about = pane<AboutPaneViewController>(SettingsPane::ID::about);
    ASSERT_TRUE(about && about->isViewLoaded());
    about->showGuide();
    EXPECT_EQ(actions->guides, 1);
    // The pane's call ends in UpdaterController::checkForUpdates(), and the result comes back
    // through the controller's onResult, which opens the popup only because the user asked for
    // this check.
    about->checkForUpdates();
    // No feed is set: the check says so and asks no server.
    ASSERT_TRUE(actions->updaterController.controller().lastResult());
    EXPECT_EQ(actions->updaterController.controller().lastResult()->outcome, SoftwareUpdate::Outcome::noSource);
    // The result is told in the application's own popup, which a click dismisses.
    DismissibleWarningView* told = nullptr;
    // The popup is a window of its own and no child of the Settings window, so it is looked for
    // among all top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << "a plain message box: " << w->objectName().toStdString();
        if (w->objectName() == "QuillmoorPopup" && w->isVisible()) told = w->findChild<DismissibleWarningView*>();
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(told->titleLabel()->string(), "Software Update");
    EXPECT_EQ(told->messageLabel()->string(), "No update source is set, so Quillmoor cannot check for updates.");
    // The click may destroy the popup. A QPointer turns null when that happens, where a plain
    // pointer would dangle in the test below.
    QPointer<QWidget> panel = told->window();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), told->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(told, &press);
    // A widget given to deleteLater() is destroyed only when its DeferredDelete event is
    // delivered, so those events are sent here. From this point `told` may be gone and is not used
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either way of dismissing is accepted: the popup destroyed, or merely hidden.
    EXPECT_TRUE(!panel || !panel->isVisible());
    EXPECT_FALSE(AboutPaneViewController(actions, "quillmoor.example").pageAddress("/terms") == std::nullopt);
    EXPECT_EQ(AboutPaneViewController(actions, "bad host name").pageAddress("/terms"), std::nullopt);
    EXPECT_EQ(AboutPaneViewController::versionText().rfind("Version ", 0), 0u);
}

// Without a configured host the About pane's links open the pages shipped in
// the bundle, through the workspace; the plate shows the application's icon
// and the fine print sits at the foot.
TEST_F(SettingsWindow, TheAboutPaneOpensTheBundledPagesAndShowsItsIconAndFooter) {
    // Set before the window opens, so the pane finds the built bundle when it makes its links and
    // loads its icon.
    setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    open().tabs().select(2, false);
    auto about = pane<AboutPaneViewController>(SettingsPane::ID::about);
    ASSERT_TRUE(about && about->isViewLoaded());
    ASSERT_TRUE(about->iconView());
    EXPECT_FALSE(about->iconView()->pixmap().isNull());

    std::vector<QuillButton*> links;
    std::vector<std::string> titles;
    for (auto* b : about->view()->findChildren<QuillButton*>())
        if (b->style() == QuillButton::Style::link) {
            links.push_back(b);
            titles.push_back(b->title().toStdString());
        }
    // The order counts as well as the titles: findChildren() walks the widget tree, and the links
    // have to be met in the order in which they are listed here.
    EXPECT_EQ(titles, (std::vector<std::string>{"Quillmoor website", "License Agreement", "Privacy Statement"}));
    const auto site = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Site";
    const auto fileURL = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString((site / name).string())).toString().toStdString();
    };
    for (auto* link : links) {
        // A press and release in the middle, as a person clicks.
        const QPointF at(link->width() / 2.0, link->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the link, so it arrives whatever lies under the real pointer. A click
        // needs both halves, and the release reports no button as still held.
        QApplication::sendEvent(link, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, link->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(link, &release);
    }
    const auto opened = Workspace::openedWebPages();
    // One page for each click, in the order of the titles above: website, License Agreement,
    // Privacy Statement.
    EXPECT_EQ(opened, (std::vector<Workspace::OpenedWebPage>{
                          {fileURL("index.html"), true}, {fileURL("terms.html"), true}, {fileURL("privacy.html"), true}}));

    bool footer = false;
    for (auto* label : about->view()->findChildren<QuillLabel*>())
        footer = footer || label->string().contains("SIL Open Font License");
    EXPECT_TRUE(footer);
    // The window icon and the environment belong to the whole process, so both are cleared for the
    // tests that run after this one.
    QApplication::setWindowIcon(QIcon());
    unsetenv("QUILLMOOR_BUNDLE_PATH");
}

TEST_F(SettingsWindow, SwitchesAreSavedThreeQuartersOfASecondAfterTheLastChange) {
    open();
    auto modules = pane<ModulesPaneViewController>(SettingsPane::ID::modules);
    auto module = *ModuleCatalog::module("lowPowerWhileClosed");
    // Counts the walkthrough as seen, so that it cannot hold back the switch as it does for a
    // module that wants it first.
    prefs()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    modules->moduleSwitched(module, true);
    // The pane already answers with the new state while the preference still has the old one:
    // until the delay ends, the pending change lives only in the pane.
    EXPECT_TRUE(modules->isOn(module));
    EXPECT_FALSE(prefs()->boolForKey(module.enabledKey));
    // The On count follows at once.
    EXPECT_EQ(modules->segment()->segments().at(1).count, QString("1"));
    // Half a second is less than the delay of 0.75 s, so switching off here meets a change that is
    // still waiting. The full second that follows is long enough for whatever was left waiting to
    // be written.
    loop->advance(0.5);
    modules->moduleSwitched(module, false);
    loop->advance(1.0);
    // On and off within the delay writes nothing.
    EXPECT_FALSE(prefs()->objectForKey(module.enabledKey));
    modules->moduleSwitched(module, true);
    // 0.8 s is just past the delay, counted from the switch above.
    loop->advance(0.8);
    EXPECT_TRUE(prefs()->boolForKey(module.enabledKey));

    // With the window hidden, a switch is written at once.
    window->window()->hide();
    // The loop is not advanced after this: the value has to be stored by the time the call
    // returns.
    modules->moduleSwitched(module, false);
    EXPECT_FALSE(prefs()->boolForKey(module.enabledKey));
}

TEST_F(SettingsWindow, AModuleThatWantsItsWalkthroughFirstStaysOffUntilItIsFinished) {
    open();
    auto modules = pane<ModulesPaneViewController>(SettingsPane::ID::modules);
    std::function<void(bool)> finish;
    // Takes the place of the real presentation and keeps the completion, so the test decides when
    // the walkthrough ends and whether it was finished.
    modules->presentWalkthrough = [&](std::shared_ptr<ModuleWalkthroughController>, QWidget*, std::function<void(bool)> completion) {
        finish = completion;
    };
    auto module = *ModuleCatalog::module("keepAwake");
    // The test rests on the catalogue's entry for this module: without a walkthrough that comes
    // before enabling, the completion would never be handed over.
    ASSERT_TRUE(module.walkthroughOnEnable && !module.walkthrough.empty());
    modules->moduleSwitched(module, true);
    ASSERT_TRUE(finish);
    // Asking is not enough: the module stays off for as long as the walkthrough is open.
    EXPECT_FALSE(modules->isOn(module));
    finish(false);
    EXPECT_FALSE(modules->isOn(module));
    // A second attempt after the abandoned one. It has to present the walkthrough again, which
    // replaces `finish` with a new completion.
    modules->moduleSwitched(module, true);
    finish(true);
    EXPECT_TRUE(modules->isOn(module));
    EXPECT_TRUE(prefs()->boolForKey("moduleWalkthroughSeen.keepAwake"));
}

TEST_F(SettingsWindow, SearchAndTheOnFilterNarrowTheCatalogAndSayWhenNothingMatches) {
    open();
    auto modules = pane<ModulesPaneViewController>(SettingsPane::ID::modules);
    EXPECT_FALSE(modules->grid()->isFlat());
    // Spaces alone are no search: the grid keeps its grouped form and the field reports no result
    // count.
    modules->searchField()->setStringValue("   ");
    modules->reloadCatalog(false);
    EXPECT_FALSE(modules->grid()->isFlat());
    EXPECT_FALSE(modules->searchField()->resultText());

    modules->searchField()->setStringValue("zzzz nothing");
    // The text was set by code and not typed, so the catalogue is reloaded by hand.
    modules->reloadCatalog(false);
    EXPECT_TRUE(modules->grid()->isHidden());
    EXPECT_EQ(modules->emptyState()->headline->string(), QString::fromUtf8("No modules match \u201czzzz nothing\u201d."));
    EXPECT_EQ(modules->emptyState()->button->title(), "Clear Search");

    // The search is cleared first, so that the empty state which follows comes from the filter
    // alone.
    modules->searchField()->setStringValue("");
    modules->setFilterOn(true);
    EXPECT_EQ(modules->emptyState()->headline->string(), "No modules are on yet.");
    EXPECT_EQ(modules->emptyState()->button->title(), "Show All");
    // Runs what the button would run. The filter goes back to its first segment and the grid
    // returns without another reload from the test.
    modules->emptyState()->button->action();
    EXPECT_EQ(modules->segment()->selectedIndex(), 0);
    EXPECT_FALSE(modules->grid()->isHidden());
}

TEST_F(SettingsWindow, RestoreDefaultsShowsOnlyWhenAValueDiffers) {
    open();
    auto modules = pane<ModulesPaneViewController>(SettingsPane::ID::modules);
    auto module = *ModuleCatalog::module("keepAwake");
    // The test changes the module's first value, so there has to be one.
    ASSERT_FALSE(module.values.empty());
    window->showModule("keepAwake");
    ASSERT_NE(modules->restoreDefaultsButton(), nullptr);
    EXPECT_TRUE(modules->restoreDefaultsButton()->isHidden());
    // Written straight to the preferences and not through the pane's controls, so the pane has to
    // notice the change by itself. Text that differs from the default is enough.
    prefs()->set(module.values.front().key, std::string("changed"));
    // The pane hears of the change through the main queue, so the button is right only after the
    // queued work has run.
    loop->runUntilIdle();
    EXPECT_FALSE(modules->restoreDefaultsButton()->isHidden());
    modules->restoreDefaults();
    // Restoring removes the stored value instead of writing the default over it, so the module
    // follows its default again.
    EXPECT_FALSE(prefs()->objectForKey(module.values.front().key));
    EXPECT_EQ(modules->announcements().back(), "Defaults restored");
}

// Two clocks run here and a test moves each by itself: `timers` drives the animations, and `loop`
// runs the delayed work on the main queue, such as hiding the pane that has faded out. Moving one
// does not move the other.
class PaneMotion : public SettingsWindow {
public:
    void SetUp() override {
        SettingsWindow::SetUp();
        // Turns the accessibility settings off, so that the machine's own Reduce Motion cannot
        // change which animations run. TearDown gives the machine its own settings back.
        TestAccessibility::allOff();
    }
    void TearDown() override {
        TestAccessibility::machinesOwn();
        SettingsWindow::TearDown();
    }
    QWidget* paneView(int index) { return window->tabs().panes()[static_cast<std::size_t>(index)].viewController->view(); }
    // The opacity as drawn at this moment of the animation, not the value it is heading for.
    double opacity(int index) { return window->tabs().paneLayer(paneView(index))->presentationOpacity(); }
    // No slide under way counts as no offset.
    double slide(int index) { return window->tabs().paneLayer(paneView(index))->presentationValue("slide").value_or(0); }
    VirtualTimers timers;
};

TEST_F(PaneMotion, ANewPaneRisesInAfterTheOldOneFadesOut) {
    auto& w = open();
    auto& tabs = w.tabs();
    tabs.select(1, true);
    // The old pane fades out in 0.12 s; the new one waits 0.08 s, then rises 6 points in 0.2 s.
    EXPECT_DOUBLE_EQ(opacity(1), 0);
    // The slide counts upwards and the widget's y downwards: -6 means six points below the final
    // place, which is y = 6.
    EXPECT_DOUBLE_EQ(slide(1), -6);
    EXPECT_EQ(paneView(1)->y(), 6);
    // At 0.05 s the new pane is still in its wait of 0.08 s, while the old one is partway through
    // its 0.12 s.
    timers.advance(0.05);
    EXPECT_DOUBLE_EQ(opacity(1), 0);
    EXPECT_GT(opacity(0), 0);
    // Now at 0.15 s: the old pane is done, and the new one is 0.07 s into its 0.2 s.
    timers.advance(0.1);
    EXPECT_DOUBLE_EQ(opacity(0), 0);
    EXPECT_GT(opacity(1), 0);
    EXPECT_LT(opacity(1), 1);
    // At 0.35 s the rise is over, since it ends 0.28 s after the selection.
    timers.advance(0.2);
    EXPECT_DOUBLE_EQ(opacity(1), 1);
    EXPECT_DOUBLE_EQ(slide(1), 0);
    EXPECT_EQ(paneView(1)->y(), 0);
    EXPECT_DOUBLE_EQ(ModuleGridView::alpha(paneView(1)), 1);
    // The old pane is fully transparent by now but is hidden by a delayed call on the main queue,
    // so the other clock has to move too.
    loop->advance(0.31);
    EXPECT_TRUE(paneView(0)->isHidden());
    // Going back up the list drops into place.
    tabs.select(0, true);
    EXPECT_DOUBLE_EQ(slide(0), 6);
    EXPECT_EQ(paneView(0)->y(), -6);
}

TEST_F(PaneMotion, APaneChosenAgainWhileFadingOutFadesBackAndStays) {
    auto& w = open();
    auto& tabs = w.tabs();
    tabs.select(1, true);
    // Lets the first change finish on both clocks, so that pane 1 starts from a settled state.
    timers.advance(0.3);
    loop->advance(0.3);
    tabs.select(2, true);
    // Half of the 0.12 s fade-out, so the pane is caught partly visible.
    timers.advance(0.06);
    const double shown = opacity(1);
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(tabs.isFadingOut(paneView(1)));
    tabs.select(1, true);
    EXPECT_FALSE(tabs.isFadingOut(paneView(1)));
    // The way back starts from the opacity reached so far; starting from 0 or 1 would show as a
    // jump.
    EXPECT_NEAR(opacity(1), shown, 1e-9);
    // The earlier fade-out's timer leaves it alone.
    loop->advance(0.5);
    timers.advance(0.5);
    EXPECT_FALSE(paneView(1)->isHidden());
    EXPECT_EQ(tabs.currentPaneView(), paneView(1));
    EXPECT_DOUBLE_EQ(opacity(1), 1);
    // Pane 2 was on its way in when it was replaced, and it has to end up hidden like any pane
    // that is left.
    EXPECT_TRUE(paneView(2)->isHidden());
}

TEST_F(PaneMotion, WithReduceMotionPanesOnlyCrossFadeAndTheTopFadeSwitchesAtOnce) {
    // Set before the window opens and after SetUp turned everything off, so both animations start
    // under the setting.
    setReduceMotion(true);
    auto& w = open();
    w.tabs().select(1, true);
    auto layer = w.tabs().paneLayer(paneView(1));
    ASSERT_TRUE(layer->animation("pane.in"));
    EXPECT_DOUBLE_EQ(layer->animation("pane.in")->duration(), 0.15);
    EXPECT_FALSE(layer->animation("pane.slide"));
    EXPECT_DOUBLE_EQ(w.tabs().paneLayer(paneView(0))->animation("pane.out")->duration(), 0.15);
    // Past the shorter fade of 0.15 s, and well before the 0.31 s the other test allows for the
    // full motion.
    loop->advance(0.18);
    EXPECT_TRUE(paneView(0)->isHidden());

    SettingsTopFade fade(28);
    // An animation is asked for explicitly, and with Reduce Motion on the fade still goes straight
    // to full opacity.
    fade.setShowsFade(true, true);
    EXPECT_FALSE(fade.gradient()->animation("fade"));
    EXPECT_DOUBLE_EQ(fade.gradient()->presentationOpacity(), 1);
}

TEST_F(PaneMotion, AnAnimatedSelectionOutsideAWindowSwapsAtOnce) {
    SettingsTabViewController tabs(actions, prefs());
    // Builds the view without putting it in a window, where there is nobody to see an animation.
    tabs.view();
    tabs.select(1, true);
    EXPECT_FALSE(tabs.paneLayer(tabs.panes()[1].viewController->view())->animation("pane.in"));
    // Hidden without either clock being moved.
    EXPECT_TRUE(tabs.panes()[0].viewController->view()->isHidden());
}

TEST_F(PaneMotion, TheTopFadeShowsOnceThePaneIsScrolled) {
    SettingsTopFade fade(28);
    QScrollArea scroll;
    auto* tall = new QWidget;
    tall->resize(300, 2000);
    scroll.setWidget(tall);
    scroll.resize(300, 300);
    scroll.show();
    // The scroll bar gets its range when the area is laid out. Before that its range is empty, and
    // setValue(1) would be held at 0.
    QCoreApplication::processEvents();
    fade.track(&scroll);
    EXPECT_FALSE(fade.showsFade());
    // A single step away from the top is enough.
    scroll.verticalScrollBar()->setValue(1);
    EXPECT_TRUE(fade.showsFade());
    ASSERT_TRUE(fade.gradient()->animation("fade"));
    EXPECT_DOUBLE_EQ(fade.gradient()->animation("fade")->duration(), 0.2);
    // showsFade() already tells the new state while the drawing still starts from nothing. Only
    // moving the timers past 0.2 s brings it to full opacity.
    EXPECT_DOUBLE_EQ(fade.gradient()->presentationOpacity(), 0);
    timers.advance(0.25);
    EXPECT_DOUBLE_EQ(fade.gradient()->presentationOpacity(), 1);
    // Hidden, only the title-bar band takes clicks; shown, all of it.
    EXPECT_TRUE(fade.takesClick(QPointF(10, 40)));
    scroll.verticalScrollBar()->setValue(0);
    EXPECT_FALSE(fade.showsFade());
    // The same point took the click while the fade was shown. Hidden, the view lets y = 40 through
    // to the pane below and still takes y = 20, in the title-bar band.
    EXPECT_FALSE(fade.takesClick(QPointF(10, 40)));
    EXPECT_TRUE(fade.takesClick(QPointF(10, 20)));
    // A pane without a scroll view hides a shown fade at once.
    scroll.verticalScrollBar()->setValue(5);
    // Tracking nothing drops the opacity to 0 without the timers moving, so no fade-out is left
    // running over a pane that does not scroll.
    fade.track(nullptr);
    EXPECT_FALSE(fade.showsFade());
    EXPECT_DOUBLE_EQ(fade.gradient()->presentationOpacity(), 0);
}

// Each pane at the window's minimum, default and a wide size, and at widths
// between where the texts rewrap: every text and control whole, the About
// pane's plate as tall as its icon and margins, its notice on all its lines.
TEST_F(SettingsWindow, EveryPaneIsWholeFromTheMinimumToAWideWindow) {
    setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    auto& w = open();
    for (const QSize size : {QSize(672, 516), QSize(700, 560), QSize(760, 560), QSize(852, 612), QSize(1280, 800)}) {
        for (int tab : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " tab " + std::to_string(tab));
            w.tabs().select(tab, false);
            w.window()->resize(size);
            settle();
            // The index is turned into an id directly, which holds only while the ids are numbered
            // in the order of the tabs: Modules, General, About.
            auto* pane = qobject_cast<SettingsPaneView*>(w.tabs().pane(static_cast<SettingsPane::ID>(tab))->view());
            ASSERT_NE(pane, nullptr);
            // Every view of the stack at least as tall as its width asks.
            for (const auto& view : pane->sections()) {
                // Places without a view, hidden views and those whose height does not depend on
                // their width have nothing to compare.
                if (view && !view->isHidden() && view->hasHeightForWidth()) {
                    EXPECT_GE(view->height(), view->heightForWidth(view->width())) << view->metaObject()->className();
                }
            }
            const auto faults = UILayoutCheck::faults(w.window());
            // The faults are gathered into one text, so that a failure names them all at once.
            std::string all;
            for (const auto& f : faults) all += f + "\n";
            EXPECT_TRUE(faults.empty()) << all;
            if (tab == 2) {
                // The local `pane` hides the fixture's method of the same name, so it is reached
                // through `this`.
                auto about = this->pane<AboutPaneViewController>(SettingsPane::ID::about);
                ASSERT_TRUE(about && about->iconView());
                EXPECT_EQ(about->iconView()->parentWidget()->height(), 132);  // the icon's 96 and 18 above and below
            }
        }
    }
}

// The General and About panes as a person sees them (the Modules pane's
// renders are with its own tests).
TEST_F(SettingsWindow, RendersTheGeneralAndAboutPanes) {
    // As the application shows them: the bundled site's links.
    setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    auto& w = open();
    // The texts each pane shows in its first screen, in the colours its
    // styles give them.
    const struct {
        // `show` brings up the pane, `file` names the picture, and each text is paired with the
        // colour it has to be drawn in.
        const char* file;
        std::function<void()> show;
        std::vector<std::pair<QString, QuillColor>> texts;
    } table[] = {
        {"settings-general.png",
         [&] { w.tabs().select(1, false); },
         {{"General", Quill::Color::text},
          {"Open at login", Quill::Color::text},
          {"Install updates automatically", Quill::Color::text},
          {"Disarm on low battery", Quill::Color::text},
          {"Turns off at 20% on battery or a weak charger. A closed lid locks your Mac at once.", Quill::Color::textDim}}},
        {"settings-about.png",
         [&] { w.tabs().select(2, false); },
         {{"About", Quill::Color::text},
          {"Quillmoor", Quill::Color::text},
          {"Keep your Mac awake with the lid closed.", Quill::Color::textDim},
          {"Check for updates", Quill::Color::text},
          {"Welcome guide", Quill::Color::text}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        row.show();
        settle();
        const QImage shot = render(*w.window());
        EXPECT_EQ(shot.size(), QSize(852 * 2, 612 * 2));
        const QImage argb = shot.convertToFormat(QImage::Format_ARGB32);
        const auto labels = w.window()->findChildren<QuillLabel*>();
        for (const auto& shown : row.texts) {
            const QString& text = shown.first;
            const QuillColor& color = shown.second;
            // The other panes' labels are children of the same window, so a match on the text
            // alone could pick a hidden one. The label must also be visible within the window and
            // have some width.
            const auto found = std::find_if(labels.begin(), labels.end(), [&](QuillLabel* l) {
                return l->isVisibleTo(w.window()) && l->string() == text && l->width() > 0;
            });
            // Fatal, because the lines below dereference the label that was found.
            ASSERT_NE(found, labels.end()) << "not shown: " << text.toStdString();
            // Whole inside the window, and drawn there in its colour.
            const QRect at((*found)->mapTo(w.window(), QPoint()), (*found)->size());
            EXPECT_TRUE(w.window()->rect().contains(at)) << text.toStdString();
            EXPECT_EQ((*found)->shownColor(), color) << text.toStdString();
            // The label's own report is not enough: the loops count the pixels in its rectangle
            // that really have this colour.
            const QColor want = color.toQColor();
            int inked = 0;
            // The rectangle is in points and the picture has two pixels to a point, so a label
            // starting at y = 100 is read from row 200. The picture's own bounds stop the loops as
            // well, since a label reaching outside the window fails above without ending the test.
            for (int y = at.top() * 2; y < at.bottom() * 2 && y < argb.height(); ++y)
                for (int x = at.left() * 2; x < at.right() * 2 && x < argb.width(); ++x) {
                    // A pixel counts when red, green and blue are each less than 24 away from the
                    // wanted colour. The smoothed edges of letters blend into the background and
                    // may fall outside that, so only a modest number of matches is asked for.
                    const QColor c = argb.pixelColor(x, y);
                    inked += std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                             std::abs(c.blue() - want.blue()) < 24;
                }
            EXPECT_GT(inked, 20) << text.toStdString() << " not drawn in its colour";
        }
        // A failed EXPECT does not stop the test, so the picture is saved for a wrong colour too;
        // only a missing label ends it before this.
        EXPECT_TRUE(shot.save(QString::fromStdString((screenshots() / row.file).string())));
    }
}

}  // namespace
}  // namespace SettingsTest
