#pragma once

// The small dark popups that float just below the menu bar: a display
// warning when arming was refused because the displays could not be checked
// (or a session paused for an external display), and the session-interrupted
// popup after another program put the Mac to sleep. Any click dismisses a
// popup, as does a newer popup of the same presenter or 20 seconds; a display
// warning that finds no screen falls back to a user notification.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorTokens/PixelGlyph.h"

class QuillButton;
class QuillGlyphView;
class QuillLabel;

struct QuillmoorPopupContent {
    std::string title;
    std::string message;
    PixelGlyph glyph;
    std::string symbolDescription;

    static QuillmoorPopupContent sessionInterrupted();
    // The display warning: paused for an external display, or the check failed.
    static QuillmoorPopupContent displayWarning(bool paused);

    static const PixelGlyph& pausedGlyph();
    static const PixelGlyph& sleepGlyph();
};

// The popup's root view: every click inside it lands here and dismisses,
// except one on the footer button.
class DismissibleWarningView : public QuillPlateView {
    Q_OBJECT
public:
    static constexpr double width = 408;

    DismissibleWarningView(const QuillmoorPopupContent& content, const std::optional<std::string>& actionTitle,
                           std::function<void()> action, QWidget* parent = nullptr);

    std::function<void()> onDismiss;

    // The height the content needs at the popup's width (not yet on the grid).
    double fittingHeight() const;

    QuillGlyphView* glyphView() const { return glyph_; }
    QuillLabel* titleLabel() const { return title_; }
    QuillLabel* messageLabel() const { return message_; }
    QuillButton* button() const { return button_; }

protected:
    void layout() override;
    void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
    void resetCursorRects() override;

private:
    QuillGlyphView* glyph_;
    QuillLabel* title_;
    QuillLabel* message_;
    QuillButton* button_ = nullptr;
};

class QuillmoorPopupPresenter : public std::enable_shared_from_this<QuillmoorPopupPresenter> {
public:
    // One screen, in the menu bar's coordinates (y axis up, as the screens
    // of the Mac are given).
    struct Screen {
        QRectF frame;
        bool builtIn = false;
        bool operator==(const Screen&) const = default;
    };
    struct Environment {
        // Every screen in the system's order; the main screen's index.
        std::function<std::vector<Screen>()> screens;
        std::function<std::optional<int>()> mainScreen;
        // The index of the screen holding the anchor, when it is on one.
        std::function<std::optional<int>(const QWidget* anchor)> screenOf;
        std::function<void(const std::string& id, const std::string& title, const std::string& body)> postNotification;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<QuillmoorPopupPresenter> make(Environment environment = liveEnvironment());
    // The process-wide presenter of the session-interrupted popup.
    static QuillmoorPopupPresenter& shared();

    ~QuillmoorPopupPresenter();

    void present(const QuillmoorPopupContent& content, const QWidget* anchor, bool preferExternalScreen,
                 const std::optional<std::string>& actionTitle, std::function<void()> action,
                 std::function<void()> fallback);
    void dismiss();

    void presentDisplayWarning(bool paused, const QWidget* anchor, std::function<void()> dontShowAgain);
    void presentDisplayWarningAlongsideBanner(bool paused, const QWidget* anchor, std::function<void()> dontShowAgain);
    void presentDismissible(const QuillmoorPopupContent& content);

    // The display-warning notification, as the arming core posts it too.
    static void postDisplayWarningNotification(bool paused,
                                               const std::function<void(const std::string&, const std::string&,
                                                                        const std::string&)>& post);

    QWidget* warningPanel() const { return panel_; }
    DismissibleWarningView* warningView() const;
    long presentationGeneration() const { return generation_; }
    // Where the panel was placed, in the screens' y-up coordinates.
    QRectF panelFrame() const { return panelFrame_; }

    // Screen frames (y up) to Qt's global coordinates (y down), through the
    // first screen's height.
    static QPoint qtOrigin(const QRectF& frame, const std::vector<Screen>& screens);

private:
    explicit QuillmoorPopupPresenter(Environment environment);

    Environment env_;
    QPointer<QWidget> panel_;
    long generation_ = 0;
    QRectF panelFrame_;
};
