/*
 * Keeps a ready-made image of one glyph and paints it centred in the widget. The setters store
 * their value and call renderImage, which remakes the image and asks for a new layout and repaint,
 * so paintEvent normally just draws. A factory registered with Qt by the first view reports views
 * that have a text as graphics to assistive technologies.
 */
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace {

// The glyph view is an image to assistive technologies, named by its text.
QAccessibleInterface* glyphAccessibility(const QString& key, QObject* object) {
  if (key != QLatin1String("QuillGlyphView")) return nullptr;
  auto* view = qobject_cast<QuillGlyphView*>(object);
  // Null leaves the object to Qt's other handling.
  if (!view || !view->isAccessibilityElement()) return nullptr;
  return new QAccessibleWidget(view, QAccessible::Graphic, *view->accessibilityText());
}

void installFactoryOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(glyphAccessibility);
    return true;
  }();
  (void)installed;
}

}  // namespace

QuillGlyphView::QuillGlyphView(PixelGlyph glyph, double cell, std::optional<QuillColor> tint,
                               PixelGlyph::Palette palette, std::optional<QString> accessibilityText, QWidget* parent)
    : QWidget(parent),
      glyph_(std::move(glyph)),
      cellSize_(cell),
      tint_(tint),
      palette_(std::move(palette)),
      accessibilityText_(std::move(accessibilityText)) {
  installFactoryOnce();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (accessibilityText_) setAccessibleName(*accessibilityText_);
  renderImage();
}

void QuillGlyphView::setGlyph(PixelGlyph glyph) {
  glyph_ = std::move(glyph);
  renderImage();
}

void QuillGlyphView::setCellSize(double cell) {
  cellSize_ = cell;
  renderImage();
}

void QuillGlyphView::setTint(std::optional<QuillColor> tint) {
  tint_ = tint;
  renderImage();
}

void QuillGlyphView::setPalette(PixelGlyph::Palette palette) {
  palette_ = std::move(palette);
  renderImage();
}

QSizeF QuillGlyphView::intrinsicContentSize() const {
  return QSizeF(glyph_.width() * cellSize_, glyph_.height() * cellSize_);
}

QSize QuillGlyphView::sizeHint() const {
  const QSizeF s = intrinsicContentSize();
  // Rounds up so that fractional cells are not cut off: 7 cells of 1.5 pt are 10.5 wide and ask
  // for 11.
  return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

void QuillGlyphView::renderImage() {
  image_ = glyph_.image(cellSize_, false, tint_, palette_, devicePixelRatioF());
  ++renders_;
  updateGeometry();  // the intrinsic size may have changed
  update();
}

void QuillGlyphView::paintEvent(QPaintEvent*) {
  if (image_.image.isNull()) return;
  // The ratio can change after rendering, for instance when the window moves to another screen.
  // This remake does not count in renders_.
  if (image_.image.devicePixelRatio() != devicePixelRatioF())
    image_ = glyph_.image(cellSize_, false, tint_, palette_, devicePixelRatioF());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QPointF origin((width() - image_.size.width()) / 2.0, (height() - image_.size.height()) / 2.0);
  // Whole positions keep the cells sharp: a 10-wide image in a 25-wide view starts at 8, not 7.5.
  painter.drawImage(QPointF(std::round(origin.x()), std::round(origin.y())), image_.image);
}
