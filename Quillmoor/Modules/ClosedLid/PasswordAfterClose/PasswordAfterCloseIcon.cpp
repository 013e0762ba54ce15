/*
 * Builds the module's glyph from text rows on the first call and returns the same object on later
 * calls.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseIcon.h"

// The reference points to a function-local static, so callers may keep it without owning it;
// passwordAfterCloseModule assigns it to its icon field.
const PixelGlyph& passwordAfterCloseIcon() {
    // The strings are the picture itself, one character per pixel, with rows running from top to
    // bottom. An edit has to keep 32 rows of 32 characters, dots of the empty border included.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        ".......llllllllllllllllll.......",
        "......lsssssssssssssssssbd......",
        "......lsbbbbbbbbbbbbbbbbbd......",
        "......lsbnnnnnnnnnnnnnnbbd......",
        "......lsbnnnnwwwwwwnnnnbbd......",
        "......lsbnnwwnnnnnnwwnnbbd......",
        "......lsbninnniiiinnninbbd......",
        "......lsbinniinnnniinnibbd......",
        "......lsbininnniinnninibbd......",
        "......lsbninniinniinninbbd......",
        "......lsbinninniinninnibbd......",
        "......lsbininninninninibbd......",
        "......lsbinininninininibbd......",
        "......lsbnnininninininnbbd......",
        "......lsbninninninnininbbd......",
        "......lsbinninninninninbbd......",
        "......lsbnninninninninnbbd......",
        "......lsbninninninnninnbbd......",
        "......lsbnnninninnninnnbbd......",
        "......lsbnnnnnninnnnnnnbbd......",
        "......lsbnnnnnnnnnnnnnnbbd......",
        "......lsbnnnnnnnnnnnnnnbbd......",
        "......lsbbbbbbbbbbbbbbbbbd......",
        "......lbbbbbbbbbbbbbbbbbbd......",
        ".......dddddddddddddddddd.......",
        ".....nnnnuuuuuuuuuuuuuunnnn.....",
        "................................",
        "................................",
    });
    return glyph;
}
