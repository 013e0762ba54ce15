#pragma once

// The few symbols the permission panels show (check marks, a close cross,
// a switch, a location arrow, radio waves, an upward arrow), drawn as our
// own vector shapes in one tint.

#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Color.h"

#include <QPainterPath>

#include <string>

class PermissionSymbol : public QuillView {
    Q_OBJECT

public:
    enum class Weight { medium, semibold, bold, heavy };

    // `name`: "checkmark.circle.fill", "checkmark", "xmark", "switch.2",
    // "location.fill", "antenna.radiowaves.left.and.right" or "arrow.up";
    // `pointSize` the symbol's height.
    PermissionSymbol(std::string name, double pointSize, Weight weight, QuillColor tint, QWidget* parent = nullptr);

    const std::string& symbolName() const { return name_; }
    QuillColor tint() const { return tint_; }
    void setTint(QuillColor tint);
    double pointSize() const { return pointSize_; }

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(pointSize_ * 1.2, pointSize_ * 1.2); }

    // Draws symbol `name` centred in `box`.
    static void paint(QPainter& painter, const std::string& name, const QRectF& box, Weight weight, QuillColor tint);

protected:
    void draw(QPainter& painter) override;
    // Vertical offset of the drawing (the bobbing arrow moves it).
    virtual double drawingOffset() const { return 0; }

private:
    std::string name_;
    double pointSize_;
    Weight weight_;
    QuillColor tint_;
};
