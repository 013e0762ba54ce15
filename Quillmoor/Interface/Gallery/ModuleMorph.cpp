/*
 * Works out a card-to-page transition as pure functions of elapsed time and then pushes one moment
 * of it onto real widgets. progress() turns time into travel from 0 (card) to 1 (page),
 * plateFrame() turns that into a rectangle, and the sprite, switch and title frames hang off that
 * rectangle. Opacities run on their own clocks in fades(), with a reversed run's starting values
 * blended in by shownFades(). A caller applies successive times and then calls finish(), which
 * replaces the in-between opacities with the resting ones.
 */
#include "Quillmoor/Interface/Gallery/ModuleMorph.h"

#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "Quillmoor/Interface/Gallery/MorphOverlay.h"
#include "QuillmoorTokens/Spring.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
double easeOut(double x) { return QuillCurve::easeOut().value(std::clamp(x, 0.0, 1.0)); }
double easeInSoft(double x) { return QuillCurve::easeInSoft().value(std::clamp(x, 0.0, 1.0)); }
double half(double v) { return std::round(v * 2) / 2; }
}  // namespace

// Plain linear mix: t = 0 gives this set and t = 1 gives `to`. t is not clamped here, so the
// caller keeps it in range.
ModuleMorph::Fades ModuleMorph::Fades::interpolated(const Fades& to, double t) const {
    auto mix = [t](double a, double b) { return a + t * (b - a); };
    return {mix(name, to.name), mix(title, to.title), mix(catalog, to.catalog), mix(body, to.body),
            mix(rise, to.rise),  mix(hover, to.hover), mix(scale, to.scale)};
}

// Dividing by the spring's value at the end of the run makes travel land exactly on its end
// instead of nearly there. Forward waits 0.04 s, so the remaining 0.46 s end at the 0.5 s
// duration; back runs from 1 to 0 in 0.4 s.
double ModuleMorph::progress(double t) const {
    if (direction == Direction::forward) {
        const auto& s = QuillSpring::morphForward;
        return std::clamp(s.value(t - 0.04) / s.value(0.46), 0.0, 1.0);
    }
    const auto& s = QuillSpring::morphBack;
    return 1 - std::clamp(s.value(t) / s.value(0.4), 0.0, 1.0);
}

double ModuleMorph::time(double p) const {
    const int steps = direction == Direction::forward ? 120 : 96;
    double best = 0, bestGap = std::fabs(progress(0) - p);
    for (int i = 1; i <= steps; ++i) {
        const double t = i / 240.0;
        const double gap = std::fabs(progress(t) - p);
        if (gap < bestGap) {
            best = t;
            bestGap = gap;
        }
    }
    const double t0 = std::max(best - 1.0 / 240, 0.0);
    double kept = t0, keptGap = std::fabs(progress(t0) - p);
    for (int j = 1; j <= 100; ++j) {
        const double t = t0 + (j / 100.0) * (1.0 / 120);
        const double gap = std::fabs(progress(t) - p);
        if (gap < keptGap) {
            kept = t;
            keptGap = gap;
        }
    }
    return kept;
}

ModuleMorph::Fades ModuleMorph::fades(double t) const {
    Fades f;
    if (direction == Direction::forward) {
        f.name = 1 - easeInSoft(t / 0.14);
        f.title = easeOut((t - 0.12) / 0.14);
        // Two stages that meet at 0.22: the catalog dims to that by 0.1 s, holds until 0.26 s,
        // then is gone at 0.36 s. Changing 0.78 or 0.22 alone would make it jump at 0.26 s.
        f.catalog = t <= 0.26 ? 1 - 0.78 * easeOut(t / 0.1) : 0.22 * (1 - easeInSoft((t - 0.26) / 0.1));
        f.body = easeOut((t - 0.3) / 0.18);
        // Tied to the body's opacity, so the 6 point offset reaches 0 just as the body turns
        // opaque at 0.48 s.
        f.rise = 6 * (1 - f.body);
        f.hover = parts.cardHovered ? 1 - easeOut(t / 0.16) : 0;
        f.scale = parts.cardScale + (1 - parts.cardScale) * easeOut(t / 0.12);
    } else {
        f.name = easeOut((t - 0.05) / 0.1);
        f.title = 1 - easeInSoft(t / 0.1);
        f.catalog = easeOut((t - 0.03) / 0.33);
        f.body = 1 - easeInSoft(t / 0.08);
        f.rise = 0;
        f.hover = 0;
        f.scale = 1;
    }
    return f;
}

ModuleMorph::Fades ModuleMorph::shownFades(double t) const {
    Fades f = fades(t);
    // Starts from the carried values and eases to this run's own, so a reversal halfway through
    // doesn't make opacities jump.
    if (carry && t - carryFrom < 0.12) f = carry->interpolated(f, easeOut((t - carryFrom) / 0.12));
    return f;
}

QRectF ModuleMorph::plateFrame(double t) const {
    const double p = progress(t);
    // The ends return the given rectangles untouched, because half() would shift one that doesn't
    // lie on half points. In between, 10 to 21 at p = 0.3 gives 13.3, drawn at 13.5.
    if (p <= 0) return parts.cardRect;
    if (p >= 1) return parts.plateRect;
    const QRectF& a = parts.cardRect;
    const QRectF& b = parts.plateRect;
    auto mix = [p](double x, double y) { return half(x + p * (y - x)); };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

double ModuleMorph::sizeTravel(const QRectF& plate) const {
    const QRectF& c = parts.cardRect;
    auto sum = [&c](const QRectF& r) {
        return std::fabs(r.width() - c.width()) + std::fabs(r.y() - c.y()) + std::fabs(r.x() - c.x());
    };
    // The floor of 1 avoids dividing by zero when card and page plate coincide.
    return std::clamp(sum(plate) / std::max(sum(parts.plateRect), 1.0), 0.0, 1.0);
}

bool ModuleMorph::largeSprite(double t) const { return direction == Direction::forward ? t >= 0.24 : t < 0.12; }

QRectF ModuleMorph::spriteFrame(double t, double* cell) const {
    const QRectF plate = plateFrame(t);
    const QPointF centre(plate.x() + 66, plate.center().y());
    if (largeSprite(t)) {
        if (cell) *cell = 3;
        // 40 cells at 3 points make 120, centred on a point 66 from the plate's left edge. The
        // small sprite below is 40 cells at 2 points, hence 80 and its margin of 8.
        return QRectF(centre.x() - 48 - 12, centre.y() - 48 - 12, 120, 120);
    }
    if (cell) *cell = 2;
    const double s = sizeTravel(plate);
    const double r = shownFades(t).hover >= 0.5 ? 2 : 0;
    const QPointF card(plate.x() + 12, plate.y() + 12 - r);
    const QPointF page(centre.x() - 32, centre.y() - 32);
    // Moves in steps of 2 points, one whole cell, so the pixels keep their grid relative to the
    // card position. With 45 points to go and s = 0.5, 22.5 becomes 22.
    const double x = card.x() + 2 * std::round(s * (page.x() - card.x()) / 2);
    const double y = card.y() + 2 * std::round(s * (page.y() - card.y()) / 2);
    return QRectF(x - 8, y - 8, 80, 80);
}

QRectF ModuleMorph::switchFrame(double t) const {
    const QRectF plate = plateFrame(t);
    const double p = progress(t);
    const double dx = parts.cardSwitch.x() + p * (parts.pageSwitch.x() - parts.cardSwitch.x());
    const double dy = parts.cardSwitch.y() + p * (parts.pageSwitch.y() - parts.cardSwitch.y());
    // The x offsets are measured from the right edge, so the switch stays attached to that edge
    // while the plate widens.
    return QRectF(plate.right() - dx - 36, plate.y() + dy, 36, 21);
}

QRectF ModuleMorph::titleFrame(double t) const {
    const QRectF plate = plateFrame(t);
    // Half the height difference keeps the title vertically centred as at the page: a plate 60
    // points shorter lifts it by 30. The result is relative to the plate, not to the overlay.
    double y = parts.pageTextOffset.y() + (plate.height() - parts.plateRect.height()) / 2;
    if (progress(t) < 1) y = std::round(y);
    return QRectF(QPointF(parts.pageTextOffset.x(), y), parts.pageTextSize);
}

double ModuleMorph::cardAlpha(const QRectF& card, const QRectF& plate) {
    if (card.width() <= 0 || card.height() <= 0) return 1;
    const QRectF meet = card.intersected(plate);
    if (meet.isEmpty()) return 1;
    // Falls ten times as fast as the covered share grows: 5% covered leaves 0.5. Cards without
    // area or contact stay at 1.
    return std::max(0.0, 1 - 10 * (meet.width() * meet.height()) / (card.width() * card.height()));
}

void ModuleMorph::apply(double t) {
    const QRectF plate = plateFrame(t);
    const Fades f = shownFades(t);
    if (catalog) ModuleGridView::setAlpha(catalog, f.catalog);
    for (auto* card : cards) {
        if (card == sourceCard) continue;
        QRectF r = card->rect();
        // Brings the card into the overlay's coordinates, where the plate lives. mapTo() needs an
        // ancestor, so both go through the overlay's window, which must also contain the card.
        if (overlay) r = QRectF(card->mapTo(overlay->window(), QPointF(0, 0)) - overlay->mapTo(overlay->window(), QPointF(0, 0)), r.size());
        ModuleGridView::setAlpha(card, cardAlpha(r, plate));
    }
    if (sourceCard) ModuleGridView::setAlpha(sourceCard, 0);
    for (auto* v : pageBody) ModuleGridView::setAlpha(v, f.body);
    if (pagePlate) ModuleGridView::setAlpha(pagePlate, 0);
    if (setRise) setRise(f.rise);
    if (overlay) overlay->applyFrame(*this, t);
}

void ModuleMorph::finish() {
    if (overlay) overlay->unload();
    if (setRise) setRise(0);
    // The source card comes back too; after a forward run the catalog's own alpha of 0 hides them
    // all.
    for (auto* card : cards) ModuleGridView::setAlpha(card, 1);
    const bool forward = direction == Direction::forward;
    if (catalog) ModuleGridView::setAlpha(catalog, forward ? 0 : 1);
    for (auto* v : pageBody) ModuleGridView::setAlpha(v, forward ? 1 : 0);
    if (pagePlate) ModuleGridView::setAlpha(pagePlate, forward ? 1 : 0);
}

QImage ModuleMorph::snapshot(QWidget* view) {
    if (!view || view->width() < 1 || view->height() < 1) return QImage();
    return view->grab().toImage();
}

QImage ModuleMorph::compositeSnapshot(const std::vector<QWidget*>& views) {
    std::vector<QWidget*> kept;
    QWidget* parent = nullptr;
    for (auto* v : views) {
        if (!v || v->isHidden() || !v->parentWidget() || v->width() < 1 || v->height() < 1) continue;
        // The first usable view fixes the parent, since geometries can be united only among
        // siblings. Others are skipped.
        if (parent && v->parentWidget() != parent) continue;
        parent = v->parentWidget();
        kept.push_back(v);
    }
    if (kept.empty()) return QImage();
    QRect united;
    for (auto* v : kept) united = united.united(v->geometry());
    const double scale = kept.front()->window() ? kept.front()->window()->devicePixelRatioF() : 2;
    QImage image(united.size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the painter works in points while the image holds device
    // pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (auto* v : kept) {
        // Flipped coordinates: the frame's top from the union's top.
        v->render(&p, v->geometry().topLeft() - united.topLeft(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}
