#pragma once

// The order of this process's own windows on screen, as the window server
// keeps it, front first: a window ordered front (shown, raised, made key)
// goes to the front, a window ordered out leaves the order. The key window
// follows it: the frontmost window that can be key.
//
// A window is named by an opaque reference its owner gives (the toolkit's
// window object); the order never reads through it. Main thread only.

#include <vector>

namespace WindowServer {

using OwnWindow = const void*;

void orderOwnWindowFront(OwnWindow window);
void orderOwnWindowOut(OwnWindow window);
// Front to back.
const std::vector<OwnWindow>& ownWindowOrder();

}  // namespace WindowServer
