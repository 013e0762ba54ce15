/*
 * Paints a rounded plate and its outline. The setters store a value and schedule a repaint, and
 * draw() asks outlineColor() afresh, so a changed contrast setting takes effect at the next paint.
 */
#include "QuillmoorDesign/Containers/QuillPlateView.h"

#include <QPainterPath>

QuillPlateView::QuillPlateView(QuillColor fill, double radius, QWidget* parent)
    : QuillView(parent), fill_(fill), radius_(radius) {}

void QuillPlateView::setFill(QuillColor fill) {
  fill_ = fill;
  update();
}
void QuillPlateView::setRadius(double radius) {
  radius_ = radius;
  update();
}
void QuillPlateView::setStroke(std::optional<QuillColor> stroke) {
  stroke_ = stroke;
  update();
}

std::optional<QuillColor> QuillPlateView::outlineColor() const {
  if (QuillAccessibility::shared().increaseContrast()) return Quill::Color::strokeHC;
  return stroke_;
}

const QuillPlateView* QuillPlateView::enclosing(const QWidget* widget) {
  // Starts at the parent, so a plate passed in is never its own answer.
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* plate = qobject_cast<const QuillPlateView*>(w)) return plate;
  return nullptr;
}

void QuillPlateView::draw(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path;
  path.addRoundedRect(bounds(), radius_, radius_);
  p.fillPath(path, fill_.toQColor());
  if (auto outline = outlineColor()) {
    QPainterPath o;
    // The pen is one wide and centred on its path; half a unit inward keeps the line within the
    // bounds. Radius 12 becomes 11.5, and 0 stays 0.
    const double r = std::max(radius_ - 0.5, 0.0);
    o.addRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.strokePath(o, QPen(outline->toQColor(), 1));
  }
}
