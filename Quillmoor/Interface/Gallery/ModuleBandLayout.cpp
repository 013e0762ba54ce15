/*
 * Chooses a column count for a width and deals the groups into bands of that many columns.
 * columns() packs the groups twice through bands(), scores both results with waste(), and returns
 * just the count, so the caller runs bands() again with it. The functions keep no state, and
 * groups are named by their index in counts throughout.
 */
#include "Quillmoor/Interface/Gallery/ModuleBandLayout.h"

#include <algorithm>

namespace ModuleBandLayout {

// The last column needs no gap after it, so one gap is added before dividing: 738 gives 750 / 150
// = 5. With counts {4, 4}, five columns waste 2 cells and four waste none, so the result is 4. A
// tie keeps the larger count, and below three columns no smaller count is tried.
int columns(const std::vector<int>& counts, const std::set<int>& fullWidth, double width) {
    const int c = static_cast<int>((width + columnGap) / columnPitch);
    const int n = std::max(c, 1);
    if (c < 3) return n;
    const int wasteN = waste(bands(counts, n, fullWidth), counts, n);
    const int wasteFewer = waste(bands(counts, n - 1, fullWidth), counts, n - 1);
    return wasteFewer < wasteN ? n - 1 : n;
}

// Groups are taken in index order, full-width ones after the rest, and a group with a count below
// 1 gets no placement. Each small group goes to the band it fills most tightly, the earliest on a
// tie. With 4 columns and counts {2, 3, 1, 2}, group 2 joins group 1 (slack 0, not 1) and group 3
// joins group 0.
std::vector<Band> bands(const std::vector<int>& counts, int columns, const std::set<int>& fullWidth) {
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (!fullWidth.count(i)) order.push_back(i);
    }
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (fullWidth.count(i)) order.push_back(i);
    }
    std::vector<Band> out;
    int firstFullWidth = -1;
    for (int i : order) {
        const int k = counts[static_cast<size_t>(i)];
        if (k < 1) continue;
        if (fullWidth.count(i)) {
            if (firstFullWidth < 0) firstFullWidth = static_cast<int>(out.size());
            const int span = std::min(columns, k);
            out.push_back({{{i, 0, span}}, span, k > columns});
            continue;
        }
        if (k <= columns) {
            const int limit = firstFullWidth < 0 ? static_cast<int>(out.size()) : firstFullWidth;
            int best = -1, bestSlack = 0;
            for (int b = 0; b < limit; ++b) {
                const Band& band = out[static_cast<size_t>(b)];
                const int free = columns - band.used;
                if (band.wraps || free < k) continue;
                if (best < 0 || free - k < bestSlack) {
                    best = b;
                    bestSlack = free - k;
                }
            }
            if (best >= 0) {
                Band& band = out[static_cast<size_t>(best)];
                band.placements.push_back({i, band.used, k});
                band.used += k;
            } else {
                out.push_back({{{i, 0, k}}, k, false});
            }
        } else {
            out.push_back({{{i, 0, columns}}, columns, true});
        }
    }
    return out;
}

// A wrapping band holds one group, so its empty cells are those of its last row: 10 cards in 4
// columns take 3 rows and leave 2. Other bands count as a single row. columns must be at least 1,
// as it is a divisor.
int waste(const std::vector<Band>& bands, const std::vector<int>& counts, int columns) {
    int total = 0;
    for (const auto& band : bands) {
        if (band.wraps && !band.placements.empty()) {
            const int k = counts[static_cast<size_t>(band.placements.front().group)];
            const int rows = (k + columns - 1) / columns;
            total += rows * columns - k;
        } else {
            total += columns - band.used;
        }
    }
    return total;
}

}  // namespace ModuleBandLayout
