/*
 * Holds the module's icon as a grid of text and hands out one shared glyph built from it.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedIcon.h"

// The glyph is built on the first call and kept until the program ends, so callers may hold on to
// the reference. Each string is one row from top to bottom and each character one pixel, so an
// edit has to keep 32 strings of 32 characters. The w cells form the prompt's chevron, and the
// short run of i beside its lowest row is the cursor.
const PixelGlyph& awakeWhileConnectedIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "...illllllllllllllllllllllllb...",
        "...lbbbbbbbbbbbbbbbbbbbbbbbbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnnwwnnnnnnnnnnnnnnnnnnbd...",
        "...lbnnnwwnnnnnnnnnnnnnnnnnbd...",
        "...lbnnnnwwnnnnnnnnnnnnnnnnbd...",
        "...lbnnnwwnnnnnnnnnnnnnnnnnbd...",
        "...lbnnwwnnniiiinnnnnnnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnndddddddddddddddnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnndddddddddnnnnnnnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbnnnnnnnnnnnnnnnnnnnnnnbd...",
        "...lbbbbbbbbbbbbbbbbbbbbbbbbd...",
        "....dddddddddddddddddddddddd....",
        ".............sddddd.............",
        ".............sddddd.............",
        ".............sddddd.............",
        "........lsssssssssssssss........",
        "........dddddddddddddddd........",
        "................................",
        "................................",
        ".......uunnnnnnnnnnnnnnuu.......",
        "................................",
        "................................",
    });
    return glyph;
}
