#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuillmoorModuleKit/Check/ModuleFinding.h"

struct ModuleIconParse;
struct ModuleIconReference;

// A 32 by 32 icon drawn in tone letters, one per cell, top row first.
struct ModuleIcon {
    std::vector<std::string> rows;

    static constexpr int size = 32;
    static constexpr int baselineRow = 29;

    // The eight drawing letters, darkest to brightest.
    static const std::vector<std::string>& palette();
    // What each letter is for, in palette order.
    static const std::vector<std::pair<std::string, std::string>>& roles();
    // 1-based position in the palette; 0 for anything else.
    static int tone(std::string_view letter);

    std::vector<std::vector<std::string>> cells() const;

    using ParseResult = ModuleIconParse;
    using Reference = ModuleIconReference;
    static ParseResult parse(std::string_view text, const std::string& file);
    std::vector<ModuleFinding> styleFindings(const std::vector<Reference>& others, const std::string& file) const;

    double similarity(const ModuleIcon& other) const;
    ModuleIcon onBaseline() const;
    std::string stats() const;

    friend bool operator==(const ModuleIcon& a, const ModuleIcon& b) { return a.rows == b.rows; }

    // Cells as codes for fast comparison: 0 is empty, ASCII letters are
    // themselves, other clusters a hash with the top bit set.
    struct Grid {
        std::array<uint32_t, 1024> cell{};
        int rowCount = 0;
        uint32_t at(int r, int c) const { return cell[static_cast<std::size_t>(r * 32 + c)]; }
    };
    Grid grid() const;
    static double similarity(const Grid& a, const Grid& b);

    // The grid as bit planes (bit x of word y is the cell in row y, column
    // x), made once per icon so that the copy check costs a few hundred word
    // operations a pair. A grid with a cell outside the palette keeps only
    // its cells, and its comparisons go cell by cell.
    struct Planes {
        int rowCount = 0;
        bool paletteOnly = true;
        int cellCount = 0;
        std::array<uint32_t, 32> filled{};
        std::array<std::array<uint32_t, 32>, 3> tone{};  // the bits of each cell's palette position
        std::array<int, 8> letterCounts{};
        std::array<int, 32> rowCells{};    // filled cells per row
        std::array<int, 32> innerCells{};  // of those, in columns 2 to 29, which no offset moves out
        Grid grid;
    };
    static Planes planes(const Grid& grid);
    static double similarity(const Planes& a, const Planes& b);
    // No offset can make the receiver's cells recur in `other` to this share
    // or more (their letter and row counts say so): the full comparison can
    // be skipped.
    static bool cannotReach(const Planes& receiver, const Planes& other, double share);
};

struct ModuleIconParse {
    std::optional<ModuleIcon> icon;
    std::vector<ModuleFinding> findings;
};

// An icon that another must not copy, with the name a copy finding shows.
struct ModuleIconReference {
    std::string name;
    ModuleIcon icon;
    // The icon's planes, when the maker of a list compared many times made
    // them once; made on the spot otherwise.
    std::shared_ptr<const ModuleIcon::Planes> planes;

    static ModuleIconReference make(std::string name, ModuleIcon icon);
};
