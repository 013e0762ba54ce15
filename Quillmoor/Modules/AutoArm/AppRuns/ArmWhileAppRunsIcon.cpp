/*
 * Holds the module's glyph as rows of text, one character per cell, and hands out one shared copy.
 * The static local is built on the first call, and later calls return a reference to that same
 * object, which lives until the program ends, so callers may keep the reference.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsIcon.h"

const PixelGlyph& armWhileAppRunsIcon() {
    // Rows must keep the same length, so swap characters rather than insert them. The play mark,
    // for example, grows from one w to six and shrinks back to one, row by row.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        ".......llllllllllllllllll.......",
        "......lssssssssssssssssssl......",
        ".....lbbbbbbbbbbbbbbbbbbbbl.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbwbbbbbbbbbbbbbd.....",
        ".....lbbbbbbwibbbbbbbbbbbbd.....",
        ".....lbbbbbbwwibbbbbbbbbbbd.....",
        ".....lbbbbbbwwwibbbbbbbbbbd.....",
        ".....lbbbbbbwwwwibbbbbbbbbd.....",
        ".....lbbbbbbwwwwwibbbbbbbbd.....",
        ".....lbbbbbbwwwwwwibbbbbbbd.....",
        ".....lbbbbbbwwwwwibbbbbbbbd.....",
        ".....lbbbbbbwwwwibbbbbbbbbd.....",
        ".....lbbbbbbwwwibbbbbbbbbbd.....",
        ".....lbbbbbbwwibbbbbbbbbbbd.....",
        ".....lbbbbbbwibbbbbbbbbbbbd.....",
        ".....lbbbbbbwbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbiiiiiiidddddbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        "......lbbbbbbbbbbbbbbbbbbd......",
        ".......lddddddddddddddddd.......",
        "................................",
        "................................",
        "................................",
        ".......uunnnnnnnnnnnnnnuu.......",
        "................................",
        "................................",
    });
    return glyph;
}
