/*
 * Spells a picture out as 32 strings, top row first, and shares one glyph built from them with
 * every caller. The drawing is edited in the strings themselves: a letter stands for a cell, so
 * one added or dropped shifts the rest of its row sideways.
 */
#include "Quillmoor/AgentAware/FinishJobs/FinishJobsIcon.h"

const PixelGlyph& finishJobsIcon() {
    // Static, so the rows are handed over on the first call alone, and the reference returned
    // below stays valid after the function ends.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "......................ll........",
        ".....................lbs....l...",
        "....................lbs....lil..",
        "....................lb......l...",
        "....................lbs.........",
        ".....................lbsl.......",
        "......................ll........",
        "................................",
        "...lllllllllllllllllllllllll....",
        "...lsssssssssssssssssssssssd....",
        "...lsiwsisissssssssssssssssd....",
        "...lsssssssssssssssssssssssd....",
        "...lbbbbbbbbbbbbbbbbbbbbbbbd....",
        "...lbbbbbbbbbbbbbbbbbbbbbbbd....",
        "...lbbllllllllllbbbbbbbbbbbd....",
        "...lbbbbbbbbbbbbbbbbbbbbbbbd....",
        "...lbbbbbbbbbbbbbbbbbbbbbbbd....",
        "...lbdddddddddddddddddddddbd....",
        "...lbdwwwwwwwwwwwwwwwwwwiidbd...",
        "...lbdiiiiiiiiiiiiiiiiiiiidbd...",
        "...lbdddddddddddddddddddddbd....",
        "...lbbbbbbbbbbbbbbbbbbbbbbbd....",
        "...ldddddddddddddddddddddddd....",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}
