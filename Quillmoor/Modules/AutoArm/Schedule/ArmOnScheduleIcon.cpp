/*
 * Draws the schedule module's icon as text, one character per pixel, and hands out a single shared
 * glyph built from it.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleIcon.h"

// An alarm clock.
const PixelGlyph& armOnScheduleIcon() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. Initialization of a local static is thread-safe. The grid is 32 rows of 32
    // characters; an edit should replace characters one for one, since an added or missing one
    // shifts the rest of its row.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        ".....lls................ssl.....",
        "....lss.....lllllll......bss....",
        "....sb....lllllllllls.....dd....",
        ".........llbbbbssbbbss..........",
        "........llbbbbbbwbbbbss.........",
        ".......llbbbbbbbwbbbbbss........",
        "......llbbbbbbbbwbbbbbbss.......",
        "......lbbbbbbbbbwbbbbbbbd.......",
        ".....llbbbbbbbbbwbbbbbbbdd......",
        ".....llbbbbbbbbbwbbbbbbbdd......",
        ".....llbbbbbbbbbwbbbbbbbdd......",
        ".....lbbsbwwwwwwibbbbbbsbd......",
        ".....llbsbbbbbbiibbbbbbsdd......",
        ".....llbbbbbbbbbbbbbbbbudd......",
        ".....llbbbbbbbbbbbbbbbuudd......",
        "......lbbbbbbbbbbbbbbuuud.......",
        "......ssbbbbbbbbbbbbuuudd.......",
        ".......ssbbbbbbbbbbuuudd........",
        "........ssbbbbbbbbuuudd.........",
        ".........ssbbbbbbuuudd..........",
        "..........sddddssdddd...........",
        "............ddddddd.............",
        ".........dd..........dd.........",
        "........ud............du........",
        "................................",
        ".......uunnnnnnnnnnnnnnuu.......",
        "................................",
        "................................",
    });
    return glyph;
}
