/*
 * Builds the guide's floating panel and drives its opacity, its position and its entry in the
 * window server's list. The constructor lays out the whole content once, with step rows or with
 * buttons depending on whether an Allow action was given; later changes hide, show or recolour
 * what is there. The first `setShown(true)` orders the window in, further calls only fade it, and
 * `dismiss` orders it out. Opacity and geometry are set on the Qt window first and then copied to
 * the server entry by `reportToWindowServer`, which does nothing while there is no entry. A
 * finished tile drag leaves the panel waiting until `dropSettled` tells whether the first step is
 * done.
 */
#include "Quillmoor/Interface/Permissions/PermissionGuidePanel.h"

#include "Quillmoor/Interface/Permissions/GuideAnimations.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Time/Clock.h"
#include "Platform/WindowServer/WindowList.h"
#include "Platform/WindowServer/WindowOrder.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/WindowServerBridge.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillHover.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

// Tracking is in em, so it scales with the size: 0.06 at size 11 adds 0.66 points between letters.
Quill::TextStyle textStyle(Quill::Font::Family family, double size, Quill::Font::Weight weight, std::optional<double> lineHeight,
                       double tracking, QuillColor color, bool uppercased = false) {
    return {.family = family, .size = size, .weight = weight, .lineHeight = lineHeight, .trackingEm = tracking,
            .color = color, .uppercased = uppercased};
}

// The clock that fades are measured on, in seconds.
double seconds() { return double(Time::awakeNanos()) / 1e9; }

// The close cross of the panel.
class GuideCloseButton : public QuillHandButton {
public:
    explicit GuideCloseButton(std::function<void()> action) : action_(std::move(action)) {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QString::fromStdString(localized("Close")));
    }

protected:
    bool isFlipped() const override { return true; }
    void draw(QPainter& painter) override {
        PermissionSymbol::paint(painter, "xmark", bounds(), PermissionSymbol::Weight::semibold, Quill::Color::textDim);
    }
    void mouseDownAt(QPointF, Qt::KeyboardModifiers) override { pressed_ = true; }
    // A click needs both the press and the release inside the button. The press is forgotten on
    // every release, so letting go outside cancels it.
    void mouseUpAt(QPointF p, Qt::KeyboardModifiers) override {
        const bool inside = bounds().contains(p);
        const bool clicked = pressed_ && inside;
        pressed_ = false;
        if (!clicked) return;
        // Reported before the action runs, because the action can close the panel this button
        // belongs to.
        QuillActivations::report(this);
        if (action_) action_();
    }

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

// A plain layer-backed box: the step number's badge.
class BadgeView : public QuillView {
public:
    BadgeView() {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // A plain field: whoever changes it must also call `update()`, or the old colour stays on
    // screen.
    QuillColor background = Quill::Color::blue;
    bool isFlipped() const override { return true; }

protected:
    void draw(QPainter& painter) override {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background.toQColor());
        // The radius is half of the 20-point side, which makes the box a circle.
        painter.drawRoundedRect(bounds(), 10, 10);
    }
};

// Returns a file path without a scheme; the drag tile is built from it.
std::string mainBundleURL() {
    if (const auto bundle = ServiceManagement::mainBundlePath()) return bundle->string();
    return "/Applications/Quillmoor.app";
}

}  // namespace

// Gives 0 when there is no screen. It is a replaceable function, so `setFrame` can be run against
// a chosen height.
std::function<double()> PermissionGuidePanel::primaryScreenHeight = [] {
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0.0 : double(screens.first()->geometry().height());
};

// --- BobbingArrow ---

BobbingArrow::BobbingArrow() : PermissionSymbol("arrow.up", 13, Weight::bold, Quill::Color::light) { setWantsLayer(true); }

// Can run more than once for the same view. The check for "bob" keeps a second animation from
// being added, and with reduced motion the arrow stays still.
void BobbingArrow::viewDidMoveToWindow() {
    if (!hostWindow() || QuillAccessibility::shared().reduceMotion() || layer()->animation("bob")) return;
    layer()->addAnimation(std::make_shared<RepeatingAnimation>("transform.translation.y", 0, 4, 0.55, true, true), "bob");
    animationsDidStart();
}

// Without a running animation there is no presentation value and the arrow rests at 0; at the far
// end of the bob, 4 becomes -4.
double BobbingArrow::drawingOffset() const {
    // Up in the drawing is down on screen in a flipped view: the arrow bobs upwards.
    return -layer()->presentationValue("transform.translation.y").value_or(0);
}

// --- SwitchBadge ---

SwitchBadge::SwitchBadge(const std::string& symbol) : symbol_(symbol) {
    setFixedSize(72, 72);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SwitchBadge::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Quill::Color::night.toQColor());
    painter.drawRoundedRect(bounds(), 16, 16);
    // Centres a 34-point box in the 72-point badge: 36 - 17 = 19, so the symbol spans 19 to 53 on
    // both axes.
    const QRectF symbolBox(bounds().center().x() - 17, bounds().center().y() - 17, 34, 34);
    PermissionSymbol::paint(painter, symbol_, symbolBox, PermissionSymbol::Weight::medium, Quill::Color::light);
}

// --- GuideStepRow ---

GuideStepRow::GuideStepRow(int n, const std::string& text, bool showsArrow) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* badge = new BadgeView;
    badge_ = badge;
    // The number and the check mark share one grid cell, so `markDone` can swap them without
    // moving the text beside them.
    auto* inBadge = new QGridLayout(badge);
    inBadge->setContentsMargins(0, 0, 0, 0);
    number_ = Quill::labelVerbatim(QString::number(n),
                                   textStyle(Quill::Font::Family::mono, 12, Quill::Font::Weight::regular, std::nullopt, 0, Quill::Color::textDim),
                                   Quill::Color::text, Quill::TextAlignment::center, true);
    check_ = new PermissionSymbol("checkmark", 10, PermissionSymbol::Weight::heavy, Quill::Color::void_);
    check_->hide();
    // The name carries the step's number, as in "permission-step-1-check", so that the rows' marks
    // can be told apart.
    check_->setObjectName(QString("permission-step-%1-check").arg(n));
    inBadge->addWidget(number_, 0, 0, Qt::AlignCenter);
    inBadge->addWidget(check_, 0, 0, Qt::AlignCenter);
    label_ = Quill::labelVerbatim(QString::fromStdString(text),
                                  textStyle(Quill::Font::Family::sans, 13, Quill::Font::Weight::regular, 18, -0.011, Quill::Color::text),
                                  Quill::Color::text, Quill::TextAlignment::natural, true);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    if (showsArrow) {
        arrow_ = new BobbingArrow;
        row->addWidget(arrow_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

// One way: nothing here turns a step back to open. A second call sets the same values again, which
// matters because a step finished by a drop is marked once more when the permission is granted.
void GuideStepRow::markDone() {
    done_ = true;
    // The cast holds because the constructor stores a BadgeView here; the header knows it only as
    // a QuillView.
    static_cast<BadgeView*>(badge_)->background = Quill::Color::light;
    badge_->update();
    number_->hide();
    check_->show();
    // Records the opacity for readers of `labelAlpha()`; the colour on the next line is what
    // shows, so the two numbers must stay equal.
    labelAlpha_ = 0.55;
    label_->setColor(Quill::Color::text.withAlpha(0.55));
    if (arrow_) arrow_->hide();
}

// --- PermissionGuidePanel ---

PermissionGuidePanel::PermissionGuidePanel(PermissionGuidePane pane, const std::string& reason, std::function<void()> onClose,
                                           std::function<void()> onAllow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      pane_(pane),
      onClose_(std::move(onClose)),
      onAllow_(std::move(onAllow)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the panel must not activate this application, since the guide panel appears while
    // System Settings is in front.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A close only hides the widget; deleting it is left to its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Above System Settings' window, which it is placed over.
    WindowServerBridge::setLevel(this, WindowServer::Level::floating);
    setFocusPolicy(Qt::NoFocus);
    // Matches the initial `alpha_` of 0, so the first fade starts from an invisible window.
    setWindowOpacity(0);
    resize(int(minimumWidth), int(panelHeight));

    const std::string name = PermissionPane::name(pane);
    eyebrow_ = Quill::labelVerbatim(
        QString::fromStdString(name).toUpper(),
        textStyle(Quill::Font::Family::mono, 11, Quill::Font::Weight::regular, 14, 0.06, Quill::Color::textDim, true), Quill::Color::light,
        Quill::TextAlignment::natural, true);
    reasonLabel_ = Quill::labelVerbatim(QString::fromStdString(reason),
                                        textStyle(Quill::Font::Family::sans, 12, Quill::Font::Weight::regular, 16, 0, Quill::Color::textDim),
                                        Quill::Color::textDim, Quill::TextAlignment::natural, true);

    // Built now but hidden; `showGranted` puts it in the place of the reason.
    doneRow_ = new QWidget;
    doneRow_->setAttribute(Qt::WA_TranslucentBackground);
    auto* done = new QHBoxLayout(doneRow_);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(6);
    done->addWidget(new PermissionSymbol("checkmark.circle.fill", 20, PermissionSymbol::Weight::semibold, Quill::Color::light));
    done->addWidget(Quill::label("All set", textStyle(Quill::Font::Family::sans, 15, Quill::Font::Weight::semibold, 21, -0.02, Quill::Color::text)));
    done->addStretch(1);
    doneRow_->hide();

    // The visual on the left.
    if (pane == PermissionGuidePane::accessibility) {
        auto* column = new QWidget;
        column->setAttribute(Qt::WA_TranslucentBackground);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        // Only the Accessibility panel has a tile. For the other panes `tile_` stays null, so its
        // users have to check it.
        tile_ = new AppDragTile(mainBundleURL());
        tile_->setObjectName("permission-drag-tile");
        // The callback can outlive the panel. A QPointer turns null when the panel is deleted, and
        // a late call then does nothing; the button callbacks below are guarded in the same way.
        QPointer<PermissionGuidePanel> self(this);
        tile_->onDragging = [self](bool dragging, bool succeeded) {
            if (self) self->tileDragging(dragging, succeeded);
        };
        stack->addWidget(tile_, 0, Qt::AlignHCenter);
        stack->addWidget(Quill::label("Drag me", textStyle(Quill::Font::Family::sans, 11, Quill::Font::Weight::regular, 14, 0, Quill::Color::textFine),
                                      Quill::Color::light, Quill::TextAlignment::center, true),
                         0, Qt::AlignHCenter);
        visual_ = column;
    } else {
        // Login Items and helper approval both fall through to the switch symbol.
        const char* symbol = pane == PermissionGuidePane::locationServices ? "location.fill"
                             : pane == PermissionGuidePane::bluetooth      ? "antenna.radiowaves.left.and.right"
                                                                           : "switch.2";
        visual_ = new SwitchBadge(symbol);
    }

    // The text column.
    auto* text = new QWidget;
    text->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(text);
    // Spacing 6, with 12 after the reason and after the done row; a hidden
    // view takes its spacing with it.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(eyebrow_);
    column->addSpacing(6);
    column->addWidget(reasonLabel_);
    // Both spacers are kept as members because `showGranted` exchanges their heights: 12 and 0
    // now, 0 and 12 once the done row replaces the reason.
    afterReason_ = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(afterReason_);
    column->addWidget(doneRow_);
    afterDone_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(afterDone_);
    textColumn_ = column;
    const auto steps = PermissionPane::steps(pane);
    // Works here because `onAllow_` is set in the initializer list. The ask form leaves
    // `stepRows_` empty, and the guide form leaves both button pointers null.
    if (isAskPanel()) {
        auto* buttons = new QWidget;
        buttons->setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QPointer<PermissionGuidePanel> self(this);
        allowButton_ = QuillButton::primary("Allow", QuillButton::Size::regular, true, [self] {
            if (self) self->allowClicked();
        });
        // Takes the same path as the close cross, so declining and closing are one event to the
        // owner.
        notNowButton_ = QuillButton::quiet("Not Now", QuillButton::Size::regular, [self] {
            if (self) self->closeClicked();
        });
        row->addWidget(allowButton_);
        row->addWidget(notNowButton_);
        row->addStretch(1);
        column->addWidget(buttons);
        setAccessibleName(QString::fromStdString(reason));
    } else {
        for (size_t i = 0; i < steps.size(); ++i) {
            // The arrow goes only on the first Accessibility step, the one that asks for a drag.
            auto* row = new GuideStepRow(int(i) + 1, steps[i], i == 0 && pane == PermissionGuidePane::accessibility);
            // The first row needs no gap, as the spacer above already separates it from the text.
            if (i > 0) column->addSpacing(6);
            stepRows_.push_back(row);
            column->addWidget(row);
        }
        setAccessibleName(QString::fromStdString(steps[0] + ". " + steps[1]));
    }

    auto* content = new QHBoxLayout;
    content->setSpacing(18);
    content->addWidget(visual_, 0, Qt::AlignVCenter);
    content->addWidget(text, 1, Qt::AlignVCenter);
    // The guide sets the width (400 to 620 points); long texts wrap rather
    // than widen the panel.
    for (QuillLabel* label : {eyebrow_, reasonLabel_}) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* outer = new QHBoxLayout(this);
    // Keeps the layout from forcing its own minimum size on the window, so the size given to
    // `setFrame` stands.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setContentsMargins(18, 0, 12, 0);
    outer->setSpacing(6);
    outer->addLayout(content, 1);
    QPointer<PermissionGuidePanel> self(this);
    auto* close = new GuideCloseButton([self] {
        if (self) self->closeClicked();
    });
    auto* corner = new QVBoxLayout;
    // The top margin and the stretch below hold the cross near the upper corner while the rest of
    // the content is centred vertically.
    corner->setContentsMargins(0, 12, 0, 0);
    corner->addWidget(close);
    corner->addStretch(1);
    outer->addLayout(corner);
}

// Covers a panel deleted while still ordered in. `orderOut` empties the number, so an entry is not
// closed twice.
PermissionGuidePanel::~PermissionGuidePanel() {
    if (serverWindow_) WindowServer::closeWindow(*serverWindow_);
}

void PermissionGuidePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Quill::Color::hairline.toQColor(), 1));
    p.setBrush(Quill::Color::plate.toQColor());
    // A 1-point line is drawn centred on its path. Insetting by 0.5 keeps all of it inside: at 400
    // by 132 the path runs from 0.5 to 399.5 and from 0.5 to 131.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
}

// Only passes the click on; the panel does not hide itself, so the callback has to do that.
void PermissionGuidePanel::closeClicked() {
    if (onClose_) onClose_();
}

void PermissionGuidePanel::allowClicked() {
    if (onAllow_) onAllow_();
}

// Changes the Qt window only. A caller that wants the window server's entry to follow must call
// `reportToWindowServer` afterwards.
void PermissionGuidePanel::applyAlpha(double alpha) {
    alpha_ = alpha;
    setWindowOpacity(alpha);
}

// Must run only while the panel is ordered out, which `setShown` checks: a second call would
// overwrite the number of an open entry. The entry starts with the alpha of this moment, 0 on a
// first showing, and gets the final one when the fade ends.
void PermissionGuidePanel::orderIn() {
    orderedIn_ = true;
    show();
    WindowServer::Window w;
    w.ownerPID = ::getpid();
    w.ownerName = PermissionPane::appDisplayName();
    w.name = "Permission guide";
    w.layer = 3;  // floating
    w.alpha = alpha_;
    const QRect g = geometry();
    w.bounds = {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    serverWindow_ = WindowServer::openWindow(w);
}

// Stops the fade before hiding, so no later tick changes the opacity of a window that is gone.
void PermissionGuidePanel::orderOut() {
    orderedIn_ = false;
    fade_.cancel();
    hide();
    if (serverWindow_) WindowServer::closeWindow(*serverWindow_);
    serverWindow_.reset();
}

// Positions can be set before the panel is ordered in; there is no entry to update then, and
// `orderIn` reads the geometry itself. The bounds are Qt's, with the origin at the top left,
// unlike `frame_`.
void PermissionGuidePanel::reportToWindowServer() {
    if (!serverWindow_) return;
    const QRect g = geometry();
    WindowServer::setBounds(*serverWindow_, {double(g.x()), double(g.y()), double(g.width()), double(g.height())});
    WindowServer::setAlpha(*serverWindow_, std::clamp(alpha_, 0.0, 1.0));
}

void PermissionGuidePanel::fadeTo(double target, double duration, std::function<void()> done) {
    ++fades_;
    const double from = alpha_;
    const double start = seconds();
    QPointer<PermissionGuidePanel> self(this);
    auto step = [self, from, target, start, duration, done] {
        if (!self) return;
        // A duration of zero or less reaches the target on the first tick and avoids dividing by
        // zero.
        const double t = duration > 0 ? std::min(1.0, (seconds() - start) / duration) : 1.0;
        self->applyAlpha(from + (target - from) * t);
        if (t >= 1) {
            self->fade_.cancel();
            // The final alpha is reported before `done` runs, because `done` may order the panel
            // out and close its entry.
            self->reportToWindowServer();
            if (done) done();
        }
    };
    fade_ = Dispatch::Timer::repeating(Dispatch::Queue::main(), 1.0 / 60, step);
}

// Repeating the current state returns at once, so this can be called on every tick without
// restarting the fade. The window is ordered in before the fade begins, as there is otherwise
// nothing on screen to fade.
void PermissionGuidePanel::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (shown && !orderedIn_) orderIn();
    fadeTo(shown ? 1 : 0, 0.18);
}

// Swaps the reason for "All set", ticks whatever steps are still open and brings the panel into
// view if it was faded out.
void PermissionGuidePanel::showGranted() {
    for (auto* row : stepRows_) row->markDone();
    reasonLabel_->hide();
    doneRow_->show();
    afterReason_->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    afterDone_->changeSize(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Qt does not pick up a spacer's new size until its layout is invalidated.
    textColumn_->invalidate();
    // Nothing is left to drag, so the tile stops drawing attention to itself.
    if (tile_) tile_->well()->removeAllAnimations();
    setShown(true);
}

// During a drag the panel turns translucent and gives up mouse events, so that it is less in the
// way of the drop; both are restored when the drag ends, whatever its result.
void PermissionGuidePanel::tileDragging(bool dragging, bool succeeded) {
    isDragging_ = dragging;
    ignoresMouse_ = dragging;
    setAttribute(Qt::WA_TransparentForMouseEvents, dragging);
    // A fade still running would overwrite the drag's opacity on its next tick.
    fade_.cancel();
    applyAlpha(dragging ? 0.55 : 1.0);
    reportToWindowServer();
    // True only for an ended drag with an operation. Starting another drag, or ending one without
    // an operation, clears the wait.
    awaitsDrop_ = !dragging && succeeded;
}

// A drop that did not land only ends the wait: the first step stays open and the tile can be
// dragged again.
void PermissionGuidePanel::dropSettled(bool landed) {
    awaitsDrop_ = false;
    if (landed && !stepRows_.empty()) stepRows_.front()->markDone();
}

// While the closing fade runs, the panel still counts as ordered in. On a panel that was never
// shown this is harmless, since there is no entry to close.
void PermissionGuidePanel::dismiss(bool animated) {
    if (animated && orderedIn_ && isVisible()) {
        QPointer<PermissionGuidePanel> self(this);
        fadeTo(0, 0.25, [self] {
            if (self) self->orderOut();
        });
    } else {
        orderOut();
    }
}

// Compares with the last frame applied, not the last one asked for, so small drifts add up until
// they cross a whole point. At the same size, moving x from 100.2 to 100.4 changes nothing, while
// 101.2 moves the window. The first frame is applied in any case, because `frame_` is still null.
void PermissionGuidePanel::setFrame(const QRectF& frame) {
    const QRect oldIntegral = frame_.toAlignedRect();
    const QRect newIntegral = frame.toAlignedRect();
    if (!frame_.isNull() && oldIntegral == newIntegral) return;
    frame_ = frame;
    ++frameWrites_;
    // Flips the vertical axis, since Qt measures y down from the top. On a screen 900 high, a
    // frame at y 100 with height 132 gets its top edge at 900 - 100 - 132 = 668.
    const double h = primaryScreenHeight();
    setGeometry(int(std::lround(frame.x())), int(std::lround(h - frame.y() - frame.height())), int(std::lround(frame.width())),
                int(std::lround(frame.height())));
    // Comes after `setGeometry`, because the report reads the window's geometry back.
    reportToWindowServer();
}
