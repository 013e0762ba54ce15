#pragma once

// A rounded, filled rectangle with an optional one-point outline (always
// outlined under increase contrast).

#include "QuillmoorDesign/Views/QuillView.h"

#include <optional>

class QuillPlateView : public QuillView {
  Q_OBJECT

 public:
  QuillPlateView(QuillColor fill, double radius, QWidget* parent = nullptr);

  QuillColor fill() const { return fill_; }
  double radius() const { return radius_; }
  const std::optional<QuillColor>& stroke() const { return stroke_; }
  void setFill(QuillColor fill);
  void setRadius(double radius);
  void setStroke(std::optional<QuillColor> stroke);
  // The outline drawn now, if any.
  std::optional<QuillColor> outlineColor() const;

  bool isFlipped() const override { return true; }

  // The nearest plate among the ancestors of a widget.
  static const QuillPlateView* enclosing(const QWidget* widget);

 protected:
  void draw(QPainter& painter) override;

 private:
  QuillColor fill_;
  double radius_;
  std::optional<QuillColor> stroke_;
};
