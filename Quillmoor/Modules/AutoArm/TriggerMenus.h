#pragma once
// How the trigger modules' pick lists show their menus: popped up just
// below the token, with no item under the pointer, returning once the menu
// has closed and its action ran.

#include <functional>

class InlinePickerMenu;
class QWidget;

using TriggerMenuPresenter = std::function<void(InlinePickerMenu& menu, QWidget* anchor)>;

void popUpBelow(InlinePickerMenu& menu, QWidget* anchor);
