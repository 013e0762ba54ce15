// The whole catalog, entry by entry, as the gallery shows it: a 32 × 32 icon
// that draws something and, where the module's own description gives rows
// of it, those rows cell for cell; one picture for the card and the lit
// gallery art; a summary whose placeholders are all filled; walkthrough
// pages that draw, loop with their module's length and change at its key
// moments.

#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace {

struct Entry {
    QuillModule module;
    std::optional<PixelGlyph> galleryArt;
};

std::vector<Entry> everyEntry() {
    std::vector<Entry> entries;
    for (const auto& descriptor : builtInModuleDescriptors()) entries.push_back({descriptor.entry, descriptor.galleryArt});
    entries.push_back({makerEntry(), std::nullopt});
    entries.push_back({makerPlusEntry(), std::nullopt});
    return entries;
}

int drawnCells(const PixelGlyph& icon) {
    int n = 0;
    for (const auto& row : icon.rows()) n += static_cast<int>(std::count_if(row.begin(), row.end(), [](char c) { return c != '.'; }));
    return n;
}

const std::string emptyRow(32, '.');

// Rows the modules' own descriptions give for their icons.
const std::map<std::string, std::map<int, std::string>>& describedRows() {
    static const std::map<std::string, std::map<int, std::string>> rows = {
        {"batteryBudget",
         {{2, ".............lllllld............"},
          {4, ".....iwi..wiiiiiiiiiid.........."},
          {10, "..........ilwiiiiiiibd..ll......"},
          {14, "..........ilssssssssbd.........."},
          {29, "........uuunuuuuuuuuuunuu......."}}},
        {"ejectOnSleep",
         {{3, "...............wi..............."},
          {9, ".........wwwwwwwiiiiiii........."},
          {11, ".........wwwwwwwiiiiiii........."},
          {16, "....slllllllllllllllllllllld...."},
          {20, "....sbbdddddddddddbbbbbbbbbd...."},
          {22, "....sbbbbbbbbbbbbbbbbbwwbbbd...."},
          {28, "......nnnnnnnnnnnnnnnnnnnnn....."}}},
        {"sleepMeansSleep",
         {{2, ".........ii....................."},
          {12, ".....wllllsssss.....b..........."},
          {22, "...snbbbbbbbbbbbbbbbnnnnndsd...."},
          {29, "...uunnnnnnnnnnnnnnnnnnnnuu....."}}},
        {"sleepUntilReset",
         {{0, emptyRow},
          {1, "........................iii....."},
          {7, emptyRow},
          {8, ".........ss...llllll....bb......"},
          {17, ".......llnsnnnnnnwiiiinnsdd....."},
          {29, ".........uuunnnnnnnnnnnnuuu....."},
          {30, emptyRow},
          {31, emptyRow}}},
        {"awakeWhileConnected",
         {{4, "...illllllllllllllllllllllllb..."},
          {8, "...lbnnwwnnnnnnnnnnnnnnnnnnbd..."},
          {10, "...lbnnnnwwnnnnnnnnnnnnnnnnbd..."},
          {12, "...lbnnwwnnniiiinnnnnnnnnnnbd..."},
          {15, "...lbnndddddddddddddddnnnnnbd..."},
          {20, "...lbbbbbbbbbbbbbbbbbbbbbbbbd..."},
          {22, ".............sddddd............."},
          {25, "........lsssssssssssssss........"},
          {29, ".......uunnnnnnnnnnnnnnuu......."}}},
        {"homeServer",
         [] {
             const std::vector<std::string> unit = {"........illllllllllllllllb......", "........lssssssssssssssssd......",
                                                    "........lbnnnnnnnnnnnnnnbd......", "........lbnwnnddddddddnnbd......",
                                                    "........lbnnnnnnnnnnnnnnbd......", "........lbbbbbbbbbbbbbbbbd......",
                                                    "........ldddddddddddddddd......."};
             std::map<int, std::string> r;
             for (int row : {0, 1, 2, 3, 25, 26, 28, 29, 30, 31}) r[row] = emptyRow;
             for (int first : {4, 11, 18})
                 for (int i = 0; i < 7; ++i) r[first + i] = unit[static_cast<size_t>(i)];
             r[27] = ".......uunnnnnnnnnnnnnnuu.......";
             return r;
         }()},
        {"armOnWifi",
         [] {
             std::map<int, std::string> r = {
                 {7, "............lllssss............."},  {8, "........llllsssbbbbssss........."},
                 {9, "......llsssbbbbdddddbbbss......."},  {10, ".....lssbbb.........dddbbs......"},
                 {11, "...llsbb...............ddbss...."}, {12, "..lssb...................dbbs..."},
                 {13, "..ssb......llllsssss......dbb..."}, {14, "...b.....llsssbddbbbss.....d...."},
                 {15, ".......llsbbb.....dddbss........"}, {16, "......lssb...........dbbs......."},
                 {17, "......sbb.............ddb......."}, {18, ".............llsss.............."},
                 {19, "...........llssbbbss............"}, {20, "..........lssbbdddbbs..........."},
                 {21, "..........sbb.....ddb..........."}, {24, "..............wwi..............."},
                 {25, ".............wwill.............."}, {26, ".............wills.............."},
                 {27, ".............illss.............."}, {28, "..............lss..............."},
                 {29, "...........nnuuuuunnn..........."}};
             for (int row : {0, 1, 2, 3, 4, 5, 6, 22, 23, 30, 31}) r[row] = emptyRow;
             return r;
         }()},
        {"armWhenDriveConnects",
         [] {
             std::map<int, std::string> r = {
                 {10, "......llllllllllllllllllll......"}, {11, ".....lssssssssssssssssssssl....."},
                 {17, ".....lddddddddddddddddddddd....."}, {18, ".....lbbbbbbbbbbbbbbbbbbbbd....."},
                 {19, ".....lbbuuuuuuuuuubbbbbbbbd....."}, {20, ".....lbbbbbbbbbbbbbbbbbbbbd....."},
                 {21, ".....lbbbbbbbbbbbbbbiwwbbbd....."}, {23, ".....lbbbbbbbbbbbbbbbbbbbbd....."},
                 {24, "......lbbbbbbbbbbbbbbbbbbd......"}, {25, ".......dddddddddddddddddd......."},
                 {29, "......uunnnnnnnnnnnnnnnnuu......"}};
             for (int row : {12, 13, 14, 15, 16}) r[row] = ".....lbbbbbbbbbbbbbbbbbbbbd.....";
             r[22] = r[21];
             for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 26, 27, 28, 30, 31}) r[row] = emptyRow;
             return r;
         }()},
        {"sleepTimer",
         {{5, ".......ww......................."},
          {18, ".wiilllllllbb.......bb.ss......."},
          {29, "...uunnnnnnnnnnnnnnnnnnnnnnnnuu."}}},
        {"timeLimit", {{3, "......siillllllllllllllssb......"}, {9, ".liwil.ls.s.i........d.bd......."}}},
        {"stayOffWhenOpened",
         {{7, "....llllllllllllllllllllllll...."},
          {12, "....lunnnnnniinwniinnnnnnnud...."},
          {19, "....lunnnnnnniiiiinnnnnnnnud...."},
          {25, "..ssssssssssssssssssssssssssss.."}}},
        {"finishJobs",
         [] {
             const std::vector<std::string> rows = {
                 "................................",
                 "................................",
                 "................................",
                 "..............wiil..............",
                 "..............wiil..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..............isld..............",
                 "..........wiiiisllssbd..........",
                 "...........iisssllsbd...........",
                 "............isslssbd............",
                 ".............islsbd.............",
                 "..............isbd..............",
                 "...............bd...............",
                 ".....ll..................ld.....",
                 ".....ls..................bd.....",
                 ".....ls..................bd.....",
                 ".....ls..................bd.....",
                 ".....lsssssssssssssssssssbd.....",
                 ".....lsiiiiiiiiiiiiiiiiisbd.....",
                 ".....lsbbbbbbbbbbbbbbbbbbbd.....",
                 ".....lbbbbbbbbbbbbbbbbbbbbd.....",
                 ".....bddddddddddddddddddddd.....",
                 ".....dddddddddddddddddddddd.....",
                 ".....dddddddddddddddddddddd.....",
                 "....nnuuuuuuuuuuuuuuuuuuuunn....",
                 "................................",
                 "................................",
             };
             std::map<int, std::string> r;
             for (int i = 0; i < 32; ++i) r[i] = rows[static_cast<size_t>(i)];
             return r;
         }()},
        {"bagCheck",
         [] {
             const std::vector<std::string> rows = {
                 "................................", "..........u......u.........l....", "...........b......b........i....",
                 "..........l......l.......liwil..", ".........l......l..........i....", "..........i......i.........l....",
                 "...........w......w.............", "..........i......i..............", ".......wiiiiiiiiiiiiiiiiis......",
                 ".......siiiiiiiiiiiiiiiiil......", ".......lllllllldddllllllld......", "...slllllllllllllllllllllllld...",
                 "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..", "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..", "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                 "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..", "..sdddddddddddwiiwdddddddddddd..", "..slbbbbbbbbbbiddibbbbbbbbbbbd..",
                 "..slbbbbbbbbbbbiibbbbbbbbbbbbd..", "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..", "..slbbbdddddddddddddddddbbbbbd..",
                 "..slbbdllllllllllllllllldbbbbd..", "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..", "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..",
                 "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..", "..slbbbdddddddddddddddddbbbbbd..", "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
                 "...sddddddddddddddddddddddddd...", "....uunnnnnnnnnnnnnnnnnnnnnuu...", "......ununuuuuuuuuuuuuunun......",
                 ".........u.n.u.n.u.n.u.n........", "................................"};
             std::map<int, std::string> r;
             for (int i = 0; i < 32; ++i) r[i] = rows[static_cast<size_t>(i)];
             return r;
         }()},
    };
    return rows;
}

// A page's loop and the moments its picture changes at: just before and just
// after each, the frames differ in at least that many cells.
struct Moment {
    double at;
    int cells;
};
struct PageMotion {
    double loop;
    std::vector<Moment> moments;
    bool fades = true;
};

// The status menu opening on the Finish Work row: the click, the menu closing, the menu back. No fade.
const PageMotion handOff{8.0, {{3.7, 10}, {4.0, 100}, {7.4, 100}}, false};

// By module, then page index.
const std::map<std::string, std::map<size_t, PageMotion>>& describedMotion() {
    static const std::map<std::string, std::map<size_t, PageMotion>> motion = {
        // The check mark; the display dimming, going dark, and the moon rising.
        {"sleepTimer", {{0, {7.0, {{2.2, 3}}}}, {1, {7.5, {{3.8, 20}, {4.1, 100}, {4.5, 10}}}}}},
        // The dots stopping, the sand jumping back; the hourglass fading, the moon.
        {"timeLimit", {{0, {8.75, {{2.4, 1}, {5.5, 5}}}}, {1, {8.75, {{5.2, 10}, {5.5, 20}}}}}},
        // The battery turning to Low Power Mode; the lid half up, the open screen, the battery back.
        {"lowPowerWhileClosed", {{0, {8.75, {{1.5, 10}}}}, {1, {7.0, {{1.2, 100}, {1.35, 100}, {1.9, 10}}}}}},
        // The lid opening, power arriving; power arriving.
        {"stayOffWhenOpened", {{0, {7.5, {{1.6, 100}, {3.6, 5}}}}, {1, {8.75, {{2.1, 5}}}}}},
        // The link lighting, the armed icon; the link going dark, the moon.
        {"awakeWhileConnected", {{0, {6.0, {{1.2, 10}, {1.7, 2}}}}, {1, {8.0, {{2.0, 3}, {4.6, 20}}}}}},
        // The network knocking twice; the module's switch off, then the two wake settings back.
        {"sleepMeansSleep", {{0, {6.5, {{1.0, 10}, {3.6, 10}}}}, {1, {6.0, {{1.2, 10}, {1.8, 10}, {2.3, 10}}}}}},
        // The hand-off; the first job finishing, then sleep.
        {"finishJobs", {{0, handOff}, {1, {8.75, {{1.6, 5}, {3.8, 50}}}}}},
        // A budget row draining, then sleep.
        {"batteryBudget", {{0, {8.75, {{0.9, 10}, {1.7, 10}, {5.1, 20}}}}}},
        // Sleep, the drive changing, ejected; the open screen, the drive changing, connected.
        {"ejectOnSleep", {{0, {6.0, {{1.6, 20}, {2.4, 100}, {2.7, 100}}}}, {1, {6.0, {{1.6, 100}, {2.1, 100}, {2.4, 100}}}}}},
        // Both agents reaching their limit, then the moon; the reset waking the Mac, an agent typing again.
        {"sleepUntilReset", {{0, {8.75, {{1.3, 10}, {2.4, 10}, {3.3, 50}}}}, {1, {8.75, {{2.8, 10}, {3.6, 50}}}}}},
        // The warm bag, no fade; the lid open and the notice.
        {"bagCheck", {{0, {7.0, {}, false}}, {1, {7.0, {}}}}},
        // Sleep and the rune dimming in two steps; the lid opening and the rune lighting in two steps.
        {"bluetoothOffWhileClosed", {{0, {6.0, {{1.6, 20}, {2.4, 20}, {2.7, 20}}}}, {1, {6.0, {{1.6, 100}, {2.1, 20}, {2.4, 20}}}}}},
        // The dark screen's clicks; the shackle snapping shut; the working laptop. Only the lock fades.
        {"agentScreen", {{0, {7.0, {}, false}}, {1, {5.25, {{0.6, 4}, {0.7, 4}, {0.8, 4}}}}, {2, {8.75, {}, false}}}},
        // The light working, blinking when one needs you, calmer once done.
        {"agentLight", {{0, {7.2, {{2.9, 2}, {4.8, 10}}}}}},
        // The menu, no fade; the right display dimming and lighting in three steps each, no fade; the moon.
        {"keepAwake", {{0, {8.0, {}, false}},
                       {1, {5.25, {{1.4, 10}, {1.55, 10}, {1.7, 10}, {4.6, 10}, {4.75, 10}, {4.9, 10}}, false}},
                       {2, {5.25, {{0.7, 5}}}}}},
        // Plugged in and glowing; unplugged and asleep, then plugged back in. Neither fades.
        {"alwaysOnAtHome", {{0, {5.25, {}, false}}, {1, {8.75, {{1.8, 50}, {5.6, 50}}, false}}}},
        // The clock arming, the menu bar icon; the clock disarming, the moon.
        {"armOnSchedule", {{0, {6.0, {{1.6, 5}, {2.0, 3}}}}, {1, {8.0, {{2.0, 5}, {2.8, 20}}}}}},
        // The Wi-Fi dot and arcs lighting one by one, then armed.
        {"armOnWifi", {{0, {6.4, {{1.0, 4}, {1.4, 5}, {1.8, 5}, {2.2, 5}, {3.0, 10}}}}}},
        // The drive connecting, then armed; the drive going dark, then sleep.
        {"armWhenDriveConnects", {{0, {6.0, {{1.0, 20}, {1.6, 20}}}}, {1, {8.0, {{2.0, 20}, {2.8, 20}}}}}},
        // The app opening, then armed; the app quitting, then sleep.
        {"armWhileAppRuns", {{0, {6.0, {{1.0, 100}, {1.6, 3}}}}, {1, {8.0, {{2.0, 20}, {2.8, 20}}}}}},
        // The key and the menu bar icon blinking together; the key lit beside the breathing laptop. No fade.
        {"capsLock", {{0, {2.5, {{1.75, 10}}, false}}, {1, {5.25, {}, false}}}},
        // The desktop, the cover and its countdown, the desktop back.
        {"cleaningLock", {{0, {8.0, {{0.9, 100}, {2.0, 10}, {6.4, 100}}}}}},
        // The fans speeding up, the gauge filling; the lid opening, the gauge emptying.
        {"fanBoost", {{0, {6.5, {{1.4, 5}, {1.6, 5}}}}, {1, {6.5, {{1.4, 100}, {1.7, 5}, {2.0, 5}}}}}},
        // The lid closing; the lock screen giving way to the desktop.
        {"passwordAfterClose", {{0, {6.4, {{1.6, 100}}}}, {1, {6.8, {{3.0, 100}}}}}},
        // The lid closing and its tile lighting, then dimming; the same on opening. No fade.
        {"lidShortcuts", {{0, {8.0, {{2.0, 100}, {3.2, 1}, {3.6, 1}, {6.0, 100}, {7.2, 1}, {7.6, 1}}, false}}}},
        // The sound's beat, no fade.
        {"lidCloseSound", {{0, {7.0, {}, false}}}},
        // Both Make Your Own cards. The build scene features one of three icons per loop, so it
        // repeats after three: the icon printing, then lit; the example sliding into place; the
        // card's icon dimming, the example appearing; the prompt pasted.
        {"makeYourOwn", {{0, {13.5, {{0.8, 50}, {2.6, 50}}}}, {1, {5.0, {{1.2, 50}}}}, {2, {4.5, {{1.2, 20}, {1.56, 50}}}},
                         {3, {6.0, {{0.6, 50}}}}}},
        // The hand-off; the three badges checked one after the other, then the moon.
        {"finishWork", {{0, handOff}, {1, {8.75, {{1.2, 5}, {2.3, 5}, {3.4, 5}, {4.2, 50}}}}}},
    };
    return motion;
}

int cellsDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// The summed brightness of a frame: the loop's fade shows in it.
long long brightness(const std::vector<std::uint32_t>& pixels) {
    long long sum = 0;
    for (std::uint32_t p : pixels) sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
    return sum;
}

class CatalogTable : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        TestAccessibility::allOff();
    }
    void TearDown() override { TestAccessibility::machinesOwn(); }
    TempHome home;
};

}  // namespace

TEST_F(CatalogTable, EveryIconIsDrawnAndKeepsItsDescribedRows) {
    for (const Entry& entry : everyEntry()) {
        const QuillModule& m = entry.module;
        SCOPED_TRACE(m.id);
        EXPECT_EQ(m.icon.width(), 32);
        ASSERT_EQ(m.icon.height(), 32);
        EXPECT_GT(drawnCells(m.icon), 60) << "a blank card";
        for (const auto& row : m.icon.rows()) EXPECT_EQ(row.size(), 32u) << row;
        if (auto it = describedRows().find(m.id); it != describedRows().end()) {
            for (const auto& [row, letters] : it->second) EXPECT_EQ(m.icon.rows()[static_cast<size_t>(row)], letters) << "row " << row;
        }
        // The card and the gallery's lit art are one picture.
        if (entry.galleryArt) { EXPECT_EQ(entry.galleryArt->rows(), m.icon.rows()); }
    }
}

TEST_F(CatalogTable, NoSummaryShowsARawPlaceholder) {
    const std::regex placeholder(R"(%(\d+\$)?[@dsf])");
    for (const Entry& entry : everyEntry()) {
        const QuillModule& m = entry.module;
        SCOPED_TRACE(m.id);
        const std::string summary = m.summary();
        EXPECT_FALSE(summary.empty());
        EXPECT_FALSE(std::regex_search(summary, placeholder)) << summary;
        if (std::regex_search(m.summarySource, placeholder)) { EXPECT_TRUE(m.sentence) << "a placeholder with no sentence to fill it"; }
    }
}

TEST_F(CatalogTable, EveryWalkthroughPageDrawsLoopsAndMovesAtItsMoments) {
    for (const Entry& entry : everyEntry()) {
        const QuillModule& m = entry.module;
        SCOPED_TRACE(m.id);
        const auto described = describedMotion().find(m.id);
        // A page lost or added shows against the pages whose loops are described.
        EXPECT_EQ(m.walkthrough.size(), described == describedMotion().end() ? 0 : described->second.size());
        for (size_t index = 0; index < m.walkthrough.size(); ++index) {
            const auto& page = m.walkthrough[index];
            SCOPED_TRACE(page.title);
            EXPECT_FALSE(page.title.empty());
            EXPECT_FALSE(page.lede.empty());
            ASSERT_TRUE(page.paint);
            const std::size_t cells = static_cast<std::size_t>(page.cells.width) * page.cells.height;
            for (const std::optional<double>& t : {std::optional<double>(), std::optional<double>(0.5), std::optional<double>(2.5)}) {
                const auto pixels = page.paint(t);
                ASSERT_EQ(pixels.size(), cells);
                EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p >> 24 != 0; }), 200)
                    << (t ? std::to_string(*t) : "still");
            }
            // Every page's loop is described; a page without its row here is a page nobody checked.
            ASSERT_NE(described, describedMotion().end()) << "no loop described for this module's pages";
            const auto motion = described->second.find(index);
            ASSERT_NE(motion, described->second.end()) << "no loop described for page " << index;
            const double loop = motion->second.loop;
            // The same frame a loop later, and the fade at the loop's end.
            // Off the picture's own thresholds, where a rounding of the loop time could tip a level.
            for (double t : {0.57, 2.41, loop / 2 + 0.07, loop - 0.63}) EXPECT_EQ(page.paint(t), page.paint(t + loop)) << "at " << t;
            const long long end = brightness(page.paint(loop - 0.05)), before = brightness(page.paint(loop - 0.6));
            if (motion->second.fades)
                EXPECT_LT(end, before / 2) << "no fade at the loop's end";
            else
                EXPECT_GE(end, before / 2) << "a fade where none is drawn";
            for (const Moment& moment : motion->second.moments)
                EXPECT_GE(cellsDiffering(page.paint(moment.at - 0.01), page.paint(moment.at + 0.01)), moment.cells)
                    << "nothing changes at " << moment.at << " s";
        }
    }
}
