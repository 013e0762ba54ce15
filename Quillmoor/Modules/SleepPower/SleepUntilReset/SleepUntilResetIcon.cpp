/*
 * Builds the module's icon from rows of characters, once, and hands out the same glyph on each
 * call.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetIcon.h"

const PixelGlyph& sleepUntilResetIcon() {
    // The static is initialised on the first call, safely across threads, and the returned
    // reference stays valid for the rest of the run. Rows go from top to bottom: the i cells in
    // the first rows are the moon, and the column of w with the run of i at its foot forms the
    // hands. Adding or dropping a character shifts the rest of its row.
    static const PixelGlyph glyph({
        "................................",
        "........................iii.....",
        ".......................ii.......",
        "......................iil.......",
        "......................iil....s..",
        ".......................iill.....",
        "........................iii.....",
        "................................",
        ".........ss...llllll....bb......",
        "........ssb.lllllddddd.bbd......",
        "........s..llnnnnnnnndd..d......",
        "..........llnnnnnwnnnndd........",
        ".........lnnnnnnnwnnnnnnd.......",
        "........llnnnnnnnwnnnnnndd......",
        "........lnnnnnnnnwnnnnnnnd......",
        ".......llnnnnnnnnwnnnnnnndd.....",
        ".......lnnnnnnnnnwnnnnnnnnd.....",
        ".......llnsnnnnnnwiiiinnsdd.....",
        ".......snnnnnnnnnnnnnnnnnnd.....",
        ".......ssnnnnnnnnnnnnnnnndd.....",
        "........snnnnnnnnnnnnnnnnd......",
        "........ddnnnnnnnnnnnnnndd......",
        ".........dnnnnnnnnnnnnnnd.......",
        "..........ddnnnnnnnnnndd........",
        "...........ddnnnnnnnndd.........",
        "............dddddddddd..........",
        "................................",
        "..........dd..........dd........",
        ".........dd............dd.......",
        ".........uuunnnnnnnnnnnnuuu.....",
        "................................",
        "................................",
    });
    return glyph;
}
