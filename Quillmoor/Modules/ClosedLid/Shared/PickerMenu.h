#pragma once
// How the closed-lid modules' pickers show their menus: popped up 4 points
// under the token with no item placed under the pointer; the call returns
// once the menu has closed.

class InlinePickerMenu;
class QWidget;

void presentPickerMenu(InlinePickerMenu& menu, QWidget* anchor);
