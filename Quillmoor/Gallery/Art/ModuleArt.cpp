/*
 * Holds the modules' pictures and the group icons as rows of letters, with the tables that give
 * each letter a level and a colour. The entries array ties a module id to its row function;
 * pictures turns it into glyphs on first use, and glyph, moduleID and moduleIDs answer from these
 * two. Group icons stand apart and are chosen by groupGlyph. The tables are built once and then
 * only read, so the references and pointers handed out stay valid until the program ends.
 */
#include "Quillmoor/Gallery/Art/ModuleArt.h"

#include "Quillmoor/ModuleFramework/MakeYourOwn.h"

#include <utility>

namespace ModuleArt {
namespace {

// A slanted display with a mouse pointer on it. The pointer is outlined in w and filled with i,
// the two brightest tones, on a ground of n, the darkest, which makes it the strongest contrast in
// the picture. The slant comes from the top edge stepping down towards the right, so a column
// moved there needs its steps moved too.
const std::vector<std::string>& agentScreenRows() {
    // A static local: the strings are made on the first call and shared by later ones. The other
    // row functions work the same way.
    static const std::vector<std::string> rows = {
        "............................l...",
        "............................i...",
        ".....llllllll.............liwil.",
        "....slbbbbbbblllllll........i...",
        "....slbuuuuuubbbbbbbssssss..l...",
        "....slbnnlnnluuuuuuubbbbbbd.....",
        "....slbnnnininnnnnnnuuuuubd.....",
        "....slbnnnnnnnnnnnnnnnnnnbd.....",
        ".l..slbnnlinwnnnnnnnnnnnnbd.....",
        "....slbnnnnnwwnnnnnuuuuunbd.....",
        "....slbnnnnnwiwnnnnnnnnnnbd...b.",
        "....slbnnnnnwiiwnnnuuuunnbd.....",
        "....slbnuuunwiiiwnnnnnnnnbd.....",
        "....slbnnnnnwiiiiwnuuuuunbd.....",
        "....slbnuunnwiwwwwnnnnnnnbd.....",
        "....slbnnnnnwwnwinnnnnnnnbd.....",
        "....slbnunnnwnnnwinnununubd.....",
        "....slbnnunnnnnnbbbbbbbbbbd.....",
        "....slbbbbbbbbbbddddddddddd.....",
        "....sdddddddddddbbbbbbbbbbd.....",
        "....sbbbbbbbbbbbbddbddbddbd.....",
        "....slbbddbddbddbddbddbddbbd....",
        ".....slbddbddbddbddddbbbbbbd....",
        ".....slbbbddddddbbbbbbbbbbbbd...",
        "......slbbbbbbbssssbbblllllll...",
        "......slsssssssllllllldddddddn..",
        "......uslllllllddddddduuuuuuunu.",
        ".......dddddddduuuuuuuuuuununn..",
        "........ununuuuuuuuuuuuuuuunu...",
        ".............u.ununununu.u......",
        "................................",
        "................................",
    };
    return rows;
}

// A full-width bar with a panel hanging under it. The panel lists four entries: two with bright w
// bars, one with an l bar on a b ground, and one with a dim u bar. The b ground is three levels
// above the n behind the others, which is what lifts that entry out; recolouring it to n would
// flatten the list.
const std::vector<std::string>& agentStatusRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "dddddddddddddddddddddddddddddddd",
        "ddddddddddddddddddlllddddddddddd",
        "dddddddddddddddddddddddddddddddd",
        "....sssssssssssssssssssssssd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snlilnwwwwwwwwwwnnnuuund....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snlilnwwwwwwwwnnnnnuuund....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbiiibbbbbbbbbbbbbbbwbbd....",
        "....sbiwibllllllllllbbbbwbbd....",
        "....sbiiibbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbwbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snuuunnnnnnnnnnnnnnnnnnd....",
        "....snununuuuuuuuuuunnnuuund....",
        "....snuuunnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....dddddddddddddddddddddddd....",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "................................",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// A check mark laid over a crescent. Both strokes of the mark are drawn in w and i and meet beside
// the crescent's lower edge, so they stay readable where they cross its b cells. The crescent goes
// from d on its outer edge through b and s to l on the inside; keep that order when changing its
// width.
const std::vector<std::string>& finishWorkRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "...l............................",
        "..lil...........................",
        "...l....................l.l.....",
        ".......................lil......",
        "........ddd.............l.......",
        "......ddbb......................",
        ".....dbbs.......................",
        "....dbbs.....................wi.",
        "...dbbss....................wii.",
        "...dbsls...................wii..",
        "..dbssls..................wii...",
        "..dbslls..................ii....",
        "..dbslls.................wi.....",
        "..dbsllss...............wii.....",
        "..dbsllssb.............wii......",
        "..dbsslssbb.wi.....d..wii.......",
        "...dbslssbbbiwi...d..wii........",
        "...dbbsssbbbbiwibbd..ii.........",
        "....dbbssbbbbbiwid..wi.......s..",
        ".....dbbsbbbbbbiwi.wii..........",
        "......ddbbbbbbddiwwii...........",
        "........dddddd...iii............",
        ".................iwi............",
        ".................iii............",
        "................................",
        ".....s..........................",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "......n.n.n.n.n.n.n.n.n.n.......",
        "................................",
        "................................",
    };
    return rows;
}

// A bell with a round badge at its upper right. The badge is a ring of i filled with l, and the n
// cells inside form an exclamation mark: three rows, a gap of one row, then the dot. The bell is
// lit from the left, its rows running from s and l through b to d, and the u and b cells to its
// left suggest ringing.
const std::vector<std::string>& agentNotificationsRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "........................iiii....",
        ".......................illlli...",
        "......................illnnlli..",
        ".............lll......illnnlli..",
        "............liils.....illnnlli..",
        "..........slbbbbbdd...illlllli..",
        ".........slbbbbbbbdd..illnnlli..",
        ".u......slibbbbbbbddd..illlli...",
        "....b...slibbbbbbbddd...iiii....",
        "u..b...sllibbbbbbbbddd..........",
        "u..b...sllibbbbbbbbddd..........",
        "u..b...sllibbbbbbbbddd..........",
        "....b..sllibbbbbbbbddd..........",
        ".u....sllibbbbbbbbbbddd.....l...",
        "......sllibbbbbbbbbbddd....iwi..",
        "......sllibbbbbbbbbbddd.....l...",
        ".....slllbbbbbbbbbbbdddd........",
        ".....slllbbbbbbbbbbbdddd........",
        "....slllbbbbbbbbbbbbbdddd.......",
        "...slllbbbbbbbbbbbbbbbdddd......",
        "..sllllbbbbbbbbbbbbbbbddddd.....",
        "..lsssssllllllllllbbbbbbbbd.....",
        "..ddddddddddddddddddddddddd.....",
        "............bbbbb...............",
        ".............lil................",
        "................................",
        "...uuuuuuuuuuuuuuuuuuuuuuu......",
        "......n.n.n.n.n.n.n.n.n.........",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// A key cap with a lit lamp and an arrow above a short bar. The lamp is the i and w spot near the
// upper left; the arrow is drawn in i on the cap's b ground, level 7 against 4. The rows of d
// below the cap start one column further right, which gives the key its depth. capsLockIcon shows
// this picture.
const std::vector<std::string>& capsLockRows() {
    static const std::vector<std::string> rows = {
        "...l............................",
        "..lil...........................",
        "...l............................",
        "................................",
        ".....ssssssssssssssssssssss.....",
        ".....slllllllllllllllllllll.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbiibbbbbbbbbbbbbbbbd.....",
        ".....sliwwibbbbbbbbbbbbbbbd.....",
        ".....slbiibbbbbbibbbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbibbbibbbbbbbd.....",
        ".....slbbbbbbiibbbiibbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbiiibbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbbbbbbbbiiibbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....sldddddddddddddddddddd.....",
        "......sbdddddddddddddddddddd....",
        "......sbdddddddddddddddddddd....",
        "......sbdddddddddddddddddddd....",
        "......uuuuuuuuuuuuuuuuuuuuunn...",
        ".......ununununununununununun...",
        ".........n.n.n.n.n.n.n.n.n.n....",
        "................................",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// Two joined notes above a flat slab, with arcs of s at the right. Each note head is w over i, and
// the left one hangs two rows lower than the right, at rows 14 to 16 against 12 to 14, counted
// from 0. The slab and its shadow take rows 21 to 28.
const std::vector<std::string>& lidCloseSoundRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "..............sssssss...........",
        "....l........lsssssss.....s.....",
        "...lil.......ssssssss......s....",
        "....l........dddddddd...l...s...",
        ".............l......l....l..s...",
        ".............l......l....l..s...",
        ".............l......l....l..s...",
        ".............l......l...l..s....",
        ".......s.....l......l.....s.....",
        ".............l....wwl...........",
        ".............l....iil...........",
        "...........wwl....iii...........",
        "...........iil..................",
        "...........iii.............s....",
        "................................",
        "................................",
        "................................",
        "................................",
        "....llllllllllllllllllllllll....",
        "....ssssssssssssssssssssssss....",
        "....ssssssssssssssssssssssss....",
        ".....dddddddddddddddddddddd.....",
        "......dddddddddddddddddddd......",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// A loudspeaker crossed out by an X of w cells, above a slab. The X is seven rows high and
// mirrored about row 11, counted from 0, where its arms share a single cell. Rows 21 to 28 are the
// same as in lidCloseSoundRows, so the two pictures stand on the same ground; a change to one slab
// breaks that match.
const std::vector<std::string>& quietCloseRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "................................",
        "...l...........d................",
        "..lil.........bd............s...",
        "...l.........bbd................",
        "............slbd................",
        "...........sibbd...w.....w......",
        "........lllslbbd....w...w.......",
        "........liissbbd.....w.w........",
        "........liissbbd......w.........",
        "........liissbbd.....w.w........",
        "........liissbbd....w...w.......",
        "........lllssbbd...w.....w......",
        "...........ssbbd................",
        "............sbbd................",
        "......s......bbd................",
        "..............bd................",
        "...............d................",
        "................................",
        "....llllllllllllllllllllllll....",
        "....ssssssssssssssssssssssss....",
        "....ssssssssssssssssssssssss....",
        ".....dddddddddddddddddddddd.....",
        "......dddddddddddddddddddd......",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// A battery with its terminal at the right. The charge is a block 8 cells wide in an interior of
// 22, so the battery looks partly full; it shades from w through i to l going down. The small bolt
// beside it uses the same three tones. The s and d cells outside the right edge are the terminal.
const std::vector<std::string>& lowPowerWhileClosedRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "................................",
        ".........................l......",
        "........................lil.....",
        ".....s......s............l......",
        "................................",
        "................................",
        ".............................s..",
        "...llllllllllllllllllllllll.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnwwwwwwwwnnnnnwwnnnnns.....",
        "...lnniiiiiiiinnnnwinnnnnnssd...",
        "...lnniiiiiiiinnniwwwnnnnnssd...",
        "...lnnllllllllnnnniwnnnnnnssd...",
        "...lnnllllllllnnnilnnnnnnnssd...",
        "...lnnllllllllnnllnnnnnnnnssd...",
        "...lnnllllllllnnnnnnnnnnnnssd...",
        "...lnnllllllllnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lddddddddddddddddddddddd.....",
        "................................",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
        "................................",
    };
    return rows;
}

// A mains plug with two prongs and a cable that curls away to the right. The bolt on the body is
// drawn in w and i over b. The cable narrows to two cells under the plug and continues to the
// right edge of the grid, so shifting the picture to the right would cut it off.
const std::vector<std::string>& alwaysOnAtHomeRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "...........il.....il............",
        "...........ls.....ls............",
        "....s......ls.....ls......l.....",
        "...........ls.....ls.....lil....",
        "...........ls.....ls......l.....",
        "........liwilllllllllll.........",
        "........ibbbbbbbbbbbbbs.........",
        "........lbbbbbbbbbbbbbs.........",
        "........lbbbbbbwwbbbbbs.........",
        "........lbbbbbwibbbbbbs.........",
        "........lbbbbiwwwbbbbbs.........",
        "...s....lbbbbbiwbbbbbbs.........",
        "........lbbbbwibbbbbbbs.........",
        "........lbbbbbbbbbbbbbs.........",
        "........lssssssssssssss.........",
        ".............lssss..............",
        ".............lssss..............",
        "...............lb...............",
        "...............lb.......llb.....",
        "...............lb......lbslb....",
        "...............slb....lb..slb...",
        "................slllllb....slb..",
        ".................sssss......sllb",
        ".............................ss.",
        "................................",
        ".........uuuuuuuuuuuuuuuuuuuuuu.",
        "..........n.n.n.n.n.n.n.n.n.n...",
        "................................",
        "................................",
    };
    return rows;
}

// An hourglass almost run out: the upper bulb is n down to a thin band above the neck, a single
// column of l falls through the middle, and the lower bulb is filled with l. The heap's tip is
// marked with i and w. To show more time left, the upper and lower halves have to change together.
const std::vector<std::string>& timeLimitRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        ".......lwilllllllllllllll.......",
        ".......ssssssssssssssssss.......",
        "........snnnnnnnnnnnnnnd........",
        ".........snnnnnnnnnnnnd.........",
        ".........snnnnnnnnnnnnd...l.....",
        "..........snnnnnnnnnnd...lil....",
        "..........snnnnnnnnnnd....l.....",
        "...........snnnnnnnnd...........",
        "............sddddddd............",
        "....s.......sssssssd............",
        ".............sssssd.............",
        ".............sssssd.............",
        "..............slsd..............",
        "..............slsd..............",
        ".............snlsnd........s....",
        ".............snlsnd.............",
        "............snnlnnnd............",
        "............snnlnnnd............",
        "...........ssssissssd...........",
        "..........ssssiiissssd..........",
        "..........sllliwilllld..........",
        ".........slllllllllllld.........",
        ".........slllllllllllld.........",
        "........slllllllllllllld........",
        ".......lillllllllllllllll.......",
        ".......ssssssssssssssssss.......",
        "......uuuuuuuuuuuuuuuuuuuu......",
        ".......n.n.n.n.n.n.n.n.n........",
        "................................",
    };
    return rows;
}

// A steaming mug with a handle. The two dots between the body and the handle are cells without a
// tone, not a dark colour, so they form the handle's opening; a letter there would close it. The u
// and i cells under the rim are the surface of the drink, and the loose l and s cells above it are
// steam.
const std::vector<std::string>& keepAwakeRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        ".................s..............",
        "............l...s...............",
        "...........l....sl..............",
        "...........l.....s........l.....",
        "............l....s.......lil....",
        "............l...s.........l.....",
        "...........s....s...............",
        "...s............................",
        "................................",
        "......llllllllllllllll..........",
        "......lsiuiiuuiiuiiiid..........",
        "......lsuuiuuuuiuuuuud..........",
        "......lsbbbbbbbbbbbbbdssss......",
        "......lsbbbbbbbbbbbbbdsssd......",
        "......lsbbbbbbbbbbbbbd..sd......",
        "......lsbbbbbbbbbbbbbd..sd......",
        "......lsbbllllbbbbbbbd..sd......",
        "......lsbblwilbbbbbbbd..sd......",
        "......lsbbliilbbbbbbbd..sd......",
        "......lsbbllllbbbbbbbd..sd......",
        "......lsbbbbbbbbbbbbbdsssd......",
        "......lsbbbbbbbbbbbbbdssss......",
        "......lsbbbbbbbbbbbbbd..........",
        "......lsbbbbbbbbbbbbbd..........",
        "......lddddddddddddddd..........",
        "................................",
        "................................",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "......n.n.n.n.n.n.n.n.n.n.......",
        "................................",
    };
    return rows;
}

// A bag with a handle and a clasp. The clasp is a frame of s around w and i cells, and the strap
// row runs through its middle, so moving the clasp means moving the strap row as well.
// bagCheckAwakeScene stamps this same picture into its scene, so an edit here also changes the
// walkthrough.
const std::vector<std::string>& bagCheckRows() {
    static const std::vector<std::string> rows = {
        "................................",
        "................................",
        "................................",
        "...........................l....",
        "...........llllllllll.....lil...",
        "..........l.ssssssss.s.....l....",
        "..........ls........ds..........",
        "..........ls........ds..........",
        "..........ls........ds..........",
        "..........ls........ds..........",
        "....slwiilllllllllllllllllls....",
        "....ssssssssssssssssssssssss....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbssssssbbbbbbbbd....",
        "....lsbbbbbbbswwwwsbbbbbbbbd....",
        "....iissssssssiwiisssssssssl....",
        "....lsbbbbbbbsiiiisbbbbbbbbd....",
        "....lsbbbbbbbssssssbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsbbbbbbbbbbbbbbbbbbbbbd....",
        "....lsssssssssssssssssssssss....",
        "....dddddddddddddddddddddddd....",
        "................................",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
    };
    return rows;
}

// Pairs an id with a function instead of a finished table. The array then holds plain pointers and
// needs no work at program start, and each row table is built when its function is first called.
struct Entry {
    const char* id;
    const std::vector<std::string>& (*rows)();
};

// The lookup order of moduleID(for:).
const Entry entries[] = {
    {"agentScreen", agentScreenRows},
    {"agentStatus", agentStatusRows},
    {"finishWork", finishWorkRows},
    {"agentNotifications", agentNotificationsRows},
    {"capsLock", capsLockRows},
    {"lidCloseSound", lidCloseSoundRows},
    {"quietClose", quietCloseRows},
    {"lowPowerWhileClosed", lowPowerWhileClosedRows},
    {"alwaysOnAtHome", alwaysOnAtHomeRows},
    {"timeLimit", timeLimitRows},
    {"keepAwake", keepAwakeRows},
    {"bagCheck", bagCheckRows},
};

// Every picture is built together on the first call, even if only one is wanted. Initialisation of
// a static local runs once, also when several threads arrive at the same time.
const std::map<std::string, PixelGlyph>& pictures() {
    static const std::map<std::string, PixelGlyph> table = [] {
        std::map<std::string, PixelGlyph> t;
        // emplace keeps what is already there, so of two entries with the same id the first would
        // win.
        for (const auto& e : entries) t.emplace(e.id, PixelGlyph(e.rows()));
        return t;
    }();
    return table;
}

}  // namespace

// Levels climb by one from n at 1 to w at 8, so a higher level means a brighter tone and no letter
// stands for 0. The last field folds the eight letters into five: n, u, d and b keep their own, s
// and l become b, and i and w become s.
const std::vector<Tone>& tones() {
    static const std::vector<Tone> table = {
        {'n', 1, Quill::Color::night, 'n'}, {'u', 2, Quill::Color::dusk, 'u'},
        {'d', 3, Quill::Color::deep, 'd'},  {'b', 4, Quill::Color::blue, 'b'},
        {'s', 5, Quill::Color::sheen, 'b'}, {'l', 6, Quill::Color::light, 'b'},
        {'i', 7, Quill::Color::ice, 's'},   {'w', 8, Quill::Color::text, 's'},
    };
    return table;
}

const Tone* tone(const std::string& letter) {
    // Expects exactly one character; empty or longer text gives null. The dot of the pictures is
    // not in the table and gives null too.
    if (letter.size() != 1) return nullptr;
    for (const auto& t : tones()) {
        if (t.letter == letter[0]) return &t;
    }
    return nullptr;
}

// Forwards to the dark set, which spriteColor asks before the default colours.
const std::map<std::string, QuillColor>& spriteTones() { return darkSpriteTones(); }

// The same levels as tones, keyed by string and stored as float. A dot has no entry, so look
// letters up with find; at would throw for it.
const std::map<std::string, float>& toneLevels() {
    static const std::map<std::string, float> table = [] {
        std::map<std::string, float> t;
        for (const auto& tone : tones()) t.emplace(std::string(1, tone.letter), static_cast<float>(tone.level));
        return t;
    }();
    return table;
}

std::optional<QuillColor> spriteColor(const std::string& letter) {
    // Sprite tones take precedence; the glyph's default colour is asked only for a letter they
    // lack.
    if (auto it = spriteTones().find(letter); it != spriteTones().end()) return it->second;
    return PixelGlyph::defaultColor(letter);
}

// Null for an unknown id. The pointer leads into the static table, so the caller must not delete
// it. capsLockIcon and bagCheckAwakeScene use the result without a check, so the ids "capsLock"
// and "bagCheck" must remain in entries.
const PixelGlyph* glyph(const std::string& moduleID) {
    auto it = pictures().find(moduleID);
    return it == pictures().end() ? nullptr : &it->second;
}

// Finds the id by comparing the picture itself, so an equal glyph built elsewhere matches as well.
// Two modules with identical pictures could not be told apart: the one earlier in entries would be
// returned.
std::optional<std::string> moduleID(const PixelGlyph& candidate) {
    for (const auto& e : entries) {
        // The dereference relies on pictures having been filled from this same array, so glyph
        // finds each id.
        if (*glyph(e.id) == candidate) return std::string(e.id);
    }
    return std::nullopt;
}

// Keeps the order of entries, which the map in pictures does not: sorted by key, that one starts
// with agentNotifications, while this list starts with agentScreen.
const std::vector<std::string>& moduleIDs() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        for (const auto& e : entries) v.emplace_back(e.id);
        return v;
    }();
    return ids;
}

// A robot head on a grid of 16 rows, half the height of the module pictures. As in the other group
// icons, b draws the outline and l the accents, here the eyes and the antenna's tip. The head is
// an even number of cells wide, so the one-cell antenna cannot sit exactly in the middle and
// stands at column 7, counted from 0.
const PixelGlyph& agentsGlyph() {
    static const PixelGlyph g({
        "................",
        ".......l........",
        ".......b........",
        "...bbbbbbbbbb...",
        "..b..........b..",
        "..b..........b..",
        "..b..ll..ll..b..",
        ".bb..ll..ll..bb.",
        ".bb..........bb.",
        "..b..........b..",
        "..b...bbbb...b..",
        "..b..........b..",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// A keyboard whose keys are single l cells. The two key rows are staggered: the upper has its keys
// at odd columns, 3 to 11, and the lower its single keys at even ones, 6 to 12. The run of six
// below is the space bar.
const PixelGlyph& keyboardGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "................",
        "................",
        ".bbbbbbbbbbbbbb.",
        ".b............b.",
        ".b.l.l.l.l.l..b.",
        ".b............b.",
        ".b.ll.l.l.l.l.b.",
        ".b............b.",
        ".b...llllll...b.",
        ".b............b.",
        ".bbbbbbbbbbbbbb.",
        "................",
        "................",
        "................",
    });
    return g;
}

// A loudspeaker with two sound arcs in l. Rows 2 to 13 mirror about their middle, so a change in
// the upper half has to be repeated in the lower.
const PixelGlyph& soundGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "......b.........",
        ".....bb....l....",
        "....b.b.....l...",
        ".bbb..b..l...l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".bbb..b..l...l..",
        "....b.b.....l...",
        ".....bb....l....",
        "......b.........",
        "................",
        "................",
    });
    return g;
}

// A lightning bolt. Its upper stroke is b and its lower one l, and the colours meet in the two
// wide rows in between, where the bolt turns.
const PixelGlyph& powerGlyph() {
    static const PixelGlyph g({
        "................",
        ".........bbb....",
        "........bbb.....",
        ".......bbb......",
        "......bbb.......",
        ".....bbb........",
        "....bbbbbbbl....",
        "....bbbbbbll....",
        ".......lll......",
        "......lll.......",
        ".....lll........",
        "....ll..........",
        "...l............",
        "................",
        "................",
        "................",
    });
    return g;
}

// A clock at three. The upright hand has five cells and the level one four, counting the corner
// cell they share, so the longer one reads as the minute hand.
const PixelGlyph& timeGlyph() {
    static const PixelGlyph g({
        "................",
        ".....bbbbbb.....",
        "....b......b....",
        "...b...l....b...",
        "..b....l.....b..",
        "..b....l.....b..",
        "..b....l.....b..",
        "..b....llll..b..",
        "..b..........b..",
        "..b..........b..",
        "...b........b...",
        "....b......b....",
        ".....bbbbbb.....",
        "................",
        "................",
        "................",
    });
    return g;
}

// An open eye: the outline in b, the pupil in l with rows of 2, 4, 4 and 2 cells. It mirrors both
// ways, so edits come in fours.
const PixelGlyph& awakeGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "................",
        "................",
        ".....bbbbbb.....",
        "...bb......bb...",
        "..b....ll....b..",
        ".b....llll....b.",
        ".b....llll....b.",
        "..b....ll....b..",
        "...bb......bb...",
        ".....bbbbbb.....",
        "................",
        "................",
        "................",
        "................",
    });
    return g;
}

// An hourglass whose upper half is empty. The l cells below widen from 2 to 4 to 6 with the glass,
// and the last row fills it from side to side.
const PixelGlyph& sessionsGlyph() {
    static const PixelGlyph g({
        "................",
        "...bbbbbbbbbb...",
        "....b......b....",
        "....b......b....",
        ".....b....b.....",
        "......b..b......",
        ".......bb.......",
        ".......bb.......",
        "......b..b......",
        ".....b.ll.b.....",
        "....b.llll.b....",
        "....bllllllb....",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// A padlock. The keyhole is five l cells: a block of two by two and one more under its right half,
// at column 8.
const PixelGlyph& securityGlyph() {
    static const PixelGlyph g({
        "................",
        "......bbbb......",
        ".....b....b.....",
        "....b......b....",
        "....b......b....",
        "....b......b....",
        "...bbbbbbbbbb...",
        "...b........b...",
        "...b...ll...b...",
        "...b...ll...b...",
        "...b....l...b...",
        "...b........b...",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// A lever leaning to the right: a round knob in l, an arm that moves one column left with each row
// down, and a flat base. The arm must keep that step or it breaks into loose cells.
const PixelGlyph& triggersGlyph() {
    static const PixelGlyph g({
        "................",
        "..........ll....",
        ".........llll...",
        ".........llll...",
        "..........ll....",
        ".........b......",
        "........b.......",
        ".......b........",
        "......b.........",
        ".....b..........",
        "....bb..........",
        "..bbbbbbbbbbb...",
        "..b.........b...",
        "..bbbbbbbbbbb...",
        "................",
        "................",
    });
    return g;
}

// A plus sign in a rounded tile. Both bars are six cells long and two thick. groupGlyph also uses
// this icon as its fallback.
const PixelGlyph& customGlyph() {
    static const PixelGlyph g({
        "................",
        "...bbbbbbbbbb...",
        "..b..........b..",
        "..b..........b..",
        "..b....ll....b..",
        "..b....ll....b..",
        "..b..llllll..b..",
        "..b..llllll..b..",
        "..b....ll....b..",
        "..b....ll....b..",
        "..b..........b..",
        "..b..........b..",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

const PixelGlyph& groupGlyph(ModuleGroup::ID group) {
    // Without a default case, a compiler with switch warnings on can point out a group that has no
    // icon yet.
    switch (group) {
    case ModuleGroup::ID::agents: return agentsGlyph();
    case ModuleGroup::ID::keyboard: return keyboardGlyph();
    case ModuleGroup::ID::sound: return soundGlyph();
    case ModuleGroup::ID::power: return powerGlyph();
    case ModuleGroup::ID::time: return timeGlyph();
    case ModuleGroup::ID::awake: return awakeGlyph();
    case ModuleGroup::ID::sessions: return sessionsGlyph();
    case ModuleGroup::ID::security: return securityGlyph();
    case ModuleGroup::ID::triggers: return triggersGlyph();
    case ModuleGroup::ID::custom: return customGlyph();
    }
    // Reached only when the value matches none of the cases, such as a number cast to the enum;
    // the caller still gets a valid reference.
    return customGlyph();
}

}  // namespace ModuleArt
