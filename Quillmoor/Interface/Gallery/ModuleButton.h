#pragma once
// The gallery's own buttons: a text button in five styles and a round
// 30-point button showing one pixel glyph. They share the design system's
// control base (hover, press, focus, action) and only measure and paint.

#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <optional>

class ModuleButton : public QuillControl {
    Q_OBJECT

 public:
    enum class Style { primary, second, inBox, small, link };
    // The room a link keeps at each end for its focus ring.
    static constexpr double linkRingRoom = 4;

    ModuleButton(const QString& title, Style style, QWidget* parent = nullptr);

    Style style() const { return style_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const std::optional<PixelGlyph>& leadingGlyph() const { return leadingGlyph_; }
    void setLeadingGlyph(std::optional<PixelGlyph> glyph);
    bool hovering() const { return hovering_; }

    // The background of the current state; none for an idle link.
    std::optional<QuillColor> backgroundColor() const;
    QuillColor titleColor() const;
    static Quill::TextStyle textStyle(Style style);

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override;

 protected:
    void draw(QPainter& painter) override;
    void hoverChanged(bool inside) override;
    void enabledDidChange() override { invalidateCursorRects(); }
    void resetCursorRects() override { addClickableCursorRect(std::nullopt, isEnabled()); }
    QPainterPath focusRingMask() const override;

 private:
    Quill::Text::Block block() const;

    Style style_;
    QString title_;
    std::optional<PixelGlyph> leadingGlyph_;
};

class ModuleIconButton : public QuillControl {
    Q_OBJECT

 public:
    ModuleIconButton(PixelGlyph glyph, const QString& label, QWidget* parent = nullptr);

    const PixelGlyph& glyph() const { return glyph_; }
    bool onCard = false;
    bool hovering() const { return hovering_; }
    QuillColor fillColor() const;

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(30, 30); }

 protected:
    void draw(QPainter& painter) override;
    void hoverChanged(bool inside) override;
    void resetCursorRects() override { addClickableCursorRect(std::nullopt, isEnabled()); }
    QPainterPath focusRingMask() const override;

 private:
    PixelGlyph glyph_;
};
