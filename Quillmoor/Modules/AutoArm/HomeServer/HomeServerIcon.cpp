/*
 * Builds the glyph on the first call and returns the same object by reference from then on.
 */
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServerIcon.h"

#include <string>
#include <vector>

const PixelGlyph& homeServerIcon() {
    static const PixelGlyph glyph([] {
        const std::vector<std::string> unit = {
            "........illllllllllllllllb......",
            "........lssssssssssssssssd......",
            "........lbnnnnnnnnnnnnnnbd......",
            "........lbnwnnddddddddnnbd......",
            "........lbnnnnnnnnnnnnnnbd......",
            "........lbbbbbbbbbbbbbbbbd......",
            "........ldddddddddddddddd.......",
        };
        const std::string empty(32, '.');
        std::vector<std::string> rows(4, empty);
        // Four blank rows, then 3 units of 7 rows fill rows 4 to 24; two blanks, the floor at row
        // 27 and four more blanks make 32. A taller unit needs fewer blanks.
        for (int n = 0; n < 3; ++n) rows.insert(rows.end(), unit.begin(), unit.end());
        rows.push_back(empty);
        rows.push_back(empty);
        rows.push_back(".......uunnnnnnnnnnnnnnuu.......");
        rows.insert(rows.end(), 4, empty);
        return rows;
    }());
    return glyph;
}
