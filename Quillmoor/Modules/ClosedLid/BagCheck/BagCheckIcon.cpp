/*
 * Holds the Bag Check picture as rows of letters and hands out one shared glyph, built on the
 * first call.
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckIcon.h"

const PixelGlyph& bagCheckIcon() {
    // One string is one row and one letter one cell, 32 by 32. The gallery lighting in
    // BagCheckModule.cpp finds parts of the picture by these coordinates: the spark from column 25
    // in rows 0 to 6, the buckle in columns 13 to 18 of rows 15 to 19. Moving a part here means
    // changing the numbers there.
    static const PixelGlyph glyph({
        "................................",
        "..........u......u.........l....",
        "...........b......b........i....",
        "..........l......l.......liwil..",
        ".........l......l..........i....",
        "..........i......i.........l....",
        "...........w......w.............",
        "..........i......i..............",
        ".......wiiiiiiiiiiiiiiiiis......",
        ".......siiiiiiiiiiiiiiiiil......",
        ".......lllllllldddllllllld......",
        "...slllllllllllllllllllllllld...",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "..sdddddddddddwiiwdddddddddddd..",
        "..slbbbbbbbbbbiddibbbbbbbbbbbd..",
        "..slbbbbbbbbbbbiibbbbbbbbbbbbd..",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "..slbbbdddddddddddddddddbbbbbd..",
        "..slbbdllllllllllllllllldbbbbd..",
        "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..",
        "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..",
        "..slbbdbbbbbbbbbbbbbbbbbdbbbbd..",
        "..slbbbdddddddddddddddddbbbbbd..",
        "..slbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "...sddddddddddddddddddddddddd...",
        "....uunnnnnnnnnnnnnnnnnnnnnuu...",
        "......ununuuuuuuuuuuuuunun......",
        ".........u.n.u.n.u.n.u.n........",
        "................................",
    });
    return glyph;
}
