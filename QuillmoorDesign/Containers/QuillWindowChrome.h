#pragma once

// The application's dark window chrome: a transparent titlebar over
// full-size content, the title hidden, `void` behind everything; and the
// titlebar band that paints the titlebar strip, lets the window be dragged by
// it and frays a dithered edge below it while content is scrolled under it.

#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <QAbstractScrollArea>
#include <QPointer>

namespace QuillWindowChrome {

// Style bits as the window keeps them.
enum StyleMask : unsigned { titled = 1, closable = 2, miniaturizable = 4, resizable = 8, fullSizeContentView = 0x8000 };

struct Chrome {
  unsigned styleMask = 0;
  bool transparentTitlebar = false;
  bool titleHidden = false;
  bool movableByBackground = false;
  bool darkAppearance = false;
  bool opaque = false;
};

// A titled window (the window manager's title bar moves it) whose content
// fills it; movable by background: a drag on what takes no click moves it.
void apply(QWidget* window, bool movableByBackground, bool resizable);
// Moves the window with the pointer from a press at this global point, by
// the window manager when it moves windows, else by following the pointer.
void dragWindow(QWidget* window, QPointF globalPressedAt);
// Dark appearance, void background, opaque (a window); dark appearance only (a view).
void forceDark(QWidget* widget);
// What apply/forceDark recorded on the widget.
Chrome chrome(const QWidget* window);
// Frame minus content height; 28 when the window has no titlebar of its own.
double titlebarHeight(const QWidget* window);
// Closes the window as a user's close (a key's) does, which the window can
// tell from a close Qt makes of its own while it is delivered: a window that
// keeps itself hidden takes this one as it takes its frame's close button.
bool closeAsUser(QWidget* window);
// Whether the close being delivered to this window is a user's.
bool isClosingAsUser(const QWidget* window);

}  // namespace QuillWindowChrome

class QuillTitlebarBand : public QuillView {
  Q_OBJECT

 public:
  explicit QuillTitlebarBand(double titlebarHeight, QWidget* parent = nullptr);
  ~QuillTitlebarBand() override;

  double titlebarHeight() const { return titlebarHeight_; }
  bool showsEdge() const { return showsEdge_; }
  DitherFillView* edge() const { return edge_; }
  // Follows the scroll area's vertical offset; replaces an earlier one.
  void track(QAbstractScrollArea* scrollArea);
  void setShowsEdge(bool show);
  // Puts the strip that drags the window over the titlebar (a sibling of the band).
  void placeGrip();
  QWidget* grip() const { return grip_; }
  // Whether a press at this point (band coordinates) lands on the band.
  bool hitTest(QPointF point) const;

  // The scrolled tests of a top-down and of a bottom-up document.
  static bool isScrolledFlipped(double clipMinY, double topInset) { return clipMinY > 0.5 - topInset; }
  static bool isScrolledUnflipped(double clipMaxY, double documentMaxY) { return clipMaxY < documentMaxY - 0.5; }

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return QSizeF(-1, titlebarHeight_ + 18); }

 protected:
  void draw(QPainter& painter) override;
  void layout() override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  double titlebarHeight_;
  DitherFillView* edge_;
  bool showsEdge_ = false;
  QMetaObject::Connection scrollConnection_;
  QPointer<QWidget> grip_;
};

namespace QuillWindowChrome {
// Adds a band over the top of the window's content, tracking the scroll area when given.
QuillTitlebarBand* installTitlebarBand(QWidget* window, QAbstractScrollArea* tracking = nullptr);
}
