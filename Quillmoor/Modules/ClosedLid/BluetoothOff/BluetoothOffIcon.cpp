/*
 * Holds the module's icon as text, 32 rows of 32 letters with one letter per pixel, and hands out
 * a reference to one shared glyph.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffIcon.h"

const PixelGlyph& bluetoothOffIcon() {
    // Built on the first call and kept until the program ends, so the reference stays valid and
    // later calls cost nothing. C++ runs this initialisation once even if several threads arrive
    // together. Any edit must keep the count of rows and the length of each row; the w letters
    // trace the rune and the b letters fill the badge around it.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "..........ssssssssssss..........",
        ".........sbbbbbbbbbbbds.........",
        "........sbbbbbbbbbbbbbds........",
        ".......sbbbbbbbbbbbbbbbds.......",
        ".......sbbbbbbbwwibbbbbdu.......",
        ".......sbbbbbbbwiwibbbbdu.......",
        ".......sbbbbbbbwibwwibbdu.......",
        ".......sbbbbbbbwibbbwibdu.......",
        ".......sbbwibbbwibbbbwidu.......",
        ".......sbbbwibbwibbbwibdu.......",
        ".......sbbbbwwiwibwwibbdu.......",
        ".......sbbbbbbwwiwibbbbdu.......",
        ".......sbbbbbbbwwibbbbbdu.......",
        ".......sbbbbbbbwwibbbbbdu.......",
        ".......sbbbbbbwwiwibbbbdu.......",
        ".......sbbbbwwiwibwwibbdu.......",
        ".......sbbbwibbwibbbwibdu.......",
        ".......sbbwibbbwibbbbwidu.......",
        ".......sbbbbbbbwibbbwibdu.......",
        ".......sbbbbbbbwibwwibbdu.......",
        ".......sbbbbbbbwiwibbbbdu.......",
        ".......sbbbbbbbwwibbbbbdu.......",
        ".......sdbbbbbbbbbbbbbbdu.......",
        "........sdbbbbbbbbbbbbdu........",
        ".........sddddddddddddu.........",
        "..........suuuuuuuuuuu..........",
        "................................",
        ".........uunnnnnnnnnnuu.........",
        "................................",
        "................................",
    });
    return glyph;
}
