/*
 * Builds the module's glyph from a text grid of 32 rows by 32 characters and hands out one shared
 * instance by reference.
 */
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedIcon.h"

const PixelGlyph& stayOffWhenOpenedIcon() {
    // Static, so the grid is read once, on the first call, and the reference stays valid until the
    // program ends. The w bar starts two rows above the ring of i and ends in the ring's fourth
    // row; the ring's top row leaves three characters free for it. Move both together, and keep
    // each row at 32 characters so the columns line up.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "................................",
        "....llllllllllllllllllllllll....",
        "....lunnnnnnnnnnnnnnnnnnnnud....",
        "....lunnnnnnnnnnnnnnnnnnnnud....",
        "....lunnnnnnnnnwnnnnnnnnnnud....",
        "....lunnnnnnnnnwnnnnnnnnnnud....",
        "....lunnnnnniinwniinnnnnnnud....",
        "....lunnnnniinnwnniinnnnnnud....",
        "....lunnnnninnnwnnninnnnnnud....",
        "....lunnnnninnnwnnninnnnnnud....",
        "....lunnnnninnnnnnninnnnnnud....",
        "....lunnnnniinnnnniinnnnnnud....",
        "....lunnnnnniinnniinnnnnnnud....",
        "....lunnnnnnniiiiinnnnnnnnud....",
        "....lunnnnnnnnnnnnnnnnnnnnud....",
        "....lunnnnnnnnnnnnnnnnnnnnud....",
        "....lunnnnnnnnnnnnnnnnnnnnud....",
        "....luuuuuuuuuuuuuuuuuuuuuud....",
        "....dddddddddddddddddddddddd....",
        "..ssssssssssssssssssssssssssss..",
        "..sbbbbbbbbbbbbbbbbbbbbbbbbbbd..",
        "...sbbbbbbbbbbnnnnnnbbbbbbbbd...",
        "....dddddddddddddddddddddddd....",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "................................",
        "................................",
    });
    return glyph;
}
