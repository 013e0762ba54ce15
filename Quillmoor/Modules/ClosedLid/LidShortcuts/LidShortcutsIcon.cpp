/*
 * Builds one glyph from 32 rows of 32 characters and hands out that same object to every caller.
 */
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsIcon.h"

const PixelGlyph& lidShortcutsIcon() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost no rebuild. Cells line up purely by position in the strings:
    // adding or dropping a character shifts the rest of its row against its neighbours, so edit by
    // replacing characters.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "....lssssssssssssss.............",
        "...lbbbbbbbbbbbbbbbd............",
        "...sbbbbbbbbbbbbbbbd............",
        "...sbbbbbbbbbbbbbbbd............",
        "...sbblllllllllbbbbd............",
        "...sbbiiiiiiiiibbbbd............",
        "...sbdddddddddddbbbd............",
        "...sbbbbbbbbbbbbbbbd............",
        "...sbbbbbbbbwiiiiiiiiiiiiiii....",
        "...sbbbbbbbwsllllllllllllllsb...",
        "...sbbbbbbblssssssssssssssssb...",
        "...sbbbbbbblssssssssssssssssb...",
        "...sbbbbbbblssssssssssssssssb...",
        "...sbbbbbbblsssssdssssssssssb...",
        "...sbbbbbbblsssssddsssssssssb...",
        "...sbbbbbbblsssssdddssssssssb...",
        "....dddddddlsssssddddsssssssb...",
        "...........lsssssdddddssssssb...",
        "...........lsssssddddsssssssb...",
        "...........lsssssdddssssssssb...",
        "...........lsssssddsssssssssb...",
        "...........lsssssdssssssssssb...",
        "...........lssssssssssssssssb...",
        "...........lssssssssssssssssb...",
        "...........lssssssssssssssssb...",
        "............dddddddddddddddd....",
        "..........nnnnuuuuuuuuuuuuunnnn.",
        "................................",
        "................................",
    });
    return glyph;
}
