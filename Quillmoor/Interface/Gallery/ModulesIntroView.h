#pragma once
// The first-visit introduction of the Modules pane: three pages on a card
// over the dimmed Settings window, illustrated with live module cards. It
// reports the live card's switch and its end to the host, which performs the
// change and removes it.

#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Gallery/ModuleWalkthroughController.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/MotionDither.h"
#include "QuillmoorTokens/Spring.h"

#include <functional>
#include <optional>
#include <vector>

class QuillLabel;
class QuillSegmentedControl;

class IntroFlipped : public QuillView {
 public:
    using QuillView::QuillView;
    bool isFlipped() const override { return true; }
};

// A display title with a light band that sweeps across it in five steps.
class ModuleSweepTitle : public QuillView, public MotionDitherShowing {
    Q_OBJECT

 public:
    explicit ModuleSweepTitle(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    const std::optional<double>& phase() const { return phase_; }
    void sweep();
    void rest();
    bool showsMotionDither() const override { return phase_.has_value() && MotionDither::enabled(); }
    // The title's height at the balanced width within `width`.
    double height(double width) const;
    using QWidget::height;
    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override;

 private:
    Quill::Text::Block block(QuillColor color) const;
    double balancedWidth(double width) const;
    QString text_;
    std::optional<double> phase_;
    QuillTicker ticker_;
};

class ModulesIntroView : public QuillView {
    Q_OBJECT

 public:
    struct Page {
        std::string title;
        std::string lede;
    };
    static const std::vector<Page>& pages();

    explicit ModulesIntroView(ModuleCatalog catalog, QWidget* parent = nullptr);
    ~ModulesIntroView() override;

    std::function<ModuleDisplayState(const QuillModule&)> stateOf = [](const QuillModule&) { return ModuleDisplayState::off; };
    std::function<void(const QuillModule&, bool on)> onToggle;
    std::function<void()> onFinish;

    void build();
    void show(int page, bool animated);
    void refreshOnCards();
    void next();
    void skip();
    void pressKey(int key);

    int index() const { return index_; }
    QuillView* card() const { return card_; }
    ModuleSweepTitle* titleView() const { return titleView_; }
    QuillLabel* ledeLabel() const { return ledeLabel_; }
    ModulePips* pips() const { return pips_; }
    ModuleButton* skipButton() const { return skipButton_; }
    ModuleButton* continueButton() const { return continueButton_; }
    const std::vector<ModuleCardView*>& showcaseCards() const { return showcaseCards_; }
    ModuleCardView* liveCard() const { return liveCard_; }
    QuillSegmentedControl* segment() const { return segment_; }
    const std::vector<ModuleCardView*>& onCards() const { return onCards_; }
    double textBoxHeight() const { return textBoxHeight_; }
    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override;
    void layout() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // While shown, the window's keys are the introduction's: Return and
    // Escape act on it wherever the focus is (a clicked switch keeps it),
    // and no key or shortcut reaches the pane beneath. The application's
    // own commands (Command-W, Command-Q, editing) go on to its menu.
    bool eventFilter(QObject* watched, QEvent* event) override;

 private:
    // Whether the chord is a shortcut of a control beneath the introduction.
    bool isShortcutBeneath(const QKeyEvent& key) const;
    // Tab and Shift-Tab go round the introduction's own controls: what lies
    // beneath it takes no keys while it shows.
    void moveFocusWithin(bool forward);
    double measureTextBox();
    void layoutIntro();
    void placePage(int page);
    void startPageMotion(bool animated);
    void finish();

    ModuleCatalog catalog_;
    int index_ = 0;
    IntroFlipped* card_ = nullptr;
    IntroFlipped* stage_ = nullptr;
    std::vector<IntroFlipped*> pageArt_;
    ModuleSweepTitle* titleView_ = nullptr;
    QuillLabel* ledeLabel_ = nullptr;
    ModulePips* pips_ = nullptr;
    ModuleButton* skipButton_ = nullptr;
    ModuleButton* continueButton_ = nullptr;
    std::vector<ModuleCardView*> showcaseCards_;
    ModuleCardView* liveCard_ = nullptr;
    QuillSegmentedControl* segment_ = nullptr;
    std::vector<ModuleCardView*> onCards_;
    QuillTicker ticker_;
    double textBoxHeight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
