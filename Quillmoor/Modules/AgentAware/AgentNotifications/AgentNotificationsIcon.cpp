/*
 * Holds the module's picture as 32 rows of 32 characters and hands out one shared instance of it
 * by reference.
 */
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsIcon.h"

// The gallery lights this picture on the card with the module's light design.
const PixelGlyph& agentNotificationsIcon() {
    // Built on the first call and kept until the program ends, so the reference stays valid; a
    // caller that needs its own glyph copies it. Rows run from the top, and a letter stands for a
    // pixel's tone. The module's light design finds the shapes by column, row and letter, such as
    // the badge in columns 21 and up of rows 0 to 9, so a shape moved here needs its box moved
    // there.
    static const PixelGlyph glyph({
        "................................",
        "........................iiii....",
        ".......................illlli...",
        "......................illnnlli..",
        ".............lll......illnnlli..",
        "............liils.....illnnlli..",
        "..........slbbbbbdd...illlllli..",
        ".........slbbbbbbbdd..illnnlli..",
        ".u......slibbbbbbbddd..illlli...",
        "....b...slibbbbbbbddd...iiii....",
        "u..b...sllibbbbbbbbddd..........",
        "u..b...sllibbbbbbbbddd..........",
        "u..b...sllibbbbbbbbddd..........",
        "....b..sllibbbbbbbbddd..........",
        ".u....sllibbbbbbbbbbddd.....l...",
        "......sllibbbbbbbbbbddd....iwi..",
        "......sllibbbbbbbbbbddd.....l...",
        ".....slllbbbbbbbbbbbdddd........",
        ".....slllbbbbbbbbbbbdddd........",
        "....slllbbbbbbbbbbbbbdddd.......",
        "...slllbbbbbbbbbbbbbbbdddd......",
        "..sllllbbbbbbbbbbbbbbbddddd.....",
        "..lsssssllllllllllbbbbbbbbd.....",
        "..ddddddddddddddddddddddddd.....",
        "............bbbbb...............",
        ".............lil................",
        "................................",
        "...uuuuuuuuuuuuuuuuuuuuuuu......",
        "......n.n.n.n.n.n.n.n.n.........",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}
