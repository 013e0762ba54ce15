/*
 * Accepts held-key repeats that would choose an item, and hands other key presses to QMenu.
 */
#include "QuillmoorDesign/Controls/QuillMenu.h"

#include "QuillmoorDesign/Controls/QuillKeyPress.h"

#include <QKeyEvent>

QuillMenu::QuillMenu(QWidget* parent) : QMenu(parent) { QuillKeyPress::watch(); }

void QuillMenu::keyPressEvent(QKeyEvent* event) {
  if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
  QMenu::keyPressEvent(event);
}
