// The walkthrough pictures of Sleep Means Sleep and Stay Off When Opened,
// checked on the cell levels they draw at the moments that tell them apart.

#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepScenes.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedScenes.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Scene = std::function<std::vector<std::uint32_t>(std::optional<double>)>;

// Compares single cells of the painted walkthrough frames with the shade expected there. A scene
// takes a time in seconds, or nothing for the still picture, and returns 108 by 72 pixels row by
// row, so cell (34, 26) is at 26 * 108 + 34 = 2842. check() paints a frame for each probe and
// levelAt() turns the cell's pixel back into its ramp level from 0 to 8. A pixel that matches no
// ramp colour gives -1, which no probe expects. The last test ties the catalog's pages to these
// scenes.
int levelAt(const std::vector<std::uint32_t>& frame, int x, int y) {
    const auto& ramp = SolidRamp::pixels();
    const auto pixel = frame.at(size_t(y * 108 + x));
    for (int level = 0; level < 9; ++level)
        if (ramp[size_t(level)] == pixel) return level;
    return -1;
}

// One cell at one moment: x runs from 0 to 107 and y from 0 to 71. An empty time asks for the
// still picture, which is not the same as time 0.
struct Probe {
    const char* what;
    Scene scene;
    std::optional<double> time;
    int x, y, level;
};

void check(const std::vector<Probe>& probes) {
    for (const auto& p : probes) {
        SCOPED_TRACE(std::string(p.what) + " at " + (p.time ? std::to_string(*p.time) : std::string("still")));
        const auto frame = p.scene(p.time);
        // The size is checked before the cell is looked up. A wrong size ends check() at that
        // probe, so the ones after it are not looked at.
        ASSERT_EQ(frame.size(), 108u * 72u);
        EXPECT_EQ(levelAt(frame, p.x, p.y), p.level);
    }
}

TEST(HelperModulePictures, SleepMeansSleepsMoonAndKnockingNetwork) {
    const Scene page = sleepMeansSleepAsleepScene;
    // The network cell (88, 22) is read at four moments to follow the knocking: 2 in the still
    // picture, 5 during the first pulse, 0 between the pulses and 2 again as the second one
    // starts.
    check({
        {"moon body", page, std::nullopt, 34, 26, 5},
        {"lit rim", page, std::nullopt, 32, 26, 6},
        {"the cut", page, std::nullopt, 44, 23, 0},
        {"star", page, std::nullopt, 53, 19, 4},
        {"star's arm", page, std::nullopt, 54, 19, 3},
        {"single star", page, std::nullopt, 50, 29, 4},
        {"table line middle", page, std::nullopt, 40, 56, 2},
        {"table line end", page, std::nullopt, 10, 56, 1},
        {"network, still", page, std::nullopt, 88, 22, 2},
        {"first pulse, frame 3", page, 1.45, 88, 22, 5},
        {"between the pulses", page, 2.5, 88, 22, 0},
        {"second pulse starts", page, 3.6, 88, 22, 2},
    });
}

TEST(HelperModulePictures, SleepMeansSleepsSwitchesTurnOneAfterTheOther) {
    const Scene page = sleepMeansSleepBackScene;
    // A switch is read on one side for off and five cells further right for on: level 5 at x 73,
    // level 7 at x 78. The moments pin the order: at 0.5 s the module is on and the first row off,
    // at 2 s the first row is on and the second still off. The still picture has the module off
    // and the second row on.
    check({
        {"panel corner", page, std::nullopt, 18, 8, 0},
        {"panel corner's neighbour", page, std::nullopt, 19, 8, 0},
        {"panel inside the corner", page, std::nullopt, 19, 9, 2},
        {"title bar", page, std::nullopt, 26, 17, 5},
        {"separator", page, std::nullopt, 22, 39, 3},
        {"ground middle", page, std::nullopt, 54, 63, 2},
        {"ground end", page, std::nullopt, 20, 63, 1},
        {"module switch off, still", page, std::nullopt, 73, 17, 5},
        {"module switch box corner shows the band", page, std::nullopt, 72, 15, 3},
        {"module switch on first", page, 0.5, 78, 17, 7},
        {"first row off first", page, 0.5, 73, 32, 5},
        {"first row on at 2 s", page, 2.0, 78, 32, 7},
        {"second row still off at 2 s", page, 2.0, 73, 45, 5},
        {"second row on, still", page, std::nullopt, 78, 45, 7},
    });
}

TEST(HelperModulePictures, StayOffWhenOpenedStaysDarkUnlessItStartsOnTheCharger) {
    const Scene lid = stayOffLidOpensScene;
    const Scene plugged = stayOffPluggedInScene;
    // Cell (81, 57) shows level 4 as long as the plug lies unconnected, also after the lid has
    // opened. The glow is pinned by cells on both sides of its edge: in the still plugged-in
    // picture x 10 has level 2 and x 9 level 1, while at 5 s level 2 reaches out to x 8, so the
    // glow has grown wider.
    check({
        {"plug lying there", lid, 0.5, 81, 57, 4},
        {"plug body", lid, 0.5, 83, 58, 3},
        {"unplugged port", lid, 0.5, 72, 54, 1},
        {"lid open, screen dark", lid, 2.0, 40, 30, 1},
        {"lid open, still unplugged", lid, 2.0, 81, 57, 4},
        {"quiet glow inside", lid, std::nullopt, 34, 56, 2},
        {"quiet glow outside", lid, std::nullopt, 33, 56, 1},
        {"unplugged before power", plugged, 1.0, 81, 57, 4},
        {"breathing glow wide", plugged, 5.0, 8, 56, 2},
        {"breathing glow end", plugged, 5.0, 6, 56, 1},
        {"still glow", plugged, std::nullopt, 10, 56, 2},
        {"still glow edge", plugged, std::nullopt, 9, 56, 1},
    });
}

TEST(HelperModulePictures, TheCatalogPagesPaintThem) {
    for (const char* id : {"sleepMeansSleep", "stayOffWhenOpened"}) {
        SCOPED_TRACE(id);
        const QuillModule* found = nullptr;
        for (const auto& m : ModuleCatalog::shared().modules)
            if (m.id == id) found = &m;
        // The pointer stays null when the id is not in the catalog, so this has to stop the test
        // before the walkthrough is read.
        ASSERT_TRUE(found);
        ASSERT_EQ(found->walkthrough.size(), 2u);
        // An empty std::function converts to false, so a page without a painter fails here instead
        // of throwing when it is painted.
        for (const auto& page : found->walkthrough) ASSERT_TRUE(page.paint);
    }
    const auto entry = ModuleCatalog::module("sleepMeansSleep");
    ASSERT_TRUE(entry);
    // Whole frames are compared, which shows that the first page really paints the asleep scene
    // and not just some picture of the right size.
    EXPECT_EQ(entry->walkthrough[0].paint(std::nullopt), sleepMeansSleepAsleepScene(std::nullopt));
}

}  // namespace
