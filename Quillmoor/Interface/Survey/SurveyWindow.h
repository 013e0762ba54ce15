#pragma once

// The acquisition survey's small dark window. The question is answered with
// one click on a chip: the answer goes to `onSend` at once, a thank-you with
// the pixel mark follows and the window closes two seconds later. "Somewhere
// else" opens a one-line field with a "Send" button instead.
//
// The presenter owns the window controller and hears of the close through
// `onClosed`; it must not destroy the controller inside that callback
// (release it on a later turn of the main queue).

#include "Quillmoor/Interface/Survey/SurveyAnswer.h"
#include "Quillmoor/Interface/Survey/SurveyArt.h"
#include "Quillmoor/Interface/Survey/SurveyChips.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AcquisitionSurveyViewController : public QuillView {
    Q_OBJECT
public:
    enum class Stage { discovery, done };

    static constexpr double windowWidth = 420;
    static constexpr double columnWidth = 372;
    static constexpr double stackTop = 51;
    static constexpr double stackBottom = 36;
    static constexpr double detailLimit = 80;
    static constexpr double thanksDelay = 0.3;
    static constexpr double reducedThanksDelay = 0.1;
    static constexpr double closeDelay = 2.0;
    static constexpr double crossFadeDuration = 0.28;
    static constexpr double detailFadeDuration = 0.22;
    static constexpr double windowResizeDuration = 0.2;

    AcquisitionSurveyViewController(std::vector<SurveyAnswer> order, std::function<void(const SurveySubmission&)> onSend,
                                    QWidget* parent = nullptr);

    const std::vector<SurveyAnswer> order;
    std::function<void(const SurveySubmission&)> onSend;
    std::function<void()> onFinish;

    Stage stage() const { return stage_; }
    SurveyChipGrid* grid() const { return grid_; }
    QLineEdit* otherField() const { return otherField_; }
    QuillButton* sendButton() const { return sendButton_; }
    QuillView* otherRow() const { return otherRow_; }
    QuillView* questionCard() const { return questionCard_; }
    QuillView* thanksCard() const { return thanksCard_; }
    SurveyThanksArtView* thanksArt() const { return thanksArt_; }
    SurveyFloorBand* floorBand() const { return floorBand_; }

    // The chip grid becomes the keyboard's first responder.
    void focusGrid();
    // "Send": hands over Other with the field's text.
    void sendOther();
    // Escape anywhere in the window.
    void cancelOperation();
    // A chip was picked (the grid's handler).
    void pick(const SurveyAnswer& answer);

    // The question stack's height at the column width.
    double questionHeight() const;
    // The window's height for the question as it stands.
    int fittedWindowHeight() const;

    bool isFlipped() const override { return true; }

protected:
    void layout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDetailShown(bool shown);
    // Sets the window's height for the question, top edge fixed; animated
    // only when asked and the window is visible.
    void fitWindow(bool animated);
    void handOver(const SurveyAnswer& answer, std::optional<std::string> detail);
    void showThanks();
    void limitDetail();

    Stage stage_ = Stage::discovery;
    QPointer<QuillView> questionCard_;
    QPointer<QuillView> thanksCard_;
    QPointer<QuillSheenLabel> title_;
    QPointer<QuillLabel> lede_;
    QPointer<SurveyChipGrid> grid_;
    QPointer<QuillView> otherRow_;
    QPointer<QLineEdit> otherField_;
    QPointer<QuillButton> sendButton_;
    QPointer<SurveyThanksArtView> thanksArt_;
    QPointer<QuillSheenLabel> thanksTitle_;
    QPointer<QuillLabel> thanksLede_;
    QPointer<SurveyFloorBand> floorBand_;
    bool sent_ = false;
    QuillTicker resizeTicker_;
};

class AcquisitionSurveyWindowController;

class AcquisitionSurveyWindow : public QWidget {
    Q_OBJECT
public:
    explicit AcquisitionSurveyWindow(AcquisitionSurveyWindowController* controller);
    bool miniaturizeButtonEnabled = false;
    bool zoomButtonEnabled = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AcquisitionSurveyWindowController* controller_;
};

class AcquisitionSurveyWindowController : public std::enable_shared_from_this<AcquisitionSurveyWindowController> {
public:
    static std::shared_ptr<AcquisitionSurveyWindowController> make(
        std::vector<SurveyAnswer> order, std::function<void(const SurveySubmission&)> onSend,
        std::function<void()> onClosed);
    ~AcquisitionSurveyWindowController();

    std::function<void()> onClosed;
    AcquisitionSurveyWindow* window() const { return window_; }
    AcquisitionSurveyViewController* surveyViewController() const { return view_; }

    // Centres the window on the primary screen's usable area.
    void centerWindow();
    // Shows the window in front and makes it key.
    void showWindow();
    void windowWillClose();

private:
    AcquisitionSurveyWindowController() = default;
    QPointer<AcquisitionSurveyWindow> window_;
    QPointer<AcquisitionSurveyViewController> view_;
    bool closed_ = false;
};
