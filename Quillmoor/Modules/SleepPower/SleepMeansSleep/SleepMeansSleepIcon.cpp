/*
 * Builds the moon and battery picture on the first call and returns that same object from then on.
 */
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepIcon.h"

// The reference points to a static local, so callers may keep it for the life of the program
// without copying.
const PixelGlyph& sleepMeansSleepIcon() {
    // The picture is 32 rows of 32 characters, and an edit has to keep both counts. The battery
    // takes rows 20 to 28. Its charge is 15 cells of b out of an inside 21 wide, and the same five
    // rows carry the terminal at the right, so the two should move together.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        ".........ii.....................",
        ".......wil.............i........",
        "......wll.......................",
        ".....wll........................",
        ".....wll........................",
        "....wlll........................",
        "....wlll..................i.....",
        "....wllls.......................",
        "....wllls.......................",
        "....wlllls......................",
        ".....wllllsssss.....b...........",
        "......wllllllsssss..............",
        ".......wllllllsss...............",
        ".........wlllsss................",
        "...........ssss.................",
        "................................",
        "................................",
        "...sllllllllllllllllllllld......",
        "...snnnnnnnnnnnnnnnnnnnnnd......",
        "...snbbbbbbbbbbbbbbbnnnnndsd....",
        "...snbbbbbbbbbbbbbbbnnnnndsd....",
        "...snbbbbbbbbbbbbbbbnnnnndsd....",
        "...snbbbbbbbbbbbbbbbnnnnndsd....",
        "...snbbbbbbbbbbbbbbbnnnnndsd....",
        "...snnnnnnnnnnnnnnnnnnnnnd......",
        "...sdddddddddddddddddddddd......",
        "................................",
        "...uunnnnnnnnnnnnnnnnnnnnuu.....",
        "................................",
        "................................",
    });
    return glyph;
}
