#pragma once

// A static-text pill: a filter label or a badge.

#include "QuillmoorDesign/Views/QuillView.h"

#include <string>

class QuillChip : public QuillView {
  Q_OBJECT

 public:
  enum class Kind { chip, badge };

  // The key passes through the localisation hook.
  QuillChip(const std::string& key, Kind kind, QWidget* parent = nullptr);
  static QuillChip* verbatim(const QString& text, Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  const QString& text() const { return text_; }
  // Shown as passed, not localised.
  void setText(const QString& text);

  QuillColor plateColor() const;
  QuillColor textColor() const;
  QSizeF textSize() const;

  bool isFlipped() const override { return true; }
  QSizeF intrinsicContentSize() const override;

 protected:
  void draw(QPainter& painter) override;

 private:
  QuillChip(QString text, Kind kind, QWidget* parent, int);
  Kind kind_;
  QString text_;
};
