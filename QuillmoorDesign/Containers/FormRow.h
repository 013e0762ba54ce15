#pragma once

// Settings-layout containers: a dotted hairline one cell thick, a group box
// (rows on a plate under an optional heading, over an optional footnote,
// height on the 3-pt grid) and a form row (title, optional detail, optional
// control on the right; its texts dim while every control it holds is disabled).

#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <QBoxLayout>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QuillHairline : public QuillView {
  Q_OBJECT

 public:
  QuillHairline(bool vertical, QuillColor color, QWidget* parent = nullptr);
  bool vertical() const { return vertical_; }
  QuillColor color() const { return color_; }
  void setColor(QuillColor color);
  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override { return vertical_ ? QSizeF(3, -1) : QSizeF(-1, 3); }

 protected:
  void draw(QPainter& painter) override;

 private:
  bool vertical_;
  QuillColor color_;
};

// Rounds a stacked container's height up to the 3-pt grid.
double gridPadding(double height);

class QuillGroupBox : public QuillView {
  Q_OBJECT

 public:
  static constexpr double rowGap = 3;

  QuillGroupBox(std::optional<std::string> headingKey, std::vector<QWidget*> rows,
                std::optional<std::string> footerKey = std::nullopt, QWidget* parent = nullptr);

  QuillPlateView* plate() const { return plate_; }
  QuillLabel* heading() const { return heading_; }
  QuillLabel* footer() const { return footer_; }
  std::vector<QWidget*> rows() const;
  void setRows(std::vector<QWidget*> rows);
  double gridPad() const { return gridPad_; }

  bool isFlipped() const override { return true; }

 protected:
  void layout() override;

 private:
  QuillPlateView* plate_;
  QuillLabel* heading_ = nullptr;
  QuillLabel* footer_ = nullptr;
  QVBoxLayout* outer_;
  QVBoxLayout* rowsStack_;
  double gridPad_ = 0;
};

class QuillFormRow : public QuillView {
  Q_OBJECT

 public:
  QuillFormRow(const std::string& titleKey, std::optional<std::string> detailKey, QWidget* control,
               QWidget* parent = nullptr);
  static QuillFormRow* verbatim(const QString& title, std::optional<QString> detail, QWidget* control);

  QuillLabel* titleLabel() const { return titleLabel_; }
  QuillLabel* detailLabel() const { return detailLabel_; }
  QWidget* control() const { return control_; }
  bool appearsDisabled() const { return appearsDisabled_; }
  void refreshEnabledAppearance();

  // The controls a container holds, depth first; a control is not searched further.
  static std::vector<QWidget*> controlsIn(QWidget* view);

  bool isFlipped() const override { return true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QuillFormRow(const QString& title, std::optional<QString> detail, QWidget* control, QWidget* parent, int);

  QuillLabel* titleLabel_;
  QuillLabel* detailLabel_ = nullptr;
  QPointer<QWidget> control_;
  std::vector<QPointer<QWidget>> controls_;
  bool appearsDisabled_ = false;
};
