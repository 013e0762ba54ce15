#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

namespace QuillWindowChrome {
namespace {

void store(QWidget* w, const Chrome& c) {
  w->setProperty("quill.styleMask", c.styleMask);
  w->setProperty("quill.transparentTitlebar", c.transparentTitlebar);
  w->setProperty("quill.titleHidden", c.titleHidden);
  w->setProperty("quill.movableByBackground", c.movableByBackground);
  w->setProperty("quill.dark", c.darkAppearance);
  w->setProperty("quill.opaque", c.opaque);
}

// The dark appearance for Qt's own widgets: light text on the dark ramp,
// the secondary texts dimmer. A window also fills its background with void.
void darken(QWidget* w) {
  namespace C = Quill::Color;
  QPalette p = w->palette();
  const auto set = [&p](QPalette::ColorRole role, const QuillColor& color) { p.setColor(role, color.toQColor()); };
  set(QPalette::Window, C::void_);
  set(QPalette::Base, C::void_);
  set(QPalette::AlternateBase, C::dusk);
  set(QPalette::Button, C::dusk);
  set(QPalette::Light, C::deep);
  set(QPalette::Midlight, C::dusk);
  set(QPalette::Mid, C::textMute);
  set(QPalette::Dark, C::night);
  set(QPalette::Shadow, C::void_);
  set(QPalette::ToolTipBase, C::dusk);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText, QPalette::ToolTipText})
    set(role, C::text);
  set(QPalette::PlaceholderText, C::textDim);
  set(QPalette::Highlight, C::blue);
  set(QPalette::HighlightedText, C::textOnAccent);
  set(QPalette::Link, C::light);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, C::textMute.toQColor());
  w->setPalette(p);
  if (w->isWindow()) w->setAutoFillBackground(true);
}

// Moves a window by a drag that starts on its background: a press that no
// view under the pointer took reaches the window itself.
class BackgroundDrag : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress || watched != parent()) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton) return false;
    if (!chrome(static_cast<QWidget*>(watched)).movableByBackground) return false;
    dragWindow(static_cast<QWidget*>(watched), press->globalPosition());
    return true;
  }
};

// Follows the pointer until the button comes up, where no window manager
// moves windows itself (a bare X server).
class PointerDrag : public QObject {
 public:
  PointerDrag(QWidget* window, QPointF pressedAt)
      : QObject(window), window_(window), pressedAt_(pressedAt), origin_(window->pos()) {
    QCoreApplication::instance()->installEventFilter(this);
    window->grabMouse();
  }
  ~PointerDrag() override {
    if (window_ && QWidget::mouseGrabber() == window_) window_->releaseMouse();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!window_) return false;
    if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
      window_->move(origin_ + (mouse->globalPosition() - pressedAt_).toPoint());
      return true;
    }
    deleteLater();
    QCoreApplication::instance()->removeEventFilter(this);
    if (window_ && QWidget::mouseGrabber() == window_) window_->releaseMouse();
    return event->type() == QEvent::MouseButtonRelease;
  }

 private:
  QPointer<QWidget> window_;
  QPointF pressedAt_;
  QPoint origin_;
};

}  // namespace

void dragWindow(QWidget* window, QPointF globalPressedAt) {
  if (!window) return;
  window = window->window();
  // A window manager that moves windows does it as it would by its title bar.
  if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove()) return;
  new PointerDrag(window, globalPressedAt);
}

Chrome chrome(const QWidget* w) {
  Chrome c;
  if (!w) return c;
  c.styleMask = w->property("quill.styleMask").toUInt();
  c.transparentTitlebar = w->property("quill.transparentTitlebar").toBool();
  c.titleHidden = w->property("quill.titleHidden").toBool();
  c.movableByBackground = w->property("quill.movableByBackground").toBool();
  c.darkAppearance = w->property("quill.dark").toBool();
  c.opaque = w->property("quill.opaque").toBool();
  return c;
}

void apply(QWidget* window, bool movableByBackground, bool isResizable) {
  if (!window) return;
  Chrome c;
  c.styleMask = titled | closable | miniaturizable | fullSizeContentView | (isResizable ? resizable : 0u);
  c.transparentTitlebar = true;
  c.titleHidden = true;
  c.movableByBackground = movableByBackground;
  c.darkAppearance = true;
  c.opaque = true;
  store(window, c);
  // A titled window: the window manager's title bar moves and closes it;
  // the content under it stays void, as under a transparent title bar.
  const Qt::WindowFlags type =
      window->windowType() == Qt::Widget ? Qt::WindowFlags(Qt::Window) : (window->windowFlags() & Qt::WindowType_Mask);
  window->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                         (isResizable ? Qt::WindowFlags(Qt::WindowMaximizeButtonHint) : Qt::WindowFlags()));
  if (!isResizable) window->setFixedSize(window->size());
  // One filter per window, however often the chrome is applied; it reads the
  // stored flag at each press.
  if (movableByBackground && !window->property("quill.backgroundDrag").toBool()) {
    window->setProperty("quill.backgroundDrag", true);
    window->installEventFilter(new BackgroundDrag(window));
  }
  darken(window);
}

void forceDark(QWidget* widget) {
  if (!widget) return;
  Chrome c = chrome(widget);
  c.darkAppearance = true;
  if (widget->isWindow()) c.opaque = true;
  darken(widget);
  store(widget, c);
}

double titlebarHeight(const QWidget* window) {
  if (!window) return 28;
  const double d = window->frameGeometry().height() - window->geometry().height();
  return d > 0 ? d : 28;
}

namespace {
// The window whose user's close is being delivered (closes nest only through
// a window closing another from its close path).
const QWidget* closingAsUser = nullptr;
}  // namespace

bool closeAsUser(QWidget* window) {
  if (!window) return false;
  const QWidget* outer = closingAsUser;
  closingAsUser = window;
  const bool closed = window->close();
  closingAsUser = outer;
  return closed;
}

bool isClosingAsUser(const QWidget* window) { return window && window == closingAsUser; }

QuillTitlebarBand* installTitlebarBand(QWidget* window, QAbstractScrollArea* tracking) {
  auto* band = new QuillTitlebarBand(titlebarHeight(window));
  if (window) {
    band->setParent(window);
    band->setGeometry(0, 0, window->width(), static_cast<int>(band->titlebarHeight() + 18));
    band->raise();
    band->show();
    band->placeGrip();
    // Pinned to the window's top, leading and trailing edges: it follows
    // every resize of the window.
    struct FollowWidth : QObject {
      QPointer<QuillTitlebarBand> band;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && band)
          band->setGeometry(0, 0, static_cast<QWidget*>(watched)->width(), band->height());
        return false;
      }
    };
    auto* follow = new FollowWidth;
    follow->band = band;
    follow->setParent(band);
    window->installEventFilter(follow);
  }
  if (tracking) band->track(tracking);
  return band;
}

}  // namespace QuillWindowChrome

QuillTitlebarBand::QuillTitlebarBand(double titlebarHeight, QWidget* parent)
    : QuillView(parent), titlebarHeight_(titlebarHeight) {
  ax().isElement = false;
  edge_ = new DitherFillView(DitherFillView::Mask{DitherMask::edgeDown(), DitherPainter::RowAnchor::top},
                             Quill::Color::void_, 3, this);
  edge_->setWantsLayer(true);
  edge_->layer()->setOpacity(0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The strip under the titlebar takes no clicks: they reach the content.
}

QuillTitlebarBand::~QuillTitlebarBand() {
  disconnect(scrollConnection_);
  delete grip_.data();
}

void QuillTitlebarBand::layout() {
  edge_->setGeometry(0, static_cast<int>(titlebarHeight_), width(), 18);
  placeGrip();
}

bool QuillTitlebarBand::hitTest(QPointF p) const { return p.y() <= titlebarHeight_ && bounds().contains(p); }

namespace {

// Takes the presses on the titlebar strip and drags the window; the band
// itself lets every click through to the content beneath it.
class TitlebarGrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QuillWindowChrome::dragWindow(window(), event->globalPosition());
  }
};

}  // namespace

void QuillTitlebarBand::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void QuillTitlebarBand::placeGrip() {
  QWidget* super = parentWidget();
  if (!super) return;
  if (!grip_) grip_ = new TitlebarGrip(super);
  if (grip_->parentWidget() != super) grip_->setParent(super);
  grip_->setGeometry(QRect(pos(), QSize(width(), static_cast<int>(titlebarHeight_))));
  grip_->raise();
  grip_->show();
}

void QuillTitlebarBand::draw(QPainter& p) {
  p.fillRect(QRectF(0, 0, width(), titlebarHeight_), Quill::Color::void_.toQColor());
}

void QuillTitlebarBand::track(QAbstractScrollArea* area) {
  disconnect(scrollConnection_);
  if (!area) return;
  QPointer<QuillTitlebarBand> self(this);
  QPointer<QAbstractScrollArea> weakArea(area);
  auto apply = [self, weakArea] {
    if (!self || !weakArea) return;
    const double inset = weakArea->property("quill.topInset").toDouble();
    self->setShowsEdge(isScrolledFlipped(weakArea->verticalScrollBar()->value(), inset));
  };
  scrollConnection_ = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, apply);
  apply();
}

void QuillTitlebarBand::setShowsEdge(bool show) {
  if (show == showsEdge_ || !edge_->layer()) return;
  showsEdge_ = show;
  Quill::Motion::applyStepped(edge_->layer(), "opacity", show ? 1 : 0, Quill::Motion::edgeFade);
  edge_->animationsDidStart();
}
