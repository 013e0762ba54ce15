/*
 * Declares the state and overrides of a segmented picker built on QuillControl. The selected
 * index, the thumb rectangle and the hovered index are separate fields, so the thumb can be drawn
 * away from the selected segment while the ticker runs. Owners change the selection through
 * select, while userSelect is the private counterpart for input.
 */
#pragma once

// A row of text segments on a rounded track; the selected one sits on a
// sliding thumb that springs to a newly chosen segment. Each segment is an
// accessible radio button; arrows move the selection.

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorTokens/Spring.h"

#include <optional>
#include <vector>

class QuillSegmentedControl : public QuillControl {
  Q_OBJECT

 public:
  struct Segment {
    QString title;
    // Optional, so no count and an empty count are different values and compare unequal.
    std::optional<QString> count;
    bool pausedDot = false;
    std::optional<QString> accessibilityDetail;
    // Compares every field: two segments with the same title but a different pausedDot are
    // unequal.
    bool operator==(const Segment&) const = default;
  };

  static constexpr double height = 30;
  static const QuillColor s4;

  QuillSegmentedControl(std::vector<Segment> segments, int selectedIndex, QWidget* parent = nullptr);

  bool onPlate() const { return onPlate_; }
  void setOnPlate(bool on);
  // Returned by reference, so copy the list before editing it for setSegments.
  const std::vector<Segment>& segments() const { return segments_; }
  void setSegments(std::vector<Segment> segments);
  int selectedIndex() const { return selectedIndex_; }
  bool animatesOffscreen = false;
  QRectF thumb() const { return thumb_; }
  // Empty when no segment is hovered, which keeps index 0 free to mean the first one.
  std::optional<int> hoverIndex() const { return hoverIndex_; }
  bool isThumbAnimating() const { return ticker_.isRunning(); }

  double segmentWidth(int i) const;
  QRectF segmentRect(int i) const;
  QRectF hitStrip(int i) const;
  // Programmatic: sends no action.
  void select(int index, bool animated);

  // One accessibility child per segment.
  std::vector<QuillAX::Element> radios() const;
  int accessibilityRebuilds() const { return rebuilds_; }

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;

 protected:
  QPainterPath focusRingMask() const override;
  void draw(QPainter& painter) override;
  void layout() override;
  void resetCursorRects() override;
  void resetHover() override;
  // Hover is kept per segment, so entering and leaving the control is not enough; moves inside it
  // matter too.
  bool mouseMovedTracking() const override { return true; }
  bool tracksMomentaryPress() const override { return false; }
  void hoverChanged(bool inside) override;
  void mouseMovedTo(QPointF p) override;
  void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Radio {
    int index;
    QString label;
    bool selected;
  };
  void rebuildAccessibility();
  void userSelect(int index);
  void putThumbAtRest();
  void setSelectedIndex(int index);
  void setHoverIndex(std::optional<int> index);
  void drawSegment(QPainter& p, int i);
  std::optional<int> segmentAt(QPointF p) const;

  bool onPlate_ = false;
  std::vector<Segment> segments_;
  // Has no default here, so the constructor has to set it.
  int selectedIndex_;
  QRectF thumb_;
  QuillTicker ticker_;
  std::optional<int> hoverIndex_;
  std::vector<Radio> radios_;
  int rebuilds_ = 0;
};
