/*
 * Supplies the catalogue entry, walkthrough, icons and agent prompts for making a module, and
 * paints the four scenes its pages show. A scene is made in two steps: a frame function writes
 * tone levels into a grid, then solidScenePixels() turns the levels into colours. Frames keep no
 * state between calls, so a given time always selects the same point of the animation, and no time
 * at all gives the still picture. Drawing order matters, because stamps, boxes and runs overwrite
 * what lies beneath, while floors and glows only brighten it.
 */
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"

#include "Quillmoor/ModuleFramework/Art/ModuleTones.h"
#include "QuillmoorTokens/SolidRamp.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One string per row and one letter per cell, in the letters of letterLevel(). A dot has no level,
// so stamp() leaves the cell beneath it as it was. The 32 rows match stamp()'s default row limit;
// anything lower down would be cut off.
const std::vector<std::string>& makerRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        ".....liwlllllllllllllllllll.....",
        "....issssssssssssssssssssssd....",
        "....lsuuuuuuuuuuuuuuuuuuuubd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnniiiiiwwiiiiinnnnbd....",
        "....lsunnniiiiiwwiiiiinnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnniinnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsunnnnnnnnnnnnnnnnnnnbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        ".....dddddddddddddddddddddd.....",
        "................................",
        "......uuuuuuuuuuuuuuuuuuuu......",
        "................................",
        "................................",
    };
    return rows;
}

const std::vector<std::string>& exampleRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "......lllll...........ii........",
        ".....lswwslll........iwwi.......",
        ".....lsbbbsssll.......ii........",
        "......dbbbbbbbsll...............",
        ".......ddbbbbbbbsll.............",
        ".........ddbbbbbbbsll...........",
        "...........ddbbbbbbbsl..........",
        ".............ddbbbbbbd..........",
        "...............dddddd...........",
        ".....llllllllllllllllllllll.....",
        ".....lsssssssssssssssssssbd.....",
        ".....lsbbbbbbbbbbbbbbbbbbbd.....",
        ".....lsbbbbbbbbbbbbbbbbbbbd.....",
        ".....lsbbbbbbbiibbbbbbbbbbd.....",
        ".....lsbbbbbbbiiiibbbbbbbbd.....",
        ".....lsbbbbbbbiiiiiibbbbbbd.....",
        ".....lsbbbbbbbiiiibbbbbbbbd.....",
        ".....lsbbbbbbbiibbbbbbbbbbd.....",
        ".....lsbbbbbbbbbbbbbbbbbbbd.....",
        ".....lsbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....ddddddddddddddddddddddd....",
        "................................",
        "................................",
        ".......uuuuuuuuuuuuuuuuuuu......",
        "................................",
        "................................",
    };
    return rows;
}

using Frame = MakerSceneFrame;

// The module art's tone letters, dark to bright, on levels 1 to 8.
int letterLevel(char letter) {
    switch (letter) {
    case 'n': return 1;
    case 'u': return 2;
    case 'd': return 3;
    case 'b': return 4;
    case 's': return 5;
    case 'l': return 6;
    case 'i': return 7;
    case 'w': return 8;
    // Not a level but a mark for stamp() to skip the cell, which is how icons get their
    // transparent parts.
    default: return -1;
    }
}

// Shapes may hang over an edge because put() and raise() drop such cells. Without this test x = -1
// would land in the last cell of the row above.
bool inside(int x, int y) { return x >= 0 && x < Frame::width && y >= 0 && y < Frame::height; }

void put(Frame& f, int x, int y, float level) {
    if (inside(x, y)) f.levels[static_cast<size_t>(y * Frame::width + x)] = level;
}

// Keeps the brighter of the old and the new level, so a floor line or glow drawn after an icon can
// never darken it.
void raise(Frame& f, int x, int y, float level) {
    if (!inside(x, y)) return;
    float& cell = f.levels[static_cast<size_t>(y * Frame::width + x)];
    cell = std::max(cell, level);
}

// Full tone with dim 0; the first `rowLimit` rows only.
void stamp(Frame& f, const PixelGlyph& icon, int left, int top, int dim = 0, int rowLimit = 32) {
    const auto& rows = icon.rows();
    // Each row is walked to its own length, so rows need not be equally long. A limit of 0 draws
    // nothing, which is where the reveal in makerBuildFrame() begins.
    for (int r = 0; r < static_cast<int>(rows.size()) && r < rowLimit; ++r) {
        for (int c = 0; c < static_cast<int>(rows[static_cast<size_t>(r)].size()); ++c) {
            int level = letterLevel(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
            if (level < 0) continue;
            // Dimming stops at level 1, so dark parts of an icon stay visible instead of
            // vanishing: with dim 3 a 'w' goes from 8 to 5, and a 'u' from 2 to 1.
            put(f, left + c, top + r, static_cast<float>(std::max(level - dim, 1)));
        }
    }
}

// Level 1, and 2 where the cell's centre is within `halfWidth` of `centre`.
void floorLine(Frame& f, int row, int fromColumn, int toColumn, double centre, double halfWidth) {
    for (int x = fromColumn; x <= toColumn; ++x) {
        // Both end columns are included. For buildFloor(), with centre 54 and half width 5,
        // columns 49 to 58 get level 2 and the rest of 41 to 66 get level 1.
        raise(f, x, row, std::fabs(x + 0.5 - centre) < halfWidth ? 2.0f : 1.0f);
    }
}

// Brightens an ellipse around (cx, cy), strongest at the centre and fading to nothing at the
// radii. The row and column bounds are inclusive and clip it; rx and ry must not be zero.
void glow(Frame& f, double cx, double cy, double rx, double ry, double strength,
          int fromRow, int toRow, int fromColumn, int toColumn) {
    for (int y = fromRow; y <= toRow; ++y) {
        for (int x = fromColumn; x <= toColumn; ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            double d = std::sqrt(dx * dx + dy * dy);
            // More than a shortcut: past the rim the curve below turns back. At d = 1.5, s is 0
            // again and the cell would get full strength.
            if (d >= 1) continue;
            // A smooth step from 0 at the centre to 1 at the rim. Halfway out, d = 0.5 gives s =
            // 0.5, and a strength of 1.6 becomes 1.6 * 0.5^1.3, about 0.65.
            double s = d * d * (3 - 2 * d);
            raise(f, x, y, static_cast<float>(strength * std::pow(1 - s, 1.3)));
        }
    }
}

// A rectangle with its corners cut in three stair steps.
void roundedBox(Frame& f, int top, int bottom, int left, int right, float level) {
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            int dx = std::min(x - left, right - x), dy = std::min(y - top, bottom - y);
            // dx and dy are the distances to the nearest side, so the top and bottom rows lose
            // three cells at each end, the rows next to them two, and the next ones one.
            if (dx + dy < 3) continue;
            put(f, x, y, level);
        }
    }
}

// A length of zero or less draws nothing, which the text lines in makerPasteFrame() rely on before
// their turn comes.
void run(Frame& f, int row, int fromColumn, int length, float level) {
    for (int x = fromColumn; x < fromColumn + length; ++x) put(f, x, row, level);
}

// The time within the loop, the loop number and the fade in and out.
struct Loop {
    double t = 0;
    long long n = 0;
    int dimming = 0;
};

// Splits a running time into loop number and position: time 10 with period 4.5 gives n = 2 and t =
// 1. A negative time gives a negative n but still a position inside the loop, so -1 becomes n = -1
// and t = 3.5.
Loop loop(double time, double period) {
    Loop l;
    double loops = std::floor(time / period);
    // Casting an infinity or NaN to an integer is undefined, so such a time counts as loop 0; the
    // check on t below then puts it at the start.
    l.n = std::isfinite(loops) ? static_cast<long long>(loops) : 0;
    l.t = time - loops * period;
    if (!std::isfinite(l.t) || l.t < 0) l.t = 0;
    // The lesser of two ramps: out over the last 0.4 seconds and in over the first 0.35. Above 1
    // there is no fade. At t = 0 the dimming is 8; at t = 0.07 the ratio is 0.2, and 6.4 rounds up
    // to 7.
    double r = std::min((period - l.t) / 0.4, l.t / 0.35);
    // A small tolerance keeps the loop boundaries exact despite the modulo's rounding.
    l.dimming = r <= 1 ? std::max(static_cast<int>(std::ceil((1 - std::max(r, 0.0)) * 8 - 1e-9)), 0) : 0;
    return l;
}

// An id the catalogue does not know gives a default glyph instead of failing, so the scene is
// still painted.
PixelGlyph moduleIcon(const std::string& id) {
    auto entry = ModuleCatalog::module(id);
    return entry ? entry->icon : PixelGlyph();
}

void buildFloor(Frame& f) { floorLine(f, 46, 41, 66, 54, 5); }

// The maker's icon on its floor: the still picture of the build and the
// appear pages.
Frame makerOnFloor() {
    Frame f;
    stamp(f, makerIcon(), 38, 16);
    buildFloor(f);
    return f;
}

// Placed relative to the icon's left edge, so the floor travels along when the icon slides in.
void likeOthersFloor(Frame& f, int left) { floorLine(f, 50, left + 3, left + 28, left + 16, 3); }

std::vector<ModuleWalkthroughPage> makerPages() {
    auto page = [](std::string title, std::string lede, std::vector<std::uint32_t> (*paint)(std::optional<double>)) {
        // The painters return one pixel per cell of a MakerSceneFrame, so this size has to agree
        // with that frame's width and height.
        return ModuleWalkthroughPage{std::move(title), std::move(lede), {108, 72}, paint};
    };
    // The order counts: makerWalkthroughStartPage() names the last page by its index, 3, and has
    // to follow when a page is added or moved.
    return {
        page("Make your own module",
             "Tell an AI coding agent like Claude Code, Codex or Cursor what you want, and it builds the module for you.",
             makerBuildScene),
        page("It works like the others",
             "Your module gets its own icon, a description you can edit and a place in the Custom group. You turn it on "
             "like any module, and Quillmoor's safety rules still come first.",
             makerLikeOthersScene),
        page("It appears here",
             "As soon as your module works, its card shows up in Modules, off until you turn it on. To change it later, "
             "right-click its card and choose Edit with Your Agent.",
             makerAppearsScene),
        page("Paste the prompt into your agent",
             "Quillmoor copies a short prompt. Paste it into your agent and say what your module should do. The agent "
             "may ask once to read Quillmoor's module folder. Allow it.",
             makerPasteScene),
    };
}

QuillModule makeMakerEntry() {
    QuillModule m;
    m.id = "makeYourOwn";
    m.group = ModuleGroup::ID::custom;
    m.name = "Make Your Own";
    m.taglineSource = "Describe a module and an AI coding agent builds it.";
    m.summarySource =
        "Tell an AI coding agent like Claude Code, Codex or Cursor what you want, and it builds a module for you: its "
        "own icon, a description you can edit, and rules that keep your Mac awake or let it sleep. Quillmoor's safety "
        "rules always come first.";
    m.keywords = {"custom", "create", "build", "own module", "agent", "claude", "codex", "cursor", "ai"};
    m.icon = makerIcon();
    m.enabledKey = "makeYourOwn.never";
    m.walkthrough = makerPages();
    m.walkthroughOnEnable = true;
    m.release = ModuleRelease::all;
    m.role = QuillModule::Role::maker;
    m.isPlus = false;
    m.canTurnOn = true;
    return m;
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// The other accessors with a local static work the same way.
const PixelGlyph& makerIcon() {
    static const PixelGlyph icon(makerRows());
    return icon;
}

const PixelGlyph& makerExampleIcon() {
    static const PixelGlyph icon(exampleRows());
    return icon;
}

const std::map<std::string, QuillColor>& darkSpriteTones() { return ModuleArt::spriteTones(); }

const QuillModule& makerEntry() {
    static const QuillModule entry = makeMakerEntry();
    return entry;
}

// A separate object that differs from makerEntry() only in isPlus, so references to both can be
// held at once.
const QuillModule& makerPlusEntry() {
    static const QuillModule entry = [] {
        QuillModule plus = makeMakerEntry();
        plus.isPlus = true;
        return plus;
    }();
    return entry;
}

std::string makerKitPathText(const std::filesystem::path& kitDirectory, const std::filesystem::path& home) {
    const std::string kit = kitDirectory.string();
    const std::string prefix = home.string();
    // The character after the prefix must be a slash, so that only whole folder names match: with
    // home "/Users/me", "/Users/me/Kit" becomes "~/Kit", while "/Users/men/Kit" stays as it is.
    // The home folder itself and an empty home also leave the path in full.
    if (!prefix.empty() && kit.size() > prefix.size() + 1 && kit.compare(0, prefix.size(), prefix) == 0 &&
        kit[prefix.size()] == '/') {
        return "~" + kit.substr(prefix.size());
    }
    return kit;
}

std::string makerKitPathText(const std::filesystem::path& kitDirectory) {
    const char* home = std::getenv("HOME");
    // Without HOME the empty path makes the other overload return the full path.
    return makerKitPathText(kitDirectory, home ? std::filesystem::path(home) : std::filesystem::path());
}

std::string makerNewModulePrompt(const std::string& kitPathText) {
    return "Build me a Quillmoor module. First read AGENTS.md in \"" + kitPathText +
           "\", then ask me what I want it to do.";
}

std::string makerChangeModulePrompt(const std::string& displayName, const std::string& folderName,
                                    const std::string& kitPathText) {
    return "Change my Quillmoor module \"" + displayName + "\" (modules/" + folderName +
           "). First read AGENTS.md in \"" + kitPathText + "\", then ask me what to change.";
}

std::string makerFixModulePrompt(const std::string& displayName, const std::string& folderName,
                                 const std::string& kitPathText) {
    return "Fix my Quillmoor module \"" + displayName + "\" (modules/" + folderName + "). Read AGENTS.md in \"" +
           kitPathText + "\", run its check on " + folderName + ", and fix every error.";
}

// Someone who has seen the walkthrough goes straight to the page with the prompt; everyone else
// starts at the first page.
int makerWalkthroughStartPage(const Preferences::Defaults& defaults) {
    return defaults.value(AppSettings::moduleWalkthroughSeenKey("makeYourOwn")) ? 3 : 0;
}

MakerSceneFrame makerBuildFrame(std::optional<double> time) {
    if (!time) return makerOnFloor();
    Frame f;
    auto l = loop(*time, 4.5);
    static const char* featured[] = {"keepAwake", "lidCloseSound", "agentStatus"};
    // Each loop features the next of the three icons. C++ gives a negative remainder for a
    // negative n, so 3 is added before the second modulo: n = -1 picks index 2.
    PixelGlyph icon = moduleIcon(featured[((l.n % 3) + 3) % 3]);
    if (l.t < 0.8) {
        stamp(f, makerIcon(), 38, 16);
    } else if (l.t < 2.6) {
        stamp(f, makerIcon(), 38, 16, 3);
        // Uncovers the new icon from the top over 1.8 seconds: at t = 2.0, 1.2 / 1.8 * 32 gives 21
        // rows. It is stamped over the dimmed maker icon, which shows through its transparent
        // cells until the next phase.
        stamp(f, icon, 38, 16, 0, static_cast<int>(std::floor((l.t - 0.8) / 1.8 * 32)));
    } else {
        stamp(f, icon, 38, 16);
    }
    buildFloor(f);
    // Reaches its full strength of 1.6 half a second after the reveal ends.
    if (l.t >= 2.6) glow(f, 54, 30, 20, 16, 1.6 * std::min(2 * (l.t - 2.6), 1.0), 16, 46, 33, 75);
    f.dimming = l.dimming;
    return f;
}

MakerSceneFrame makerLikeOthersFrame(std::optional<double> time) {
    Frame f;
    stamp(f, moduleIcon("keepAwake"), 2, 20, 1);
    likeOthersFloor(f, 2);
    stamp(f, moduleIcon("quietClose"), 38, 20, 1);
    likeOthersFloor(f, 38);
    if (!time) {
        stamp(f, makerExampleIcon(), 74, 20);
        likeOthersFloor(f, 74);
        return f;
    }
    auto l = loop(*time, 5);
    // Falls from 1 to 0 over 1.2 seconds, so the icon moves from column 104 to its place at 74 and
    // is at about 89 halfway.
    double travel = 1 - std::min(l.t / 1.2, 1.0);
    int left = 74 + static_cast<int>(std::lround(travel * 30));
    // Dimmed by two while it moves, then at full tone, so it ends up brighter than its two
    // neighbours, which stay dimmed by one.
    stamp(f, makerExampleIcon(), left, 20, l.t < 1.2 ? 2 : 0);
    likeOthersFloor(f, left);
    if (l.t > 1.4) {
        double cx = left + 16;
        // Starts only after the icon has arrived, so left is 74 here, the centre is 90 and the
        // glow spans columns 72 to 108.
        glow(f, cx, 34, 18, 14, 1.4 * std::min((l.t - 1.4) / 0.4, 1.0), 20, 49,
             static_cast<int>(cx - 18), static_cast<int>(cx + 18));
    }
    f.dimming = l.dimming;
    return f;
}

MakerSceneFrame makerAppearsFrame(std::optional<double> time) {
    if (!time) return makerOnFloor();
    Frame f;
    auto l = loop(*time, 4.5);
    if (l.t < 1.2) {
        stamp(f, makerIcon(), 38, 16);
    } else if (l.t < 1.56) {
        // Dims the maker icon by 1, 2 and 3 in steps of 0.12 seconds before the example icon
        // replaces it: t = 1.3 gives 1 and t = 1.5 gives 3. The cap keeps rounding near 1.56 from
        // adding a fourth step.
        stamp(f, makerIcon(), 38, 16, 1 + std::min(static_cast<int>((l.t - 1.2) / 0.12), 2));
    } else {
        stamp(f, makerExampleIcon(), 38, 16);
    }
    buildFloor(f);
    if (l.t >= 1.6) glow(f, 54, 34, 20, 14, 1.6 * std::min(2 * (l.t - 1.6), 1.0), 19, 46, 33, 75);
    f.dimming = l.dimming;
    return f;
}

MakerSceneFrame makerPasteFrame(std::optional<double> time) {
    Frame f;
    std::optional<Loop> l;
    if (time) l = loop(*time, 6);
    const double t = l ? l->t : 1e9;  // the still frame shows every part complete
    floorLine(f, 64, 11, 96, 54, 17);
    roundedBox(f, 8, 61, 14, 93, 2);
    for (int y = 9; y <= 12; ++y) run(f, y, 15, 78, 3);
    put(f, 18, 10, 5);
    put(f, 22, 10, 4);
    put(f, 26, 10, 3);
    if (t >= 0.6) {
        roundedBox(f, 18, 27, 42, 87, 5);
        run(f, 21, 46, 36, 7);
        run(f, 24, 46, 24, 7);
    }
    if (t >= 1.6) {
        const int rows[] = {34, 39, 44, 49, 54};
        const int lengths[] = {48, 56, 40, 52, 30};
        for (int i = 0; i < 5; ++i) {
            // Each line starts half a second after the one before and takes half a second to grow.
            // At t = 2.4 the second line is at 2 * 0.8 - 1 = 0.6 and shows 33 of its 56 cells.
            double shown = std::min(std::max(2 * (t - 1.6) - i, 0.0), 1.0);
            run(f, rows[i], 20, static_cast<int>(lengths[i] * shown), 5);
        }
    }
    roundedBox(f, 53, 58, 18, 89, 3);
    // The still picture has no loop and so no fade.
    if (l) f.dimming = l->dimming;
    return f;
}

std::vector<std::uint32_t> solidScenePixels(const MakerSceneFrame& frame) {
    const auto& ramp = SolidRamp::pixels();
    std::vector<std::uint32_t> pixels(frame.levels.size());
    for (size_t i = 0; i < frame.levels.size(); ++i) {
        float level = frame.levels[i];
        int index = level < 0 ? 0 : SolidRamp::quant(level);
        // The fade is taken off the ramp index after rounding, so the whole frame steps down
        // together and stops at entry 0, the same entry that cells with a negative level get.
        pixels[i] = ramp[static_cast<size_t>(std::max(index - frame.dimming, 0))];
    }
    return pixels;
}

// These four plain functions have the signature makerPages() needs, since its paint parameter is a
// function pointer and cannot carry captured state.
std::vector<std::uint32_t> makerBuildScene(std::optional<double> time) { return solidScenePixels(makerBuildFrame(time)); }
std::vector<std::uint32_t> makerLikeOthersScene(std::optional<double> time) { return solidScenePixels(makerLikeOthersFrame(time)); }
std::vector<std::uint32_t> makerAppearsScene(std::optional<double> time) { return solidScenePixels(makerAppearsFrame(time)); }
std::vector<std::uint32_t> makerPasteScene(std::optional<double> time) { return solidScenePixels(makerPasteFrame(time)); }
