/*
 * Places, paints and times the small bubble that points at the status button. Showing it asks the
 * anchor callback for the button, turns its rectangle into upward coordinates, lets hintFrame
 * choose the position and arrow offset, and turns the result back for Qt. The view then derives
 * its outline and its dithered glow from the same arrow column, so the two stay aligned on a 3 pt
 * grid. A generation counter shared by showing and dismissing tells a delayed dismissal whether
 * its own bubble is still the current one.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingFinale.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Interface/Onboarding/OnboardingArt.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "QuillmoorDesign/Dither/DitherDissolve.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorTokens/Dither.h"

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
// Rounds up to a whole number of 3 pt cells, so 78 stays 78 and 79 becomes 81. The tiny
// subtraction keeps floating-point noise from adding a cell.
int upTo3(double v) { return static_cast<int>(std::ceil(v / 3 - 1e-9) * 3); }

}  // namespace

FinaleHintFrame hintFrame(QSizeF size, QRectF anchor, QRectF screen) {
    const double w = size.width(), h = size.height();
    // The right limit is applied last and wins if the panel can't fit between both margins. With a
    // 300 pt panel, an anchor centred at 1400 and a screen ending at 1440, x goes from 1250 to
    // 1134.
    double x = roundAway(anchor.center().x() - w / 2);
    x = std::max(x, screen.left() + 6);
    x = std::min(x, screen.right() - 6 - w);
    // Screen coordinates grow upwards: the panel's top sits 3 pt below the item.
    const double y = anchor.top() - 3 - h;
    // Measured from the clamped x, so the arrow still aims at the item after the panel was pushed
    // sideways: 1400 - 1134 = 266. The 22.5 limit is the centre of column 7, the lowest column
    // arrowColumn returns.
    double arrow = anchor.center().x() - x;
    arrow = std::min(std::max(arrow, 22.5), w - 22.5);
    return {QRectF(x, y, w, h), arrow};
}

FinaleHintView::FinaleHintView(const std::string& text, QWidget* parent) : QuillView(parent) {
    Quill::TextStyle style;
    style.family = Quill::Font::Family::sans;
    style.size = 15;
    style.weight = Quill::Font::Weight::semibold;
    style.lineHeight = 21;
    style.trackingEm = -0.02;
    style.color = Quill::Color::text;
    label = new QuillLabel(QString::fromStdString(localized(text)), style, std::nullopt, Quill::TextAlignment::natural,
                           false, this);
    label->setToolTip(QString::fromStdString(localized("Click to dismiss")));
    // Lets clicks on the text reach this view, whose mouse handler calls onDismiss.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize fit = fittingSize();
    resize(fit);
}

QSize FinaleHintView::fittingSize() const {
    const QSize text = label->sizeHint();
    // Keeps 72 pt on the left for the mark and 18 pt on the right. Text 200 pt wide needs 290,
    // which becomes 291.
    return QSize(upTo3(72 + text.width() + 18), upTo3(78));
}

void FinaleHintView::layout() {
    const QSize text = label->sizeHint();
    // 43.5 is the middle of the bubble's body, which runs from 9, below the arrow, to 78.
    label->setGeometry(72, static_cast<int>(std::lround(43.5 - text.height() / 2.0)), std::max(0, width() - 72 - 18),
                       text.height());
}

int FinaleHintView::arrowColumn() const {
    const double w = width();
    const double x = arrowX.value_or(w / 2);
    // Column c covers 3c to 3c + 3, hence the 1.5 taken off to compare centres: at width 291 with
    // no arrowX, 145.5 gives column 48. The limits keep the arrow's 15 pt foot between the two 15
    // pt corners, and 7 wins if the view is too narrow for both.
    return static_cast<int>(std::min(std::max(std::floor((w - 15) / 3) - 3, 7.0), std::max(roundAway((x - 1.5) / 3), 7.0)));
}

// Runs clockwise from the top left corner, climbing to a 3 pt tip in three steps that are 15, 9
// and 3 pt wide. The inset r moves each edge inwards; draw passes 0.5 so that a 1 pt stroke stays
// inside the fill.
QPainterPath FinaleHintView::bubblePath(double r) const {
    const double a = arrowColumn() * 3.0;
    const QRectF body = QRectF(0, 9, width(), height() - 9).adjusted(r, r, -r, -r);
    const double radius = 15 - r;
    QPainterPath path;
    path.moveTo(body.left() + radius, body.top());
    path.lineTo(a - 6 + r, body.top());
    path.lineTo(a - 6 + r, 6 + r);
    path.lineTo(a - 3 + r, 6 + r);
    path.lineTo(a - 3 + r, 3 + r);
    path.lineTo(a + r, 3 + r);
    path.lineTo(a + r, r);
    path.lineTo(a + 3 - r, r);
    path.lineTo(a + 3 - r, 3 + r);
    path.lineTo(a + 6 - r, 3 + r);
    path.lineTo(a + 6 - r, 6 + r);
    path.lineTo(a + 9 - r, 6 + r);
    path.lineTo(a + 9 - r, body.top());
    path.lineTo(body.right() - radius, body.top());
    // arcTo counts angles counterclockwise from three o'clock, so the negative sweep continues the
    // clockwise outline.
    path.arcTo(QRectF(body.right() - 2 * radius, body.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(body.right(), body.bottom() - radius);
    path.arcTo(QRectF(body.right() - 2 * radius, body.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(body.left() + radius, body.bottom());
    path.arcTo(QRectF(body.left(), body.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.lineTo(body.left(), body.top() + radius);
    path.arcTo(QRectF(body.left(), body.top(), 2 * radius, 2 * radius), 180, -90);
    path.closeSubpath();
    return path;
}

std::optional<int> FinaleHintView::glowTone(int column, int row) const {
    const int col = arrowColumn();
    const int dx = std::abs(column - col);
    const double t = Bayer8::threshold(column, row);
    const QRectF cellRect(column * 3.0, row * 3.0, 3, 3);
    const QRectF labelRect = QRectF(label->geometry()).adjusted(0, -3, 0, 3);
    // Leaves the text's cells, and a 3 pt band above and below it, without glow.
    if (cellRect.intersects(labelRect)) return std::nullopt;
    if (row <= 2) return dx == 0 ? 2 : dx == 1 ? 1 : 0;
    const double d = std::max(dx - 1.5, 0.0);
    // Distance down counts 2.4 times as much as distance sideways, which makes the glow wide and
    // shallow. Right under the arrow at row 3, e is 1; at row 6 it has dropped to about 0.36, too
    // weak for tone 1, and tone 0 takes thresholds below about 0.45.
    const double e = std::exp(-std::sqrt(std::pow(2.4 * (row - 3), 2) + d * d) / 7);
    // Fades the sides out smoothly between 14 and 20 columns from the arrow, matching the 60 pt
    // that draw paints on either side.
    const double s = std::clamp((20.0 - dx) / 6, 0.0, 1.0);
    const double g = e * s * s * (3 - 2 * s);
    if ((g - 0.55) * 2.2 > t) return 1;
    if (g * 1.25 > t) return 0;
    return std::nullopt;
}

const std::vector<std::uint32_t>& FinaleHintView::hintMarkCells() {
    static const std::vector<std::uint32_t> cells = [] {
        const auto& mark = OnboardingArt::markPixels(24, 21);
        // Trims three cells from each edge of the 24 x 21 mark, leaving the 18 x 15 that draw
        // indexes.
        std::vector<std::uint32_t> out;
        for (int y = 3; y < 18; ++y)
            for (int x = 3; x < 21; ++x) out.push_back(mark[static_cast<size_t>(y) * 24 + x]);
        return out;
    }();
    return cells;
}

void FinaleHintView::draw(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath fill = bubblePath(0);
    p.fillPath(fill, Quill::Color::void_.toQColor());
    const bool contrast = QuillAccessibility::shared().increaseContrast();
    QPen pen((contrast ? Quill::Color::strokeHC : Quill::Color::s3).toQColor());
    pen.setWidthF(1);
    p.strokePath(bubblePath(0.5), pen);
    // Smoothing serves the curved outline; the square cells need hard edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    const std::vector<QuillColor> tones{Quill::Color::deep, Quill::Color::blue, Quill::Color::light};
    if (!contrast) {
        DitherPainter::paintTones(&p, QRectF(arrowColumn() * 3.0 - 60, 0, 123, 21), *this, tones, 3,
                                  DitherPainter::RowAnchor::top, fill,
                                  [this](int column, int row, QPointF) { return glowTone(column, row); });
    }
    const auto& cells = hintMarkCells();
    const std::uint32_t words[3] = {OnboardingArt::deepPixel(), OnboardingArt::bluePixel(), OnboardingArt::lightPixel()};
    DitherPainter::paintTones(&p, QRectF(12, 21, 54, 45), *this, tones, 3, DitherPainter::RowAnchor::top, std::nullopt,
                              [&](int, int, QPointF rel) -> std::optional<int> {
                                  // rel is a fraction of the rectangle, so 0.5 lands in column 9.
                                  // The cap keeps a value of 1 from indexing past the last column.
                                  const int c = std::min(static_cast<int>(rel.x() * 18), 17);
                                  const int r = std::min(static_cast<int>(rel.y() * 15), 14);
                                  const auto pixel = cells[static_cast<size_t>(r) * 18 + c];
                                  for (int i = 0; i < 3; ++i)
                                      if (pixel && pixel == words[i]) return i;
                                  return std::nullopt;
                              });
}

FinaleHintPanel::FinaleHintPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // dismiss deletes the panel itself, so closing must not do it too.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
}

std::shared_ptr<OnboardingFinalePresenter> OnboardingFinalePresenter::make(std::string text, double delay,
                                                                           std::function<StatusButton*()> anchor) {
    // The constructor is private, so each presenter is owned by a shared_ptr, which weak_from_this
    // in show depends on.
    return std::shared_ptr<OnboardingFinalePresenter>(new OnboardingFinalePresenter(std::move(text), delay, std::move(anchor)));
}

FinaleHintView* OnboardingFinalePresenter::view() const {
    return panel ? panel->findChild<FinaleHintView*>() : nullptr;
}

void OnboardingFinalePresenter::show() {
    if (panel) return;
    StatusButton* button = anchor ? anchor() : nullptr;
    if (!button || !button->window()) return;
    const QRect buttonWindow = button->window()->frameGeometry();
    QScreen* screen = button->window()->screen();
    QRect screenFrame;
    // Prefers the window's own screen, but if their rectangles don't meet, takes the first screen
    // that does overlap the button's window.
    if (screen && screen->geometry().intersects(buttonWindow)) screenFrame = screen->geometry();
    else {
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().intersects(buttonWindow)) {
                screenFrame = s->geometry();
                break;
            }
    }
    if (screenFrame.isNull()) return;
    // Qt's screen coordinates grow downwards; the frame is worked out in
    // upward ones and turned back.
    const QRect anchorQt = button->frameOnScreen();
    // QRect's bottom is top + height - 1, hence the added 1. On a 900 pt screen starting at 0, an
    // item 24 pt tall at the top spans 876 to 900 upwards; a 78 pt panel gets y = 795, which turns
    // back into 27, 3 pt below the item.
    const double flip = screenFrame.top() + screenFrame.bottom() + 1;
    const QRectF anchorUp(anchorQt.left(), flip - anchorQt.bottom() - 1, anchorQt.width(), anchorQt.height());
    auto* hint = new FinaleHintView(text);
    std::weak_ptr<OnboardingFinalePresenter> weak = weak_from_this();
    hint->onDismiss = [weak] {
        if (auto s = weak.lock()) s->dismiss();
    };
    const QSize size = hint->fittingSize();
    const auto placed = hintFrame(QSizeF(size), anchorUp, QRectF(screenFrame));
    hint->arrowX = placed.arrowX;
    hint->update();
    auto* p = new FinaleHintPanel;
    p->setWindowTitle(QString::fromStdString(localized(text)));
    // The layout reparents the hint to the panel, so the panel's deletion takes the hint with it
    // and view() can find it as a child.
    p->layout()->addWidget(hint);
    p->setGeometry(static_cast<int>(placed.frame.x()), static_cast<int>(flip - placed.frame.y() - placed.frame.height()),
                   size.width(), size.height());
    panel = p;
    p->show();
    DitherDissolve::reveal(hint);
    // Show sets 1, a click raises it to 2 and a second show to 3; the first timer still holds 1
    // and leaves the second bubble alone.
    const int g = ++generation;
    Dispatch::Queue::main().after(autoDismissDelay, [weak, g] {
        auto s = weak.lock();
        if (s && s->generation == g) s->dismiss();
    });
}

void OnboardingFinalePresenter::dismiss() {
    ++generation;
    if (panel) {
        panel->hide();
        // Deletion waits for the event loop because a click on the hint gets here from inside the
        // hint's own mouse handler.
        panel->deleteLater();
    }
    // Cleared at once, so that show can build a new panel before the old one is deleted.
    panel = nullptr;
}
