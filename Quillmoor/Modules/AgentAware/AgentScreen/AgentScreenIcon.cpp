/*
 * Holds the module's picture as 32 rows of 32 letters and hands out one shared glyph. It is built
 * on the first call and lives until the program ends, so callers may keep the reference.
 */
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenIcon.h"

// The gallery lights this picture on the card with the module's light design.
const PixelGlyph& agentScreenIcon() {
    // The light design in AgentScreenModule.cpp picks out parts by column and row, counted from 0
    // at the top left, and by the letters n, l and s. Moving the drawing or changing those letters
    // means adjusting its tests too.
    static const PixelGlyph glyph({
        "............................l...",
        "............................i...",
        ".....llllllll.............liwil.",
        "....slbbbbbbblllllll........i...",
        "....slbuuuuuubbbbbbbssssss..l...",
        "....slbnnlnnluuuuuuubbbbbbd.....",
        "....slbnnnininnnnnnnuuuuubd.....",
        "....slbnnnnnnnnnnnnnnnnnnbd.....",
        ".l..slbnnlinwnnnnnnnnnnnnbd.....",
        "....slbnnnnnwwnnnnnuuuuunbd.....",
        "....slbnnnnnwiwnnnnnnnnnnbd...b.",
        "....slbnnnnnwiiwnnnuuuunnbd.....",
        "....slbnuuunwiiiwnnnnnnnnbd.....",
        "....slbnnnnnwiiiiwnuuuuunbd.....",
        "....slbnuunnwiwwwwnnnnnnnbd.....",
        "....slbnnnnnwwnwinnnnnnnnbd.....",
        "....slbnunnnwnnnwinnununubd.....",
        "....slbnnunnnnnnbbbbbbbbbbd.....",
        "....slbbbbbbbbbbddddddddddd.....",
        "....sdddddddddddbbbbbbbbbbd.....",
        "....sbbbbbbbbbbbbddbddbddbd.....",
        "....slbbddbddbddbddbddbddbbd....",
        ".....slbddbddbddbddddbbbbbbd....",
        ".....slbbbddddddbbbbbbbbbbbbd...",
        "......slbbbbbbbssssbbblllllll...",
        "......slsssssssllllllldddddddn..",
        "......uslllllllddddddduuuuuuunu.",
        ".......dddddddduuuuuuuuuuununn..",
        "........ununuuuuuuuuuuuuuuunu...",
        ".............u.ununununu.u......",
        "................................",
        "................................",
    });
    return glyph;
}
