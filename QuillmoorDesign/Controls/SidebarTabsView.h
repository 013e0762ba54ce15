#pragma once

// The left-hand navigation list of the settings window: items in sections
// with optional headings, exactly one selected, shown by a plate (the
// indicator) that springs under the selected row. Rows under the pointer get
// a faint plate; the selected row's text brightens and its glyph lights up
// in two steps. Arrow keys and type-select move the selection.

#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/PixelGlyph.h"
#include "QuillmoorTokens/Timers.h"

#include <QScrollArea>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct QuillSidebarItem {
  std::string id;
  std::string title;  // a key, localised
  std::optional<PixelGlyph> glyph;
};

struct QuillSidebarSection {
  std::optional<std::string> heading;  // a key, localised
  std::vector<QuillSidebarItem> items;
};

class QuillSidebarTabs : public QuillView {
  Q_OBJECT

 public:
  struct Layout {
    static constexpr double plateInset = 12;
    static constexpr double plateRadius = 9;
    static constexpr double plateHeight = 30;
    static constexpr double rowGap = 3;
    static constexpr double headingAbove = 18;
    static constexpr double headingBelow = 9;
    static constexpr double springDuration = 0.25;
    static constexpr double springBounce = 0.12;
  };

  explicit QuillSidebarTabs(std::vector<QuillSidebarSection> sections, QWidget* parent = nullptr);
  ~QuillSidebarTabs() override;

  void setSections(std::vector<QuillSidebarSection> sections);
  bool select(const std::string& id, bool notify, bool animated);
  std::function<void(const std::string&)> onSelect;
  const std::optional<std::string>& selectedID() const { return selectedID_; }
  double topInset() const { return topInset_; }
  void setTopInset(double inset);

  // Rows as laid out: headings and items, with their heights.
  int rowCount() const { return static_cast<int>(rows_.size()); }
  bool isHeading(int row) const { return rows_.at(static_cast<std::size_t>(row)).heading; }
  double rowHeight(int row) const;
  QRectF rowRect(int row) const;  // in the list's content coordinates
  std::optional<int> selectedRow() const;
  // Where the indicator belongs, in this view's coordinates.
  std::optional<QRectF> selectedPlateRect() const;
  QuillView* indicator() const { return indicator_; }
  QScrollArea* scrollView() const { return scroll_; }
  // The indicator's shown frame (mid-slide included) and opacity.
  QRectF indicatorFrame() const;
  double indicatorOpacity() const;
  int lightStep(int row) const;
  double hover(int row) const;
  void setFocusedForTesting(bool focused);
  // The border the indicator wears: focus 2 pt, contrast 1 pt, else none.
  std::pair<std::optional<QuillColor>, double> indicatorBorder() const;

  // The user's path: a click, an arrow key or type-select chose a row.
  void userSelectRow(int row);
  void typeSelect(const QString& prefix);
  // One typed key: keys typed within `typeSelectPause` of each other add to
  // one prefix ("lo" picks "Lock Screen" over "Lid"), a pause starts anew.
  void typeKey(const QString& text);
  static constexpr double typeSelectPause = 1.0;

  bool isFlipped() const override { return true; }

 protected:
  void layout() override;
  void accessibilityOptionsDidChange() override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class RowView;
  struct Row {
    bool heading = false;
    QString title;
    QuillSidebarItem item;
    RowView* view = nullptr;
  };

  void rebuild();
  void placeIndicator(bool animated);
  void refreshRows(bool animated);
  void styleIndicator();

  std::vector<Row> rows_;
  std::optional<std::string> selectedID_;
  QString typed_;
  double typedAt_ = 0;
  double topInset_ = 45;
  QScrollArea* scroll_;
  QuillView* content_;
  QuillView* indicator_;
  QuillTicker slide_;
  bool focused_ = false;
  // The user put the focus here (a click or Tab), as opposed to the window at opening.
  bool userFocused_ = false;
};
