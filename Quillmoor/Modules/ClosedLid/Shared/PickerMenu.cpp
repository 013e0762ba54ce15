/*
 * Passes the menu and its anchor straight to popUpBelow.
 */
#include "Quillmoor/Modules/ClosedLid/Shared/PickerMenu.h"

#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"

void presentPickerMenu(InlinePickerMenu& menu, QWidget* anchor) { popUpBelow(menu, anchor); }
