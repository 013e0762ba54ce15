#pragma once

#include <string>
#include <vector>

#include "QuillmoorModuleKit/Icon/ModuleIcon.h"

inline std::string lines(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

// A 32 by 32 drawing to build icon fixtures from.
struct Canvas {
    std::vector<std::string> rows = std::vector<std::string>(32, std::string(32, '.'));

    Canvas& fill(int r0, int r1, int c0, int c1, char letter) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = letter;
        return *this;
    }
    Canvas& set(int r, int c, char letter) { return fill(r, r, c, c, letter); }
    Canvas& clear() { return fill(0, 31, 0, 31, '.'); }
    std::string text() const {
        std::string out;
        for (const auto& r : rows) out += r + "\n";
        return out;
    }
    ModuleIcon icon() const { return ModuleIcon{rows}; }

    // A shaded box on its contact shadow: passes every style check.
    static Canvas good() {
        Canvas c;
        c.fill(8, 27, 8, 23, 'b');   // body
        c.fill(8, 8, 8, 23, 'l');    // lit top edge
        c.fill(9, 27, 8, 8, 's');    // lit left edge
        c.fill(9, 27, 23, 23, 'd');  // shaded right edge
        c.fill(27, 27, 9, 22, 'd');  // shaded bottom
        c.fill(10, 10, 10, 12, 'i'); // a highlight
        c.fill(28, 28, 7, 24, 'u');  // contact shadow
        return c;
    }
    // A narrower box that passes too and is unlike good(): two modules can
    // load side by side.
    static Canvas narrow() {
        Canvas c;
        c.fill(8, 27, 12, 19, 'b');
        c.fill(8, 8, 12, 19, 'l');
        c.fill(9, 27, 12, 12, 's');
        c.fill(9, 27, 19, 19, 'd');
        c.fill(27, 27, 13, 18, 'd');
        c.fill(10, 10, 14, 15, 'i');
        c.fill(28, 28, 11, 20, 'u');
        return c;
    }
};
