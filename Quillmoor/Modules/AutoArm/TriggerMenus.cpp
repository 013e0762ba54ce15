#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"

#include "Quillmoor/ModuleFramework/TriggerSettings.h"

#include <QMenu>
#include <QWidget>

void popUpBelow(InlinePickerMenu& menu, QWidget* anchor) {
    // Qt views are flipped: 4 points below the token's bottom edge.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
    menu.menu->exec(at);
}
