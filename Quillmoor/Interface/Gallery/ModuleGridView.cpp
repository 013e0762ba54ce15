/*
 * Arranges module cards in a grid, either as one flat run of rows or as headed groups packed into
 * bands, and animates the change from one arrangement to the next. update() swaps in the new
 * sections, notes where the old cards stood, sorts widgets into staying, entering and leaving, and
 * then runs layout(). That computes the target frames and either applies them at once or starts a
 * reflow, whose ticker calls reflowFrame() until its duration is over. Both ways end in settle(),
 * which detaches what has left and restores full opacity. Widgets on their way out wait in
 * leaving_, and cards are matched across updates by module id, not by pointer.
 */
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"

#include <QCursor>

#include "Quillmoor/Interface/Gallery/ModuleBandLayout.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace {
// The clamp lets callers pass raw time fractions: a card whose delay is not over gives a negative
// x and stays at the start of the curve, and one past its end stays at the end.
double easeOut(double x) { return QuillCurve::easeOut().value(std::clamp(x, 0.0, 1.0)); }
double easeInSoft(double x) { return QuillCurve::easeInSoft().value(std::clamp(x, 0.0, 1.0)); }
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }
}  // namespace

ModuleGridView::ModuleGridView(QWidget* parent) : QuillView(parent) { setWantsLayer(true); }

// The ticker and the window watcher hold closures that capture this; they test the flag before
// touching the grid, so it goes false before the members are torn down.
ModuleGridView::~ModuleGridView() { *alive_ = false; }

double ModuleGridView::alpha(const QWidget* view) {
    if (!view) return 1;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

// Full opacity is stored as having no effect at all, which is why alpha() reads a missing effect
// as 1. Removing the effect also deletes it, so a later fade has to create a new one.
void ModuleGridView::setAlpha(QWidget* view, double value) {
    if (!view) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (value >= 1) {
        if (effect) view->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(value, 0.0));
}

std::vector<ModuleCardView*> ModuleGridView::allCards() const {
    std::vector<ModuleCardView*> out;
    for (const auto& s : sections_) out.insert(out.end(), s.cards.begin(), s.cards.end());
    return out;
}

// The order matters: old frames are read before sections_ changes, leaving widgets are sorted out
// before new ones are adopted, and layout comes last, when headings_, entering_ and reflowFrom_
// all describe the new arrangement.
void ModuleGridView::update(std::vector<Section> sections, bool flat, bool animated) {
    const auto oldCards = allCards();
    std::set<std::string> oldIDs;
    for (auto* c : oldCards) oldIDs.insert(c->module().id);
    auto oldHeadings = headings_;
    // Without a visible window or a size there is nothing to animate, unless animatesOffscreen
    // asks for it.
    const bool animate = animated && (animatesOffscreen || (hostWindow() && isWindowVisible())) && !bounds().isEmpty();
    if (animate) {
        reflowFrom_.clear();
        // These are the frames at this moment, so a card caught in the middle of a reflow starts
        // its next move from where it is.
        for (auto* c : oldCards) reflowFrom_[c->module().id] = c->frameInSuperview();
    } else {
        // A running ticker would make layout() merely change the targets; stopped, it lets
        // layout() set the frames directly and settle.
        ticker_.stop();
        reflowFrom_.clear();
    }
    sections_ = std::move(sections);
    flat_ = flat;
    entering_.clear();
    const auto newCards = allCards();
    if (animate) {
        for (auto* c : newCards) {
            if (!oldIDs.count(c->module().id)) entering_.insert(c->module().id);
        }
    }
    std::map<ModuleGroup::ID, QuillLabel*> next;
    if (!flat_ && !sections_.empty()) {
        for (const auto& s : sections_) {
            const QString name = QString::fromStdString(Quill::localize(s.group.name));
            QuillLabel* label = nullptr;
            // A heading is looked for first by group id, then among the leaving labels by its
            // text, so a group that comes back during a fade gets its old label instead of a
            // second one on top of it.
            if (auto it = oldHeadings.find(s.group.id); it != oldHeadings.end()) label = it->second;
            if (!label) {
                for (auto& v : leaving_) {
                    auto* l = qobject_cast<QuillLabel*>(v.data());
                    if (l && l->string() == name) {
                        label = l;
                        break;
                    }
                }
            }
            if (!label) {
                label = Quill::labelVerbatim(name, Quill::TextStyle::eyebrow);
                // Placed by layout(): showing it needs no size of its own first.
                label->setAttribute(Qt::WA_Resized);
            }
            next[s.group.id] = label;
        }
    }
    headings_ = next;
    std::set<QWidget*> current;
    for (auto& [id, l] : headings_) current.insert(l);
    for (auto* c : newCards) current.insert(c);
    // Drops widgets already destroyed and those in use again; settle() would otherwise detach a
    // card or heading that is back in the grid.
    std::erase_if(leaving_, [&](const QPointer<QWidget>& v) { return !v || current.count(v.data()); });
    auto depart = [&](QWidget* v) {
        if (animate && !reduceMotion()) leaving_.emplace_back(v);
        else {
            v->hide();
            v->setParent(nullptr);
            v->deleteLater();
        }
    };
    for (auto& [id, l] : oldHeadings) {
        if (!headings_.count(id) && !current.count(l)) depart(l);
    }
    // Cards are detached but not deleted, here and in settle(), unlike headings, which the grid
    // creates and disposes of itself.
    for (auto* c : oldCards) {
        if (!current.count(c)) {
            if (animate && !reduceMotion()) leaving_.emplace_back(c);
            else {
                c->hide();
                c->setParent(nullptr);
            }
        }
    }
    auto adopt = [&](QWidget* v) {
        // A widget that is still a child keeps its opacity, so one called back while fading out
        // brightens from there. A newly adopted one starts at 0 when animating.
        if (v->parentWidget() == this) return;
        v->setParent(this);
        v->show();
        if (animate) setAlpha(v, 0);
    };
    for (auto& [id, l] : headings_) adopt(l);
    for (auto* c : newCards) adopt(c);
    // Good for one pass: the layout() that starts the reflow clears it, and the passes after it
    // find the ticker running and just renew the targets.
    animateNextLayout_ = animate;
    setNeedsLayout();
    layoutSubtreeIfNeeded();
    if (needsLayout()) layout();
    layout();
}

ModuleGridView::Layout ModuleGridView::computeLayout(double width) const { return computeLayout(width, false); }

// Runs the same packing with leastHeight() for each card, which spares measuring their texts.
double ModuleGridView::leastHeight(double width) const { return computeLayout(width, true).height; }

ModuleGridView::Layout ModuleGridView::computeLayout(double width, bool least) const {
    const auto cardHeight = [least](const ModuleCardView* c, double w) { return least ? c->leastHeight() : c->height(w); };
    Layout out;
    if (width <= 0 || sections_.empty()) return out;
    using namespace ModuleBandLayout;
    if (flat_) {
        // The last column has no gap after it, so one gap is added to the width before dividing by
        // the pitch. A grid narrower than one column still gets one.
        const int columns = std::max(static_cast<int>((width + columnGap) / columnPitch), 1);
        // Rounding down keeps card widths whole and leaves the remainder at the right. With a gap
        // of 12, three columns in 700 give (700 - 24) / 3 = 225.33, so 225.
        const double w = std::floor((width - columnGap * (columns - 1)) / columns);
        const auto cards = allCards();
        double y = 0;
        for (size_t i = 0; i < cards.size(); i += columns) {
            double rowHeight = 0;
            for (size_t j = i; j < std::min(cards.size(), i + columns); ++j) rowHeight = std::max(rowHeight, cardHeight(cards[j], w));
            for (size_t j = i; j < std::min(cards.size(), i + columns); ++j) {
                out.cards[cards[j]->module().id] = QRectF((w + columnGap) * (j - i), y, w, rowHeight);
            }
            y += rowHeight + rowGap;
        }
        // Takes back the gap added after the last row; with sections but no cards y is still 0,
        // and the result must not go negative.
        out.height = std::max(y - rowGap, 0.0);
        return out;
    }
    std::vector<int> counts;
    std::set<int> fullWidth;
    for (size_t i = 0; i < sections_.size(); ++i) {
        counts.push_back(static_cast<int>(sections_[i].cards.size()));
        // Full-width groups are passed on by their index in sections_, the same index that comes
        // back as a placement's group.
        if (sections_[i].group.id == ModuleGroup::ID::custom) fullWidth.insert(static_cast<int>(i));
    }
    const int cols = columns(counts, fullWidth, width);
    const auto packed = bands(counts, cols, fullWidth);
    if (packed.empty()) return out;
    const double w = std::floor((width - columnGap * (cols - 1)) / cols);
    const double p = w + columnGap;
    double y = 0;
    for (size_t b = 0; b < packed.size(); ++b) {
        const Band& band = packed[b];
        if (b > 0) y += bandGap;
        // One height, that of the tallest card in the whole band, serves all its groups, so that
        // cards side by side line up across group borders.
        double r = 0;
        for (const auto& pl : band.placements) {
            for (auto* c : sections_[static_cast<size_t>(pl.group)].cards) r = std::max(r, cardHeight(c, w));
        }
        const double top = y + headingHeight + headingGap;
        int rows = 1;
        for (const auto& pl : band.placements) {
            const auto& s = sections_[static_cast<size_t>(pl.group)];
            // The heading covers its group's columns without the gap after the last: with cards of
            // 200 and a gap of 12, a span of 2 gives 212 * 2 - 12 = 412.
            out.headings[s.group.id] = QRectF(p * pl.column, y, p * pl.span - columnGap, headingHeight);
            for (size_t k = 0; k < s.cards.size(); ++k) {
                // A wrapping band fills row after row: with 3 columns, card 4 (counting from 0)
                // lands in row 1, one column in from the group's first. Otherwise the group stays
                // in a single row.
                const int row = band.wraps ? static_cast<int>(k) / cols : 0;
                const int column = band.wraps ? pl.column + static_cast<int>(k) % cols : pl.column + static_cast<int>(k);
                rows = std::max(rows, row + 1);
                out.cards[s.cards[k]->module().id] = QRectF(p * column, top + (r + rowGap) * row, w, r);
            }
        }
        y = top + r * rows + rowGap * (rows - 1);
    }
    out.height = y;
    return out;
}

void ModuleGridView::layout() {
    // Before its row gives it a width the grid has only the default one:
    // laying the cards out there would measure them all for nothing. The
    // width given lays it out (asking again here would spin while the grid
    // waits, as in a window not yet shown).
    if (!testAttribute(Qt::WA_Resized)) return;
    const Layout l = computeLayout(width());
    targetFrames_ = l.cards;
    // Headings go straight to their places even when the cards are about to slide; a reflow
    // changes just their opacity.
    for (auto& [id, frame] : l.headings) {
        if (auto it = headings_.find(id); it != headings_.end()) it->second->setFrame(frame);
    }
    // Changes of half a pixel or less are not announced, so rounding noise does not make the
    // parent lay out again.
    if (std::fabs(contentHeight_ - l.height) > 0.5) {
        contentHeight_ = l.height;
        setMinimumHeight(static_cast<int>(std::ceil(contentHeight_)));
        invalidateIntrinsicContentSize();
    }
    const bool animate = animateNextLayout_;
    animateNextLayout_ = false;
    if (animate && !reduceMotion()) {
        startReflow(l.cards);
        return;
    }
    if (!ticker_.isRunning()) {
        for (auto* c : allCards()) {
            if (auto it = l.cards.find(c->module().id); it != l.cards.end()) c->setFrame(it->second);
        }
        settle();
    } else {
        // reflowFrame() looks up the targets on each tick, so a resize during the animation bends
        // the moving cards towards their new places without a restart.
        reflowTargets_ = l.cards;
    }
}

// Takes a snapshot of the present opacities, from which the fades run on, so a reflow that
// interrupts another shows no jump in brightness.
void ModuleGridView::startReflow(const std::map<std::string, QRectF>& targets) {
    reflow_ = {};
    for (auto& v : leaving_) {
        reflow_.leaving.push_back(v);
        reflow_.leavingAlpha.push_back(alpha(v));
    }
    for (auto* c : allCards()) {
        reflow_.cards.emplace_back(c);
        reflow_.cardAlpha[c->module().id] = alpha(c);
    }
    for (auto& [id, l] : headings_) reflow_.headingAlpha[id] = alpha(l);
    reflow_.entering = entering_;
    reflow_.from = reflowFrom_;
    reflowTargets_ = targets;
    for (auto* c : allCards()) {
        const auto& id = c->module().id;
        // An entering card has no old place to slide from, so it is put on its target now and
        // fades in there.
        if ((entering_.count(id) || !reflowFrom_.count(id)) && targets.count(id)) c->setFrame(targets.at(id));
    }
    // The extra 0.14 is the longest delay reflowFrame() gives a card, so the last one to start
    // still has the full settling time.
    reflow_.duration = QuillSpring::reflow.settlingDuration() + 0.14;
    std::weak_ptr<bool> alive = alive_;
    ticker_.run([this, alive](double t) {
        if (auto a = alive.lock(); !a || !*a) return false;
        return reflowFrame(t);
    });
}

// Sets one moment of the animation, t being the time since it began, and returns false to stop the
// ticker. Card pointers can turn null while it runs, hence the checks.
bool ModuleGridView::reflowFrame(double t) {
    for (size_t i = 0; i < reflow_.cards.size(); ++i) {
        ModuleCardView* c = reflow_.cards[i];
        if (!c) continue;
        const auto& id = c->module().id;
        auto target = reflowTargets_.find(id);
        if (target == reflowTargets_.end()) continue;
        // Cards start one after another: card 3 waits 0.054, and from card 8 on (0.144 uncapped)
        // the wait stays at 0.14, so a long grid does not drag.
        const double d = std::min(i * 0.018, 0.14);
        const double a0 = reflow_.cardAlpha.count(id) ? reflow_.cardAlpha[id] : 0;
        if (reflow_.entering.count(id)) {
            // Covers the rest of the way from the starting opacity: from 0.4, with the curve at
            // 0.5, this gives 0.4 + 0.6 * 0.5 = 0.7.
            setAlpha(c, a0 + (1 - a0) * easeOut((t - d) / 0.22));
        } else if (auto from = reflow_.from.find(id); from != reflow_.from.end()) {
            // s is the share of the way covered, applied to position and size alike: from x 100 to
            // 300, an s of 0.25 gives 150.
            const double s = QuillSpring::reflow.value(t - d);
            const QRectF& f = from->second;
            const QRectF& g = target->second;
            c->setFrame(QRectF(f.x() + s * (g.x() - f.x()), f.y() + s * (g.y() - f.y()), f.width() + s * (g.width() - f.width()),
                               f.height() + s * (g.height() - f.height())));
            setAlpha(c, a0 + (1 - a0) * easeOut(t / 0.22));
        }
    }
    for (auto& [id, l] : headings_) {
        const double a0 = reflow_.headingAlpha.count(id) ? reflow_.headingAlpha[id] : 0;
        if (a0 >= 1) continue;
        setAlpha(l, a0 + (1 - a0) * easeOut(t / 0.22));
    }
    for (size_t i = 0; i < reflow_.leaving.size() && i < reflow_.leavingAlpha.size(); ++i) {
        QWidget* v = reflow_.leaving[i];
        if (!v) continue;
        // A widget that update() has taken back is no longer in leaving_ and must not be faded out
        // by the older snapshot.
        const bool still = std::any_of(leaving_.begin(), leaving_.end(), [v](const QPointer<QWidget>& w) { return w == v; });
        if (still) setAlpha(v, reflow_.leavingAlpha[i] * (1 - easeInSoft(t / 0.12)));
    }
    if (t >= reflow_.duration) {
        // Ends on the exact target frames, whatever the spring's last value was. Hover is checked
        // after that, because cards may have moved under a pointer that stood still.
        for (auto& c : reflow_.cards) {
            if (!c) continue;
            if (auto target = reflowTargets_.find(c->module().id); target != reflowTargets_.end()) {
                c->setFrame(target->second);
                setAlpha(c, 1);
            }
        }
        settle();
        refreshCards();
        return false;
    }
    return true;
}

// Jumps to the end state of a running reflow and does nothing when none is running.
void ModuleGridView::finishReflow() {
    if (!ticker_.isRunning()) return;
    ticker_.stop();
    for (auto* c : allCards()) {
        if (auto target = reflowTargets_.find(c->module().id); target != reflowTargets_.end()) c->setFrame(target->second);
    }
    settle();
    refreshCards();
}

void ModuleGridView::settle() {
    for (auto& v : leaving_) {
        if (!v) continue;
        v->hide();
        v->setParent(nullptr);
        if (!qobject_cast<ModuleCardView*>(v.data())) v->deleteLater();
    }
    leaving_.clear();
    // Besides ending fades, this shows cards that were adopted at opacity 0 when layout() placed
    // them without a reflow, as under reduced motion.
    for (auto* c : allCards()) setAlpha(c, 1);
    for (auto& [id, l] : headings_) setAlpha(l, 1);
    entering_.clear();
}

void ModuleGridView::refreshCards() {
    // One question to the display server for all the cards: each is a round trip.
    const QPoint cursor = QCursor::pos();
    for (auto* c : allCards()) c->refreshHover(cursor);
}

namespace {

// Re-checks the cards' hover whenever the grid's window gains or loses key status.
class KeyWindowWatcher : public QObject {
 public:
    KeyWindowWatcher(QObject* owner, std::function<void()> onChange) : QObject(owner), onChange_(std::move(onChange)) {}
    // Returning false lets the window go on handling the event.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) onChange_();
        return false;
    }

 private:
    std::function<void()> onChange_;
};

}  // namespace

void ModuleGridView::viewDidMoveToWindow() {
    // Deleting the watcher also removes it as a filter from the window it was installed on, so a
    // grid that moves between windows listens to one at a time.
    delete keyWatcher_;
    keyWatcher_ = nullptr;
    if (QWidget* w = hostWindow()) {
        std::weak_ptr<bool> alive = alive_;
        keyWatcher_ = new KeyWindowWatcher(this, [this, alive] {
            if (auto a = alive.lock(); a && *a) refreshCards();
        });
        w->installEventFilter(keyWatcher_);
    }
    refreshCards();
}

// Finds the card an arrow key leads to, judged by the centres of the current frames, or null when
// there is none that way.
ModuleCardView* ModuleGridView::neighbor(ModuleCardView* card, ModuleCardView::ArrowKey key) const {
    const QRectF f = card->frameInSuperview();
    const QPointF c = f.center();
    ModuleCardView* best = nullptr;
    double bestDistance = 0;
    for (auto* other : allCards()) {
        if (other == card) continue;
        const QPointF o = other->frameInSuperview().center();
        bool keep = false;
        switch (key) {
        // Left and right stay within the row: the other centre must be less than one card height
        // away vertically. Up and down accept any column and leave the choice to distance; the
        // margin of 1 keeps out cards of the same row.
        case ModuleCardView::ArrowKey::left: keep = o.x() < c.x() - 1 && std::fabs(o.y() - c.y()) < f.height(); break;
        case ModuleCardView::ArrowKey::right: keep = o.x() > c.x() + 1 && std::fabs(o.y() - c.y()) < f.height(); break;
        case ModuleCardView::ArrowKey::up: keep = o.y() < c.y() - 1; break;
        case ModuleCardView::ArrowKey::down: keep = o.y() > c.y() + 1; break;
        }
        if (!keep) continue;
        // Straight-line distance favours the card directly above or below: one 130 away beats its
        // neighbour 212 to the side, at about 249. On a tie the earlier card wins.
        const double d = std::hypot(o.x() - c.x(), o.y() - c.y());
        if (!best || d < bestDistance) {
            best = other;
            bestDistance = d;
        }
    }
    return best;
}
