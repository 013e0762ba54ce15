#pragma once

#include <array>
#include <cstdint>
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
};

struct ModuleIconParse {
    std::optional<ModuleIcon> icon;
    std::vector<ModuleFinding> findings;
};

// An icon that another must not copy, with the name a copy finding shows.
struct ModuleIconReference {
    std::string name;
    ModuleIcon icon;
};
