#pragma once
// Packs the gallery's group sections into bands of equal columns: small
// groups share a band side by side, a group with more cards than columns
// wraps in a band of its own, and full-width sections (the user's own
// modules) come last, each alone. One column fewer is used when that leaves
// fewer empty cells.

#include <set>
#include <vector>

namespace ModuleBandLayout {

inline constexpr int columnGap = 12;
inline constexpr int columnPitch = 150;
inline constexpr int bandGap = 36;
inline constexpr int headingHeight = 15;
inline constexpr int headingGap = 12;
inline constexpr int rowGap = 12;

struct Placement {
    int group = 0;
    int column = 0;
    int span = 0;
    bool operator==(const Placement&) const = default;
};

struct Band {
    std::vector<Placement> placements;
    int used = 0;
    bool wraps = false;
    bool operator==(const Band&) const = default;
};

// (width + 12) / 150, at least 1, or one fewer when that wastes less.
int columns(const std::vector<int>& counts, const std::set<int>& fullWidth, double width);
std::vector<Band> bands(const std::vector<int>& counts, int columns, const std::set<int>& fullWidth);
int waste(const std::vector<Band>& bands, const std::vector<int>& counts, int columns);

}  // namespace ModuleBandLayout
