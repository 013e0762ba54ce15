/*
 * Builds the module's glyph from 32 text rows of 32 characters, one character for each pixel, and
 * hands out the same object on every call.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsIcon.h"

const PixelGlyph& armWhenDriveConnectsIcon() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it. An edit must keep the row count and the row length:
    // counting from 0, rows 10 to 25 hold the drive, row 29 the shelf, and the others are blank
    // margin.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "......llllllllllllllllllll......",
        ".....lssssssssssssssssssssl.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lddddddddddddddddddddd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbuuuuuuuuuubbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbiwwbbbd.....",
        ".....lbbbbbbbbbbbbbbiwwbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        "......lbbbbbbbbbbbbbbbbbbd......",
        ".......dddddddddddddddddd.......",
        "................................",
        "................................",
        "................................",
        "......uunnnnnnnnnnnnnnnnuu......",
        "................................",
        "................................",
    });
    return glyph;
}
