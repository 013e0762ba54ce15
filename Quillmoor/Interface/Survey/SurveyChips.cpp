/*
 * Draws and lays out the answer chips and turns mouse, keyboard and accessibility input into one
 * onPick call. A chip reports its option to the grid, which passes it on to its own onPick; the
 * Return, Enter and Space keys reach that same callback from the grid directly. Rows are chosen
 * once, in the grid's constructor, from the chip widths; layout() only places them. The focus
 * index lives in the grid, which mirrors it into each chip's showsFocus and paints the ring
 * itself.
 */
#include "Quillmoor/Interface/Survey/SurveyChips.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Dither.h"
#include "QuillmoorTokens/QuillAccessibility.h"

namespace C = Quill::Color;

namespace {

Quill::TextStyle titleStyle() {
    Quill::TextStyle s;
    s.family = Quill::Font::Family::sans;
    s.size = 13;
    s.weight = Quill::Font::Weight::semibold;
    // Tracking is relative to the font size, so the kern in points is divided by it: -0.13 / 13 =
    // -0.01. The divisor has to follow s.size.
    s.trackingEm = SurveyChip::titleKern / 13;
    return s;
}

// Measuring and drawing both build their text here, so the width a chip reserves belongs to the
// same unwrapped style that draw() paints.
Quill::Text::Block titleBlock(const QString& title, QuillColor color) {
    Quill::Text::Block block;
    block.runs.push_back(Quill::Text::run(titleStyle(), title, color));
    block.wraps = false;
    return block;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// The title is read through option_ because the parameter has already been moved from; this relies
// on option_ being declared before title_.
SurveyChip::SurveyChip(std::shared_ptr<const SurveyChipOption> option, QWidget* parent)
    : QuillView(parent), option_(std::move(option)), title_(QString::fromStdString(option_->title())),
      hover_(0, Quill::Motion::hover) {
    icon_ = new QuillGlyphView(option_->icon(), 1, C::light, {}, std::nullopt, this);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto tip = option_->toolTip()) {
        setToolTip(QString::fromStdString(*tip));
        ax().help = QString::fromStdString(*tip);
    }
    QPointer<SurveyChip> weak(this);
    hover_.onChange = [weak] {
        if (weak) weak->applyAppearance();
    };
    ax().isElement = true;
    ax().role = QuillAX::Role::button;
    ax().label = title_;
    ax().press = [weak] { return weak && weak->accessibilityPerformPress(); };
    bridgeAccessibility();
    resize(static_cast<int>(chipWidth(title_)), static_cast<int>(height));
    layout();
    applyAppearance();
}

// The QPointer in onChange turns null only in the base destructors, after this body and the
// members are gone, so the callback is removed here while hover_ still exists.
SurveyChip::~SurveyChip() { hover_.onChange = nullptr; }

double SurveyChip::chipWidth(const QString& title) {
    const double text = std::ceil(Quill::Text::measure(titleBlock(title, C::text)).width());
    // 32 is the icon's inset, its 14 points and the gap (12 + 14 + 6); 12 is the right margin and
    // 2 is slack that layout() hands to the label. A text 50.3 wide counts as 51, makes 97 and
    // rounds up to 99.
    return std::ceil((text + 32 + 12 + 2) / 3) * 3;
}

QuillColor SurveyChip::titleColor() const { return isPicked ? C::textOnAccent : C::text; }

// Picked wins over hover. The icon gets either a single tint or a two-colour palette, and the one
// not in use is reset to empty, so no earlier state shows through. isPicked is a plain field:
// whoever changes it has to call this for the icon and the accessibility state to follow.
void SurveyChip::applyAppearance() {
    std::optional<QuillColor> tint;
    PixelGlyph::Palette palette;
    if (isPicked) {
        tint = C::textOnAccent;
    } else if (hover_.value() > 0.5) {
        palette = {{"b", C::light}, {"l", C::ice}};
    } else {
        tint = C::light;
    }
    if (icon_) {
        if (icon_->tint() != tint) icon_->setTint(tint);
        if (icon_->palette() != palette) icon_->setPalette(palette);
    }
    ax().selected = isPicked;
    setNeedsDisplay();
}

void SurveyChip::layout() {
    const double h = bounds().height();
    if (icon_) icon_->setGeometry(QRect(static_cast<int>(iconInset), static_cast<int>(std::round((h - 14) / 2)), 14, 14));
    const QSizeF text = Quill::Text::measure(titleBlock(title_, C::text));
    const double x = iconInset + 14 + iconGap;
    // For a 99 point chip this is 99 - 32 - 12 + 2 = 57 points; the lower bound of 0 keeps a very
    // narrow chip from getting a negative width.
    labelFrame_ = QRectF(x, std::round((h - text.height()) / 2), std::max(0.0, bounds().width() - x - 12 + 2),
                         text.height());
}

// The fill blends gradually with the hover value, while the dithered floor of an unpicked chip
// switches on past the halfway mark, together with the icon's palette. With increased contrast
// there is no dither in either state, and an unpicked chip gets an outline instead.
void SurveyChip::draw(QPainter& painter) {
    const double h = hover_.value();
    const QRectF r = bounds();
    const QPainterPath shape = roundedPath(r, cornerRadius);
    const bool hc = QuillAccessibility::shared().increaseContrast();
    painter.save();
    if (pressed_) painter.setOpacity(0.85);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (isPicked) {
        painter.fillPath(shape, QuillButton::mixColor(C::blue, C::blueHover, h).toQColor());
        if (!hc) DitherPainter::floor(&painter, r, *this, DitherMask::buttonFloorSmall(), C::deep, 3, shape, labelFrame_);
    } else {
        painter.fillPath(shape, QuillButton::mixColor(C::s2, C::s3, h).toQColor());
        if (hc) {
            painter.setPen(QPen(C::strokeHC.toQColor(), 1));
            // Half a point inwards, the 1 point line lies wholly inside the chip; the radius
            // shrinks by the same half so the corners stay concentric.
            painter.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
        } else if (h > 0.5) {
            DitherPainter::floor(&painter, r, *this, DitherMask::buttonFloorSmall(), C::deep, 3, shape, labelFrame_);
        }
    }
    Quill::Text::draw(painter, titleBlock(title_, titleColor()), labelFrame_);
    painter.restore();
}

void SurveyChip::updateTrackingAreas() {
    // Zero means no area yet. The old area goes before a new one is added, so they do not pile up
    // over repeated updates.
    if (hoverArea_) removeTrackingArea(hoverArea_);
    hoverArea_ = addTrackingArea();
}

void SurveyChip::mouseEntered() { hover_.set(1); }

void SurveyChip::mouseExited() {
    hover_.set(0);
    // Leaving gives up the press: a release after coming back in picks nothing.
    pressed_ = false;
    setNeedsDisplay();
}

void SurveyChip::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
    pressed_ = true;
    setNeedsDisplay();
}

// A pick needs a press that began on this chip, was not given up since, and a release inside the
// bounds. The pressed look is cleared in any case, and onPick runs last, when the chip has no more
// work of its own to do.
void SurveyChip::mouseUpAt(QPointF p, Qt::KeyboardModifiers) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    setNeedsDisplay();
    if (!wasPressed || !bounds().contains(p)) return;
    QuillActivations::report(this);
    if (onPick) onPick(*option_);
}

bool SurveyChip::accessibilityPerformPress() {
    if (onPick) onPick(*option_);
    return true;
}

// Fills rows greedily in the given order. With widths 90, 90, 90, gap 6 and maxWidth 190, the
// first two take 186; a third would need 282, so the result is {0, 1}, {2}. No widths give no
// rows.
std::vector<std::vector<int>> packSurveyChipRows(const std::vector<double>& widths, double maxWidth, double gap) {
    std::vector<std::vector<int>> rows;
    double used = 0;
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        if (rows.empty() || used + gap + widths[i] > maxWidth) {
            rows.push_back({i});
            used = widths[i];
        } else {
            rows.back().push_back(i);
            used += gap + widths[i];
        }
    }
    return rows;
}

// Bisects on the row width. Narrower rows never need fewer rows, so hi stays a width known to fit
// in n rows while lo closes in from below. Four chips of 90 with gap 6 in 372 pack as 3 + 1; two
// rows still suffice down to 186, so the result is 2 + 2. If the widest chip exceeds maxWidth the
// loop is skipped and the plain packing is returned.
std::vector<std::vector<int>> balancedSurveyChipRows(const std::vector<double>& widths, double maxWidth, double gap) {
    const std::size_t n = packSurveyChipRows(widths, maxWidth, gap).size();
    double lo = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    double hi = maxWidth;
    while (hi - lo > 1) {
        const double mid = (lo + hi) / 2;
        if (packSurveyChipRows(widths, mid, gap).size() > n) lo = mid;
        else hi = mid;
    }
    return packSurveyChipRows(widths, hi, gap);
}

SurveyChipGrid::SurveyChipGrid(const std::vector<std::shared_ptr<const SurveyChipOption>>& options, QString groupLabel,
                               QWidget* parent)
    : QuillView(parent), groupLabel_(std::move(groupLabel)) {
    setFocusPolicy(Qt::StrongFocus);
    std::vector<double> widths;
    QPointer<SurveyChipGrid> weak(this);
    for (const auto& option : options) {
        auto* chip = new SurveyChip(option, this);
        chip->onPick = [weak](const SurveyChipOption& picked) {
            // The grid's onPick is looked up at the time of the pick, so it may be set or replaced
            // after construction.
            if (weak && weak->onPick) weak->onPick(picked);
        };
        chips_.emplace_back(chip);
        widths.push_back(chip->intrinsicContentSize().width());
    }
    rows_ = balancedSurveyChipRows(widths, rowWidth, gap);
    ax().isElement = true;
    ax().role = QuillAX::Role::group;
    ax().label = groupLabel_;
    bridgeAccessibility();
    const QSizeF size = frameFor(QRectF(QPointF(), intrinsicContentSize())).size();
    resize(static_cast<int>(size.width()), static_cast<int>(size.height()));
}

QSizeF SurveyChipGrid::intrinsicContentSize() const {
    // An empty grid counts as one row, which gives a height of 30 rather than -6. Three rows give
    // 90 + 2 * 6 = 102, without ringRoom.
    const double n = rows_.empty() ? 1 : static_cast<double>(rows_.size());
    return {rowWidth, n * SurveyChip::height + (n - 1) * gap};
}

void SurveyChipGrid::draw(QPainter& painter) {
    // The focus ring lies 2 points outside its chip, in the gap the grid
    // leaves around it, so the grid draws it.
    for (const auto& chip : chips_) {
        if (!chip->showsFocus) continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(C::focus.toQColor(), 2));
        // The 2 point pen is centred on this path and so covers 1 to 3 points outside the chip,
        // exactly the ringRoom at the grid's edge.
        painter.drawPath(roundedPath(chip->frameInSuperview().adjusted(-2, -2, 2, 2), SurveyChip::cornerRadius + 2));
        painter.restore();
    }
}

void SurveyChipGrid::layout() {
    const double W = bounds().width() - 2 * ringRoom;
    double y = ringRoom;
    for (const auto& row : rows_) {
        double total = 0;
        for (int i : row) total += chips_[i]->intrinsicContentSize().width();
        const double k = static_cast<double>(row.size());
        // Centres the row, then snaps its offset to a multiple of 3. Chips of 99 and 102 take 207
        // of 372; half the rest is 82.5, which becomes 84, so x starts at 87. Widths and gap are
        // multiples of 3 too, so the later chips stay on the same steps.
        double x = ringRoom + 3 * std::round((W - ((k - 1) * gap + total)) * 0.5 / 3);
        for (int i : row) {
            const double w = chips_[i]->intrinsicContentSize().width();
            chips_[i]->setFrame(QRectF(x, y, w, SurveyChip::height));
            x += w + gap;
        }
        y += SurveyChip::height + gap;
    }
}

std::vector<int> SurveyChipGrid::readingOrder() const {
    std::vector<int> order;
    for (const auto& row : rows_) order.insert(order.end(), row.begin(), row.end());
    return order;
}

std::optional<int> SurveyChipGrid::rowOf(int index) const {
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        if (std::find(rows_[r].begin(), rows_[r].end(), index) != rows_[r].end()) return r;
    }
    return std::nullopt;
}

// Moves the ring, not Qt's keyboard focus, and hides QWidget's setFocus for callers that hold a
// SurveyChipGrid. The grid is redrawn as well because it paints the ring; an empty index clears it
// and announces nothing.
void SurveyChipGrid::setFocus(std::optional<int> index) {
    focusIndex_ = index;
    for (int i = 0; i < static_cast<int>(chips_.size()); ++i) {
        chips_[i]->showsFocus = index && *index == i;
        chips_[i]->setNeedsDisplay();
    }
    setNeedsDisplay();
    if (index && *index >= 0 && *index < static_cast<int>(chips_.size()))
        QuillAX::post(QuillAX::Notification::focusedElementChanged, chips_[*index]);
}

// Stops at both ends instead of wrapping. With no chip ringed, a negative step enters at the last
// chip and any other at the first.
void SurveyChipGrid::moveFocus(int by) {
    const auto order = readingOrder();
    if (order.empty()) return;
    const auto at = focusIndex_ ? std::find(order.begin(), order.end(), *focusIndex_) : order.end();
    if (at == order.end()) {
        setFocus(by < 0 ? order.back() : order.front());
        return;
    }
    const int p = static_cast<int>(at - order.begin());
    const int q = std::clamp(p + by, 0, static_cast<int>(order.size()) - 1);
    setFocus(order[q]);
}

// Goes to the chip whose centre is horizontally nearest, so it depends on the frames set by
// layout(). From centre 100, a row with centres 60 and 130 yields the second (30 against 40); a
// tie keeps the earlier chip. Without a ringed chip it acts as moveFocus().
void SurveyChipGrid::moveRow(int by) {
    const auto r = focusIndex_ ? rowOf(*focusIndex_) : std::nullopt;
    if (!r) {
        moveFocus(by);
        return;
    }
    const int t = std::clamp(*r + by, 0, static_cast<int>(rows_.size()) - 1);
    if (t == *r) return;
    const auto centre = [this](int i) { return chips_[i]->frameInSuperview().center().x(); };
    const double from = centre(*focusIndex_);
    int best = rows_[t].front();
    for (int i : rows_[t]) {
        if (std::abs(centre(i) - from) < std::abs(centre(best) - from)) best = i;
    }
    setFocus(best);
}

void SurveyChipGrid::keyPressEvent(QKeyEvent* event) {
    // A held key picks or dismisses once; held arrows go on moving.
    if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // With no ring shown, the first press only rings a chip, so nothing is picked that the
            // user has not seen marked.
            if (!focusIndex_) moveFocus(1);
            else if (onPick) onPick(chips_[*focusIndex_]->option());
            break;
        case Qt::Key_Escape:
            if (onDismiss) onDismiss();
            break;
        case Qt::Key_Left: moveFocus(-1); break;
        case Qt::Key_Right: moveFocus(1); break;
        case Qt::Key_Down: moveRow(1); break;
        case Qt::Key_Up: moveRow(-1); break;
        default: QuillView::keyPressEvent(event); return;
    }
    event->accept();
}

void SurveyChipGrid::focusInEvent(QFocusEvent* event) {
    // Focus the window gives the grid shows no ring until a key is pressed;
    // Tab and Shift-Tab land on the first or the last chip, ring shown.
    if (!focusIndex_ && event->reason() == Qt::TabFocusReason) moveFocus(1);
    else if (!focusIndex_ && event->reason() == Qt::BacktabFocusReason) moveFocus(-1);
    QuillView::focusInEvent(event);
}

// The grid holds the window's focus from the start with no chip ringed: the
// first Tab (or Shift-Tab) rings a chip rather than leaving at once, so the
// first Tab stop shows where it is.
bool SurveyChipGrid::focusNextPrevChild(bool next) {
    if (hasFocus() && !focusIndex_) {
        moveFocus(next ? 1 : -1);
        // An empty grid still has no index after moveFocus(), so Tab moves on rather than getting
        // stuck here. Once a chip is ringed, Tab leaves the grid; the arrows move within it.
        if (focusIndex_) return true;
    }
    return QuillView::focusNextPrevChild(next);
}

void SurveyChipGrid::focusOutEvent(QFocusEvent* event) {
    // Clearing the index lets the next Tab into the grid start at its first or last chip again,
    // since focusInEvent() acts only when none is set.
    setFocus(std::nullopt);
    QuillView::focusOutEvent(event);
}
