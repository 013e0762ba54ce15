/*
 * Tracks this process's own windows in one shared Model: which are ordered in, at what level, and
 * which sheet hangs on which window. A sheet's level is looked up through its window, and each
 * raise goes through placeFront, which puts the window ahead of the others of its level.
 */
#include "Platform/WindowServer/WindowOrder.h"

#include <algorithm>
#include <map>

namespace WindowServer {
namespace {

struct Model {
    std::vector<OwnWindow> order;  // front first
    std::map<OwnWindow, int> levels;
    std::map<OwnWindow, OwnWindow> sheets;  // sheet -> its window
};

Model& model() {
    static Model m;
    return m;
}

int levelOf(const Model& m, OwnWindow w) {
    // While attached, a sheet's own stored level is ignored.
    if (auto s = m.sheets.find(w); s != m.sheets.end()) return levelOf(m, s->second);
    auto it = m.levels.find(w);
    return it == m.levels.end() ? Level::normal : it->second;
}

// Puts `window` at the front of its level, then its sheets just above it.
void placeFront(Model& m, OwnWindow window) {
    std::erase(m.order, window);
    const int level = levelOf(m, window);
    // Finds the first window of the same or a lower level. With P at 3 and A and B at 0, raising B
    // in P, A, B gives P, B, A.
    auto at = std::find_if(m.order.begin(), m.order.end(), [&](OwnWindow w) { return levelOf(m, w) <= level; });
    m.order.insert(at, window);
}

}  // namespace

void orderOwnWindowFront(OwnWindow window) {
    if (!window) return;
    Model& m = model();
    // A sheet's window comes forward with it, the sheet in front.
    if (OwnWindow parent = sheetParent(window)) {
        // A parent that is ordered out stays out.
        if (std::find(m.order.begin(), m.order.end(), parent) != m.order.end()) placeFront(m, parent);
        placeFront(m, window);
        return;
    }
    placeFront(m, window);
    for (OwnWindow sheet : sheetsOf(window))
        if (std::find(m.order.begin(), m.order.end(), sheet) != m.order.end()) placeFront(m, sheet);
}

void orderOwnWindowOut(OwnWindow window) { std::erase(model().order, window); }

void forgetOwnWindow(OwnWindow window) {
    Model& m = model();
    std::erase(m.order, window);
    // The key is an address that a later window may be given again; a level left behind would pass
    // to it.
    m.levels.erase(window);
    m.sheets.erase(window);
    std::erase_if(m.sheets, [&](const auto& entry) { return entry.second == window; });
}

// Refers to the live vector, so copy it before reordering windows inside a loop over it.
const std::vector<OwnWindow>& ownWindowOrder() { return model().order; }

void setOwnWindowLevel(OwnWindow window, int level) {
    if (!window) return;
    Model& m = model();
    m.levels[window] = level;
    // Without this test, setting a level would put an ordered-out window into the order.
    if (std::find(m.order.begin(), m.order.end(), window) != m.order.end()) orderOwnWindowFront(window);
}

int ownWindowLevel(OwnWindow window) { return levelOf(model(), window); }

void attachSheet(OwnWindow sheet, OwnWindow window) {
    if (!sheet || !window || sheet == window) return;
    // Only records the tie, replacing an earlier one; the order itself is untouched.
    model().sheets[sheet] = window;
}

void detachSheet(OwnWindow sheet) { model().sheets.erase(sheet); }

OwnWindow sheetParent(OwnWindow sheet) {
    const Model& m = model();
    auto it = m.sheets.find(sheet);
    return it == m.sheets.end() ? nullptr : it->second;
}

std::vector<OwnWindow> sheetsOf(OwnWindow window) {
    std::vector<OwnWindow> out;
    for (const auto& [sheet, parent] : model().sheets)
        if (parent == window) out.push_back(sheet);
    return out;
}

Bounds constrainFrame(Bounds frame, Bounds screen, int level) {
    if (level >= Level::mainMenu) return frame;
    const double top = screen.y + menuBarHeight;
    // With the screen at y 0 the limit is 24: y 10 becomes 24, y 300 stays.
    if (frame.y < top) frame.y = top;
    return frame;
}

}  // namespace WindowServer
