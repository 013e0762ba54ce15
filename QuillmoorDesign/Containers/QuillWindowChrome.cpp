#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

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

void paintVoid(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Quill::Color::void_.toQColor());
  p.setColor(QPalette::Base, Quill::Color::void_.toQColor());
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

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
  // The titlebar is ours: a frameless window whose band draws and drags it.
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  if (!isResizable) window->setFixedSize(window->size());
  paintVoid(window);
}

void forceDark(QWidget* widget) {
  if (!widget) return;
  Chrome c = chrome(widget);
  c.darkAppearance = true;
  if (widget->isWindow()) {
    c.opaque = true;
    paintVoid(widget);
  }
  store(widget, c);
}

double titlebarHeight(const QWidget* window) {
  if (!window) return 28;
  const double d = window->frameGeometry().height() - window->geometry().height();
  return d > 0 ? d : 28;
}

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
    if (auto* handle = window()->windowHandle()) handle->startSystemMove();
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
