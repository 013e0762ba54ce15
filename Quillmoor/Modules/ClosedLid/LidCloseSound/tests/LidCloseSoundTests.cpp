// Lid-Close Sound: the player, the level, the settings sentence with its
// menu, the catalog entry and the walkthrough picture.

#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundArt.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundModule.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundSentence.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/tests/SoundBundle.h"

#include "Platform/Audio/Sound.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace {

// Gives each test its own home and sound bundle, a test loop for time and the shared player. The
// player outlives the test, which is why TearDown has to silence it: level 0 stops the current
// sound and starts none.
class LidCloseSoundTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApplication(); }
    // The shared player lets go of this test's sound.
    void TearDown() override { player->play(LidCloseSound::shell, 0); }

    // The sound played last, as the simulated Mac recorded it.
    static std::optional<SoundSim::Playback> lastPlayed() {
        const auto played = SoundSim::history();
        // An empty history gives nullopt, so tests assert that there is a value before they
        // dereference it.
        if (played.empty()) return std::nullopt;
        return played.back();
    }

    // The order of the members matters: the bundle is built inside home, so home comes first, and
    // on the way out the bundle restores its variable before home goes.
    TempHome home;
    SoundBundle bundle{home.root(), true};
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::shared_ptr<LidCloseSoundPlayer> player = LidCloseSoundPlayer::shared();
};

TEST_F(LidCloseSoundTest, WithNothingStoredShellPlaysAtSeventyPercent) {
    previewLidCloseSound(*defaults);
    ASSERT_TRUE(lastPlayed());
    EXPECT_EQ(lastPlayed()->name, "close-sound-shell");
    EXPECT_FLOAT_EQ(lastPlayed()->volume, 0.7f);
    // These 0.7 are the seconds Shell still plays, not the volume checked above.
    EXPECT_NEAR(player->remainingTime(), 0.7, 1e-9);
    loop.advance(0.5);
    EXPECT_NEAR(player->remainingTime(), 0.2, 1e-6);
    // One second has now passed, more than the sound's 0.7, and the remaining time stops at 0
    // instead of going negative.
    loop.advance(0.5);
    EXPECT_EQ(player->remainingTime(), 0);
    EXPECT_FALSE(lastPlayed()->stopped) << "played to its end";
}

TEST_F(LidCloseSoundTest, ASecondPlayStopsTheFirstAndStartsFromTheBeginning) {
    player->play(LidCloseSound::tide, 0.5);
    // Tide is cut off after 0.4 seconds. The 0.8 expected below is the full length of Chime, so
    // nothing of the earlier sound carries over.
    loop.advance(0.4);
    player->play(LidCloseSound::chime, 0.5);
    EXPECT_NEAR(player->remainingTime(), 0.8, 1e-9);
    const auto played = SoundSim::history();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].stopped);
    EXPECT_EQ(played[1].name, "close-sound-chime");

    player->play(LidCloseSound::pearl, 0);  // silent: only the old sound stops
    // The count stays at 2 because a silent play leaves no entry of its own.
    EXPECT_EQ(SoundSim::history().size(), 2u);
    EXPECT_TRUE(SoundSim::history()[1].stopped);
    EXPECT_EQ(player->remainingTime(), 0);
}

TEST_F(LidCloseSoundTest, ASoundMissingFromTheBundleIsLoggedAndStopsTheOneBefore) {
    player->play(LidCloseSound::tide, 0.5);
    // Takes over as the running bundle until the end of the test, so the next sound isn't found,
    // while Tide was loaded from the full bundle before it.
    SoundBundle empty{home.root() / "empty", false};
    player->play(LidCloseSound::sonar, 0.5);
    // Still one entry: the missing sound never reached the Mac, yet asking for it stopped Tide.
    ASSERT_EQ(SoundSim::history().size(), 1u);
    EXPECT_TRUE(SoundSim::history()[0].stopped);
    EXPECT_EQ(player->remainingTime(), 0);
    EXPECT_NE(DiagnosticLog::recentTail(1 << 16).find("lid-close sound unavailable (sonar)"), std::string::npos);
}

TEST_F(LidCloseSoundTest, ASoundTheMacRefusesToPlayIsLogged) {
    // The sound file is there this time and playing it is what fails, so the log text differs from
    // the one for a missing sound.
    ASSERT_EQ(Sim::Control::injectFailure("sound.play", std::nullopt, 1), Sim::Control::Result::done);
    player->play(LidCloseSound::tide, 0.5);
    EXPECT_EQ(player->remainingTime(), 0);
    EXPECT_NE(DiagnosticLog::recentTail(1 << 16).find("lid-close sound did not play (tide)"), std::string::npos);
}

TEST_F(LidCloseSoundTest, TheLevelIsLimitedWhenReadAndStoredAsItIs) {
    // A missing value gives the default 70. Stored numbers are held between 10 and 100, so 5 reads
    // as 10 and 250 as 100, and text ends at the lower limit, not at the default.
    const struct {
        std::optional<Preferences::Value> stored;
        int level;
    } cases[] = {
        {std::nullopt, 70}, {Preferences::Value(40), 40}, {Preferences::Value(5), 10},
        {Preferences::Value(250), 100}, {Preferences::Value("loud"), 10},
    };
    for (const auto& c : cases) {
        // Written by the key's plain name, which lets a case store text where a number is
        // expected.
        if (c.stored) defaults->set(LidCloseSounds::levelKey.name, *c.stored);
        else defaults->removeObject(LidCloseSounds::levelKey.name);
        EXPECT_EQ(lidCloseSoundLevel(*defaults), c.level);
    }
    defaults->set(LidCloseSounds::levelKey.name, 5);
    // Building the sentence shows the limited 10 but must not write it back: the stored 5 is still
    // there afterwards.
    EXPECT_EQ(lidCloseSoundSentence(*defaults, nullptr, nullptr)->slotList()[1].asNumber()->value(), 10);
    EXPECT_EQ(defaults->integerForKey(LidCloseSounds::levelKey.name), 5);
}

TEST_F(LidCloseSoundTest, SoundsHaveNamesResourcesAndRawValues) {
    std::vector<std::string> names;
    for (auto sound : LidCloseSounds::all) {
        names.push_back(LidCloseSounds::displayName(sound));
        EXPECT_EQ(LidCloseSounds::fromRaw(LidCloseSounds::rawValue(sound)), sound);
        // Loads from the source tree instead of the test's bundle, so a sound without its shipped
        // file fails here.
        EXPECT_TRUE(Sound::load(std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "Quillmoor/Resources" /
                                (LidCloseSounds::resourceName(sound) + ".m4a")))
            << LidCloseSounds::rawValue(sound);
    }
    // The order counts too: the menu is filled in this order, and other tests pick its items by
    // index.
    EXPECT_EQ(names, (std::vector<std::string>{"Shell", "Pearl", "Tide", "Sonar", "Bubble", "Arcade", "Lullaby", "Chime"}));
    EXPECT_EQ(LidCloseSounds::resourceName(LidCloseSound::tide), "close-sound-tide");
    // Raw values are lowercase and matched exactly, so a display name isn't accepted.
    EXPECT_EQ(LidCloseSounds::fromRaw("Shell"), std::nullopt);
}

TEST_F(LidCloseSoundTest, TheMenuListsTheSoundsAndAChoiceIsStoredAndPlayed) {
    defaults->set(LidCloseSounds::nameKey.name, "bubble");
    int previews = 0;
    auto sentence = lidCloseSoundSentence(*defaults, [&] { ++previews; }, nullptr);
    auto picker = sentence->slotList()[0].asPicker();
    EXPECT_EQ(picker->text(), "Bubble");
    EXPECT_EQ(picker->accessibilityLabel(), "Sound");

    // This menu has a preview that really plays, so firing its items doesn't touch the previews
    // counter.
    auto menu = lidCloseSoundMenu(*defaults, [&] { previewLidCloseSound(*defaults); });
    const auto items = menu->menu->actions();
    ASSERT_EQ(items.size(), 8);
    std::vector<std::string> checked;
    for (QAction* a : items)
        if (a->isChecked()) checked.push_back(a->text().toStdString());
    EXPECT_EQ(checked, std::vector<std::string>{"Bubble"});
    menu->fire(items[0]);  // Shell
    // Shell is the default and is stored by removing the key, so the earlier "bubble" has to be
    // gone.
    EXPECT_FALSE(defaults->objectForKey(LidCloseSounds::nameKey.name));
    ASSERT_TRUE(lastPlayed());
    EXPECT_EQ(lastPlayed()->name, "close-sound-shell");
    menu->fire(items[7]);
    EXPECT_EQ(defaults->stringForKey(LidCloseSounds::nameKey.name), "chime");

    // The picker's own menu reports the sound stored after it closed.
    std::optional<std::string> reported;
    // This presenter chooses the third item at once, as if the menu had opened and closed before
    // it returned. It ignores the anchor, so choose can be given a null one.
    auto withMenu = lidCloseSoundSentence(*defaults, [&] { ++previews; }, [](InlinePickerMenu& m, QWidget*) { m.fire(m.menu->actions()[2]); });
    withMenu->slotList()[0].asPicker()->choose(nullptr, [&](std::optional<std::string> title) { reported = title; });
    EXPECT_EQ(reported, "Tide");
    // Just the choice made through withMenu counts; the first sentence was never asked to choose.
    EXPECT_EQ(previews, 1);
}

TEST_F(LidCloseSoundTest, TheLevelReadsAndTypesAsAPercent) {
    auto sentence = lidCloseSoundSentence(*defaults, nullptr, nullptr);
    auto level = sentence->slotList()[1].asNumber();
    EXPECT_EQ(level->text(), "70%");
    EXPECT_EQ(level->accessibilityLabel(), "Sound level");
    // The space before the percent sign is accepted, and the text "loud" gives no value instead of
    // 0.
    EXPECT_EQ(parseSoundLevel("80 %"), 80);
    EXPECT_EQ(parseSoundLevel("loud"), std::nullopt);
    // The change runs through onChange, which is what puts 80 in the preferences.
    level->set(80, true);
    EXPECT_EQ(defaults->integerForKey(LidCloseSounds::levelKey.name), 80);
    // The expected text is 70 characters long. It ends before the level, so this checks that the
    // picker's title fills the first placeholder.
    EXPECT_EQ(sentence->plainText().substr(0, 70), "When you close the lid while Quillmoor is armed, the Shell sound plays");
}

TEST_F(LidCloseSoundTest, TheCatalogEntryPlaysTheSoundWhenTurnedOn) {
    const auto entry = ModuleCatalog::module("lidCloseSound");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->walkthroughOnEnable);
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(entry->sentence(*defaults)->slotList().size(), 2u);
    ASSERT_EQ(entry->walkthrough.size(), 1u);
    // Compares the painted frames at the same moment, which shows that the entry uses this
    // module's picture.
    EXPECT_EQ(entry->walkthrough[0].paint(0.5), paintLidCloseSoundScene(0.5));
    ASSERT_TRUE(entry->didTurnOn);
    // Stored before the hook runs: didTurnOn reads the standard preferences when called, so it has
    // to play Arcade and not the default.
    defaults->set(LidCloseSounds::nameKey.name, "arcade");
    entry->didTurnOn();
    ASSERT_TRUE(lastPlayed());
    EXPECT_EQ(lastPlayed()->name, "close-sound-arcade");
}

// The descriptor's launch migration: a name that names no sound goes, a
// silent retired volume turns the sound off, and a second launch changes
// nothing more.
TEST(LidCloseSoundMigration, RetiredSettingsAreCarriedOverOnce) {
    const auto migrate = lidCloseSoundModule().migrateStoredKeys;
    ASSERT_TRUE(migrate);
    // Before and after are whole dictionaries, so a retired key left behind fails the case as
    // surely as a wrong value. The old volume key goes in both volume cases, and an audible 0.4
    // isn't carried over as a level.
    struct Case {
        const char* name;
        Preferences::Dictionary before;
        Preferences::Dictionary after;  // every key the domain holds afterwards
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, {}},
        {"a known sound stays", {{"lidCloseSoundName", "tide"}}, {{"lidCloseSoundName", "tide"}}},
        {"an unknown sound goes", {{"lidCloseSoundName", "gong"}}, {}},
        {"a silent old volume turns the sound off",
         {{"lidCloseSoundVolume", 0.0}, {"lidCloseSoundEnabled", true}},
         {{"lidCloseSoundEnabled", false}}},
        {"an audible old volume changes nothing else",
         {{"lidCloseSoundVolume", 0.4}, {"lidCloseSoundEnabled", true}},
         {{"lidCloseSoundEnabled", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the keys of one out of the next.
        TempHome home;
        auto defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.migrations");
        for (const auto& [key, value] : c.before) defaults->set(key, value);
        migrate(*defaults);
        EXPECT_EQ(defaults->dictionaryRepresentation(), c.after);
        // Run again on its own result, the migration must find nothing left to do; otherwise a
        // sound turned back on later could be switched off at the next launch.
        migrate(*defaults);
        EXPECT_EQ(defaults->dictionaryRepresentation(), c.after) << "a second launch changes nothing";
    }
}

TEST(LidCloseSoundArt, TheWavesLeaveOnceASecond) {
    // (70, 20) lies on the outer arc, (65, 20) on the inner one.
    const struct {
        std::optional<double> time;
        bool outer;
    } cases[] = {{0.5, true}, {0.2, false}, {std::nullopt, true}, {1.1, false}, {1.9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time ? std::to_string(*c.time) : "still");
        const auto canvas = lidCloseSoundCanvas(c.time);
        EXPECT_EQ(canvas.at(65, 20), 5);
        EXPECT_EQ(canvas.at(70, 20), c.outer ? 3 : -1);
    }
    const auto still = lidCloseSoundCanvas(std::nullopt);
    // The note is drawn from (42, 8), so this is column 3 of its first row, an s, which is level
    // 5.
    EXPECT_EQ(still.at(45, 8), 5) << "the note's head";
    EXPECT_EQ(still.at(42, 18), 6);
    // The glow bar breathes: wide at the still picture's pulse.
    EXPECT_EQ(still.at(54, 58), 2);
    // Column 20 is 33.5 from the middle, outside the still half width of 30, so it keeps the dim
    // level.
    EXPECT_EQ(still.at(20, 58), 1);
}

TEST_F(LidCloseSoundTest, Renders) {
    Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts");
    const auto dir = ScreenshotSupport::outputDirectory();
    const auto frame = paintLidCloseSoundScene(std::nullopt);
    EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, "lid-close-sound.png"));

    defaults->set(LidCloseSounds::nameKey.name, "lullaby");
    QWidget window;
    window.resize(600, 200);
    auto* view = moduleSentenceView(lidCloseSoundSentence(*defaults, nullptr, nullptr), nullptr, &window);
    // 552 is the window's 600 less a margin of 24 on both sides; the height follows from how the
    // sentence wraps at that width.
    view->setGeometry(24, 24, 552, view->heightForWidth(552));
    window.show();
    ScreenshotSupport::pump();
    view->layoutSubtreeIfNeeded();
    // Twice the window's size with a pixel ratio of 2, so the window is drawn at double
    // resolution.
    QImage image(QSize(600, 200) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Quill::Color::s1.toQColor());
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        // DrawChildren alone leaves out the window's own background, so the fill above stays
        // visible behind the sentence.
        window.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "sentence-lid-close-sound.png").string())));
    // One token for the sound and one for the level.
    EXPECT_EQ(view->allTokens().size(), 2u);
    EXPECT_GT(ScreenshotSupport::countNear(image, Quill::Color::s2.toQColor()), 200) << "the token plates";
}

}  // namespace
