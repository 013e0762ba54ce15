#pragma once
// The card-to-page morph: for any time since its start, where the
// travelling plate is, how far it has come and how opaque the card text,
// the page title, the catalog and the page body are. The Modules pane builds
// one per run, drives it with a frame ticker and reverses it by carrying the
// current fades into a morph the other way.

#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class MorphOverlay;
class ModuleCardView;
class QWidget;

class ModuleMorph {
 public:
    enum class Direction { forward, back };

    struct Parts {
        QuillModule module;
        ModuleDisplayState state = ModuleDisplayState::off;
        QRectF cardRect;
        QRectF plateRect;
        QPointF pageTextOffset;
        QImage pageText;
        QSizeF pageTextSize;
        QPointF cardTextOffset;
        QImage cardText;
        QSizeF cardTextSize;
        QPointF cardSwitch;  // distance from the right edge (x) and the top edge (y)
        QPointF pageSwitch;
        bool cardHovered = false;
        double cardScale = 1;
    };

    struct Fades {
        double name = 1, title = 0, catalog = 1, body = 0, rise = 0, hover = 0, scale = 1;
        Fades interpolated(const Fades& to, double t) const;
        bool operator==(const Fades&) const = default;
    };

    ModuleMorph(Direction direction, Parts parts) : direction(direction), parts(std::move(parts)) {}

    Direction direction;
    Parts parts;
    std::optional<Fades> carry;
    double carryFrom = 0;

    // The views one run moves and fades; any may be missing.
    MorphOverlay* overlay = nullptr;
    QWidget* catalog = nullptr;
    std::vector<ModuleCardView*> cards;
    ModuleCardView* sourceCard = nullptr;
    std::vector<QWidget*> pageBody;
    QWidget* pagePlate = nullptr;
    std::function<void(double)> setRise;

    // One frame at t; finish() leaves the real views in their final state.
    void apply(double t);
    void finish();
    // The view as drawn now; none under 1 point wide or high.
    static QImage snapshot(QWidget* view);
    // One image of several views of one superview, over the union of their frames.
    static QImage compositeSnapshot(const std::vector<QWidget*>& views);

    // 0.5 s forward, 0.4 s back.
    double duration() const { return direction == Direction::forward ? 0.5 : 0.4; }
    double progress(double t) const;
    double time(double forProgress) const;
    Fades fades(double t) const;
    // The fades with the carried ones blended in over the first 0.12 s.
    Fades shownFades(double t) const;
    QRectF plateFrame(double t) const;
    // How far the plate has travelled from the card, 0 … 1, by size and position.
    double sizeTravel(const QRectF& plate) const;
    // The sprite is drawn at the page's cell size (3) from 0.24 s forward, until 0.12 s back.
    bool largeSprite(double t) const;
    // The travelling sprite's frame (40 cells square) and its cell size.
    QRectF spriteFrame(double t, double* cell) const;
    QRectF switchFrame(double t) const;
    QRectF titleFrame(double t) const;
    // A card's alpha under the travelling plate: gone once a tenth of it is covered.
    static double cardAlpha(const QRectF& card, const QRectF& plate);
};
