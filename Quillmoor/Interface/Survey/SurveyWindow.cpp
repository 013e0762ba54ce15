/*
 * Builds and runs the survey window, from the chips to the thank-you and the close. The controller
 * owns the window, the window owns the view as its child, and the view draws two cards stacked on
 * each other. A pick goes through pick() to handOver(), which passes the answer to onSend and
 * starts the timed thank-you, after which onFinish closes the window. Escape takes a shorter way
 * through cancelOperation() to the same onFinish. The stage moves once from discovery to done, and
 * that single step keeps a second answer or a cancel from getting through.
 */
#include "Quillmoor/Interface/Survey/SurveyWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControls.h"
#include "QuillmoorDesign/Dither/DitherDissolve.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Graphemes.h"
#include "QuillmoorTokens/QuillAccessibility.h"

namespace {

// This text is also what localized() is given for the window title and the grid, so a new wording
// changes what is looked up there.
const char* const questionTitle = "How did you find Quillmoor?";
const char* const questionLede = "One click. It helps a one-person app know what works.";

// Asked afresh at each use, so a change of the setting counts for the next fade or delay.
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }

// Frames in the cards' top-left coordinates.
void place(QWidget* view, const QRectF& frame) { view->setGeometry(frame.toRect()); }

}  // namespace

AcquisitionSurveyViewController::AcquisitionSurveyViewController(std::vector<SurveyAnswer> order,
                                                                 std::function<void(const SurveySubmission&)> onSend,
                                                                 QWidget* parent)
    : QuillView(parent), order(std::move(order)), onSend(std::move(onSend)) {
    // The handlers below hold this QPointer, which turns null when the view is destroyed, so a
    // late call does nothing.
    QPointer<AcquisitionSurveyViewController> weak(this);
    // Behind the cards, along the bottom edge.
    floorBand_ = new SurveyFloorBand(this);
    questionCard_ = new QuillView(this);
    thanksCard_ = new QuillView(this);
    // The cards and the detail row fade with everything on them.
    questionCard_->setLayerFadesSubviews(true);
    thanksCard_->setLayerFadesSubviews(true);
    thanksCard_->hide();

    title_ = new QuillSheenLabel(questionTitle, Quill::TextStyle::display, Quill::TextAlignment::center, questionCard_);
    title_->setPreferredMaxLayoutWidth(columnWidth);
    lede_ = Quill::labelVerbatim(QString::fromUtf8(questionLede), Quill::TextStyle::lede, std::nullopt, Quill::TextAlignment::center, true);
    // QWidget::setParent() hides the widget it moves, so each label or button made without a
    // parent needs the show() that follows.
    lede_->setParent(questionCard_);
    lede_->show();

    std::vector<std::shared_ptr<const SurveyChipOption>> options;
    // The constructor's parameter of the same name has been moved from by now, so the member is
    // read. Each chip gets its own shared copy of the answer.
    for (const auto& answer : this->order) options.push_back(std::make_shared<SurveyAnswer>(answer));
    grid_ = new SurveyChipGrid(options, QString::fromStdString(localized(questionTitle)), questionCard_);
    // The grid knows only the general option type; the cast brings back the answer, and an option
    // of another type is ignored.
    grid_->onPick = [weak](const SurveyChipOption& option) {
        if (const auto* answer = dynamic_cast<const SurveyAnswer*>(&option); weak && answer) weak->pick(*answer);
    };
    grid_->onDismiss = [weak] {
        if (weak) weak->cancelOperation();
    };

    otherRow_ = new QuillView(questionCard_);
    otherRow_->setLayerFadesSubviews(true);
    otherField_ = new QLineEdit(otherRow_);
    const QString placeholder = QString::fromStdString(localized("Tell us where (optional)"));
    otherField_->setPlaceholderText(placeholder);
    otherField_->setAccessibleName(placeholder);
    otherField_->setFixedHeight(30);
    QuillControls::tint(otherField_);
    // The filter sees the field's keys before the field does, which lets Return, Escape and Up act
    // on the survey.
    otherField_->installEventFilter(this);
    QObject::connect(otherField_, &QLineEdit::textChanged, this, [this] { limitDetail(); });
    sendButton_ = QuillButton::primary("Send", QuillButton::Size::regular, false, [weak] {
        if (weak) weak->sendOther();
    });
    sendButton_->setParent(otherRow_);
    sendButton_->show();
    sendButton_->setMinimumWidth(87.0);
    // Hidden before the first measurement below, so the starting height leaves out the detail row.
    otherRow_->hide();

    thanksArt_ = new SurveyThanksArtView(thanksCard_);
    thanksTitle_ = new QuillSheenLabel("Thank you!", Quill::TextStyle::display, Quill::TextAlignment::center, thanksCard_);
    thanksTitle_->setPreferredMaxLayoutWidth(columnWidth);
    thanksLede_ = Quill::labelVerbatim(QStringLiteral("Enjoy Quillmoor."), Quill::TextStyle::lede, std::nullopt,
                                       Quill::TextAlignment::center, false);
    thanksLede_->setParent(thanksCard_);
    thanksLede_->show();

    setFixedWidth(static_cast<int>(windowWidth));
    resize(static_cast<int>(windowWidth), fittedWindowHeight());
}

// The gaps 6, 24 and 18 and the row height 30 are repeated in layout(); change them in both places
// or the window no longer fits its content.
double AcquisitionSurveyViewController::questionHeight() const {
    double h = title_->intrinsicContentSize().height() + 6;
    h += lede_->heightForWidth(static_cast<int>(columnWidth)) + 24;
    h += grid_->intrinsicContentSize().height();
    // isHidden() tells the row's own state, not that of its parents, so the sum is right even
    // before the window is on screen. An open row adds 48.
    if (!otherRow_->isHidden()) h += 18 + 30;
    return h;
}

// Rounded up so that the last line is not cut: a question of 300.2 gives 300.2 + 51 + 36 = 387.2,
// hence 388.
int AcquisitionSurveyViewController::fittedWindowHeight() const {
    return static_cast<int>(std::ceil(questionHeight() + stackTop + stackBottom));
}

// Places everything from the current bounds, hidden parts too, so the detail row and the thank-you
// are already in position when they appear. In a window 420 wide the column starts at (420 - 372)
// / 2 = 24.
void AcquisitionSurveyViewController::layout() {
    const QRectF r = bounds();
    const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
    floorBand_->setGeometry(0, h - static_cast<int>(SurveyFloorBand::height), w, static_cast<int>(SurveyFloorBand::height));
    questionCard_->setGeometry(0, 0, w, h);
    thanksCard_->setGeometry(0, 0, w, h);

    const double x = std::round((r.width() - columnWidth) / 2);
    double y = stackTop;
    const double titleHeight = title_->intrinsicContentSize().height();
    place(title_, QRectF(x, y, columnWidth, titleHeight));
    y += titleHeight + 6;
    const double ledeHeight = lede_->heightForWidth(static_cast<int>(columnWidth));
    place(lede_, QRectF(x, y, columnWidth, ledeHeight));
    y += ledeHeight + 24;
    const double gridHeight = grid_->intrinsicContentSize().height();
    place(grid_, SurveyChipGrid::frameFor(QRectF(x, y, columnWidth, gridHeight)));
    y += gridHeight + 18;
    otherRow_->setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(columnWidth), 30);
    const int buttonWidth = static_cast<int>(std::max(87.0, sendButton_->intrinsicContentSize().width()));
    sendButton_->setGeometry(static_cast<int>(columnWidth) - buttonWidth,
                             static_cast<int>(std::round((30 - sendButton_->intrinsicContentSize().height()) / 2)),
                             buttonWidth, static_cast<int>(sendButton_->intrinsicContentSize().height()));
    // The field takes what the button leaves: with the least button width, 372 - 87 - 6 = 279.
    otherField_->setGeometry(0, 0, static_cast<int>(columnWidth) - buttonWidth - 6, 30);

    // The thank-you: centred, its middle 7.5 below the card's.
    const QSizeF art = thanksArt_->intrinsicContentSize();
    const QSizeF title = thanksTitle_->intrinsicContentSize();
    const QSizeF lede = thanksLede_->intrinsicContentSize();
    const double total = art.height() + 18 + title.height() + 6 + lede.height();
    // The 7.5 is half the difference between the top margin 51 and the bottom margin 36, so the
    // block is centred between the margins. At height 400 with a total of 200 it starts at 200 +
    // 7.5 - 100 = 107.5, rounded to 108.
    double ty = std::round(r.height() / 2 + 7.5 - total / 2);
    place(thanksArt_, QRectF(std::round((r.width() - art.width()) / 2), ty, art.width(), art.height()));
    ty += art.height() + 18;
    place(thanksTitle_, QRectF(x, ty, columnWidth, title.height()));
    ty += title.height() + 6;
    place(thanksLede_, QRectF(std::round((r.width() - lede.width()) / 2), ty, std::ceil(lede.width()), lede.height()));
}

void AcquisitionSurveyViewController::focusGrid() {
    grid_->QWidget::setFocus(Qt::OtherFocusReason);
}

// Every chip is updated, so the mark leaves a chip picked earlier. Other does not end the
// discovery stage: the user can still pick another chip, which closes the row and is handed over
// at once without a detail.
void AcquisitionSurveyViewController::pick(const SurveyAnswer& answer) {
    if (stage_ != Stage::discovery) return;
    for (const auto& chip : grid_->chips()) {
        const auto* option = dynamic_cast<const SurveyAnswer*>(&chip->option());
        chip->isPicked = option && *option == answer;
        chip->applyAppearance();
    }
    if (answer == SurveyAnswerCase::other) {
        setDetailShown(true);
        otherField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    setDetailShown(false);
    handOver(answer, std::nullopt);
}

void AcquisitionSurveyViewController::setDetailShown(bool shown) {
    // True when the row is already as wanted: for shown == true and a visible row both sides are
    // false. Picking Other twice therefore neither replays the fade nor resizes the window.
    if (otherRow_->isHidden() == !shown) return;
    const bool animated = !reduceMotion() && isWindowVisible();
    otherRow_->setVisible(shown);
    otherRow_->layer()->removeAnimation("fade");
    if (shown && animated) {
        otherRow_->layer()->setOpacity(1);
        otherRow_->layer()->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0.0, 1.0, detailFadeDuration), "fade");
        otherRow_->animationsDidStart();
    }
    // Must follow setVisible(), because the target height counts the row only when it is not
    // hidden. Only opening fades the row; closing hides it at once while the window shrinks.
    fitWindow(animated);
    setNeedsLayout();
}

void AcquisitionSurveyViewController::fitWindow(bool animated) {
    QWidget* top = window();
    const int target = fittedWindowHeight();
    // Without a parent window the view is the top level itself and takes the height directly, with
    // no animation.
    if (top == this) {
        resize(QWidget::width(), target);
        return;
    }
    // The top edge stays where it is: Qt's origin is the top left.
    resizeTicker_.stop();
    // Taken after the ticker has stopped, so a change of mind halfway goes on from the height
    // reached so far.
    const int from = top->height();
    if (!animated || !top->isVisible() || from == target) {
        // The window has a fixed size, so resize() alone would be held to the old limits;
        // setFixedHeight() moves both.
        top->setFixedHeight(target);
        return;
    }
    QPointer<QWidget> window(top);
    resizeTicker_.run([window, from, target](double elapsed) {
        if (!window) return false;
        const double t = std::clamp(elapsed / windowResizeDuration, 0.0, 1.0);
        // Slow at both ends. When the row opens, 48 taller, a quarter of the time (0.05 s) gives
        // 0.0625 * 2.5 = 0.156, or 7.5, and the step is rounded to a whole pixel.
        const double eased = t * t * (3 - 2 * t);
        window->setFixedHeight(static_cast<int>(std::lround(from + (target - from) * eased)));
        return t < 1.0;
    });
}

// Passes the text as typed, blanks included; SurveySubmission does the trimming.
void AcquisitionSurveyViewController::sendOther() {
    if (stage_ != Stage::discovery) return;
    handOver(SurveyAnswerCase::other, otherField_->text().toStdString());
}

// After an answer the stage is already done, so Escape during the thank-you does nothing and the
// timer closes the window.
void AcquisitionSurveyViewController::cancelOperation() {
    if (stage_ == Stage::done) return;
    stage_ = Stage::done;
    if (onFinish) onFinish();
}

// The one way out for an answer. The stage changes before onSend runs, so a call back into the
// view from there cannot send again. onSend comes before the timers, so the answer is passed on
// even if the window is closed during the thank-you.
void AcquisitionSurveyViewController::handOver(const SurveyAnswer& answer, std::optional<std::string> detail) {
    if (stage_ != Stage::discovery || sent_) return;
    stage_ = Stage::done;
    sent_ = true;
    if (onSend) onSend(SurveySubmission(answer, detail));
    QPointer<AcquisitionSurveyViewController> weak(this);
    // The nested delays add up: the close comes 0.3 + 2.0 = 2.3 s after the answer, or 2.1 s with
    // reduced motion.
    Dispatch::Queue::main().after(reduceMotion() ? reducedThanksDelay : thanksDelay, [weak] {
        if (!weak) return;
        weak->showThanks();
        Dispatch::Queue::main().after(closeDelay, [weak] {
            if (weak && weak->onFinish) weak->onFinish();
        });
    });
}

void AcquisitionSurveyViewController::showThanks() {
    // A chip or the text field may still have the keyboard; it is taken away before its card
    // disappears.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    const bool animated = !reduceMotion() && isWindowVisible();
    thanksCard_->show();
    thanksCard_->raise();
    QuillAX::post(QuillAX::Notification::layoutChanged, thanksCard_);
    if (!animated) {
        questionCard_->hide();
        return;
    }
    // The question fades out as the thank-you fades in; the question card
    // is hidden once the fade is over, and the mark dissolves in alongside.
    QPointer<QuillView> question(questionCard_);
    QuillTransaction::begin();
    QuillTransaction::setCompletionBlock([question] {
        // Opacity goes back to 1 only after hide(), so the question does not flash up again at the
        // end of the fade.
        if (!question) return;
        question->hide();
        question->layer()->setOpacity(1);
    });
    // Each card's own opacity is set to the value its fade ends on, 1 here and 0 for the question,
    // and the animation covers the way there.
    thanksCard_->layer()->setOpacity(1);
    thanksCard_->layer()->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0.0, 1.0, crossFadeDuration), "fade");
    questionCard_->layer()->setOpacity(0);
    questionCard_->layer()->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 1.0, 0.0, crossFadeDuration), "fade");
    QuillTransaction::commit();
    thanksCard_->animationsDidStart();
    questionCard_->animationsDidStart();
    DitherDissolve::reveal(thanksArt_);
}

// Counts graphemes, so an accented letter or a joined emoji is one character and is never split.
// setText() emits textChanged and brings control back here once more; with 85 characters pasted,
// the second pass finds 80 and returns.
void AcquisitionSurveyViewController::limitDetail() {
    const std::string text = otherField_->text().toStdString();
    const auto characters = Quill::graphemes(text);
    if (characters.size() <= static_cast<std::size_t>(detailLimit)) return;
    std::string kept;
    for (std::size_t i = 0; i < static_cast<std::size_t>(detailLimit); ++i) kept += characters[i];
    otherField_->setText(QString::fromStdString(kept));
}

// Returning true keeps a handled key from the field and from the window's own keyPressEvent(), so
// one Escape is dealt with once. Other keys go on to normal editing.
bool AcquisitionSurveyViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == otherField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held Return sends the answer once.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) && QuillKeyPress::isRepeat(*key))
            return true;
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: sendOther(); return true;
            case Qt::Key_Escape: cancelOperation(); return true;
            case Qt::Key_Up:
                grid_->QWidget::setFocus(Qt::OtherFocusReason);
                grid_->moveFocus(-1);
                return true;
            default: break;
        }
    }
    return QuillView::eventFilter(watched, event);
}

AcquisitionSurveyWindow::AcquisitionSurveyWindow(AcquisitionSurveyWindowController* controller) : controller_(controller) {
    // Closing only hides the window; the controller's destructor deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void AcquisitionSurveyWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (controller_) controller_->windowWillClose();
}

// Catches an Escape that neither the grid nor the text field has taken. Repeats of a held key are
// swallowed.
void AcquisitionSurveyWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && QuillKeyPress::isRepeat(*event)) return event->accept();
    if (event->key() == Qt::Key_Escape && controller_ && controller_->surveyViewController()) {
        controller_->surveyViewController()->cancelOperation();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hands each new size to the view, including every step of the height animation. The view pointer
// is still null while make() is building the window.
void AcquisitionSurveyWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (controller_ && controller_->surveyViewController())
        controller_->surveyViewController()->setGeometry(0, 0, width(), height());
}

std::shared_ptr<AcquisitionSurveyWindowController> AcquisitionSurveyWindowController::make(
    std::vector<SurveyAnswer> order, std::function<void(const SurveySubmission&)> onSend, std::function<void()> onClosed) {
    // The constructor is private, out of reach of make_shared, hence the plain new. The shared
    // owner must exist before windowWillClose() can call shared_from_this().
    std::shared_ptr<AcquisitionSurveyWindowController> controller(new AcquisitionSurveyWindowController());
    controller->onClosed = std::move(onClosed);
    auto* window = new AcquisitionSurveyWindow(controller.get());
    auto* view = new AcquisitionSurveyViewController(std::move(order), std::move(onSend), window);
    controller->window_ = window;
    controller->view_ = view;
    QuillWindowChrome::apply(window, true, false);
    QuillWindowChrome::forceDark(window);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window->setWindowTitle(QString::fromStdString(localized(questionTitle)));
    window->setFixedSize(static_cast<int>(AcquisitionSurveyViewController::windowWidth), view->fittedWindowHeight());
    // Qt holds back the resize event of a window not yet shown, so the view gets its size here.
    view->setGeometry(0, 0, window->width(), window->height());
    // The controller owns the window and, through it, the view that stores this handler; a strong
    // reference would close the circle and keep all three alive.
    std::weak_ptr<AcquisitionSurveyWindowController> weak = controller;
    view->onFinish = [weak] {
        if (auto self = weak.lock(); self && self->window_) self->window_->close();
    };
    return controller;
}

// Deleting the window deletes the view with it. No close event is involved, so dropping the
// controller of an open window does not call onClosed.
AcquisitionSurveyWindowController::~AcquisitionSurveyWindowController() {
    if (window_) {
        window_->hide();
        delete window_.data();
    }
}

// Runs inside the window's closeEvent(), which is why the last reference has to be released on a
// later turn: destroying the controller deletes that window. The flag is set first, so onClosed is
// called once however often the window is closed.
void AcquisitionSurveyWindowController::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    // The owner may drop its reference in onClosed: stay alive to the end.
    auto keep = shared_from_this();
    if (onClosed) {
        // The copy keeps the callable alive while it runs, even if the callback replaces or clears
        // onClosed.
        auto closed = onClosed;
        closed();
    }
}

void AcquisitionSurveyWindowController::centerWindow() {
    if (!window_) return;
    WindowPlacement::centre(window_);
}

void AcquisitionSurveyWindowController::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}
