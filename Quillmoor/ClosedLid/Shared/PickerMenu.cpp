/*
 * Opens a picker menu at its anchor by way of popUpBelow.
 */
#include "Quillmoor/ClosedLid/Shared/PickerMenu.h"

#include "Quillmoor/AutoArm/TriggerMenus.h"

void presentPickerMenu(InlinePickerMenu& menu, QWidget* anchor) { popUpBelow(menu, anchor); }
