// The window server's order of the process's own windows: levels first,
// then the most recently ordered front; sheets just above their window;
// title bars below the menu bar.

#include "Platform/WindowServer/WindowOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WindowServer;

// Windows named by letters; each test forgets the ones it used.
struct Windows {
    char names[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    OwnWindow operator[](char c) const { return &names[c - 'a']; }
    std::string order() const {
        std::string out;
        for (OwnWindow w : ownWindowOrder())
            for (const char& n : names)
                if (w == &n) out += n;
        return out;
    }
    ~Windows() {
        for (const char& n : names) forgetOwnWindow(&n);
    }
};

struct OrderCase {
    const char* what;
    std::vector<std::pair<char, int>> levels;  // set before ordering
    std::string orderedFront;                   // in this order
    std::string out;                            // then ordered out
    std::string expected;                       // front to back
};

class WindowOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WindowOrderCases, FrontToBack) {
    const OrderCase& c = GetParam();
    Windows w;
    for (auto [name, level] : c.levels) setOwnWindowLevel(w[name], level);
    for (char name : c.orderedFront) orderOwnWindowFront(w[name]);
    for (char name : c.out) orderOwnWindowOut(w[name]);
    EXPECT_EQ(w.order(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, WindowOrderCases,
    ::testing::Values(OrderCase{"the last ordered front first", {}, "abc", "", "cba"},
                      OrderCase{"ordered front again moves it", {}, "abca", "", "acb"},
                      OrderCase{"a floating panel stays above a normal window ordered after it", {{'a', Level::floating}}, "ab", "",
                                "ab"},
                      OrderCase{"the menu bar above the floating panel, whatever the order",
                                {{'a', Level::mainMenu}, {'b', Level::floating}},
                                "acb", "", "abc"},
                      OrderCase{"within a level the usual order", {{'a', Level::floating}, {'b', Level::floating}}, "abcb", "", "bac"},
                      OrderCase{"a window ordered out leaves the order", {}, "abc", "c", "ba"}));

TEST(WindowOrder, ALevelSetOnAWindowOnScreenMovesItAmongItsLevel) {
    Windows w;
    orderOwnWindowFront(w['a']);
    orderOwnWindowFront(w['b']);
    setOwnWindowLevel(w['a'], Level::floating);
    EXPECT_EQ(w.order(), "ab");
    setOwnWindowLevel(w['a'], Level::normal);
    EXPECT_EQ(w.order(), "ab");  // back among the normal windows at the front
    EXPECT_EQ(ownWindowLevel(w['a']), Level::normal);
    // Kept while ordered out: shown again, it floats over what came since.
    setOwnWindowLevel(w['a'], Level::floating);
    orderOwnWindowOut(w['a']);
    orderOwnWindowFront(w['c']);
    orderOwnWindowFront(w['a']);
    orderOwnWindowFront(w['b']);
    EXPECT_EQ(w.order(), "abc");
}

TEST(WindowOrder, ASheetStandsJustAboveItsWindowAndTakesItsLevel) {
    Windows w;
    setOwnWindowLevel(w['a'], Level::floating);
    attachSheet(w['b'], w['c']);
    orderOwnWindowFront(w['a']);
    orderOwnWindowFront(w['c']);
    orderOwnWindowFront(w['b']);
    orderOwnWindowFront(w['d']);
    EXPECT_EQ(w.order(), "adbc");
    // The window ordered front brings its sheet with it, in front.
    orderOwnWindowFront(w['c']);
    EXPECT_EQ(w.order(), "abcd");
    EXPECT_EQ(sheetParent(w['b']), w['c']);
    EXPECT_EQ(sheetsOf(w['c']), std::vector<OwnWindow>{w['b']});
    // A floating window's sheet floats.
    attachSheet(w['e'], w['a']);
    EXPECT_EQ(ownWindowLevel(w['e']), Level::floating);
    // Gone with its window.
    forgetOwnWindow(w['c']);
    EXPECT_EQ(sheetParent(w['b']), nullptr);
}

TEST(WindowOrder, TitleBarsStayBelowTheMenuBar) {
    const Bounds screen{0, 0, 1512, 982};
    struct Case {
        const char* what;
        Bounds frame;
        int level;
        double y;
    };
    for (const Case& c : {Case{"above the menu bar", {100, -136, 600, 400}, Level::normal, 24},
                          Case{"in the menu bar", {100, 10, 600, 400}, Level::floating, 24},
                          Case{"just below it", {100, 24, 600, 400}, Level::normal, 24},
                          Case{"anywhere lower, even past the bottom", {100, 900, 600, 400}, Level::normal, 900},
                          Case{"the menu bar's own level goes anywhere", {0, 0, 1512, 24}, Level::mainMenu, 0},
                          Case{"a cover over the whole screen", {0, 0, 1512, 982}, Level::screenSaver, 0}}) {
        const Bounds kept = constrainFrame(c.frame, screen, c.level);
        EXPECT_EQ(kept.y, c.y) << c.what;
        EXPECT_EQ(kept.x, c.frame.x) << c.what;
        EXPECT_EQ(kept.height, c.frame.height) << c.what;
    }
}

}  // namespace
