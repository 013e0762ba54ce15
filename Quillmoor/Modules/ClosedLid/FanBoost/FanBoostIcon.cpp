/*
 * Builds the module's pixel glyph from 32 text rows of 32 characters, one character per pixel, and
 * hands the same object to every caller.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostIcon.h"

const PixelGlyph& fanBoostIcon() {
    // A function-local static is built on the first call, and C++ guarantees that happens once
    // even with several threads calling. The returned reference therefore stays valid until static
    // destruction, and callers need no copy. An edit must keep 32 rows of 32 characters for the
    // picture to stay square.
    static const PixelGlyph glyph({
        "................................",
        "....ssssssssssssssssssssssss....",
        "...suuuuuuuuuuuuuuuuuuuuuuuud...",
        "...subuuuuuubbbbbbbbuuuuuubud...",
        "...suuuuuubbbnnnlnnbbbuuuuuud...",
        "...suuuuubbnnnlllbbbnbbuuuuud...",
        "...suuuubnnnnnlbbbbbbbnbuuuud...",
        "...suuubnnnnnllbbbbnnnnnduuud...",
        "...suubbbnnnnlbbbnnnnnnndduud...",
        "...suubnbnnnnlbbnnnnnnnnnduud...",
        "...subbbbnnnnlbnnnnnnnnnnddud...",
        "...subnbbbnnnlwwwwlllllnnndud...",
        "...subnbbbnnnwwwwiibbblllndud...",
        "...subllbbbnnwwwiiinbbbblndud...",
        "...subnlbbbbnwwiiiinnbbblldud...",
        "...subnlllbbbwiiiiinnnbbbndud...",
        "...subnnnllllliiiilnnnbbbndud...",
        "...subbnnnnnnnnnnblnnnnbbddud...",
        "...suubnnnnnnnnnbblnnnnbnduud...",
        "...suubbnnnnnnnbbblnnnnbdduud...",
        "...suuubnnnnnbbbbllnnnnnduuud...",
        "...suuuubnbbbbbbblnnnnnduuuud...",
        "...suuuuuddnbbblllnnndduuuuud...",
        "...suuuuuudddnnlnnnddduuuuuud...",
        "...subuuuuuudddddddduuuuuubud...",
        "...suuuuuuuuuuuuuuuuuuuuuuuud...",
        "....dddddddddddddddddddddddd....",
        "................................",
        "................................",
        ".....uunnnnnnnnnnnnnnnnnnuu.....",
        "................................",
        "................................",
    });
    return glyph;
}
