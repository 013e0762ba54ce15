/*
 * Holds a small picture as 32 strings of 32 letters and hands out one shared, read-only glyph
 * built from them. The module's descriptor takes its icon and its gallery art from this glyph, and
 * the light design there picks cells by position and letter, so moving a row here means changing
 * the ranges there too.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusIcon.h"

// The gallery lights this picture on the card with the module's light design.
const PixelGlyph& agentStatusIcon() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Rows 15 to 20 are the `b` band that the light design treats as its source.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "dddddddddddddddddddddddddddddddd",
        "ddddddddddddddddddlllddddddddddd",
        "dddddddddddddddddddddddddddddddd",
        "....sssssssssssssssssssssssd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snlilnwwwwwwwwwwnnnuuund....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snlilnwwwwwwwwnnnnnuuund....",
        "....snlllnnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....sbiiibbbbbbbbbbbbbbbwbbd....",
        "....sbiwibllllllllllbbbbwbbd....",
        "....sbiiibbbbbbbbbbbbbbbbbbd....",
        "....sbbbbbbbbbbbbbbbbbbbwbbd....",
        "....sbbbbbbbbbbbbbbbbbbbbbbd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....snuuunnnnnnnnnnnnnnnnnnd....",
        "....snununuuuuuuuuuunnnuuund....",
        "....snuuunnnnnnnnnnnnnnnnnnd....",
        "....snnnnnnnnnnnnnnnnnnnnnnd....",
        "....dddddddddddddddddddddddd....",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "................................",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}
