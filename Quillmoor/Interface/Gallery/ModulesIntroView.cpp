/*
 * Builds and runs a three-page introduction card that takes over its window's keys while it shows.
 * The host sets the callbacks and calls build, which measures the text of the three pages, makes
 * one art holder for each, and ends in show(0). From there next, skip and the keys lead to show or
 * finish, and show fills the labels before placing art, title and lede as one centred group. The
 * text height measured in build fixes the card's size, so the buttons keep their row from page to
 * page. Tickers drive the title sweep and the page motions, and alive_ tells late callbacks that
 * the view is gone.
 */
#include "Quillmoor/Interface/Gallery/ModulesIntroView.h"

#include <QPainterPath>

#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {
QString localized(const std::string& english) { return QString::fromStdString(Quill::localize(english)); }
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }
// Rounds up to a multiple of 3: 34 becomes 36 and 33 stays 33. The small tolerance keeps
// floating-point noise just above an exact multiple from adding a whole step.
double up3(double v) { return std::ceil(v / 3 - 1e-9) * 3; }
}  // namespace

ModuleSweepTitle::ModuleSweepTitle(QWidget* parent) : QuillView(parent) {
    ax().isElement = true;
    ax().role = QuillAX::Role::staticText;
}

void ModuleSweepTitle::setText(const QString& text) {
    text_ = text;
    ax().value = text;
    update();
}

// The line height of 33 is fixed here because balancedWidth divides measured heights by it to
// count lines; change both together.
Quill::Text::Block ModuleSweepTitle::block(QuillColor color) const {
    Quill::Text::Block b;
    b.runs.push_back(Quill::Text::run(Quill::TextStyle::display, text_, color));
    b.alignment = Quill::TextAlignment::center;
    b.wraps = true;
    b.lineHeight = 33;
    return b;
}

// Finds the narrowest width that wraps the title into as many lines as the full width does, so
// that a long title does not leave one short word on its last line. A title that fits on one line
// keeps the full width.
double ModuleSweepTitle::balancedWidth(double width) const {
    const auto b = block(Quill::Color::text);
    if (Quill::Text::measure(b, 0).width() <= width) return width;
    // Measures 4 points narrower than the width under test, so the width chosen has a little room
    // to spare when the text is drawn.
    auto lines = [&](double w) { return std::round(Quill::Text::measure(b, w - 4).height() / 33); };
    const double target = lines(width);
    // The upper bound starts at the full width, which meets the target by definition, and moves
    // only to widths that meet it too. Ten halvings bring a range of 182.4 points, for a width of
    // 456, down to about 0.2.
    double lo = 0.6 * width, hi = width;
    for (int i = 0; i < 10; ++i) {
        const double mid = (lo + hi) / 2;
        if (lines(mid) <= target) hi = mid;
        else lo = mid;
    }
    return std::ceil(hi);
}

// Uses the same balanced width as draw, so the height reserved matches the lines painted.
double ModuleSweepTitle::height(double width) const {
    return Quill::Text::measure(block(Quill::Color::text), balancedWidth(width)).height();
}

void ModuleSweepTitle::draw(QPainter& painter) {
    const double w = width(), h = QWidget::height();
    const double dw = balancedWidth(w);
    const QRectF r(std::round((w - dw) * 0.5), 0, dw, h);
    Quill::Text::draw(painter, block(Quill::Color::text), r);
    // At rest there is no phase and the plain title is all that is painted.
    if (!phase_) return;
    const double band = 0.24 * w;
    // Runs the band from just off the left edge at phase 0 to just off the right edge at phase 1.
    // At a width of 456 the band is 109.44 wide: phase 0.2 puts it at about 3.6, and phase 1 at
    // 456, past the text.
    const double x = *phase_ * (band + w) - band;
    painter.save();
    painter.setClipRect(QRectF(x, 0, band, h));
    Quill::Text::draw(painter, block(Quill::Color::light), r);
    painter.restore();
    painter.save();
    // The middle third of the band is painted again in a second colour over the first, giving it a
    // brighter-looking core with the same glyph positions.
    painter.setClipRect(QRectF(x + band / 3, 0, band / 3, h));
    Quill::Text::draw(painter, block(Quill::Color::ice), r);
    painter.restore();
    if (!MotionDither::enabled()) return;
    // The band's edges break up into dithered cells over 12 points each side.
    constexpr double strip = 12, cell = 2;
    const MotionDither::Range core{x, x + band};
    QPainterPath cells;
    for (const QRectF& edge : {QRectF(x - strip, 0, strip, h), QRectF(x + band, 0, strip, h)})
        for (const QRectF& c : MotionDither::cells(edge, windowOrigin(), isFlipped(), cell,
                                                   [&](double cx) { return MotionDither::bandCoverage(cx, core, strip); }))
            cells.addRect(c);
    if (cells.isEmpty()) return;
    painter.save();
    // Only the chosen cells let the light text through, so the band seems to thin out instead of
    // ending on a straight line.
    painter.setClipPath(cells);
    Quill::Text::draw(painter, block(Quill::Color::light), r);
    painter.restore();
}

void ModuleSweepTitle::sweep() {
    ticker_.run([this](double t) {
        // Time is cut into steps of about 67 ms: steps 0 to 4 give phases 0.2 to 1.0, and the
        // first tick after about a third of a second clears the phase and ends the run.
        const int step = static_cast<int>(t / 0.0666);
        if (step <= 4) {
            phase_ = (step + 1) / 5.0;
            update();
            return true;
        }
        phase_.reset();
        update();
        return false;
    });
}

// Clears the phase as well as stopping the ticker; a sweep cut short would otherwise leave its
// band standing on the title.
void ModuleSweepTitle::rest() {
    ticker_.stop();
    phase_.reset();
    update();
}

const std::vector<ModulesIntroView::Page>& ModulesIntroView::pages() {
    static const std::vector<Page> list = {
        {"Modules add one thing each",
         "Each module teaches Quillmoor one extra trick, like keeping the screen on for agents. Quillmoor works fully without them."},
        {"Turn one on right here",
         "Flip the switch on Quiet Close: it really turns on. A module with a short walkthrough shows it first and turns on when you "
         "finish."},
        {"See what is on", "Choose On above the modules to see only the ones you use. The number next to it counts them."},
    };
    return list;
}

ModulesIntroView::ModulesIntroView(ModuleCatalog catalog, QWidget* parent) : QuillView(parent), catalog_(std::move(catalog)) {
    setFocusPolicy(Qt::StrongFocus);
    card_ = new IntroFlipped(this);
    stage_ = new IntroFlipped(card_);
    titleView_ = new ModuleSweepTitle(card_);
    ledeLabel_ = new QuillLabel(QString(), Quill::TextStyle::body, Quill::Color::textDim, Quill::TextAlignment::center, true, card_);
    // The count must match the number of entries in pages(), since show passes its page index
    // straight to setCurrent.
    pips_ = new ModulePips(3, card_);
    pips_->ax().isElement = false;
    skipButton_ = new ModuleButton(localized("Skip"), ModuleButton::Style::second, card_);
    continueButton_ = new ModuleButton(localized("Continue"), ModuleButton::Style::primary, card_);
    skipButton_->action = [this] { skip(); };
    continueButton_->action = [this] { next(); };
    ax().isElement = true;
    ax().role = QuillAX::Role::group;
    ax().label = localized("Modules");
}

ModulesIntroView::~ModulesIntroView() {
    *alive_ = false;
    // The application object may already be gone when widgets are torn down at exit.
    if (qApp) qApp->removeEventFilter(this);
}

void ModulesIntroView::showEvent(QShowEvent* event) {
    QuillView::showEvent(event);
    // The filter sits on the application, not on this view, because keys go to whichever widget
    // has the focus, and that may be one beneath. It is removed on hiding, so the keys are held
    // only while the introduction shows.
    qApp->installEventFilter(this);
}

void ModulesIntroView::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QuillView::hideEvent(event);
}

// Sorts each key event in turn: Tab moves the focus, keys sent to this view take the normal path,
// menu chords and the keys of inner controls pass, and Escape and Return act here. What is left is
// swallowed.
bool ModulesIntroView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    // Other windows keep their keys. The cast also passes over events on their way through a
    // QWindow, which is not a widget.
    if (!receiver || receiver->window() != window() || !isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
        // The focus moves on the press only, but the override and release of the same Tab are
        // consumed too. Backtab and Shift with Tab both count as backwards.
        if (type == QEvent::KeyPress) moveFocusWithin(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        event->accept();
        return true;
    }
    if (receiver == this) return false;
    // A Command chord (Control here) goes on to the application's menu:
    // Close Window, Quit and the editing commands act as in any window. Only
    // a shortcut of the pane beneath is kept from acting under the overlay.
    if ((key->modifiers() & Qt::ControlModifier) && !isShortcutBeneath(*key)) return false;
    const bool ours = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!ours && isAncestorOf(receiver)) return false;  // the introduction's own controls keep their keys
    if (type == QEvent::ShortcutOverride) {
        // Taken as a key here, so no shortcut of the pane fires.
        event->accept();
        return true;
    }
    // Calls the handler directly, since the receiver may be a control that has its own use for
    // Return. Releases and foreign keys are accepted below without any action.
    if (type == QEvent::KeyPress && ours) keyPressEvent(key);
    event->accept();
    return true;
}

// Walks Qt's circular focus chain once, from this view back to itself, and keeps the inner widgets
// that can take Tab. Art of the pages not showing is hidden and so drops out.
void ModulesIntroView::moveFocusWithin(bool forward) {
    std::vector<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisibleTo(window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) stops.push_back(w);
    if (stops.empty()) return;
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    QWidget* to;
    // When the focus lies outside the introduction, Tab enters at the first stop and Shift-Tab at
    // the last. Otherwise the ends wrap round to each other.
    if (at == stops.end()) to = forward ? stops.front() : stops.back();
    else if (forward) to = std::next(at) == stops.end() ? stops.front() : *std::next(at);
    else to = at == stops.begin() ? stops.back() : *std::prev(at);
    to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool ModulesIntroView::isShortcutBeneath(const QKeyEvent& key) const {
    const QKeySequence chord(key.modifiers() | Qt::Key(key.key()));
    for (const QShortcut* shortcut : window()->findChildren<QShortcut*>()) {
        auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        // A disabled shortcut cannot fire, so it does not count. The view itself is tested
        // separately because isAncestorOf is false for the widget it is called on.
        if (shortcut->isEnabled() && shortcut->key() == chord && owner && owner != this && !isAncestorOf(owner)) return true;
    }
    return false;
}

void ModulesIntroView::draw(QPainter& painter) {
    painter.fillRect(rect(), Quill::Color::void_.withAlpha(0.6).toQColor());
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The card's panel is painted here from its geometry, as card_ is a bare container. The
    // half-point inset centres the one-point outline on whole pixels, so it stays sharp.
    const QRectF c = card_->geometry();
    painter.setPen(QPen(Quill::Color::hex(0x24272D).toQColor(), 1));
    painter.setBrush(Quill::Color::void_.toQColor());
    painter.drawRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

// Returns the tallest title and lede pair, including the 12 points between them, at the text width
// of 456, which is the 504 card less 24 on each side. It measures by writing into the real labels
// and leaves the last page's text there, so show must run afterwards.
double ModulesIntroView::measureTextBox() {
    double tallest = 0;
    for (const auto& page : pages()) {
        titleView_->setText(localized(page.title));
        ledeLabel_->setText(localized(page.lede));
        const double t = up3(std::ceil(titleView_->height(456)));
        const double l = std::ceil(Quill::Text::measure(ledeLabel_->rendered(), 456).height());
        tallest = std::max(tallest, t + 12 + l);
    }
    return tallest;
}

// Call it once, after the host has set stateOf, which is read here for the live card and the third
// page. A second call would append to the showcase list again. The text height comes first because
// the layout is derived from it.
void ModulesIntroView::build() {
    textBoxHeight_ = measureTextBox();
    auto* showcase = new IntroFlipped(stage_);
    std::vector<const QuillModule*> shown;
    for (const auto& m : catalog_.modules) {
        if (m.introShowcasePlace) shown.push_back(&m);
    }
    // Modules with equal places keep their catalog order. The pointers refer to this view's own
    // catalog_, not to a temporary.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const QuillModule* a, const QuillModule* b) { return *a->introShowcasePlace < *b->introShowcasePlace; });
    for (const QuillModule* module : shown) {
        auto* c = new ModuleCardView(*module, ModuleCardView::Kind::mini, showcase);
        c->setFrame(QRectF(156.0 * showcaseCards_.size(), 0, 144, 138));
        showcaseCards_.push_back(c);
    }
    // Cards are 144 wide with gaps of 12, hence the pitch of 156 less one gap: three cards make
    // 456. The lower bound of 0 covers an empty showcase, which would come to -12.
    showcase->resize(std::max(0, static_cast<int>(156 * showcaseCards_.size()) - 12), 138);
    auto* live = new IntroFlipped(stage_);
    const QuillModule* liveModule = nullptr;
    for (const auto& m : catalog_.modules) {
        // There is no break, so the last module marked for the live card wins. With none marked
        // the first in the catalog stands in, and an empty catalog leaves liveCard_ null.
        if (m.introLiveCard) liveModule = &m;
    }
    if (!liveModule && !catalog_.modules.empty()) liveModule = &catalog_.modules.front();
    if (liveModule) {
        liveCard_ = new ModuleCardView(*liveModule, ModuleCardView::Kind::mini, live);
        liveCard_->setFrame(QRectF(0, 0, 204, 138));
        if (liveCard_->toggle()) liveCard_->toggle()->setObjectName("modules-intro-switch");
        std::weak_ptr<bool> alive = alive_;
        liveCard_->onToggle = [this, alive](const QuillModule& module, bool on) {
            // onToggle is looked up when the switch is used, so the host may set it after build.
            if (auto a = alive.lock(); a && *a && onToggle) onToggle(module, on);
        };
        live->resize(204, 138);
    }
    auto* onHolder = new IntroFlipped(stage_);
    // The order is the page order: show and placePage index this list by page number, and
    // refreshOnCards fills entry 2.
    pageArt_ = {showcase, live, onHolder};
    if (liveCard_) {
        std::optional<ModuleAccessNeed> need = liveCard_->module().access ? liveCard_->module().access() : std::nullopt;
        liveCard_->setState(stateOf(liveCard_->module()), need, false);
    }
    refreshOnCards();
    layoutIntro();
    show(0, false);
}

void ModulesIntroView::layout() { layoutIntro(); }

// Stacks the card from the measured text height: 24 above the stage, a stage of 186 for the
// tallest art plus 24 plus the text, 24 more, buttons of 30 and 24 below. With a text height of
// 100 the stage is 310 high, the buttons start at 358, and the total of 412 rounds up to 414.
void ModulesIntroView::layoutIntro() {
    const double H = up3(textBoxHeight_ + 234 + 24 + 30 + 24);
    card_->setGeometry(static_cast<int>(std::round((width() - 504) * 0.5)), static_cast<int>(up3((QWidget::height() - H) * 0.5)), 504,
                       static_cast<int>(H));
    stage_->setGeometry(0, 24, 504, static_cast<int>(textBoxHeight_ + 210));
    const double y = textBoxHeight_ + 258;
    pips_->setGeometry(24, static_cast<int>(y + 12), 48, 6);
    const QSizeF c = continueButton_->intrinsicContentSize();
    const QSizeF s = skipButton_->intrinsicContentSize();
    // Continue ends at 480, 24 from the card's right edge, and Skip sits 6 to its left. Both
    // widths come from the current titles, so a changed title needs a new layout.
    continueButton_->setGeometry(static_cast<int>(480 - c.width()), static_cast<int>(y), static_cast<int>(c.width()), 30);
    skipButton_->setGeometry(static_cast<int>(480 - c.width() - 6 - s.width()), static_cast<int>(y), static_cast<int>(s.width()), 30);
    if (index_ >= 0 && index_ < static_cast<int>(pageArt_.size())) placePage(index_);
    update();
}

// Expects the labels to hold this page's text already, because it measures them to centre the
// group in the stage.
void ModulesIntroView::placePage(int page) {
    QWidget* art = pageArt_[static_cast<size_t>(page)];
    const double T = up3(std::ceil(titleView_->height(456)));
    const double L = std::ceil(Quill::Text::measure(ledeLabel_->rendered(), 456).height());
    const double G = art->height() + 24 + T + 12 + L;
    // Rounds down to a multiple of 3 and never goes above the stage. Art of 138 with a title of 33
    // and a lede of 40 makes 247; in a stage of 310 that leaves 31.5 above, which becomes 30.
    const double top = std::floor(std::max((stage_->height() - G) * 0.5, 0.0) / 3) * 3;
    art->move(static_cast<int>(std::round((504 - art->width()) * 0.5)), static_cast<int>(top));
    // The title and lede are children of the card, while the art is a child of the stage, so only
    // these two add the stage's offset.
    titleView_->setGeometry(24, static_cast<int>(stage_->y() + top + art->height() + 24), 456, static_cast<int>(T));
    ledeLabel_->setGeometry(24, titleView_->y() + static_cast<int>(T) + 12, 456, static_cast<int>(L));
}

// The page must be a valid index into pages(), as it is not checked here. Without animation the
// page appears in its final state and nothing is announced.
void ModulesIntroView::show(int page, bool animated) {
    index_ = page;
    titleView_->setText(localized(pages()[static_cast<size_t>(page)].title));
    ledeLabel_->setText(localized(pages()[static_cast<size_t>(page)].lede));
    for (size_t i = 0; i < pageArt_.size(); ++i) pageArt_[i]->setVisible(static_cast<int>(i) == page);
    if (page < static_cast<int>(pageArt_.size())) placePage(page);
    pips_->setCurrent(page);
    const bool last = page == static_cast<int>(pages().size()) - 1;
    continueButton_->setTitle(localized(last ? "Done" : "Continue"));
    skipButton_->setVisible(!last);
    // Runs after the button titles change, since Done and Continue differ in width.
    layoutIntro();
    if (animated && !reduceMotion()) titleView_->sweep();
    else titleView_->rest();
    startPageMotion(animated);
    if (animated && window()) QuillAX::announce(window(), titleView_->text(), 90);
}

void ModulesIntroView::startPageMotion(bool animated) {
    // The three pages share one ticker, so the motion of the page being left must stop before
    // another begins. The showcase cards go back to off for the same reason.
    ticker_.stop();
    for (auto* c : showcaseCards_) c->setState(ModuleDisplayState::off, std::nullopt, false);
    const bool motion = animated && !reduceMotion();
    if (index_ == 0) {
        if (motion) {
            // Also keeps the modulo below from dividing by zero.
            if (showcaseCards_.empty()) return;
            // Remembers the last step between ticks, so the cards change only when a new step
            // begins.
            auto last = std::make_shared<int>(-1);
            std::weak_ptr<bool> alive = alive_;
            ticker_.run([this, alive, last](double t) {
                if (auto a = alive.lock(); !a || !*a) return false;
                if (t < 0.3) return true;
                // After 0.3 seconds the lit card moves on every 1.1 seconds and wraps at the end.
                // At 2.0 seconds the step is 1: the first card goes off and the second comes on.
                const int step = static_cast<int>((t - 0.3) / 1.1);
                if (step != *last) {
                    const int n = static_cast<int>(showcaseCards_.size());
                    if (*last >= 0) showcaseCards_[static_cast<size_t>(*last % n)]->setState(ModuleDisplayState::off, std::nullopt, true);
                    *last = step;
                    showcaseCards_[static_cast<size_t>(step % n)]->setState(ModuleDisplayState::on, std::nullopt, true);
                }
                return true;
            });
        } else if (showcaseCards_.size() >= 2) {
            // Without motion a still picture shows the same idea: one card on among others that
            // are off.
            showcaseCards_[1]->setState(ModuleDisplayState::on, std::nullopt, false);
        }
    } else if (index_ == 2 && segment_) {
        // Starts from the first segment and moves to the second 0.4 seconds later, so the user
        // sees the choice being made. Without motion the second is selected at once.
        segment_->select(0, false);
        if (motion) {
            std::weak_ptr<bool> alive = alive_;
            ticker_.run([this, alive](double t) {
                if (auto a = alive.lock(); !a || !*a) return false;
                if (t < 0.4) return true;
                // Reads the member anew, as refreshOnCards may have replaced the control during
                // the wait.
                if (segment_) segment_->select(1, true);
                return false;
            });
        } else {
            segment_->select(1, false);
        }
    }
}

void ModulesIntroView::refreshOnCards() {
    // Before build there is no holder to fill, so an early call does nothing.
    if (pageArt_.size() < 3) return;
    IntroFlipped* holder = pageArt_[2];
    for (auto* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    onCards_.clear();
    std::vector<const QuillModule*> on;
    // The same rule as the pane's On filter: available and on, so the two counts agree.
    for (const auto& m : catalog_.modules) {
        // A module with no availability check counts as available.
        const bool available = !m.isAvailable || m.isAvailable();
        if (available && stateOf(m) != ModuleDisplayState::off) on.push_back(&m);
    }
    std::vector<QuillSegmentedControl::Segment> segments;
    for (const auto& item : ModuleFilter::chipItems(static_cast<int>(on.size()))) {
        QuillSegmentedControl::Segment s;
        s.title = localized(item.title);
        if (item.count) s.count = QString::fromStdString(*item.count);
        segments.push_back(s);
    }
    // When rebuilt on the third page the control starts on its second segment, where that page's
    // motion ends.
    segment_ = new QuillSegmentedControl(segments, index_ == 2 ? 1 : 0, holder);
    // The chip counts all the modules that are on, but at most three get a card: with five on, it
    // says 5 above three cards.
    const int n = static_cast<int>(std::min<size_t>(on.size(), 3));
    for (int i = 0; i < n; ++i) {
        auto* c = new ModuleCardView(*on[static_cast<size_t>(i)], ModuleCardView::Kind::mini, holder);
        c->setState(stateOf(*on[static_cast<size_t>(i)]), std::nullopt, false);
        onCards_.push_back(c);
    }
    const double sw = segment_->intrinsicContentSize().width();
    // The width fits the wider of the control and the row of cards; with no cards it is at least
    // 300, to give the two lines of text room.
    const double W = n > 0 ? std::max(sw, n * 156.0 - 12) : std::max(sw, 300.0);
    segment_->setGeometry(static_cast<int>(std::round((W - sw) * 0.5)), 0, static_cast<int>(sw), 30);
    for (int i = 0; i < n; ++i) {
        onCards_[static_cast<size_t>(i)]->setGeometry(static_cast<int>(std::round((W - (156.0 * n - 12)) * 0.5) + 156 * i), 48, 144, 138);
    }
    if (n == 0) {
        auto* headline = new QuillLabel(localized("Modules you turn on gather here."), Quill::TextStyle::headline, std::nullopt,
                                        Quill::TextAlignment::center, true, holder);
        headline->setGeometry(0, 90, static_cast<int>(W), 21);
        auto* detail = new QuillLabel(localized("Turn one on from its card in All."), Quill::TextStyle::secondary, std::nullopt,
                                      Quill::TextAlignment::center, true, holder);
        detail->setGeometry(0, 114, static_cast<int>(W), 16);
    }
    for (auto* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
    // 186 is the 48 above the cards plus their 138. The fixed numbers in layoutIntro allow for
    // this height, so change them together.
    holder->resize(static_cast<int>(W), 186);
    // The holder's width may have changed, so the page showing is centred again.
    if (index_ >= 0 && index_ < 3) placePage(index_);
}

void ModulesIntroView::next() {
    if (index_ >= static_cast<int>(pages().size()) - 1) {
        finish();
        return;
    }
    // Animates only in a visible window; otherwise the next page is set straight to its resting
    // state.
    show(index_ + 1, isWindowVisible());
}

void ModulesIntroView::skip() { finish(); }

void ModulesIntroView::finish() {
    ticker_.stop();
    // The callback is moved out and cleared first, so a second finish reports nothing. The host
    // may delete this view inside the call, so no member is touched after it.
    auto done = std::move(onFinish);
    onFinish = nullptr;
    if (done) done();
}

// Goes straight to the handler, bypassing the application filter and the focus.
void ModulesIntroView::pressKey(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    keyPressEvent(&event);
}

void ModulesIntroView::keyPressEvent(QKeyEvent* event) {
    // A held Return moves one page, not through the introduction to its end.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        QuillKeyPress::isRepeat(*event))
        return event->accept();
    if (event->key() == Qt::Key_Escape) finish();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) next();
    else QuillView::keyPressEvent(event);
}

// Accepting the click and the scroll stops Qt from passing them to the parent, so the dimmed
// window does not react to them.
void ModulesIntroView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ModulesIntroView::wheelEvent(QWheelEvent* event) { event->accept(); }
