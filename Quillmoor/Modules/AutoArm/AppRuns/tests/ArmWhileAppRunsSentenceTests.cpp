#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"

#include "Platform/Sim/Machine.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/MenuPicker.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Choice = ArmWhileAppRunsChoice;

// Two sources of truth sit side by side here: `Workspace::install` lets a path be turned into an
// app, while the sets `installed` and `running` decide whether an entry is marked as not found. An
// app a test adds to only one of them is known only to that side.
class AppSentence : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        // `com.own` is installed like the others so that its path can be resolved; it is the
        // identifier `build` passes as the application's own, which the sentence has to refuse.
        for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
                 {"com.example.render", "Render"}, {"com.example.edit", "Edit"}, {"com.example.mix", "Mix"}, {"com.own", "Quillmoor"}})
            Workspace::install({id, name, "/Applications/" + name + ".app"});
        build();
    }
    void build() {
        sentence = ArmWhileAppRunsSentence::make(
            *defaults, [this](const std::string& id) { return installed.count(id) > 0; },
            [this](const std::string& id) { return running.count(id) > 0; },
            [this](QWidget*, std::function<void(std::optional<std::string>)> done) {
                ++chooserRuns;
                // The scripted answer is used up by each run, so a chooser opened without setting
                // `nextChoice` again behaves as cancelled.
                done(std::exchange(nextChoice, std::nullopt));
            },
            std::ref(picker), std::string("com.own"));
        // `std::ref` above makes the sentence use the fixture's own `picker`, so a `pick` set
        // after `build` still takes effect and `shown` can be read back.
        list = std::dynamic_pointer_cast<InlinePickList>(sentence->values().at(0));
    }
    void add(std::optional<std::string> path) {
        nextChoice = std::move(path);
        // The title handed to the callback lands in `addTitle`; no value there means the token got
        // no new title, as after a cancel.
        list->add()->choose(nullptr, [this](std::optional<std::string> t) { addTitle = t; });
    }
    std::shared_ptr<InlinePicker> entry(size_t i) { return std::dynamic_pointer_cast<InlinePicker>(list->items().at(i)->values().at(0)); }
    // Goes through the entry's menu first and the chooser second, so both answers must be in place
    // before `choose` is called. The result stays "unset" if the callback never runs, which keeps
    // that case apart from a callback given no title.
    std::optional<std::string> chooseAnother(size_t i, std::optional<std::string> path) {
        nextChoice = std::move(path);
        picker.pick = "Choose Another App…";
        std::optional<std::string> title = "unset";
        entry(i)->choose(nullptr, [&](std::optional<std::string> t) { title = t; });
        return title;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& c : Choice::load(*defaults)) out.push_back(c.bundleID);
        return out;
    }
    // Counts over the whole simulated trace, not since the last call, so a test that beeps in
    // several steps must compare running totals.
    static size_t beeps() {
        size_t n = 0;
        for (const auto& e : Sim::readTrace()) n += e.call == "NSBeep";
        return n;
    }

    // Members are built in this order and destroyed in reverse: the temporary home exists before
    // `defaults` is fetched, and the sentence goes before the `picker` it refers to.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::set<std::string> installed{"com.example.render", "com.example.edit", "com.example.mix"};
    std::set<std::string> running;
    std::optional<std::string> nextChoice;
    int chooserRuns = 0;
    MenuPicker picker;
    std::shared_ptr<InlineSentence> sentence;
    std::shared_ptr<InlinePickList> list;
    std::optional<std::string> addTitle = "unset";
};

TEST_F(AppSentence, AppsComeFromTheChooserAndTheTemplateFollowsTheCount) {
    EXPECT_EQ(sentence->templateText(), ArmWhileAppRunsSentence::oneAppTemplate);
    EXPECT_EQ(list->add()->text(), "+ add app");
    EXPECT_EQ(list->accessibilityLabel(), "Apps");
    add(std::nullopt);  // cancelled
    EXPECT_EQ(addTitle, std::nullopt);
    EXPECT_TRUE(ids().empty());
    add("/Applications/Render.app");
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"com.example.render", "Render"}}));
    EXPECT_EQ(sentence->templateText(), ArmWhileAppRunsSentence::oneAppTemplate);
    // The trailing slash must not matter: the path still resolves to `com.example.edit`.
    add("/Applications/Edit.app/");
    add("/Applications/Render.app");  // already listed: no second copy
    EXPECT_EQ(ids(), (std::vector<std::string>{"com.example.render", "com.example.edit"}));
    // The wording for one app also serves the empty list; it changes only with the second app, and
    // the repeated Render above does not count as one.
    EXPECT_EQ(sentence->templateText(), ArmWhileAppRunsSentence::severalAppsTemplate);
    EXPECT_EQ(entry(1)->accessibilityLabel(), "App");
}

TEST_F(AppSentence, ThisApplicationOrABundleWithoutAnIdentifierBeepsAndStoresNothing) {
    // The first path resolves to `com.own` and is refused for that; the second matches nothing
    // installed, so it has no identifier. Each refusal beeps once.
    add("/Applications/Quillmoor.app");
    add("/Applications/Unknown.app");
    EXPECT_EQ(beeps(), 2u);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(addTitle, std::nullopt);
}

TEST_F(AppSentence, ABundleOnDiskIsReadFromItsInfoPlist) {
    const auto bundle = home.root() / "Tools/Grinder.app";
    std::filesystem::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>org.example.grinder</string></dict></plist>\n";
    // The plist has no name entry, so the name comes from the folder, "Grinder.app" without its
    // extension. Given the same identifier as its own, the second call yields nothing.
    EXPECT_EQ(armWhileAppRunsChoiceFromApplication(bundle.string(), std::nullopt), (Choice{"org.example.grinder", "Grinder"}));
    EXPECT_FALSE(armWhileAppRunsChoiceFromApplication(bundle.string(), std::string("org.example.grinder")));
}

TEST_F(AppSentence, EightAppsHideTheAddTokenAndRemovingOneShowsItAgain) {
    std::vector<Choice> eight;
    for (int i = 0; i < 8; ++i) eight.push_back({"com.app" + std::to_string(i), "App"});
    Choice::save(eight, *defaults);
    sentence->reload();
    EXPECT_FALSE(list->showsAdd());
    // No `reload` follows here: removing an entry through the sentence has to refresh the list by
    // itself, from eight entries to seven.
    entry(2)->removal()->run();
    EXPECT_TRUE(list->showsAdd());
    EXPECT_EQ(list->items().size(), 7u);
}

TEST_F(AppSentence, ChoosingAnotherAppReplacesInPlaceAndNeverDuplicates) {
    Choice::save({{"com.example.render", "Render"}, {"com.example.edit", "Edit"}, {"com.x", "X"}}, *defaults);
    sentence->reload();
    // Mix takes Edit's position, index 1, and `com.x` keeps index 2; the order matters because it
    // is the order in which the apps are stored.
    EXPECT_EQ(chooseAnother(1, "/Applications/Mix.app"), std::nullopt);
    EXPECT_EQ(picker.shown, (std::vector<std::string>{"Choose Another App…", "---", "Remove"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"com.example.render", "com.example.mix", "com.x"}));
    // Render is already at index 0, so choosing it for index 1 drops Mix and leaves the first
    // Render where it was. Three entries become two, and `com.x` moves up to index 1 for the steps
    // below.
    chooseAnother(1, "/Applications/Render.app");
    EXPECT_EQ(ids(), (std::vector<std::string>{"com.example.render", "com.x"}));
    // Cancelled: the entry keeps its title.
    EXPECT_EQ(chooseAnother(1, std::nullopt), "X (not found)");
    picker.pick = "Remove";
    entry(1)->choose(nullptr, nullptr);
    EXPECT_EQ(ids(), std::vector<std::string>{"com.example.render"});
}

TEST_F(AppSentence, AnAppNeitherInstalledNorRunningIsMarkedNotFound) {
    Choice::save({{"com.gone", "Gone"}, {"com.blank", "   "}}, *defaults);
    sentence->reload();
    EXPECT_EQ(entry(0)->text(), "Gone (not found)");
    // A name of blanks only is replaced by the identifier, so the entry never shows an empty
    // title.
    EXPECT_EQ(entry(1)->text(), "com.blank (not found)");
    // Either lookup is enough: one app is running though not installed, the other installed though
    // not running, and both lose the mark.
    running.insert("com.gone");
    installed.insert("com.blank");
    sentence->reload();
    EXPECT_EQ(entry(0)->text(), "Gone");
    EXPECT_EQ(entry(1)->text(), "com.blank");
}

// Calls the real lookup functions that the fixture otherwise replaces with its sets; `running` and
// `installed` play no part in the answers.
TEST_F(AppSentence, TheLiveLookupsAskTheWorkspace) {
    EXPECT_TRUE(isApplicationInstalled("com.example.render"));
    EXPECT_FALSE(isApplicationInstalled("com.nothing"));
    EXPECT_FALSE(isApplicationRunning("com.example.render"));
    Workspace::openApplication("Render");
    EXPECT_TRUE(isApplicationRunning("com.example.render"));
}

}  // namespace

#include "Quillmoor/Arming/Shared/OpenPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Sends one event to the centre of the widget without going through the window system. The
// assertion for a null widget leaves only this helper, so the calling test carries on after the
// failure.
void mouse(QWidget* w, QEvent::Type type, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_TRUE(w);
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // Qt's `buttons` argument is the state after the event, so a release reports no button held
    // down.
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(w, &event);
}
void click(QWidget* w, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(w, QEvent::MouseButtonPress, modifiers);
    mouse(w, QEvent::MouseButtonRelease, modifiers);
}
// Follows the sequence Qt delivers, in which the double-click event takes the place of the second
// press; the final release is left out.
void doubleClick(QWidget* w) {
    click(w);
    mouse(w, QEvent::MouseButtonDblClick);
}
// Sends only the press, straight to the widget, so neither keyboard focus nor an active window is
// needed.
void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Adds one app in a subfolder of /Applications and one outside it, so that browsing and the limits
// of the listing can both be seen.
class ApplicationChooser : public AppSentence {
protected:
    void SetUp() override {
        AppSentence::SetUp();
        Workspace::install({"com.apple.Terminal", "Terminal", "/Applications/Utilities/Terminal.app"});
        Workspace::install({"com.example.elsewhere", "Elsewhere", "/Users/me/Elsewhere.app"});
    }
    // Opens the chooser as "+ add app" does; the panel on screen.
    OpenPanel* present(QWidget* anchor) {
        presentApplicationChooser(anchor, [this](std::optional<std::string> url) {
            ++answers;
            answer = url;
        });
        // Finds the panel among the application's windows, which include sheets that have a
        // parent. Panels already closed are hidden and skipped, so a second `present` in the same
        // test returns the new one.
        OpenPanel* panel = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<OpenPanel*>(w); d && d->isVisible()) panel = d;
        return panel;
    }
    static std::vector<std::string> names(const OpenPanel& panel) {
        std::vector<std::string> out;
        for (const auto& item : panel.items()) out.push_back(item.name);
        return out;
    }
    static QWidget* row(OpenPanel& panel, const std::string& name) {
        // Finds a row by its object name in the folder now shown; a name that is not listed gives
        // null.
        return panel.findChild<QWidget*>(QString::fromStdString("OpenPanelItem:" + name));
    }
    static QPushButton* prompt(OpenPanel& panel) { return panel.findChild<QPushButton*>("OpenPanelPrompt"); }

    int answers = 0;
    std::optional<std::string> answer = "unset";
};

TEST_F(ApplicationChooser, ShowsTheSimulatedMacsApplicationsAsTheMacsPanelIsConfigured) {
    OpenPanel* panel = present(nullptr);
    ASSERT_TRUE(panel);
    const auto& c = panel->configuration();
    EXPECT_TRUE(c.canChooseFiles);
    EXPECT_FALSE(c.canChooseDirectories);
    EXPECT_FALSE(c.allowsMultipleSelection);
    EXPECT_FALSE(c.treatsFilePackagesAsDirectories);
    EXPECT_TRUE(c.applicationsOnly);
    EXPECT_EQ(panel->directory(), "/Applications");
    EXPECT_EQ(prompt(*panel)->text().toStdString(), "Choose");
    // Installed there, sorted as the Finder sorts; what lies elsewhere is not.
    EXPECT_EQ(names(*panel), (std::vector<std::string>{"Edit.app", "Mix.app", "Quillmoor.app", "Render.app", "Utilities"}));
    // Nothing is selected when the panel opens, so there is nothing to confirm.
    EXPECT_FALSE(prompt(*panel)->isEnabled());

    // A folder is opened, not chosen; an application is not browsed into.
    doubleClick(row(*panel, "Utilities"));
    EXPECT_EQ(panel->directory(), "/Applications/Utilities");
    EXPECT_EQ(names(*panel), std::vector<std::string>{"Terminal.app"});
    panel->findChild<QAbstractButton*>("OpenPanelBack")->click();
    EXPECT_EQ(panel->directory(), "/Applications");
    click(row(*panel, "Utilities"));
    EXPECT_TRUE(panel->selectedPaths().empty());

    // One selection: a second click moves it, a modifier adds nothing.
    click(row(*panel, "Mix.app"));
    click(row(*panel, "Render.app"), Qt::ControlModifier);
    EXPECT_EQ(panel->selectedPaths(), std::vector<std::string>{"/Applications/Render.app"});
    doubleClick(row(*panel, "Render.app"));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, "/Applications/Render.app");
    EXPECT_EQ(armWhileAppRunsChoiceFromApplication(*answer, "com.own"), (Choice{"com.example.render", "Render"}));
    // Gives a late second callback the chance to arrive before the count is checked again.
    QApplication::processEvents();
    EXPECT_EQ(answers, 1);
}

TEST_F(ApplicationChooser, KeysMoveTheSelectionAndConfirmOrCancelOnce) {
    OpenPanel* panel = present(nullptr);
    ASSERT_TRUE(panel);
    // The first press selects Edit.app, the top row, and the second moves on to Mix.app.
    key(panel, Qt::Key_Down);
    key(panel, Qt::Key_Down);
    EXPECT_EQ(panel->selectedPaths(), std::vector<std::string>{"/Applications/Mix.app"});
    key(panel, Qt::Key_Return);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, "/Applications/Mix.app");

    panel = present(nullptr);
    ASSERT_TRUE(panel);
    key(panel, Qt::Key_Return);  // nothing chosen: nothing happens
    EXPECT_EQ(answers, 1);
    key(panel, Qt::Key_Escape);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(answer, std::nullopt);
}

TEST_F(ApplicationChooser, RunsAsASheetOnTheAnchorsWindowElseFreeStandingAndAnswersOnce) {
    QWidget window;
    window.resize(640, 480);
    auto* anchor = new QWidget(&window);
    window.show();
    OpenPanel* sheet = present(anchor);
    ASSERT_TRUE(sheet);
    // The sheet belongs to the window around the anchor, not to the anchor itself, and blocks just
    // that window; without an anchor the panel has no parent and blocks the whole application.
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, std::nullopt);

    OpenPanel* panel = present(nullptr);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
    panel->reject();
    // Rejecting an already closed panel must not answer again: one answer from the sheet and one
    // from this panel make two.
    panel->reject();
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(answer, std::nullopt);
}

TEST(OpenPanel, PackagesAndFoldersFollowTheConfiguration) {
    TempHome home;
    ensureQtApplication();
    Workspace::install({"com.example.render", "Render", "/Applications/Render.app"});
    Workspace::install({"com.apple.Terminal", "Terminal", "/Applications/Utilities/Terminal.app"});
    const Workspace::FolderItem app{"Render.app", "/Applications/Render.app", Workspace::FolderItem::Kind::application};
    const Workspace::FolderItem folder{"Utilities", "/Applications/Utilities", Workspace::FolderItem::Kind::folder};
    struct Case {
        const char* label;
        bool files, directories, packages;
        bool appChoosable, appOpens, folderChoosable;
    };
    // An application counts as a file while packages stay closed and as a folder once they are
    // browsed. So "files only" lets it be chosen, whereas "packages browsed, files only" opens it
    // but does not let it be chosen.
    const Case cases[] = {
        {"files only", true, false, false, true, false, false},
        {"folders only", false, true, false, false, false, true},
        {"packages browsed, folders chosen", false, true, true, true, true, true},
        {"packages browsed, files only", true, false, true, false, true, false},
    };
    for (const auto& c : cases) {
        OpenPanelConfiguration configuration;
        configuration.canChooseFiles = c.files;
        configuration.canChooseDirectories = c.directories;
        configuration.treatsFilePackagesAsDirectories = c.packages;
        configuration.directory = "/Applications";
        OpenPanel panel(configuration);
        EXPECT_EQ(panel.isChoosable(app), c.appChoosable) << c.label;
        EXPECT_EQ(panel.opensAsFolder(app), c.appOpens) << c.label;
        EXPECT_EQ(panel.isChoosable(folder), c.folderChoosable) << c.label;
        EXPECT_TRUE(panel.opensAsFolder(folder)) << c.label;
    }
    EXPECT_EQ(Workspace::folderItems("/"), (std::vector<Workspace::FolderItem>{
                                               {"Applications", "/Applications", Workspace::FolderItem::Kind::folder}}));
    // An application is a leaf in the listing even though it is a folder on a real disk; a
    // trailing slash on a folder's path is accepted.
    EXPECT_TRUE(Workspace::folderItems("/Applications/Render.app").empty());
    EXPECT_EQ(Workspace::folderItems("/Applications/Utilities/").size(), 1u);
}

}  // namespace
