// The onboarding's pure parts: step order, the tuning store and its file,
// the brush art and the scene renderers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Interface/Onboarding/OnboardingArt.h"
#include "Quillmoor/Interface/Onboarding/OnboardingScenes.h"
#include "Quillmoor/Interface/Onboarding/OnboardingStep.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTuning.h"
#include "QuillmoorTokens/Color.h"

namespace {

using Onboarding::next;
using Onboarding::previous;

// Checks the six steps against a table in display order, so a row's position is also the expected
// index.
TEST(OnboardingSteps, OrderTextsAndEnds) {
    struct Row {
        OnboardingStep step;
        const char* headline;
        const char* title;
        const char* footer;
        const char* tuning;
    };
    const Row rows[] = {
        {OnboardingStep::welcome, "Quillmoor", "Welcome", "Continue", "Welcome"},
        {OnboardingStep::analytics, "Help improve Quillmoor", "Help improve Quillmoor", "Share analytics", "Analytics"},
        {OnboardingStep::howItWorks, "Hold Option, close the lid", "How it works", "Continue", "How"},
        {OnboardingStep::optionOption, "Press Option + Option", "Press Option + Option", "Continue", "Opt+Opt"},
        {OnboardingStep::screenDark, "The screen goes dark", "The screen goes dark", "Continue", "Screen"},
        {OnboardingStep::finale, "Quillmoor lives up here", "All set", "Done", "Finale"},
    };
    for (int i = 0; i < 6; ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(Onboarding::index(r.step), i);
        EXPECT_EQ(Onboarding::headline(r.step), r.headline);
        EXPECT_EQ(Onboarding::title(r.step), r.title);
        EXPECT_EQ(Onboarding::footerTitle(r.step), r.footer);
        EXPECT_EQ(Onboarding::tuningLabel(r.step), r.tuning);
        // Neighbours are compared with stepAt(), which is therefore also asked for -1 and 6. The
        // two checks after the loop pin what those give: no step.
        EXPECT_EQ(next(r.step), Onboarding::stepAt(i + 1));
        EXPECT_EQ(previous(r.step), Onboarding::stepAt(i - 1));
    }
    EXPECT_EQ(previous(OnboardingStep::welcome), std::nullopt);
    EXPECT_EQ(next(OnboardingStep::finale), std::nullopt);
}

// ---- the tuning store

class TuningStore : public ::testing::Test {
protected:
    // Built from HOME on each call, inside a folder that doesn't exist at first, so saving has to
    // create it.
    std::filesystem::path file() const { return std::filesystem::path(std::getenv("HOME")) / "tune" / "t.json"; }
    // A missing file reads as an empty string, so tests that care about existence check it
    // separately.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) {
        std::filesystem::create_directories(file().parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the store under test opens it.
        std::ofstream(file()) << text;
    }
    TempHome home_;
};

TEST_F(TuningStore, OnlyExactlyOneTurnsTuningOn) {
    // The last value has a trailing space and shows that the comparison neither trims nor converts
    // to a number.
    for (const char* value : {"true", "yes", "0", "", "1 "}) {
        setenv("QUILLMOOR_TUNE", value, 1);
        EXPECT_FALSE(OnboardingTuning::enabledByEnvironment()) << value;
    }
    setenv("QUILLMOOR_TUNE", "1", 1);
    EXPECT_TRUE(OnboardingTuning::enabledByEnvironment());
    unsetenv("QUILLMOOR_TUNE");
    EXPECT_FALSE(OnboardingTuning::enabledByEnvironment());
    // An explicit file is taken as it stands. Without one, going up two levels from the default
    // path must give HOME, which fixes its depth but not its names.
    setenv("QUILLMOOR_TUNE_FILE", "/tmp/x.json", 1);
    EXPECT_EQ(OnboardingTuning::fileFromEnvironment(), "/tmp/x.json");
    unsetenv("QUILLMOOR_TUNE_FILE");
    EXPECT_EQ(OnboardingTuning::fileFromEnvironment().parent_path().parent_path(), std::getenv("HOME"));
}

// The file holds 30 and the caller's default is 0, so getting 0 shows that the file's number is
// ignored. The final text comparison would also catch a rewrite with equal numbers, because
// encode() adds line breaks and indentation.
TEST_F(TuningStore, OffReadsDefaultsAndWritesNothing) {
    write(R"({"welcome":{"yOffset":30}})");
    OnboardingTuning tuning(false, file());
    EXPECT_EQ(tuning.value("welcome", "yOffset", 0), 0);
    tuning.set("welcome", "yOffset", 9);
    EXPECT_EQ(read(file()), R"({"welcome":{"yOffset":30}})");
}

TEST_F(TuningStore, TheFirstSetCreatesTheFileWithOneKeyAndLaterOnesKeepItSorted) {
    OnboardingTuning tuning(true, file());
    EXPECT_EQ(tuning.value("welcome", "yOffset", 4), 4);
    // Asking for a value must not create the file; the first set() does.
    EXPECT_FALSE(std::filesystem::exists(file()));
    tuning.set("welcome", "yOffset", 12.5);
    EXPECT_EQ(read(file()), "{\n  \"welcome\": {\n    \"yOffset\": 12.5\n  }\n}\n");
    tuning.set("analytics", "titleToLede", 3);
    tuning.set("welcome", "artToName", 20);
    // A second store on the same path reads back what the first one saved, which covers encode()
    // and decode() together.
    OnboardingTuning again(true, file());
    EXPECT_EQ(again.value("welcome", "yOffset", 0), 12.5);
    EXPECT_EQ(again.value("analytics", "titleToLede", 0), 3);
    // Same knob key in another section is its own value.
    EXPECT_EQ(again.value("finale", "titleToLede", 7), 7);
    const std::string text = read(file());
    // The sections were set as welcome, then analytics, and the knobs as yOffset, then artToName,
    // so finding both in alphabetical order shows that the file doesn't follow the order of the
    // calls.
    EXPECT_LT(text.find("analytics"), text.find("welcome"));
    EXPECT_LT(text.find("artToName"), text.find("yOffset"));
}

// The first text has a good finale number beside a bad welcome one. Expecting -1 for finale shows
// that nothing is salvaged from a file with a single wrong entry.
TEST_F(TuningStore, AFileThatIsNotTheShapeIsMovedAsideAndNeverWrittenOver) {
    const char* bad[] = {R"({"welcome":{"yOffset":"twelve"},"finale":{"yOffset":3}})", "not json", R"([1,2])",
                         R"({"welcome":5})"};
    for (const char* text : bad) {
        // Clears earlier leftovers, so each bad text starts with the plain .bak name free. The
        // last round's .bak stays for the check after the loop.
        std::filesystem::remove_all(file().parent_path());
        write(text);
        OnboardingTuning tuning(true, file());
        EXPECT_EQ(tuning.value("finale", "yOffset", -1), -1) << text;
        ASSERT_TRUE(tuning.movedAside()) << text;
        EXPECT_EQ(read(*tuning.movedAside()), text);
        tuning.set("welcome", "yOffset", 1);
        EXPECT_EQ(read(*tuning.movedAside()), text);
        // The number 1 is stored as a double and so written as 1.0. The new file holds just this
        // key, with nothing carried over from the bad one.
        EXPECT_EQ(read(file()), "{\n  \"welcome\": {\n    \"yOffset\": 1.0\n  }\n}\n");
    }
    // A second bad file does not replace the first one moved aside.
    write("garbage again");
    OnboardingTuning third(true, file());
    ASSERT_TRUE(third.movedAside());
    // The .bak left by the loop's last round takes the first name, so this file must get another
    // one.
    EXPECT_NE(*third.movedAside(), file().string() + ".bak");
    EXPECT_EQ(read(*third.movedAside()), "garbage again");
}

// With tuning off nothing could be saved over the file, so there is no reason to move it.
TEST_F(TuningStore, WithTuningOffABadFileStaysWhereItIs) {
    write("nope");
    OnboardingTuning tuning(false, file());
    EXPECT_FALSE(tuning.movedAside());
    EXPECT_EQ(read(file()), "nope");
}

TEST_F(TuningStore, AFifoOrAHugeFileIsNeitherWaitedOnNorReadWhole) {
    std::filesystem::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // Runs on another thread, because opening a FIFO for reading can block until a writer appears.
    // A blocked read then shows up as a timeout instead of hanging the whole test run.
    auto opening = std::async(std::launch::async, [this] { return OnboardingTuning(false, file()).value("welcome", "yOffset", -1); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(file().c_str(), O_WRONLY));  // lets the stuck reader go before failing
        // FAIL() returns from the test, and the future from std::async waits for its thread when
        // destroyed. The reader therefore has to be released first, by opening the other end.
        FAIL() << "the tuning file was waited on as a FIFO";
    }
    EXPECT_EQ(opening.get(), -1);
    // The FIFO must go before write() is called: opening it for writing with no reader would
    // block.
    std::filesystem::remove(file());

    // A table of numbers is small: a file of megabytes is not a tuning file.
    std::string huge = R"({"welcome":{"yOffset":30},"pad":{)";
    // Grows past 2 MiB, twice the store's limit of 1 MiB. The finished text is valid JSON of the
    // right shape with yOffset at 30, so size is the sole reason for the -1 below.
    for (int i = 0; huge.size() < 2 * 1024 * 1024; ++i) huge += "\"k" + std::to_string(i) + "\":1,";
    huge += R"("end":1}})";
    write(huge);
    OnboardingTuning tuning(true, file());
    EXPECT_EQ(tuning.value("welcome", "yOffset", -1), -1);
    EXPECT_TRUE(tuning.movedAside());
}

// ---- art

TEST(OnboardingArtTest, TheMarkHas1201SamplesFromFaintEndToFaintEnd) {
    const auto m = OnboardingArt::markSamples(72, 60);
    ASSERT_EQ(m.samples.size(), 1201u);
    EXPECT_DOUBLE_EQ(m.positions.front(), 0);
    EXPECT_DOUBLE_EQ(m.positions.back(), 1);
    EXPECT_DOUBLE_EQ(m.samples.front().tail, 1);
    EXPECT_DOUBLE_EQ(m.samples.back().tail, 1);
    EXPECT_DOUBLE_EQ(m.samples[600].tail, 0);
    ASSERT_EQ(m.discs.size(), 2u);
    EXPECT_LT(m.discs[0].r, m.discs[1].r);
    // Centred with 4.5 cells where it fits tightest.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& s : m.samples) {
        minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
    }
    const double marginX = std::min(minX, 72 - maxX), marginY = std::min(minY, 60 - maxY);
    // The tighter axis must leave exactly 4.5 cells, while the other may leave more. The two
    // checks after it compare opposite margins, which is what makes the mark centred.
    EXPECT_NEAR(std::min(marginX, marginY), 4.5, 1e-9);
    EXPECT_NEAR(minX, 72 - maxX, 1e-9);
    EXPECT_NEAR(minY, 60 - maxY, 1e-9);
}

// Compares addresses, not contents: a repeated size must return the same cached object, and
// another size a different one.
TEST(OnboardingArtTest, SizesAreCachedApartAndOnlyTheToneWordsOccur) {
    const auto& a = OnboardingArt::markPixels(60, 50);
    EXPECT_EQ(&a, &OnboardingArt::markPixels(60, 50));
    EXPECT_NE(&a, &OnboardingArt::markPixels(72, 60));
    EXPECT_EQ(a.size(), 3000u);
    size_t lit = 0;
    for (auto p : a) {
        EXPECT_TRUE(p == 0 || p == Quill::Color::deep.quillPixels() || p == Quill::Color::blue.quillPixels() ||
                    p == Quill::Color::light.quillPixels());
        lit += p != 0;
    }
    EXPECT_GT(lit, 300u);
    const auto& progress = OnboardingArt::markProgress(60, 50);
    const auto& trace = OnboardingArt::markTrace(60, 50);
    const auto& field = OnboardingArt::markField(60, 50);
    for (size_t i = 0; i < a.size(); ++i) {
        // The three per-pixel arrays must agree on which pixels belong to the mark. A dark pixel
        // has negative progress, and a trace index exists exactly where the ink exceeds 0.002.
        EXPECT_EQ(a[i] == 0, progress[i] < 0);
        EXPECT_EQ(field.ink[i] > 0.002f, trace[i] >= 0);
    }
}

TEST(OnboardingArtTest, ArrowProgressRunsFromTailToTipForEverySide) {
    for (int n : {24, 36, 48}) {
        const auto& pixels = OnboardingArt::arrowPixels(n);
        const auto& progress = OnboardingArt::arrowProgress(n);
        // Both start outside the valid range of 0 to 1, so an arrow with no lit pixels would fail
        // the checks after the loop.
        double lo = 2, hi = -1;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (!pixels[i]) {
                EXPECT_EQ(progress[i], -1);
                continue;
            }
            EXPECT_GE(progress[i], 0);
            EXPECT_LE(progress[i], 1);
            lo = std::min(lo, progress[i]), hi = std::max(hi, progress[i]);
        }
        EXPECT_LT(lo, 0.1) << n;
        EXPECT_GT(hi, 0.9) << n;
    }
}

// A single point comes back unchanged. Two points with 4 steps give 4 + 1 = 5 points, and the
// middle one of a line from 0 to 10 lies at 5.
TEST(OnboardingArtTest, CatmullRomKeepsItsEndsAndFewPointsAsThey) {
    const std::vector<std::pair<double, double>> one{{1, 2}};
    EXPECT_EQ(OnboardingArt::catmullRom(one, 40), one);
    const std::vector<std::pair<double, double>> two{{0, 0}, {10, 0}};
    const auto out = OnboardingArt::catmullRom(two, 4);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out.front(), two.front());
    EXPECT_EQ(out.back(), two.back());
    EXPECT_NEAR(out[2].first, 5, 1e-12);
}

// ---- scenes

TEST(OnboardingScenesTest, CanvasLevelsAndShapes) {
    SceneCanvas c(8, 8);
    // Level 1.5 lies halfway between two tones, so half of the 64 cells, 32, must come out blue.
    for (auto& v : c.cells) v = 1.5f;
    const auto px = c.pixels();
    int blue = 0;
    for (auto p : px) blue += p == Quill::Color::blue.quillPixels();
    EXPECT_EQ(blue, 32);
    SceneCanvas d(3, 1);
    // Levels beyond the range are clamped: 3.7 gives the lightest tone and -2 gives an empty
    // pixel, the same as 0.
    d.cells = {3.7f, 0.f, -2.f};
    const auto q = d.pixels();
    EXPECT_EQ(q[0], Quill::Color::light.quillPixels());
    EXPECT_EQ(q[1], 0u);
    EXPECT_EQ(q[2], 0u);

    SceneCanvas r(6, 6);
    r.fillRect(0, 0, 2, 2, 1);
    r.fillRect(3, 3, 6, 6, 1);
    int filled = 0;
    for (auto v : r.cells) filled += v > 0;
    // The 2 by 2 square keeps all 4 cells. The 3 by 3 one keeps 5, its 9 less the four corners,
    // and the next check confirms that (3, 3) is one of those left out.
    EXPECT_EQ(filled, 4 + 5);
    EXPECT_EQ(r.at(3, 3), 0);
    // Outside the canvas: nothing written, nothing broken.
    r.fillRect(-5, -5, 100, 1, 2);
    EXPECT_EQ(r.at(0, 0), 2);
}

TEST(OnboardingScenesTest, TimelinesAtTheirMoments) {
    EXPECT_NEAR(OnboardingScenes::heartbeat(0.07), 1, 1e-9);
    EXPECT_NEAR(OnboardingScenes::heartbeat(0.39), 0.7, 1e-9);
    EXPECT_EQ(OnboardingScenes::heartbeat(-1), 0);

    const auto at3 = OnboardingScenes::howItWorksTimeline(3);
    EXPECT_EQ(at3.press, 0);
    EXPECT_EQ(at3.angle, 0);
    EXPECT_EQ(at3.mark, 1);
    // The glow fades exponentially: one second at a rate of 0.45 leaves exp(-2.22), about 0.11.
    EXPECT_NEAR(at3.glow, std::exp(-1 / 0.45), 1e-12);
    const auto at1 = OnboardingScenes::howItWorksTimeline(1 + 4.8);
    EXPECT_EQ(at1.press, 1);
    // The angle eases out: with a sixth of the move left it has covered 1 - 1/36 of 105, about
    // 102.1.
    EXPECT_NEAR(at1.angle, 105 * (1 - std::pow(0.2 / 1.2, 2)), 1e-9);

    const auto dark = OnboardingScenes::screenDarkTimeline(3);
    EXPECT_EQ(dark.lid, 0);
    EXPECT_FALSE(dark.screen);
    EXPECT_EQ(dark.scroll, 26);

    // Pairs of time and expected press. The half-way moments are the sensitive ones, since a ramp
    // that starts slightly early or late misses 0.5 while the full and released values would still
    // match.
    const std::pair<double, double> presses[] = {{0.66, 0.5}, {1.0, 1}, {2.375, 0.5}, {3.0, 0}, {4.26, 0.5}};
    for (auto [t, press] : presses) EXPECT_NEAR(OnboardingScenes::optionOptionPress(t), press, 1e-9) << t;
    // No time means the still frame, which shows the keys pressed.
    EXPECT_EQ(OnboardingScenes::optionOptionPress(std::nullopt), 1);
}

// The finished mark is the reference. It must appear with no time given, at 2.5 and at 6.4, while
// 1 falls in the drawing-in and 4.7 in the gleam.
TEST(OnboardingScenesTest, WelcomeDrawsInThenRestsAndGleams) {
    const auto& finished = OnboardingArt::markPixels(72, 60);
    EXPECT_EQ(OnboardingScenes::welcomeScene(std::nullopt), finished);
    EXPECT_EQ(OnboardingScenes::welcomeScene(2.5), finished);
    EXPECT_EQ(OnboardingScenes::welcomeScene(3 + 3.4), finished);
    const auto partial = OnboardingScenes::welcomeScene(1);
    size_t lit = 0, litDone = 0;
    for (size_t i = 0; i < partial.size(); ++i) lit += partial[i] != 0, litDone += finished[i] != 0;
    EXPECT_GT(lit, 0u);
    // Being partial is judged by the number of lit pixels, so the test doesn't depend on which
    // part is drawn first.
    EXPECT_LT(lit, litDone);
    EXPECT_NE(OnboardingScenes::welcomeScene(3 + 1.7), finished);
}

TEST(OnboardingScenesTest, SceneSizesAndTheirStillFrames) {
    // Each size is width times height of the scene's pixel grid; 3000, for example, is the 60 by
    // 50 mark.
    EXPECT_EQ(OnboardingScenes::analyticsScene(std::nullopt).size(), 3000u);
    EXPECT_EQ(OnboardingScenes::finaleScene(std::nullopt).size(), 36u * 36u);
    EXPECT_EQ(OnboardingScenes::optionKeyScene(1).size(), 39u * 54u);
    EXPECT_EQ(OnboardingScenes::lidScene(38, 0, 0).size(), 66u * 54u);
    EXPECT_EQ(OnboardingScenes::screenDarkScene(OnboardingScenes::screenDarkTimeline(0)).size(), 108u * 72u);
    // The heartbeat brightens the hearts.
    EXPECT_NE(OnboardingScenes::analyticsScene(0.07), OnboardingScenes::analyticsScene(std::nullopt));
    // A shut lid shows no code at all: only the bar, the deck, the light and the comet.
    const auto shut = OnboardingScenes::screenDarkScene(OnboardingScenes::screenDarkTimeline(3));
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 108; ++x) EXPECT_EQ(shut[static_cast<size_t>(y) * 108 + x], 0u) << x << "," << y;
}

TEST(OnboardingScenesTest, TheFinaleArrowGleamsAndNudgesAtOnePointFive) {
    const auto& base = OnboardingArt::arrowPixels(36);
    const auto frame = OnboardingScenes::finaleScene(1.5);
    // Shifted one up and one right: the old (x, y) is now at (x + 1, y - 1).
    size_t moved = 0, brighter = 0;
    // The bounds keep the shifted position inside the 36 by 36 grid: row 0 has nothing above it
    // and column 35 nothing to its right.
    for (int y = 1; y < 36; ++y)
        for (int x = 0; x <= 34; ++x) {
            const auto was = base[static_cast<size_t>(y) * 36 + x];
            const auto now = frame[static_cast<size_t>(y - 1) * 36 + x + 1];
            if (!was) continue;
            moved += now != 0;
            // Counts any lit pixel whose value differs after the shift, so a frame that merely
            // moved the arrow would leave this at zero.
            brighter += now != was;
        }
    EXPECT_GT(moved, 0u);
    EXPECT_GT(brighter, 0u);
}

// Calls each line twice, because a line must depend on its number and width alone; otherwise its
// text would change from frame to frame. For a width of 74 the length may be 12 to 75.
TEST(OnboardingScenesTest, CodeLinesStayWithinTheirWidth) {
    for (long n = 0; n < 14; ++n) {
        const auto line = OnboardingScenes::codeLine(n, 74);
        EXPECT_GE(line.size(), 12u);
        EXPECT_LE(line.size(), 75u);
        EXPECT_EQ(line, OnboardingScenes::codeLine(n, 74));
    }
}

}  // namespace
