/*
 * Pins the "make your own" card to exact values: its entry and icons, the displayed kit path, the
 * prompts, the walkthrough's start page and the animated scenes. A scene function takes a time in
 * seconds, or nothing for the still picture, and returns a frame of tone levels read by column and
 * row, where -1 is an empty cell. Dimming lowers those levels, and the frame is then turned into
 * pixels. Many expected numbers are an icon's position plus a cell inside it, so moving a part or
 * editing an icon changes them.
 */
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MakeYourOwn, EntryAndItsPlusForm) {
    const auto& maker = makerEntry();
    EXPECT_EQ(maker.id, "makeYourOwn");
    EXPECT_EQ(maker.group, ModuleGroup::ID::custom);
    EXPECT_EQ(maker.role, QuillModule::Role::maker);
    EXPECT_EQ(maker.enabledKey, "makeYourOwn.never");
    EXPECT_TRUE(maker.values.empty());
    // None of the optional hooks is set: the card has no sentence to fill, no turn-on step, no
    // access to ask for and no availability test.
    EXPECT_FALSE(maker.sentence || maker.didTurnOn || maker.access || maker.isAvailable);
    ASSERT_EQ(maker.walkthrough.size(), 4u);
    EXPECT_EQ(maker.walkthrough[3].title, "Paste the prompt into your agent");
    EXPECT_FALSE(maker.isPlus);
    EXPECT_TRUE(maker.canTurnOn);
    EXPECT_TRUE(makerPlusEntry().isPlus);
    // Both forms share one identifier, so code that looks an entry up by id alone cannot tell them
    // apart.
    EXPECT_EQ(makerPlusEntry().id, "makeYourOwn");
    EXPECT_EQ(makerIcon().height(), 32);
    EXPECT_EQ(makerIcon().width(), 32);
    // Column 15 of this row is 'w' and column 15 of the example's row 20 is 'i'.
    // ScenesDrawTheirParts reads those same cells as levels 8 and 7.
    EXPECT_EQ(makerIcon().rows()[14], "....lsunnniiiiiwwiiiiinnnnbd....");
    EXPECT_EQ(makerExampleIcon().rows()[20], ".....lsbbbbbbbiiiiiibbbbbbd.....");
    EXPECT_EQ(darkSpriteTones().at("n"), Quill::Color::night);
    EXPECT_EQ(darkSpriteTones().at("u"), Quill::Color::dusk);
}

TEST(MakeYourOwn, KitPathForDisplay) {
    // The home is shortened only as a whole leading folder: a neighbour whose name merely begins
    // the same keeps its full path. The home itself stays unshortened, and an empty home shortens
    // nothing.
    struct Case { std::string kit, home, expected; };
    const std::vector<Case> cases = {
        {"/home/anna/.local/share/Quillmoor/Modules", "/home/anna", "~/.local/share/Quillmoor/Modules"},
        {"/home/annabel/Modules", "/home/anna", "/home/annabel/Modules"},
        {"/opt/kit", "/home/anna", "/opt/kit"},
        {"/home/anna", "/home/anna", "/home/anna"},
        {"/home/anna/kit", "", "/home/anna/kit"},
    };
    for (const auto& tc : cases) EXPECT_EQ(makerKitPathText(tc.kit, tc.home), tc.expected) << tc.kit;
    TempHome home;
    // Without a second argument the current home is used, which under TempHome is the "home"
    // folder below its root.
    EXPECT_EQ(makerKitPathText(home.root() / "home" / "kit"), "~/kit");
}

TEST(MakeYourOwn, PromptsUseTheDisplayNameAndFolder) {
    EXPECT_EQ(makerNewModulePrompt("~/kit"),
              "Build me a Quillmoor module. First read AGENTS.md in \"~/kit\", then ask me what I want it to do.");
    // The display name is for the reader, while the slug gives the folder and the name the check
    // is run on.
    EXPECT_EQ(makerChangeModulePrompt("Render Watch", "render-watch", "~/kit"),
              "Change my Quillmoor module \"Render Watch\" (modules/render-watch). First read AGENTS.md in \"~/kit\", "
              "then ask me what to change.");
    EXPECT_EQ(makerFixModulePrompt("Render Watch", "render-watch", "~/kit"),
              "Fix my Quillmoor module \"Render Watch\" (modules/render-watch). Read AGENTS.md in \"~/kit\", run its "
              "check on render-watch, and fix every error.");
}

TEST(MakeYourOwn, WalkthroughStartsOnTheLastPageOnceSeen) {
    TempHome home;
    auto defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.test");
    EXPECT_EQ(makerWalkthroughStartPage(*defaults), 0);
    // A stored false counts the same as no value. Once seen, the start is page 3, the last index
    // of the four pages checked above.
    defaults->set("moduleWalkthroughSeen.makeYourOwn", false);
    EXPECT_EQ(makerWalkthroughStartPage(*defaults), 0);
    defaults->set("moduleWalkthroughSeen.makeYourOwn", true);
    EXPECT_EQ(makerWalkthroughStartPage(*defaults), 3);
}

TEST(MakeYourOwn, ScenesFadeInAndOutOfEveryLoop) {
    struct Scene { const char* name; MakerSceneFrame (*frame)(std::optional<double>); double period; };
    const std::vector<Scene> scenes = {
        {"build", makerBuildFrame, 4.5}, {"like others", makerLikeOthersFrame, 5},
        {"appears", makerAppearsFrame, 4.5}, {"paste", makerPasteFrame, 6}};
    for (const auto& s : scenes) {
        // Eight levels is the full fade, since the brightest tone is 8. The scene is clear by 0.35
        // s and half faded 0.2 s before its period ends.
        EXPECT_EQ(s.frame(0.0).dimming, 8) << s.name;
        EXPECT_EQ(s.frame(0.35).dimming, 0) << s.name;
        // Time wraps at the period: for the build scene 2 * 4.5 + 0.35 = 9.35 s must look as
        // bright as 0.35 s.
        EXPECT_EQ(s.frame(s.period * 2 + 0.35).dimming, 0) << s.name;
        EXPECT_EQ(s.frame(s.period - 0.2).dimming, 4) << s.name;
        EXPECT_EQ(s.frame(std::nullopt).dimming, 0) << s.name;
    }
}

TEST(MakeYourOwn, ScenesDrawTheirParts) {
    auto still = makerBuildFrame(std::nullopt);
    // The icon's top left cell is at column 38, row 16, so this is its column 15, row 14.
    EXPECT_EQ(still.at(38 + 15, 16 + 14), 8);  // the bright plus, 'w'
    EXPECT_EQ(still.at(38 + 5, 16 + 3), 6);    // 'l'
    EXPECT_EQ(still.at(0, 0), -1);
    EXPECT_EQ(still.at(50, 46), 2);            // the middle of the floor line
    EXPECT_EQ(still.at(41, 46), 1);

    auto printing = makerBuildFrame(0.9);      // one row printed: the maker icon below, dimmed by 3
    // 'w' is level 8, and 8 - 3 = 5.
    EXPECT_EQ(printing.at(38 + 15, 16 + 14), 5);
    auto appearing = makerAppearsFrame(1.3);   // dimmed by 1 in its first step
    EXPECT_EQ(appearing.at(38 + 15, 16 + 14), 7);
    auto example = makerAppearsFrame(1.58);
    EXPECT_EQ(example.at(38 + 15, 16 + 20), 7); // the example's 'i'

    auto moving = makerLikeOthersFrame(0.6);   // half-way in: left 89, dimmed by 2
    auto placed = makerLikeOthersFrame(std::nullopt);
    EXPECT_EQ(placed.at(74 + 15, 20 + 20), 7);
    // The card rests at column 74 and is still 15 columns to the right of that. Its 'i' shows as 7
    // - 2 = 5.
    EXPECT_EQ(moving.at(89 + 15, 20 + 20), 5);

    auto paste = makerPasteFrame(std::nullopt);
    EXPECT_EQ(paste.at(14, 8), -1);            // a cut corner
    EXPECT_EQ(paste.at(30, 30), 2);            // the window
    EXPECT_EQ(paste.at(18, 10), 5);
    EXPECT_EQ(paste.at(60, 21), 7);            // the pasted prompt's text
    EXPECT_EQ(paste.at(20 + 29, 54), 3);       // the input field covers the last answer line
    EXPECT_EQ(paste.at(20 + 55, 39), 5);       // the longest answer line, complete
    auto early = makerPasteFrame(1.85);        // the first answer line half grown
    // The growing edge lies between offsets 23 and 24: the last drawn cell has the line's tone 5,
    // the next still the window's 2.
    EXPECT_EQ(early.at(20 + 23, 34), 5);
    EXPECT_EQ(early.at(20 + 24, 34), 2);

    auto pixels = makerPasteScene(std::nullopt);
    ASSERT_EQ(pixels.size(), 108u * 72u);
    EXPECT_EQ(pixels[0], 0u);
    // Pixels are stored row by row, 108 to a row, so this is column 30, row 30: the window cell
    // read as level 2 above. The empty corner becomes pixel 0.
    EXPECT_EQ(pixels[30 * 108 + 30], Quill::Color::hex(0x142152).quillPixels());
    auto faded = solidScenePixels(makerPasteFrame(0.0));
    EXPECT_EQ(faded[21 * 108 + 60], 0u);        // eight levels down: nothing left
}

}  // namespace
