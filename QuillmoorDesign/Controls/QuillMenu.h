#pragma once

// The pop-up menu of the design system's controls (a picker's list, a
// token's removal menu). A menu opened from the keyboard goes on receiving
// the key that opened it while the key is held: the repeats of Return,
// Enter and Space choose nothing. A key released and pressed again inside
// the menu chooses, and held arrows go on moving through the items.

#include <QMenu>

class QuillMenu : public QMenu {
  Q_OBJECT

 public:
  explicit QuillMenu(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
