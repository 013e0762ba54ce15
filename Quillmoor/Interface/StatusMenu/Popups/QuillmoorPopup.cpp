/*
 * Shows one small click-to-dismiss popup near the top of a chosen screen and takes it away after a
 * while. A QuillmoorPopupContent supplies texts and glyph, DismissibleWarningView lays them out,
 * and QuillmoorPopupPresenter picks the screen, holds the panel and starts the timer. The
 * presenting methods all end in present, which calls dismiss first, so a presenter has at most one
 * popup up. dismiss also raises generation_, by which a timer from an earlier popup knows it is
 * stale. Screen frames have y growing upward and are turned to Qt's downward y only when the panel
 * is moved.
 */
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Displays/CGDisplay.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The popup's layout, in points.
constexpr double inset = 24;
constexpr double glyphGap = 10;
// Used only to centre the glyph on the title's first line; the title's real height is measured.
constexpr double titleLineHeight = 24;
constexpr double messageGap = 6;
constexpr double buttonGap = 12;
constexpr double buttonInset = 18;
constexpr double screenTopGap = 72;
// Not a length: the delay handed to the timer that dismisses the popup.
constexpr double lifetime = 20;

}  // namespace

// ---- content

const PixelGlyph& QuillmoorPopupContent::pausedGlyph() {
    static const PixelGlyph glyph({".yyyyy.", "yyyyyyy", "yy.y.yy", "yy.y.yy", "yy.y.yy", "yyyyyyy", ".yyyyy."});
    return glyph;
}

const PixelGlyph& QuillmoorPopupContent::sleepGlyph() {
    static const PixelGlyph glyph({".bbbbb.", "blllllb", "bbbblbb", "bbblbbb", "bblbbbb", "blllllb", ".bbbbb."});
    return glyph;
}

QuillmoorPopupContent QuillmoorPopupContent::sessionInterrupted() {
    return {localized("Quillmoor session interrupted"),
            localized("Another app or automation put your Mac to sleep while Quillmoor was armed. Check your charging, "
                      "scheduling, and automation settings before trying again."),
            sleepGlyph(), localized("Sleep")};
}

QuillmoorPopupContent QuillmoorPopupContent::displayWarning(bool paused) {
    if (paused) {
        return {localized("Quillmoor paused"),
                localized("macOS is handling closed-lid use. Quillmoor will re-arm when your external displays disconnect."),
                pausedGlyph(), localized("Quillmoor paused")};
    }
    return {localized("Displays could not be checked"),
            localized("Quillmoor could not confirm that only the built-in display is active, so it did not arm. "
                      "Disconnect any external displays, then try again."),
            PixelGlyph::attention(), localized("Arming blocked")};
}

// ---- the view

DismissibleWarningView::DismissibleWarningView(const QuillmoorPopupContent& content,
                                               const std::optional<std::string>& actionTitle,
                                               std::function<void()> action, QWidget* parent)
    : QuillPlateView(Quill::Color::void_, 15, parent) {
    setStroke(Quill::Color::s3);
    ax().isElement = true;
    ax().role = QuillAX::Role::group;
    ax().label = qs(content.title);
    // A click anywhere dismisses: accessibility presses it the same way.
    QPointer<DismissibleWarningView> self(this);
    ax().press = [self] {
        if (!self) return false;
        // Calls a copy, so the handler may replace or destroy onDismiss while it runs.
        if (auto dismiss = self->onDismiss) dismiss();
        return true;
    };
    bridgeAccessibility();
    setAccessibleDescription(qs(localized("Click to dismiss")));

    glyph_ = new QuillGlyphView(content.glyph, 3, std::nullopt, {}, qs(content.symbolDescription), this);
    title_ = Quill::labelVerbatim(qs(content.title), Quill::TextStyle::title, std::nullopt, Quill::TextAlignment::natural, true);
    message_ = Quill::labelVerbatim(qs(content.message), Quill::TextStyle::lede, std::nullopt, Quill::TextAlignment::natural, true);
    title_->setParent(this);
    message_->setParent(this);
    // Clicks on the texts and the glyph reach the popup itself.
    for (QWidget* w : std::initializer_list<QWidget*>{glyph_, title_, message_}) w->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Without a title button_ stays null, which fittingHeight() and layout() test for. The button
    // is left out of the loop above, so it receives its own clicks instead of dismissing through
    // the view.
    if (actionTitle) {
        button_ = new QuillButton(*actionTitle, QuillButton::Style::quiet, QuillButton::Size::regular, std::move(action), this);
        // The title decides the description: the localized "Dismiss" gets the first text, every
        // other title the second, so an action with a new meaning needs its own case here.
        button_->setAccessibleDescription(qs(localized(*actionTitle == localized("Dismiss") ? "Dismisses this explanation"
                                                                                           : "Stops this display explanation from appearing again")));
    }
    resize(static_cast<int>(width), static_cast<int>(std::ceil(fittingHeight())));
    layout();
}

// Adds up the same insets, gaps and wrapped text heights that layout() uses, so change the two
// together. With a title 24 high and a message 40 high, the text ends at 24 + 24 + 6 + 40 = 94.
// Without a button the bottom inset makes it 118; a button 28 high gives 94 + 12 + 28 + 18 = 152.
double DismissibleWarningView::fittingHeight() const {
    const double textLeading = inset + glyph_->intrinsicContentSize().width() + glyphGap;
    const int textWidth = static_cast<int>(width - textLeading - inset);
    const double titleHeight = title_->heightForWidth(textWidth);
    const double messageHeight = message_->heightForWidth(textWidth);
    double bottom = inset + titleHeight + messageGap + messageHeight;
    if (button_) {
        bottom += buttonGap + button_->intrinsicContentSize().height() + buttonInset;
    } else {
        bottom += inset;
    }
    return bottom;
}

void DismissibleWarningView::layout() {
    const QSizeF glyphSize = glyph_->intrinsicContentSize();
    const double textLeading = inset + glyphSize.width() + glyphGap;
    const int textWidth = static_cast<int>(width - textLeading - inset);
    const double titleHeight = title_->heightForWidth(textWidth);
    const double messageHeight = message_->heightForWidth(textWidth);
    // Centres the glyph on the first title line: one 21 high starts at 24 + 1.5, rounded to 26.
    glyph_->setGeometry(QRect(static_cast<int>(inset), static_cast<int>(std::lround(inset + (titleLineHeight - glyphSize.height()) / 2)),
                              static_cast<int>(glyphSize.width()), static_cast<int>(glyphSize.height())));
    title_->setGeometry(QRect(static_cast<int>(textLeading), static_cast<int>(inset), textWidth, static_cast<int>(std::ceil(titleHeight))));
    const double messageTop = inset + titleHeight + messageGap;
    message_->setGeometry(QRect(static_cast<int>(textLeading), static_cast<int>(std::lround(messageTop)), textWidth,
                                static_cast<int>(std::ceil(messageHeight))));
    if (button_) {
        const QSizeF b = button_->intrinsicContentSize();
        // Placed from the bottom edge, not below the message, so spare height falls between the
        // two.
        button_->setGeometry(QRect(static_cast<int>(width - buttonInset - b.width()), static_cast<int>(height() - buttonInset - b.height()),
                                   static_cast<int>(std::ceil(b.width())), static_cast<int>(std::ceil(b.height()))));
    }
}

void DismissibleWarningView::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
    QuillActivations::report(this);
    if (auto dismiss = onDismiss) dismiss();
}

void DismissibleWarningView::resetCursorRects() { addCursorRect(bounds(), Qt::PointingHandCursor); }

// ---- the presenter

QuillmoorPopupPresenter::Environment QuillmoorPopupPresenter::liveEnvironment() {
    Environment env;
    // The Qt screens, in order; which of them is the built-in panel comes
    // from the simulated Mac's display list (the first when it cannot be read).
    env.screens = [] {
        std::vector<Screen> out;
        const auto qtScreens = QGuiApplication::screens();
        std::vector<CG::CGDirectDisplayID> ids(16);
        uint32_t count = 0;
        const bool listed = CG::CGGetOnlineDisplayList(static_cast<uint32_t>(ids.size()), ids.data(), &count) == CG::kCGErrorSuccess;
        const double firstHeight = qtScreens.isEmpty() ? 0 : qtScreens.first()->geometry().height();
        for (int i = 0; i < qtScreens.size(); ++i) {
            const QRect g = qtScreens[i]->geometry();
            Screen s;
            // Qt measures y down from the top, these frames up from the first screen's bottom
            // edge. With a first screen 900 high, a screen at y 100 and 600 high gets 900 - 100 -
            // 600 = 200.
            s.frame = QRectF(g.x(), firstHeight - g.y() - g.height(), g.width(), g.height());
            // Qt screen i is matched to list entry i by position. With no entry for i, only the
            // first screen counts as built in.
            s.builtIn = listed && static_cast<uint32_t>(i) < count ? CG::CGDisplayIsBuiltin(ids[static_cast<size_t>(i)]) != 0 : i == 0;
            out.push_back(s);
        }
        return out;
    };
    env.mainScreen = []() -> std::optional<int> {
        const auto all = QGuiApplication::screens();
        const int i = static_cast<int>(all.indexOf(QGuiApplication::primaryScreen()));
        if (i < 0) return std::nullopt;
        return i;
    };
    env.screenOf = [](const QWidget* anchor) -> std::optional<int> {
        if (!anchor || !anchor->window() || !anchor->window()->isVisible()) return std::nullopt;
        QScreen* screen = anchor->window()->screen();
        const int i = static_cast<int>(QGuiApplication::screens().indexOf(screen));
        if (i < 0) return std::nullopt;
        return i;
    };
    env.postNotification = [](const std::string& id, const std::string& title, const std::string& body) {
        postLocalizedNotification(id, title, body);
    };
    return env;
}

std::shared_ptr<QuillmoorPopupPresenter> QuillmoorPopupPresenter::make(Environment environment) {
    // present() uses weak_from_this(), which works only for an object held by a shared_ptr, so
    // instances are handed out that way.
    return std::shared_ptr<QuillmoorPopupPresenter>(new QuillmoorPopupPresenter(std::move(environment)));
}

QuillmoorPopupPresenter& QuillmoorPopupPresenter::shared() {
    static const std::shared_ptr<QuillmoorPopupPresenter> presenter = make();
    return *presenter;
}

QuillmoorPopupPresenter::QuillmoorPopupPresenter(Environment environment) : env_(std::move(environment)) {}

QuillmoorPopupPresenter::~QuillmoorPopupPresenter() {
    if (panel_) panel_->deleteLater();
}

DismissibleWarningView* QuillmoorPopupPresenter::warningView() const {
    return panel_ ? panel_->findChild<DismissibleWarningView*>() : nullptr;
}

void QuillmoorPopupPresenter::dismiss() {
    // Raised even with no panel up, so that any timer still waiting is out of date.
    ++generation_;
    if (panel_) {
        // Hidden at once but deleted later, because dismiss() is reached from the view's own click
        // handler, and deleting the view there would free an object still in use.
        panel_->hide();
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

// Undoes the flip made in liveEnvironment(), giving the top-left corner Qt wants: with a first
// screen 900 high, a frame at y 200 and 600 high moves to 900 - 200 - 600 = 100.
QPoint QuillmoorPopupPresenter::qtOrigin(const QRectF& frame, const std::vector<Screen>& screens) {
    const double firstHeight = screens.empty() ? 0 : screens.front().frame.height();
    return QPoint(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(firstHeight - frame.y() - frame.height())));
}

void QuillmoorPopupPresenter::present(const QuillmoorPopupContent& content, const QWidget* anchor, bool preferExternalScreen,
                                      const std::optional<std::string>& actionTitle, std::function<void()> action,
                                      std::function<void()> fallback) {
    // Comes before the screen check, so an earlier popup goes away even when this one cannot be
    // shown.
    dismiss();
    const std::vector<Screen> screens = env_.screens ? env_.screens() : std::vector<Screen>{};
    std::optional<QRectF> anchorFrame, mainFrame;
    if (anchor && env_.screenOf) {
        if (auto i = env_.screenOf(anchor); i && *i >= 0 && static_cast<size_t>(*i) < screens.size()) anchorFrame = screens[static_cast<size_t>(*i)].frame;
    }
    if (env_.mainScreen) {
        if (auto i = env_.mainScreen(); i && *i >= 0 && static_cast<size_t>(*i) < screens.size()) mainFrame = screens[static_cast<size_t>(*i)].frame;
    }
    std::vector<QRectF> candidates;
    if (preferExternalScreen) {
        for (const auto& s : screens) {
            if (!s.builtIn) candidates.push_back(s.frame);
        }
    }
    if (candidates.empty()) {
        for (const auto& s : screens) candidates.push_back(s.frame);
    }
    // Screens are told apart by frame. An anchor on the built-in screen therefore fails this test
    // when only external ones are candidates.
    const auto contains = [&](const std::optional<QRectF>& f) {
        return f && std::find(candidates.begin(), candidates.end(), *f) != candidates.end();
    };
    if (candidates.empty()) {
        DiagnosticLog::log("status: popup not shown (no screen): " + content.title);
        if (fallback) fallback();
        return;
    }
    // The anchor's screen wins, then the main one, then the first candidate.
    const QRectF chosen = contains(anchorFrame) ? *anchorFrame : contains(mainFrame) ? *mainFrame : candidates.front();
    if (std::none_of(screens.begin(), screens.end(), [&](const Screen& s) { return s.frame == chosen; })) {
        if (fallback) fallback();
        return;
    }

    std::weak_ptr<QuillmoorPopupPresenter> weak = weak_from_this();
    // The caller's action runs before the popup goes. The weak pointer keeps the button from
    // holding the presenter alive.
    std::function<void()> onAction = [weak, action] {
        if (action) action();
        if (auto self = weak.lock()) self->dismiss();
    };
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName("QuillmoorPopup");
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setWindowTitle(QString::fromStdString(content.title));
    panel->setAccessibleName(QString::fromStdString(content.title));
    // One above the screen saver; borderless, non-activating, on every space.
    panel->setProperty("quill.windowLevel", 1001);
    panel->setProperty("quill.styleMask", 0u);
    panel->setProperty("quill.dark", true);
    auto* view = new DismissibleWarningView(content, actionTitle, actionTitle ? onAction : nullptr, panel);
    view->onDismiss = [weak] {
        if (auto self = weak.lock()) self->dismiss();
    };
    // Rounds up to whole points, then to a multiple of 3: 118 becomes 120 and 152 becomes 153.
    const double h = std::ceil(std::ceil(view->fittingHeight()) / 3.0) * 3.0;
    view->setGeometry(0, 0, static_cast<int>(DismissibleWarningView::width), static_cast<int>(h));
    panel->resize(static_cast<int>(DismissibleWarningView::width), static_cast<int>(h));

    // Centred across the screen with its top edge 72 below the screen's. On a screen at the origin
    // and 900 high, a popup 120 high gets y 900 - 120 - 72 = 708, which qtOrigin() turns back into
    // 72 from the top.
    panelFrame_ = QRectF(chosen.center().x() - DismissibleWarningView::width / 2, chosen.y() + chosen.height() - h - screenTopGap,
                         DismissibleWarningView::width, h);
    panel->move(qtOrigin(panelFrame_, screens));
    panel_ = panel;
    panel->show();
    panel->raise();
    DiagnosticLog::log("status: popup shown (" + content.title + ")");

    // Timers are not cancelled, so each remembers its number. If this popup is 5 and another
    // present() makes it 6, the old timer finds 5 and 6 unequal and leaves the new popup up.
    const long generation = generation_;
    Dispatch::Queue::main().after(lifetime, [weak, generation] {
        auto self = weak.lock();
        if (self && self->generation_ == generation) self->dismiss();
    });
}

// Works from its arguments alone, so the fallback can call it without the presenter. The texts are
// passed on without localized(), unlike the popup's; the live callback hands them to
// postLocalizedNotification().
void QuillmoorPopupPresenter::postDisplayWarningNotification(
    bool paused, const std::function<void(const std::string&, const std::string&, const std::string&)>& post) {
    if (!post) return;
    if (paused) {
        post("com.orvane.quillmoor.displaySessionPaused", "Quillmoor paused for your display",
             "macOS now handles closed-lid use. When all external displays disconnect, Quillmoor will re-arm automatically.");
    } else {
        post("com.orvane.quillmoor.displayCheckFailed", "Quillmoor could not verify your displays",
             "Quillmoor did not arm. Disconnect any additional displays and try again.");
    }
}

void QuillmoorPopupPresenter::presentDisplayWarning(bool paused, const QWidget* anchor, std::function<void()> dontShowAgain) {
    const auto post = env_.postNotification;
    std::optional<std::string> actionTitle;
    // No callback means no button. Tested before the callback is moved away in the next statement.
    if (dontShowAgain) actionTitle = localized("Don\u2019t show again");
    // paused is passed again as preferExternalScreen: a paused session waits for external displays
    // to disconnect, so one of them is the likelier place to be seen.
    present(QuillmoorPopupContent::displayWarning(paused), anchor, paused, actionTitle, std::move(dontShowAgain),
            [paused, post] { postDisplayWarningNotification(paused, post); });
}

void QuillmoorPopupPresenter::presentDisplayWarningAlongsideBanner(bool paused, const QWidget* anchor,
                                                                   std::function<void()> dontShowAgain) {
    presentDisplayWarning(paused, anchor, std::move(dontShowAgain));
}

void QuillmoorPopupPresenter::presentDismissible(const QuillmoorPopupContent& content) {
    // With a null action the button only dismisses. With a null fallback and no screen, the log
    // line is all that remains.
    present(content, nullptr, false, localized("Dismiss"), nullptr, nullptr);
}
