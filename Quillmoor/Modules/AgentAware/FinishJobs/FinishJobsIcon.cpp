/*
 * Builds the module's glyph from rows of letters, one letter for each pixel, and hands out the
 * same instance on each call.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsIcon.h"

// A down arrow into a tray.
const PixelGlyph& finishJobsIcon() {
    // The glyph is built on the first call and lives until the program ends, so the returned
    // reference stays valid. There are 32 strings of 32 characters. An edit has to keep both
    // numbers, since a character added or lost in one string shifts the rest of that row against
    // its neighbours.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "..............wiil..............",
        "..............wiil..............",
        "..............isld..............",
        "..............isld..............",
        "..............isld..............",
        "..............isld..............",
        "..............isld..............",
        "..............isld..............",
        "..............isld..............",
        "..........wiiiisllssbd..........",
        "...........iisssllsbd...........",
        "............isslssbd............",
        ".............islsbd.............",
        "..............isbd..............",
        "...............bd...............",
        ".....ll..................ld.....",
        ".....ls..................bd.....",
        ".....ls..................bd.....",
        ".....ls..................bd.....",
        ".....lsssssssssssssssssssbd.....",
        ".....lsiiiiiiiiiiiiiiiiisbd.....",
        ".....lsbbbbbbbbbbbbbbbbbbbd.....",
        ".....lbbbbbbbbbbbbbbbbbbbbd.....",
        ".....bddddddddddddddddddddd.....",
        ".....dddddddddddddddddddddd.....",
        ".....dddddddddddddddddddddd.....",
        "....nnuuuuuuuuuuuuuuuuuuuunn....",
        "................................",
        "................................",
    });
    return glyph;
}
