/*
 * Measures and paints the gallery's text button and its round glyph button. In the text button,
 * style, title, hover and press decide the colours, and block() is the one source of the styled
 * title for both intrinsicContentSize() and draw(), so the room asked for fits what is painted.
 * Setters that change the width invalidate the intrinsic size, while hover changes colours alone
 * and just repaints.
 */
#include "Quillmoor/Interface/Gallery/ModuleButton.h"

#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <cmath>

namespace {
constexpr QuillColor pressedBlue = Quill::Color::hex(0x2E52C2);
constexpr QuillColor pressedInBox = Quill::Color::hex(0x272A31);
constexpr QuillColor s4 = Quill::Color::hex(0x202329);
}  // namespace

ModuleButton::ModuleButton(const QString& title, Style style, QWidget* parent)
    : QuillControl(parent), style_(style), title_(title) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ax().isElement = true;
    ax().role = QuillAX::Role::button;
    ax().label = title;
}

// The title is held twice, for painting and as the accessibility label, and both must change
// together. Its width feeds the intrinsic size, so a repaint alone would leave the old frame
// around the new text.
void ModuleButton::setTitle(const QString& title) {
    title_ = title;
    ax().label = title;
    invalidateIntrinsicContentSize();
    update();
}

void ModuleButton::setLeadingGlyph(std::optional<PixelGlyph> glyph) {
    leadingGlyph_ = std::move(glyph);
    invalidateIntrinsicContentSize();
    update();
}

Quill::TextStyle ModuleButton::textStyle(Style style) {
    Quill::TextStyle s;
    s.family = Quill::Font::Family::sans;
    s.weight = Quill::Font::Weight::medium;
    if (style == Style::small) {
        s.size = 12;
        s.lineHeight = 16;
        s.trackingEm = 0;
    } else {
        s.size = 13;
        s.lineHeight = 18;
        s.trackingEm = -0.011;
    }
    return s;
}

QuillColor ModuleButton::titleColor() const {
    return (style_ == Style::link && !hovering_) ? Quill::Color::light : Quill::Color::text;
}

Quill::Text::Block ModuleButton::block() const {
    Quill::Text::Block b;
    b.runs.push_back(Quill::Text::run(textStyle(style_), title_, titleColor()));
    b.lineHeight = textStyle(style_).lineHeight;
    return b;
}

// A press wins over hover, and hover over the idle colour. A link has no pressed colour of its
// own: it shows its plate while hovered and nothing otherwise.
std::optional<QuillColor> ModuleButton::backgroundColor() const {
    const bool down = isHighlighted();
    switch (style_) {
    case Style::primary:
    case Style::small: return down ? pressedBlue : hovering_ ? Quill::Color::blueHover : Quill::Color::blue;
    case Style::second: return down ? s4 : hovering_ ? Quill::Color::s3 : Quill::Color::s2;
    case Style::inBox: return down ? pressedInBox : hovering_ ? s4 : Quill::Color::s3;
    case Style::link: return hovering_ ? std::optional<QuillColor>(Quill::Color::s2) : std::nullopt;
    }
    return std::nullopt;
}

// The title's width is rounded up to whole points before the style's side margins are added, and a
// leading glyph adds its width and a gap of 6. A primary title 40.2 wide with a glyph 7 wide asks
// for 41 + 24 + 13 = 78 by 30. draw() repeats the rounding and the gap, so change them in both
// places.
QSizeF ModuleButton::intrinsicContentSize() const {
    const double text = std::ceil(Quill::Text::measure(block()).width());
    // A link keeps room inside its frame for the focus ring, which would
    // otherwise run through its first glyph and its last letter.
    const double margin = style_ == Style::small ? 18 : style_ == Style::link ? 2 * linkRingRoom : 24;
    const double glyph = leadingGlyph_ ? leadingGlyph_->width() + 6 : 0;
    const double height = style_ == Style::small ? 24 : style_ == Style::link ? 18 : 30;
    return QSizeF(text + margin + glyph, height);
}

QPainterPath ModuleButton::focusRingMask() const {
    QPainterPath p;
    const double r = style_ == Style::small || style_ == Style::link ? 6 : 9;
    p.addRoundedRect(bounds(), r, r);
    return p;
}

void ModuleButton::draw(QPainter& painter) {
    painter.save();
    // The opacity holds until restore(), so a disabled button fades as a whole: plate, outline,
    // glyph and title.
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (auto bg = backgroundColor()) {
        QRectF r = bounds();
        if (style_ == Style::link) r = r.adjusted(-6, -3, 6, 3);
        const double radius = style_ == Style::small ? 6 : 9;
        QPainterPath p;
        p.addRoundedRect(r, radius, radius);
        painter.fillPath(p, bg->toQColor());
    }
    if (QuillAccessibility::shared().increaseContrast() && (style_ == Style::second || style_ == Style::inBox)) {
        painter.setPen(QPen(Quill::Color::strokeHC.toQColor(), 1));
        // A 1-point pen is centred on its path, so the rectangle is pulled in by half a point to
        // keep the line inside the bounds, and the radius shrinks with it from 9 to 8.5.
        painter.drawRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    }
    const auto b = block();
    const double textWidth = std::ceil(Quill::Text::measure(b).width());
    const double glyphWidth = leadingGlyph_ ? leadingGlyph_->width() : 0;
    const double content = textWidth + (leadingGlyph_ ? glyphWidth + 6 : 0);
    // Glyph, gap and title are centred as one group, and the start is rounded so that the glyph's
    // pixels land on whole points. x then moves past the glyph to where the title begins.
    double x = std::round((width() - content) / 2);
    if (leadingGlyph_) {
        auto img = leadingGlyph_->image(1, false, Quill::Color::text);
        painter.drawImage(QPointF(x, std::round((height() - leadingGlyph_->height()) / 2)), img.image);
        x += glyphWidth + 6;
    }
    const double lh = textStyle(style_).lineHeight.value_or(18);
    // The text box is 2 points wider than the measured title, which leaves it a little slack at
    // its right end.
    Quill::Text::draw(painter, b, QRectF(x, std::round((height() - lh) / 2), textWidth + 2, lh));
    painter.restore();
}

void ModuleButton::hoverChanged(bool inside) {
    if (hovering_ == inside) return;
    hovering_ = inside;
    update();
}

ModuleIconButton::ModuleIconButton(PixelGlyph glyph, const QString& label, QWidget* parent)
    : QuillControl(parent), glyph_(std::move(glyph)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(label);
    ax().isElement = true;
    ax().role = QuillAX::Role::button;
    ax().label = label;
}

// On a card each state takes a lighter shade than on the plain page. onCard is a bare field whose
// change repaints nothing, so set it before the button is shown or call update() after.
QuillColor ModuleIconButton::fillColor() const {
    const bool down = isHighlighted();
    if (onCard) return down ? pressedInBox : hovering_ ? s4 : Quill::Color::s3;
    return down ? Quill::Color::s3 : hovering_ ? Quill::Color::s2 : Quill::Color::s1;
}

QPainterPath ModuleIconButton::focusRingMask() const {
    QPainterPath p;
    p.addEllipse(bounds());
    return p;
}

void ModuleIconButton::draw(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor().toQColor());
    painter.drawEllipse(bounds());
    // The glyph is drawn at 2 points a pixel, so its size counts double when it is centred: one of
    // 5 by 7 becomes 10 by 14 and starts at (10, 8) in the 30-point circle.
    auto img = glyph_.image(2, false, Quill::Color::textDim);
    painter.drawImage(QPointF(std::round((width() - 2 * glyph_.width()) / 2), std::round((height() - 2 * glyph_.height()) / 2)),
                      img.image);
    painter.restore();
}

// A repeated report of the same hover state is dropped, so it costs no repaint.
void ModuleIconButton::hoverChanged(bool inside) {
    if (hovering_ == inside) return;
    hovering_ = inside;
    update();
}
