#include "Platform/WindowServer/WindowOrder.h"

#include <algorithm>

namespace WindowServer {
namespace {

std::vector<OwnWindow>& order() {
    static std::vector<OwnWindow> windows;
    return windows;
}

}  // namespace

void orderOwnWindowFront(OwnWindow window) {
    if (!window) return;
    auto& windows = order();
    std::erase(windows, window);
    windows.insert(windows.begin(), window);
}

void orderOwnWindowOut(OwnWindow window) { std::erase(order(), window); }

const std::vector<OwnWindow>& ownWindowOrder() { return order(); }

}  // namespace WindowServer
